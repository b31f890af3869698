// The real `zorvel` executable: start-up lines in order, and the exit on a stop signal or on
// closing the window.

#include "startup/app_harness.hpp"
#include "startup/live_home.hpp"

#include "command_support.hpp"
#include "settings/credentials.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

extern char** environ;

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The program running with its standard output and error in two files of `home`.
class RunningProgram {
 public:
  // `host`: the capture host to use; empty: the built one.
  explicit RunningProgram(const testing::PrivateHome& home, fs::path host = {})
      : RunningProgram(home, built_program(), {}, std::move(host)) {}
  // `program` with `arguments`, in this process's environment.
  RunningProgram(const testing::PrivateHome& home, const fs::path& program, std::vector<std::string> arguments,
                 fs::path host = {})
      : out_(home.root() / "out.txt"), err_(home.root() / "err.txt") {
    const char* build = std::getenv("ZORVEL_BUILD_DIR");
    if (host.empty()) host = fs::path(build ? build : ".") / "helpers" / "audio-host" / "zorvel_audio_host";
    ::setenv("ZORVEL_AUDIO_HOST", host.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = program.string();
    std::vector<char*> argv{path.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    spawned_ = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  static fs::path built_program() {
    const char* build = std::getenv("ZORVEL_BUILD_DIR");
    return fs::path(build ? build : ".") / "apps" / "zorvel" / "zorvel";
  }
  ~RunningProgram() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool spawned() const { return spawned_; }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

  // True once the output holds `first` and, after it, `then`.
  bool wait_for_lines(const std::string& first, const std::string& then, std::chrono::milliseconds limit) {
    return zorvel::testing::eventually(limit, [&] {
      bool seen_first = false;
      for (const std::string& l : lines_of(out())) {
        if (seen_first && l == then) return true;
        if (l == first) seen_first = true;
      }
      return false;
    });
  }
  // The exit status once the program ended within `limit`, else -1.
  int wait_exit(std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = zorvel::testing::eventually(limit, [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void signal(int number) { ::kill(pid_, number); }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
  bool spawned_ = false;
  bool exited_ = false;
};

// Lines that start with one of the start-up tags, in order, for comparing the sequence.
std::vector<std::string> startup_tags(const std::string& out) {
  std::vector<std::string> tags;
  for (const std::string& line : lines_of(out)) {
    const std::string tag = line.substr(0, line.find_first_of(" "));
    if (tag.rfind("ZORVEL_", 0) != 0) continue;
    if (tags.empty() || tags.back() != tag) tags.push_back(tag);
  }
  return tags;
}

// The home a program case starts with.
enum class Home : std::uint8_t {
  Empty,
  // English, dark, keys of two services and the test session's cables.
  Stored,
};

void prepare(const testing::PrivateHome& home, Home kind) {
  if (kind == Home::Empty) return;
  home.write_settings("ui_language = \"en\"\ndark_mode = true\nonboarding_complete = true\nprovider = \"qwen\"\n" +
                      std::string(testing::kTestCables));
  Credentials stored;
  stored.qwen = "sk-stored-qwen";
  stored.gemini = "stored-gemini";
  ASSERT_TRUE(save_credentials(CredentialsFile{home.settings_folder(), std::nullopt}, stored));
}

struct ProgramCase {
  const char* name;
  int signal;
  Home home;
  // The start-up's tags on standard output, in order.
  std::vector<std::string> tags;
  // Whole lines that must be among them.
  std::vector<std::string> lines;
};

class Program : public ::testing::TestWithParam<ProgramCase> {};

// The start-up lines come in their order with the window's and the engine's last; each stop
// signal ends the program like closing its window: status 0 within 3 s.
TEST_P(Program, StartsInOrderAndEndsOnAStopSignal) {
  testing::PrivateHome home;
  ASSERT_NO_FATAL_FAILURE(prepare(home, GetParam().home));
  RunningProgram program(home);
  ASSERT_TRUE(program.spawned());
  ASSERT_TRUE(program.wait_for_lines("ZORVEL_WINDOW title=Zorvel", "ZORVEL_ENGINE loop=running",
                                     zorvel::testing::kPatience))
      << program.err();
  const std::vector<std::string> lines = lines_of(program.out());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "ZORVEL_WINDOW title=Zorvel");
  EXPECT_EQ(lines.back(), "ZORVEL_ENGINE loop=running");
  EXPECT_EQ(startup_tags(program.out()), GetParam().tags) << program.out() << program.err();
  for (const std::string& line : GetParam().lines) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << program.out();
  }

  const auto begun = std::chrono::steady_clock::now();
  program.signal(GetParam().signal);
  EXPECT_EQ(program.wait_exit(10s), 0) << program.err();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
}

// The engine loop writes its own "loop=running" line as it begins, ahead of the last two. An
// empty home takes the test session's virtual devices (the program's own) and opens them.
const std::vector<std::string> kEmptyHomeTags = {
    "ZORVEL_UI",  "ZORVEL_DEVICES", "ZORVEL_AUDIO",  "ZORVEL_HELPER", "ZORVEL_OUTPUT", "ZORVEL_MIC",
    "ZORVEL_TAP", "ZORVEL_CREDENTIALS", "ZORVEL_ENGINE", "ZORVEL_WINDOW", "ZORVEL_ENGINE"};
const std::vector<std::string> kEmptyHomeLines = {
    "ZORVEL_AUDIO virtual devices found; [windows_audio] names them",
    "ZORVEL_OUTPUT opened=ZorvelVirtualMic rate=48000", "ZORVEL_MIC opened=ZorvelMicrophone",
    "ZORVEL_CREDENTIALS doubao=false qwen=false qwen_workspace=false gemini=false"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Program,
    ::testing::Values(ProgramCase{"EmptyHomeTerm", SIGTERM, Home::Empty, kEmptyHomeTags, kEmptyHomeLines},
                      ProgramCase{"EmptyHomeInt", SIGINT, Home::Empty, kEmptyHomeTags, kEmptyHomeLines},
                      ProgramCase{"EmptyHomeHup", SIGHUP, Home::Empty, kEmptyHomeTags, kEmptyHomeLines},
                      ProgramCase{"StoredHomeTerm",
                                  SIGTERM,
                                  Home::Stored,
                                  {"ZORVEL_UI", "ZORVEL_DEVICES", "ZORVEL_HELPER", "ZORVEL_OUTPUT", "ZORVEL_MIC",
                                   "ZORVEL_TAP", "ZORVEL_CREDENTIALS", "ZORVEL_ENGINE", "ZORVEL_WINDOW",
                                   "ZORVEL_ENGINE"},
                                  {"ZORVEL_OUTPUT opened=ZorvelVirtualMic rate=48000",
                                   "ZORVEL_MIC opened=ZorvelMicrophone",
                                   "ZORVEL_TAP source=会议扬声器 · 虚拟声卡（推荐）",
                                   "ZORVEL_CREDENTIALS doubao=false qwen=true qwen_workspace=false gemini=true"}}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

// FIFOs planted at the user's files (the settings, the sign-in token, the stored keys, a session
// record) stall nothing: the window opens and the engine runs as on any start, each file is
// refused as unreadable, and each FIFO is still there afterwards (kept aside, or left in place).
TEST(Program, FifosAtTheUsersFilesCannotHangStartUp) {
  testing::PrivateHome home;
  const fs::path folder = home.settings_folder();
  fs::create_directories(folder / "sessions");
  const std::vector<fs::path> planted = {folder / "settings.toml", folder / "auth.dpapi", folder / "credentials.dpapi",
                                         folder / "sessions" / "20250101T120000.000Z-abcd.json"};
  for (const fs::path& path : planted) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  RunningProgram program(home);
  ASSERT_TRUE(program.spawned());
  const bool started = program.wait_for_lines("ZORVEL_WINDOW title=Zorvel", "ZORVEL_ENGINE loop=running",
                                              zorvel::testing::kPatience);
  if (!started) {
    // Lets an open() that waits for a writer go on, so the program can be ended.
    for (const fs::path& path : planted) ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
  }
  ASSERT_TRUE(started) << "start-up stalled on a FIFO\n" << program.out() << program.err();
  const std::string err = program.err();
  EXPECT_NE(err.find("ZORVEL_SETTINGS the settings file cannot be read"), std::string::npos) << err;
  EXPECT_NE(err.find("ZORVEL_ACCOUNT auth.dpapi unreadable"), std::string::npos) << err;
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(10s), 0) << program.err();
  for (const fs::path& path : planted) {
    bool kept = fs::is_fifo(fs::symlink_status(path));
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
      kept = kept || (entry.path().filename().string().starts_with(path.filename().string() + ".unreadable-") &&
                      fs::is_fifo(entry.symlink_status()));
    }
    EXPECT_TRUE(kept) << path;
  }
}

// A capture host that never answers: the process list gives up, the window still opens, and the
// exit does not wait for the audio catalogue that is stuck on the host.
TEST(Program, AStalledCaptureHostDelaysNeitherTheWindowNorTheExit) {
  testing::PrivateHome home;
  home.write_settings("listen_source = \"system\"\n");
  const fs::path host = home.root() / "stalled-host";
  {
    std::ofstream script(host);
    script << "#!/bin/sh\nexec sleep 30\n";
  }
  fs::permissions(host, fs::perms::owner_all);
  RunningProgram program(home, host);
  ASSERT_TRUE(program.spawned());
  ASSERT_TRUE(program.wait_for_lines("ZORVEL_WINDOW title=Zorvel", "ZORVEL_ENGINE loop=running",
                                     zorvel::testing::kPatience))
      << program.err();
  EXPECT_NE(program.err().find("ZORVEL_SOURCES audio process list timed out"), std::string::npos) << program.err();
  // The catalogue worker asks the host again at once; give it time to be stuck there.
  std::this_thread::sleep_for(500ms);
  const auto begun = std::chrono::steady_clock::now();
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(10s), 0) << program.err();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
}

// ---- The end of the program during a session -----------------------------------------------------
//
// The program's own run (run_program: stop signals, start-up, event loop, exit) in a process of
// its own: this test executable started again on the child case below, which starts a session as
// the user would and then only runs the event loop. Once the session is live with a caption the
// parent sends SIGTERM, or asks the child to close its window (a file the child watches for), and
// checks the status, the time and the archive.

constexpr const char* kChildSession = "ZORVEL_E2E_CHILD_SESSION";  // "two-way" or "venue"
constexpr const char* kChildEcho = "ZORVEL_E2E_CHILD_ECHO";        // the echo service's address
constexpr const char* kChildClose = "ZORVEL_E2E_CHILD_CLOSE";      // a file whose creation closes the window
constexpr std::string_view kLiveLine = "ZORVEL_E2E session live";
constexpr std::string_view kCaptionLine = "ZORVEL_E2E caption";

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Starts the session named by kChildSession once the window allows it, writes kLiveLine when it
// is live and kCaptionLine at its first caption.
void drive_session(Application& app, const std::string& kind) {
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, timer, [&app, kind, timer, started = false, live = false]() mutable {
    ui::MainWindow& w = app.window();
    const bool venue = kind == "venue";
    if (!started) {
      const bool can_start = venue ? w.get_venue_can_start()
                                   : w.get_audio_route_ready() && w.get_mic_ready() && w.get_source_ready();
      if (!testing::account_known(w) || !can_start) return;
      started = true;
      if (venue) {
        w.invoke_venue_start();
      } else {
        w.set_translating(true);
        w.invoke_start_translation();
      }
    }
    if (venue && w.get_venue_state() == 5) {
      say("ZORVEL_E2E venue failed: " + w.get_venue_message().toStdString());
      timer->stop();
      return;
    }
    if (!live && (venue ? w.get_venue_state() == 2 : w.get_session_live())) {
      live = true;
      say(std::string(kLiveLine));
    }
    const auto rows = venue ? w.get_venue_rows() : w.get_transcript_rows();
    if (live && rows && !rows->empty()) {
      say(std::string(kCaptionLine));
      timer->stop();
    }
  });
  timer->start(50);
}

// Closes the window, as its close button does, once `request` exists.
void close_window_on_request(Application& app, const std::string& request) {
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, timer, [&app, request, timer] {
    if (!fs::exists(request)) return;
    timer->stop();
    app.window().quick_window()->close();
  });
  timer->start(20);
}

TEST(ProgramChild, RunsASession) {
  const char* kind = std::getenv(kChildSession);
  const char* echo = std::getenv(kChildEcho);
  if (kind == nullptr || echo == nullptr) GTEST_SKIP() << "started by ProgramStop only";
  StartupOptions options;
  options.sessions = std::make_shared<testing::EchoSessions>(echo);
  const char* close = std::getenv(kChildClose);
  const int status = run_program(std::move(options), [kind = std::string(kind), close](Application& app) {
    drive_session(app, kind);
    if (close != nullptr) close_window_on_request(app, close);
  });
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);  // as main returns it
}

