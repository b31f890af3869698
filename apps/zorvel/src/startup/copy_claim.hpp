#pragma once
// The start's claim on its settings folder: one running copy per folder, settled before any of
// the user's files is read (the notice reads settings.toml for its language, never writes).
//
// - The folder is free: this start claims it and runs.
// - Another copy holds it and answers: its window is brought forward; this start writes "ZORVEL_STARTUP
//   Zorvel is already running for <folder>; its window was brought forward" on standard output
//   and ends (status 0).
// - Another copy holds it and does not answer in time (stopped, its channels gone, its backlog
//   full), a Zorvel of this user as the system's tables name it (the table of locks, also under
//   another device for the same file as btrfs and overlay mounts list it, and the process's
//   executable): once the claim is tried once more (it may just have ended), the failure goes on
//   standard error and a notice says that Zorvel is already running but not responding, with its
//   process; the start ends (status 0) when it is closed.
// - The claim is held by another program of this user (not a Zorvel) and nothing answers: the
//   holder goes on standard error and a notice names the program and its process, with Start
//   anyway (the start goes on unclaimed) or Quit (status 0).
// - The claim is held, but by no copy of this user on this computer (a process of another user,
//   or none of this computer: another computer sharing the folder), or by a holder no process
//   of this computer is found for (one in another PID namespace), and nothing answers: once
//   tried once more, the holder goes on standard error and a notice says the folder is held
//   elsewhere (naming the process where one is seen), with Start anyway or Quit (status 0).
// - The folder cannot be claimed (it cannot be made or opened, it is another user's, or neither
//   of its locks taken): the failure goes on standard error and a notice says so (that the folder
//   belongs to another user, when it does), with Start anyway or Quit.
// - A lock of the claim passed over (the folder locked by a process of another user while the
//   claim holds on its file) is said on standard error.
// A notice speaks the interface language and theme of settings.toml when that file can be read,
// else the language of the system's locale (Chinese for a Chinese locale, English otherwise) and
// the light theme.

#include "settings/paths.hpp"

#include "zorvel/platform/single_copy.hpp"
#include "zorvel/ui/start_notice.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace zorvel::app {

struct CopyClaimInputs {
  EnvLookup env;  // gives the settings folder
  std::vector<std::filesystem::path> runtime;  // where copies listen (platform::channel_folders)
  platform::AskLimits limits;
  platform::ClaimSystem claim_system;  // the system's locks and table of processes
  // Shows a notice and waits for the user's answer; the error says why it cannot be shown.
  std::function<std::expected<ui::StartNoticeAnswer, QString>(const ui::StartNotice&)> show_notice;
};

struct CopyClaim {
  std::optional<platform::SingleCopy> claim;  // held for the whole run; empty: the start runs unclaimed
  std::optional<int> end_status;              // the start ends here with this status
};

// The inputs of a real start: the process environment, its runtime folders, the limits of a
// later start (3 s to reach the running copy and hear from it, then 10 s for its window to come
// forward while it may still be starting) and the notice window, which also closes on a stop
// signal.
CopyClaimInputs start_copy_claim_inputs(std::function<void()> make_toolkit);

CopyClaim settle_single_copy(const CopyClaimInputs& in);

// The interface language and theme a notice about `folder` takes (see above).
struct NoticeLook {
  bool english = false;
  bool dark = false;
};
NoticeLook notice_look(const std::filesystem::path& folder);

}  // namespace zorvel::app
