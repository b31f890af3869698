/*
 * Builds the objects that session handlers work on and turns their effects into values a test can
 * compare. A test changes the shared cells or the plain answer fields, invokes a callback, then
 * reads the command queue through sent() and the counters of the fake account. GoogleTest calls
 * SetUp before each test body; the window and the archive are null until then, so control_inputs()
 * and derived set-up code must come after it. The cells and run states are shared pointers, so a
 * test and the handlers under test see the same state.
 */
#pragma once
// Shared fixture of the session callback tests: the real window facade on the offscreen
// platform, a session command channel whose commands the test reads back, an archive in a
// temporary folder, the shared cells and a fake account.

#include "archive/session_archive.hpp"
#include "session/session_control.hpp"
#include "common/shared_cells.hpp"

#include "zorvel/audio/playback.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include "../app_test_support.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace zorvel::app::testing {

namespace fs = std::filesystem;

// Owns one folder on disk for as long as it lives; the destructor deletes it with everything in
// it.
class SessionTempFolder {
 public:
  SessionTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zorvel-session-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the string's own buffer, so pattern holds the
    // real folder name afterwards. A constructor cannot use ASSERT macros, so a failure here ends
    // the whole test program.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~SessionTempFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which would terminate the
    // program from a destructor. A folder that cannot be removed is simply left behind.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The account operations the handlers use, recorded.
class FakeAccount : public SessionAccount {
 public:
  // Empty until a test fills it, so profile() reports no account by default.
  std::optional<AccountProfileView> signed_in;
  int forgets = 0;
  int sign_outs = 0;
  int login_fetches = 0;
  int binding_advances = 0;
  int panel_refreshes = 0;

  // A managed profile: CNY wallet and price, 1 yuan per minute per stream, 60 s reserve window;
  // the balance covers `covered` streams.
  static AccountProfileView managed_profile(std::uint64_t covered = 2) {
    AccountProfileView p;
    p.wallet_currency = "CNY";
    p.price_currency = "CNY";
    p.micro_per_minute_per_stream = 1'000'000;
    p.reserve_window_ms = 60'000;
    // With the default of 2, a question about 1 or 2 streams is answered true and one about 3
    // false.
    p.covers_reserve = [covered](std::uint64_t streams) { return streams <= covered; };
    return p;
  }

  std::optional<AccountProfileView> profile() const override { return signed_in; }
  void forget_pending_account_work() override { ++forgets; }
  void start_sign_out(ui::MainWindowHandle) override { ++sign_outs; }
  void start_login_methods_fetch(ui::MainWindowHandle) override { ++login_fetches; }
  void advance_binding_generation() override { ++binding_advances; }
  void refresh_account_panel(ui::MainWindow&) override { ++panel_refreshes; }
};

// What a command was, for comparing lists of them.
struct Sent {
  bool start = false;
  engine::Direction direction = engine::Direction::Speak;
  engine::ProviderKind provider = engine::ProviderKind::DoubaoAst;
  // Compares all three fields, the provider too, so both sides of a stop must carry the same one.
  friend bool operator==(const Sent&, const Sent&) = default;
};
inline Sent start_of(engine::Direction d, engine::ProviderKind k = engine::ProviderKind::DoubaoAst) {
  return {true, d, k};
}
// The provider is a filler here, equal to the one sent() gives a stop, so that expected and
// received stops compare equal.
inline Sent stop_of(engine::Direction d) { return {false, d, engine::ProviderKind::DoubaoAst}; }
// GoogleTest prints mismatching lists with this. The provider's number appears for starts alone,
// as it says nothing about a stop.
inline std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << (s.start ? "Start " : "Stop ") << (s.direction == engine::Direction::Speak ? "Speak" : "Listen")
             << (s.start ? " kind " + std::to_string(static_cast<int>(s.provider)) : std::string());
}

class SessionFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_gui_application(); }

  SessionFixture()
      : channel(engine::session_command_channel(32, audio::PlaybackProducer(audio::playback_queue(1024)),
                                                audio::PlaybackProducer(audio::playback_queue(1024)))) {}

  // ASSERT_TRUE needs a function returning void, which is why the archive is loaded here and not
  // in the constructor. If loading fails, the test body is not run.
  void SetUp() override {
    window = ui::MainWindow::make();
    auto loaded = load_archive(folder.path() / "sessions", ArchiveOptions{});
    ASSERT_TRUE(loaded);
    archive = *loaded;
  }

  SessionControlInputs control_inputs() {
    // The lambdas read the fixture's fields when they are called, so a test may change readiness
    // or languages_ok after the inputs were handed over. They hold a bare this and must not be
    // called once the fixture is gone.
    return SessionControlInputs{window->as_weak(), channel.commands, selected_provider, personal_key_mode,
                                provider_keys, meeting_pair, speak_restart, listen_restart, session_clock,
                                archive, nullptr, account,
                                [this] { return readiness; }, [this] { return languages_ok; },
                                [this] { ++fresh_outputs_asked; },
                                [this] {
                                  ++capture_retries;
                                  return capture_retry;
                                },
                                state};
  }

  // Every command sent since the last call.
  std::vector<Sent> sent() {
    // Reading empties the queue: a second call straight after returns an empty list. A test that
    // checks two steps apart therefore calls this after each of them.
    std::vector<Sent> out;
    while (auto item = channel.receiver.try_receive()) {
      if (const auto* start = std::get_if<engine::StartCommand>(&item->command)) {
        out.push_back({true, start->direction, start->provider});
      } else {
        // Whatever is not a start is taken as a stop; std::get throws if the command is of another
        // kind.
        out.push_back({false, std::get<engine::StopCommand>(item->command).direction, engine::ProviderKind::DoubaoAst});
      }
    }
    return out;
  }

  // Members are destroyed in reverse order, so the fixture lets go of its archive before this
  // folder is deleted. Keep it declared above the archive.
  SessionTempFolder folder;
  engine::SessionCommandChannel channel;
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<SessionArchive> archive;
  std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
  SharedCell<std::uint32_t> selected_provider = make_shared_cell<std::uint32_t>(0);
  // Tests begin with personal keys in force; one about the managed mode has to set this to false
  // itself.
  SharedCell<bool> personal_key_mode = make_shared_cell(true);
  SharedCell<providers::ProviderKeys> provider_keys = make_shared_cell(providers::ProviderKeys{});
  SharedCell<languages::LanguagePair> meeting_pair = make_shared_cell(languages::LanguagePair::zh_en());
  std::shared_ptr<DirectionRunState> speak_restart = std::make_shared<DirectionRunState>();
  std::shared_ptr<DirectionRunState> listen_restart = std::make_shared<DirectionRunState>();
  std::shared_ptr<SessionClock> session_clock = std::make_shared<SessionClock>();
  std::shared_ptr<TwoWayState> state = std::make_shared<TwoWayState>();
  RouteReadiness readiness{true, true};
  bool languages_ok = true;
  int fresh_outputs_asked = 0;
  // What handing a failed capture of the source to its worker again answers, and how often it was asked.
  std::expected<bool, std::string> capture_retry = false;
  int capture_retries = 0;
};

}  // namespace zorvel::app::testing