// ---- Every page and window without an interface warning ------------------------------------------
//
// The child below starts the program as main does, then opens every page, settings tab, overlay
// and window in turn through the properties their buttons write, says which ones it saw, and
// closes the window. The parent reads the child's standard error: the interface must print no
// warning at all, from the start to the exit.

constexpr const char* kChildTour = "ZORVEL_E2E_CHILD_TOUR";

struct TourStep {
  const char* name;
  // The loader (an overlay's slot) whose item must exist once the step is open; empty: a page.
  const char* slot;
  std::function<void(ui::MainWindow&, QObject& root)> open;
  std::function<void(ui::MainWindow&, QObject& root)> close;
};

std::vector<TourStep> tour_steps() {
  using W = ui::MainWindow;
  auto page = [](int n) { return [n](W& w, QObject&) { w.set_current_page(n); }; };
  auto tab = [](int n) {
    return [n](W& w, QObject&) {
      w.set_settings_tab(n);
      w.set_settings_open(true);
    };
  };
  auto close_settings = [](W& w, QObject&) { w.set_settings_open(false); };
  // The root's object `part` (an overlay's state), or the root itself for an empty name.
  auto part_of = [](QObject& root, const char* part) {
    return *part == 0 ? &root : root.property(part).value<QObject*>();
  };
  auto root_flag = [part_of](const char* part, const char* name, bool value) {
    return [part_of, part, name, value](W&, QObject& root) { part_of(root, part)->setProperty(name, value); };
  };
  return {
      {"meeting page", "", page(0), {}},
      {"history page", "", page(1), {}},
      {"venue page", "", page(2), {}},
      {"meeting page again", "", page(0), {}},
      {"settings: translation service", "settings_window_slot", tab(0), {}},
      {"settings: audio devices", "settings_window_slot", tab(1), {}},
      {"settings: general", "settings_window_slot", tab(2), {}},
      {"settings: account", "settings_window_slot", tab(3), {}},
      {"settings: usage and billing", "settings_window_slot", tab(4), close_settings},
      {"service picker", "service_picker_slot", root_flag("service_picker", "open", true),
       root_flag("service_picker", "open", false)},
      {"language picker", "language_picker_slot",
       [part_of](W&, QObject& root) {
         QMetaObject::invokeMethod(part_of(root, "language_picker"), "open_for", Q_ARG(int, 0));
       },
       root_flag("language_picker", "open", false)},
      {"device list", "device_list_dialog_slot",
       [part_of](W&, QObject& root) {
         QObject* dialog = part_of(root, "device_dialog");
         dialog->setProperty("kind", 3);
         dialog->setProperty("kind_set", true);
         dialog->setProperty("open", true);
       },
       root_flag("device_dialog", "open", false)},
      {"device select", "device_select_dialog_slot",
       [part_of](W&, QObject& root) {
         QObject* dialog = part_of(root, "device_dialog");
         dialog->setProperty("kind_set", false);
         dialog->setProperty("open", true);
       },
       root_flag("device_dialog", "open", false)},
      {"option list", "option_list_popup_slot", root_flag("option_list", "open", true),
       root_flag("option_list", "open", false)},
      {"install dialog", "install_devices_dialog_slot", root_flag("", "install_dialog_open", true),
       root_flag("", "install_dialog_open", false)},
      {"api key dialog", "api_key_dialog_slot", [](W& w, QObject&) { w.set_api_key_dialog_open(true); },
       [](W& w, QObject&) { w.set_api_key_dialog_open(false); }},
      {"voice manager", "voice_manager_window_slot", [](W& w, QObject&) { w.set_voice_library_open(true); },
       [](W& w, QObject&) { w.set_voice_library_open(false); }},
      {"reference audio", "reference_audio_window_slot", [](W& w, QObject&) { w.set_reference_audio_open(true); },
       [](W& w, QObject&) { w.set_reference_audio_open(false); }},
      {"voice creation", "voice_create_window_slot", [](W& w, QObject&) { w.set_voice_create_open(true); },
       [](W& w, QObject&) { w.set_voice_create_open(false); }},
      {"sign-in dialog", "sign_in_dialog_slot", [](W& w, QObject&) { w.set_login_dialog_open(true); },
       [](W& w, QObject&) { w.set_login_dialog_open(false); }},
      {"toast", "notice_toast_slot", [](W& w, QObject&) { w.set_toast_text(QStringLiteral("已复制")); }, {}},
      {"wizard", "onboarding_wizard_slot", [](W& w, QObject&) { w.set_show_onboarding(true); },
       [](W& w, QObject&) { w.set_show_onboarding(false); }},
  };
}

