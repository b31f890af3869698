#include "startup/copy_claim.hpp"

#include "settings/settings_toml.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/user_files.hpp"
#include "zorvel/platform/console_signals.hpp"

#include <QLocale>

#include <string>
#include <utility>

namespace zorvel::app {
namespace {

namespace fs = std::filesystem;

// A later start's limits: to reach the running copy and hear that it runs, then for its window
// to come forward (it may still be starting).
constexpr std::chrono::milliseconds kReachRunningCopyLimit{3000};
constexpr std::chrono::milliseconds kRaiseRunningCopyLimit{10000};

ui::StartNotice notice_about(ui::StartNotice::Kind kind, const fs::path& folder, const platform::ClaimHolder& holder = {}) {
  const NoticeLook look = notice_look(folder);
  ui::StartNotice notice;
  notice.kind = kind;
  notice.folder = QString::fromStdString(folder.string());
  notice.english = look.english;
  notice.dark = look.dark;
  if (holder.kind == platform::ClaimHolder::Kind::ThisUser || holder.kind == platform::ClaimHolder::Kind::OtherUser) {
    notice.holder_pid = holder.pid;
    notice.holder_program = QString::fromStdString(holder.program);
  }
  return notice;
}

// A claim whose channels could all not be made still holds the folder; later starts are then
// refused without the window coming forward, and this says why.
void tell_missing_channel(const platform::SingleCopy& claim) {
  if (!claim.socket_paths().empty()) return;
  std::string why;
  for (const std::string& problem : claim.channel_problems()) why += (why.empty() ? "" : "; ") + problem;
  base::diag_err("ZORVEL_STARTUP a later start on this settings folder cannot bring this window forward: {}",
                 why.empty() ? std::string("no runtime folder") : why);
}

// A notice with Start anyway (the start goes on unclaimed) and Quit; a notice that cannot be
// shown starts anyway, as a start did before the notice existed.
CopyClaim start_anyway_or_quit(const CopyClaimInputs& in, ui::StartNotice::Kind kind, const fs::path& folder,
                               const platform::ClaimHolder& holder = {}) {
  auto answer = in.show_notice(notice_about(kind, folder, holder));
  if (!answer) {
    base::diag_err("ZORVEL_STARTUP the notice cannot be shown; starting anyway: {}", answer.error().toStdString());
    return {};
  }
  if (*answer == ui::StartNoticeAnswer::Close) return {std::nullopt, 0};
  return {};
}

}  // namespace

NoticeLook notice_look(const fs::path& folder) {
  if (auto text = base::read_regular_file(folder / "settings.toml")) {
    if (auto settings = read_settings_text(*text)) return {settings->ui_language == "en", settings->dark_mode};
  }
  return {QLocale().language() != QLocale::Chinese, false};
}

CopyClaimInputs start_copy_claim_inputs(std::function<void()> make_toolkit) {
  CopyClaimInputs in;
  in.env = process_environment();
  in.runtime = platform::channel_folders(in.env);
  in.limits = {kReachRunningCopyLimit, kRaiseRunningCopyLimit, {}};
  in.show_notice = [make_toolkit = std::move(make_toolkit)](const ui::StartNotice& notice) {
    make_toolkit();
    // A stop signal closes the notice as the user would.
    const int stop_fd = platform::install_console_stop_handler() ? platform::console_stop_fd() : -1;
    return ui::show_start_notice(notice, stop_fd);
  };
  return in;
}

CopyClaim settle_single_copy(const CopyClaimInputs& in) {
  auto named = settings_dir(in.env);
  if (!named) return {};  // the start-up says why
  const fs::path folder = *named;
  auto claimed = platform::claim_single_copy(folder, in.runtime, in.claim_system);
  if (!claimed && claimed.error().kind == platform::SingleCopyError::Kind::Running) {
    auto asked = platform::ask_running_copy(folder, in.runtime, in.limits);
    if (asked) {
      base::diag_out("ZORVEL_STARTUP Zorvel is already running for {}; its window was brought forward", folder.string());
      return {std::nullopt, 0};
    }
    // No answer: the running copy may just have ended; claim once more.
    claimed = platform::claim_single_copy(folder, in.runtime, in.claim_system);
    if (!claimed && claimed.error().kind == platform::SingleCopyError::Kind::Running) {
      // Only a Zorvel that the table of locks names as a process of this user (or one it lists
      // under another device for the same file, as btrfs and overlay mounts do) is told as one that
      // does not answer. A holder it does not name (a process in another PID namespace, one gone
      // or not told) that does not answer either holds the folder elsewhere, as another user's
      // process does; another program of this user is named, and the user may start anyway.
      const platform::ClaimHolder& holder = claimed.error().holder;
      if (holder.kind == platform::ClaimHolder::Kind::ThisUser && !holder.zorvel) {
        base::diag_err("ZORVEL_STARTUP the settings folder {} is held by another program of this user, not a Zorvel: {}; {}",
                       folder.string(), claimed.error().message, asked.error());
        return start_anyway_or_quit(in, ui::StartNotice::Kind::HeldByProgram, folder, holder);
      }
      if (holder.kind != platform::ClaimHolder::Kind::ThisUser) {
        if (holder.kind == platform::ClaimHolder::Kind::Unknown) {
          base::diag_err("ZORVEL_STARTUP the settings folder {} is held, but by no copy of this user that answers: {}; {}",
                         folder.string(), claimed.error().message, asked.error());
        } else {
          base::diag_err("ZORVEL_STARTUP the settings folder {} is held, but by no copy of this user on this computer: {}",
                         folder.string(), claimed.error().message);
        }
        return start_anyway_or_quit(in, ui::StartNotice::Kind::HeldElsewhere, folder, holder);
      }
      base::diag_err("ZORVEL_STARTUP Zorvel is already running for {}; it did not answer: {}; {}", folder.string(),
                     asked.error(), claimed.error().message);
      if (auto shown = in.show_notice(notice_about(ui::StartNotice::Kind::NotResponding, folder, holder)); !shown) {
        base::diag_err("ZORVEL_STARTUP the notice cannot be shown: {}", shown.error().toStdString());
      }
      return {std::nullopt, 0};
    }
  }
  if (claimed) {
    tell_missing_channel(*claimed);
    if (!claimed->passed_over().empty()) base::diag_err("ZORVEL_STARTUP {}", claimed->passed_over());
    CopyClaim held;
    held.claim.emplace(std::move(*claimed));
    return held;
  }
  base::diag_err("ZORVEL_STARTUP whether another copy runs on {} cannot be told: {}", folder.string(),
                 claimed.error().message);
  return start_anyway_or_quit(
      in, claimed.error().folder_owner ? ui::StartNotice::Kind::OthersFolder : ui::StartNotice::Kind::ClaimFailed, folder);
}

}  // namespace zorvel::app
