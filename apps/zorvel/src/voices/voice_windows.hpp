#pragma once
// Whether the Doubao voice windows are offered: `voice_windows_allowed` gates the manage-Doubao-
// voices button, the Doubao set of the voice library, reference-audio and creation windows, and
// the voice confirm dialog.
//
// The rule: they are offered while the Doubao voice service can be reached with a personal
// Doubao key, that is while the keys hold a Doubao key with something besides white space (saved
// in the credentials file or given by the environment), and no session is translating. Cloning,
// status queries and the first-use confirmation all go to the Doubao voice service with that
// key; the hosted service relays translation only and offers no voice service. A session takes
// them away (a recording or an upload cannot run beside it) and its end brings them back.
//
// The rule is applied in one place, `apply_voice_windows_rule`, which runs after every rebuild
// of the voice option lists (through `with_voice_windows_rule`), after every key change and
// whenever `translating` changes (`follow_sessions_with_voice_windows_rule`).
//
// Interface thread only; no lock may be held by the caller (the keys lock is taken and released
// before the window is written).

#include "common/shared_cells.hpp"
#include "voices/voice_catalog.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/ui/main_window.hpp"

namespace zorvel::app {

// The rule itself.
bool voice_windows_allowed(const providers::ProviderKeys& keys, bool translating);

// Writes the rule's answer for the keys and the window's `translating` into
// `voice_windows_allowed`.
void apply_voice_windows_rule(ui::MainWindow& window, const SharedCell<providers::ProviderKeys>& keys);

// The option lists' publisher followed by the rule: what the voice code is given as its
// RefreshVoiceOptions, so that each rebuild of the lists re-applies the rule.
RefreshVoiceOptions with_voice_windows_rule(RefreshVoiceOptions refresh, SharedCell<providers::ProviderKeys> keys);

// Re-applies the rule each time `translating` changes, for the window's life.
void follow_sessions_with_voice_windows_rule(ui::MainWindow& window, SharedCell<providers::ProviderKeys> keys);

}  // namespace zorvel::app