// The interface's root state (the `Root` singleton), as the window's markup sees it.
QObject* root_singleton(QQuickWindow* window) {
  QQmlContext* context = qmlContext(window);
  if (context == nullptr) return nullptr;
  QQmlExpression expression(context, window, QStringLiteral("Root"));
  return expression.evaluate().value<QObject*>();
}

// Opens one step per tick, reports it on the next, then closes the window.
void tour_pages_and_windows(Application& app) {
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, timer, [&app, timer, steps = tour_steps(), at = 0u, opened = false]() mutable {
    ui::MainWindow& w = app.window();
    QQuickWindow* window = w.quick_window();
    QObject* root = root_singleton(window);
    if (root == nullptr) {
      say("ZORVEL_E2E tour missing Root");
      timer->stop();
      window->close();
      return;
    }
    if (at == steps.size()) {
      say("ZORVEL_E2E tour done");
      timer->stop();
      window->close();
      return;
    }
    const TourStep& step = steps[at];
    if (!opened) {
      step.open(w, *root);
      opened = true;
      return;
    }
    bool seen = true;
    if (*step.slot != '\0') {
      auto* slot = window->findChild<QQuickItem*>(QString::fromLatin1(step.slot));
      seen = slot != nullptr && slot->property("item").value<QObject*>() != nullptr;
    }
    say(std::string(seen ? "ZORVEL_E2E tour shown " : "ZORVEL_E2E tour missing ") + step.name);
    if (step.close) step.close(w, *root);
    opened = false;
    ++at;
  });
  timer->start(150);
}

