#pragma once
// Kept changes over the given files' owners, any of them none, with no exit note.

#include "startup/kept_changes.hpp"

#include <memory>

namespace zorvel::app::testing {

inline std::shared_ptr<KeptChanges> kept_changes(std::shared_ptr<SettingsStore> settings,
                                                 std::shared_ptr<SessionArchive> archive,
                                                 std::shared_ptr<AccountClient> account) {
  auto kept = std::make_shared<KeptChanges>();
  kept->keep_settings(std::move(settings));
  kept->keep_session_records(std::move(archive));
  kept->keep_sign_in(std::move(account));
  return kept;
}

}  // namespace zorvel::app::testing
