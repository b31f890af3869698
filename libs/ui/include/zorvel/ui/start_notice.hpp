#pragma once
// A small window of its own, shown at start-up before the main window exists, when the start
// cannot go on as usual: another copy holds the settings folder but does not answer, the folder
// cannot be claimed (or is another user's), it is held by no copy of this user on this
// computer, or it is held by another program of this user. It names the process that holds the
// folder where one is seen. It speaks the interface language and theme it is given, is used with the keyboard
// (Tab between its buttons, Return or Space presses, Escape closes) and is read by assistive
// technology as a message box, all its texts with it. Interface thread only; a QGuiApplication
// must exist.

#include <QString>

#include <cstdint>
#include <expected>

namespace zorvel::ui {

struct StartNotice {
  enum class Kind : std::uint8_t {
    // Another copy holds the folder and did not answer: one button, Close.
    NotResponding = 0,
    // The folder cannot be claimed: Start anyway (the default) or Quit.
    ClaimFailed = 1,
    // The folder is held, but by no copy of this user on this computer (another user's process,
    // another computer sharing the folder, a holder this computer does not name): Start anyway
    // (the default) or Quit.
    HeldElsewhere = 2,
    // The folder is not claimed because it belongs to another user: Start anyway (the default)
    // or Quit.
    OthersFolder = 3,
    // The folder is held by a process of this user that is not a Zorvel, and nothing answers:
    // Start anyway (the default) or Quit.
    HeldByProgram = 4,
  };
  Kind kind = Kind::NotResponding;
  QString folder;
  bool english = false;
  bool dark = false;
  // The process that holds the folder, where one is seen (0: none), and its program's name
  // (empty where it cannot be seen).
  qint64 holder_pid = 0;
  QString holder_program;
};

enum class StartNoticeAnswer : std::uint8_t { Close = 0, StartAnyway = 1 };

// Shows `notice` and waits in an event loop of its own until the user answers or closes it, or
// until `stop_fd` (when not -1) becomes readable (Close). Writes "ZORVEL_WINDOW notice=<kind>"
// on standard output once it is shown. The error says why the window cannot be shown.
std::expected<StartNoticeAnswer, QString> show_start_notice(const StartNotice& notice, int stop_fd = -1);

}  // namespace zorvel::ui