TEST(ProgramChild, ToursEveryPageAndWindow) {
  if (std::getenv(kChildTour) == nullptr) GTEST_SKIP() << "started by Program.ShowsEveryPageAndWindowWithoutAWarning only";
  const int status = run_program(StartupOptions{}, [](Application& app) { tour_pages_and_windows(app); });
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

// The lines of `err` that the interface printed: the markup's own messages (a file of the module
// named in them), the loader's and the engine's.
std::vector<std::string> interface_warnings(const std::string& err) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(err)) {
    if (line.find("qrc:/") != std::string::npos || line.find(".qml") != std::string::npos ||
        line.find("Cyclic dependency") != std::string::npos || line.rfind("QML ", 0) == 0 ||
        line.rfind("qml:", 0) == 0 || line.find("QQml") != std::string::npos || line.find("QQuick") != std::string::npos) {
      found.push_back(line);
    }
  }
  return found;
}

TEST(Program, ShowsEveryPageAndWindowWithoutAWarning) {
  testing::PrivateHome home;
  home.write_settings("provider = \"qwen\"\naccess_mode = \"personal_key\"\nonboarding_complete = true\n" +
                      std::string(testing::kTestCables));
  testing::FakeServices services;
  services.sign_in(home);  // the key dialog shows only while signed in
  const testing::ScopedEnv tour(kChildTour, "1");
  RunningProgram program(home, "/proc/self/exe", {"--gtest_filter=ProgramChild.ToursEveryPageAndWindow"});
  ASSERT_TRUE(program.spawned());
  EXPECT_EQ(program.wait_exit(4 * zorvel::testing::kPatience), 0) << program.out() << program.err();
  const std::string out = program.out();
  EXPECT_NE(out.find("ZORVEL_E2E tour done"), std::string::npos) << out;
  EXPECT_EQ(out.find("ZORVEL_E2E tour missing"), std::string::npos) << out;
  for (const TourStep& step : tour_steps()) {
    EXPECT_NE(out.find(std::string("ZORVEL_E2E tour shown ") + step.name), std::string::npos) << step.name;
  }
  std::string warnings;
  for (const std::string& line : interface_warnings(program.err())) warnings += line + "\n";
  EXPECT_TRUE(warnings.empty()) << warnings;
}

