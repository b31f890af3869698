#pragma once
// AccountScreenState: what the account callbacks, the jobs they start and their result handlers
// share. Start-up makes it once; every handler and job holds a shared reference.
//
// Stop slots hold the sending side of the running attempt's stop signal. Each fill numbers the
// attempt; a result releases the slot (and clears its busy flag) only while the slot still
// holds its own attempt, so an older result never cancels a newer attempt. Putting a new
// signal into a slot drops the older one, which the older job takes as a cancel.
//
// Lock order: the slots and challenge ids are locked one at a time, only for a swap or copy;
// the personal-key values in the order personal_key_mode, selected_provider, provider_keys.

#include "account/account_lookups.hpp"
#include "account/account_panel.hpp"
#include "account/sign_in_jobs.hpp"
#include "common/shared_cells.hpp"

#include "zorvel/engine/session_commands.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zorvel::app {

class StopSlot {
 public:
  // A new stop signal in the slot: its attempt number and its receiving side. The sending side
  // that was there is dropped (after the lock is released).
  std::pair<std::uint64_t, CancelReceiver> fill() {
    auto [signal, receiver] = engine::StopSignal::create();
    std::optional<engine::StopSignal> old;
    std::uint64_t attempt = 0;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(sender_, std::move(signal));
      attempt = ++latest_;
    }
    return {attempt, std::move(receiver)};
  }
  // Takes the sending side out, whichever attempt it belongs to (the cancels).
  std::optional<engine::StopSignal> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sender_, std::nullopt);
  }
  // Takes the sending side out and raises it: whichever attempt holds the slot is cancelled.
  // False when the slot was empty.
  bool cancel() {
    std::optional<engine::StopSignal> sender = take();
    if (!sender) return false;
    sender->raise();
    return true;
  }
  // While `attempt` is still the latest one filled: empties the slot and answers true. A newer
  // attempt's sender stays where it is (false).
  bool release(std::uint64_t attempt) {
    std::optional<engine::StopSignal> old;
    std::lock_guard lock(mutex_);
    if (attempt != latest_) return false;
    old = std::exchange(sender_, std::nullopt);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<engine::StopSignal> sender_;
  std::uint64_t latest_ = 0;  // the number of the latest attempt filled in
};

// The writes of the account notice (`account_message`), counted. A job notes the count when it
// starts (after writing its own notice, if any); its result writes the notice only while the
// count is still the one noted, so an older job's result never replaces or clears a newer notice.
// Every change of the notice counts (the window's change signal, whoever wrote it), and so does a
// job's start notice written again unchanged.
class NoticeOrder {
 public:
  void note_written() { count_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t now() const { return count_.load(std::memory_order_relaxed); }
  bool written_since(std::uint64_t seen) const { return now() != seen; }

 private:
  std::atomic<std::uint64_t> count_{0};
};

struct AccountScreenState {
  std::shared_ptr<std::atomic<std::uint64_t>> account_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::atomic<std::uint64_t> binding_generation{0};
  StopSlot google_sign_in_stop;
  std::atomic<bool> google_sign_in_cancelled{false};
  StopSlot sms_sign_in_stop;
  std::atomic<bool> sms_sign_in_cancelled{false};
  Shared<std::optional<std::string>> sms_challenge_id;
  StopSlot google_bind_stop;
  StopSlot phone_bind_stop;
  Shared<std::optional<std::string>> bind_challenge_id;
  RechargeLinkSlot pending_recharge_link = make_shared_cell<std::optional<PendingRechargeLink>>(std::nullopt);
  SharedCell<bool> personal_key_mode = make_shared_cell(false);
  SharedCell<std::uint32_t> selected_provider = make_shared_cell<std::uint32_t>(0);
  SharedCell<providers::ProviderKeys> provider_keys = make_shared_cell(providers::ProviderKeys{});
  // The number of the latest account and billing sync started: only its result ends the busy
  // state (`account_syncing`).
  std::atomic<std::uint64_t> latest_sync{0};
  NoticeOrder account_notices;

  std::uint64_t generation() const { return account_generation->load(); }

  // At the exit: the sign-in and the binding that wait for the user in the browser (minutes)
  // end at once, so that the exit does not wait for them.
  void stop_browser_waits() {
    (void)google_sign_in_stop.cancel();
    (void)google_bind_stop.cancel();
  }

  // The three personal-key values, each copied under its lock, in the documented order.
  PersonalKeyValues personal_key_values() const {
    PersonalKeyValues values;
    values.personal_key_mode = personal_key_mode->get();
    values.selected_provider = selected_provider->get();
    values.provider_keys = provider_keys->get();
    return values;
  }
};

}  // namespace zorvel::app