enum class Ending : std::uint8_t { Sigterm, WindowClosed };

struct StopCase {
  const char* name;
  const char* session;  // kChildSession
  Ending ending;
};

class ProgramStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(ProgramStop, EndingDuringASessionEndsInTimeWithTheArchiveSessionFinished) {
  testing::PrivateHome home;
  home.write_settings(
      "provider = \"qwen\"\naccess_mode = \"personal_key\"\nonboarding_complete = true\n"
      "[venue]\nprovider = \"qwen\"\ntarget_language = \"zh\"\n"
      "qwen_realtime_clone = false\n" +  // the echo service confirms the system voice

      std::string(testing::kTestCables));
  testing::FakeServices services;
  services.sign_in(home);
  const fs::path close_request = home.root() / "close-window";
  const testing::ScopedEnv key("ZORVEL_DASHSCOPE_API_KEY", "sk-echo-test");
  const testing::ScopedEnv session(kChildSession, GetParam().session);
  const testing::ScopedEnv echo(kChildEcho, services.qwen_url());
  const testing::ScopedEnv close(kChildClose, close_request.string());
  RunningProgram program(home, "/proc/self/exe", {"--gtest_filter=ProgramChild.RunsASession"});
  ASSERT_TRUE(program.spawned());
  ASSERT_TRUE(zorvel::testing::eventually(2 * zorvel::testing::kPatience, [&] {
    return program.out().find(kLiveLine) != std::string::npos;
  })) << program.out() << program.err();
  // A caption makes the archive keep the session (one without captions is dropped).
  auto spoken = testing::speak_into_microphone(home);
  ASSERT_TRUE(zorvel::testing::eventually(2 * zorvel::testing::kPatience, [&] {
    return program.out().find(kCaptionLine) != std::string::npos;
  })) << program.out() << program.err();
  EXPECT_TRUE(spoken.get());

  const auto begun = std::chrono::steady_clock::now();
  if (GetParam().ending == Ending::Sigterm) {
    program.signal(SIGTERM);
  } else {
    std::ofstream{close_request};
  }
  EXPECT_EQ(program.wait_exit(10s), 0) << program.err();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  const std::vector<Session> sessions = testing::archived_sessions(home);
  ASSERT_EQ(sessions.size(), 1u) << testing::archive_listing(home) << program.err();
  EXPECT_TRUE(sessions[0].ended_at) << program.err();
}

INSTANTIATE_TEST_SUITE_P(Sessions, ProgramStop,
                         ::testing::Values(StopCase{"TwoWaySigterm", "two-way", Ending::Sigterm},
                                           StopCase{"VenueSigterm", "venue", Ending::Sigterm},
                                           StopCase{"TwoWayWindowClosed", "two-way", Ending::WindowClosed},
                                           StopCase{"VenueWindowClosed", "venue", Ending::WindowClosed}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvel::app
