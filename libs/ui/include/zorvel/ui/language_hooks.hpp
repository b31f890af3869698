#pragma once
// The language code's hand-offs to the main window: the run-time text translator, the meeting
// language lists, the interface font and the fixed start-up texts. Interface thread only.

#include "zorvel/languages/language_pair.hpp"
#include "zorvel/languages/provider_rules.hpp"
#include "zorvel/languages/startup_ui_texts.hpp"

#include <QString>

namespace zorvel::ui {

class MainWindow;

// Connects UiTranslator to the run-time text translator: installs the translate handler, copies
// english_ui into the direction, then switches translation on. Run once, right after the window
// is made and before the stored interface language is applied.
void install_runtime_text_hook(MainWindow& window);

// Writes the meeting language lists of `kind` and the current pair into the window's fourteen
// meeting-list properties, in their fixed order, each list as a new list.
void fill_meeting_language_lists(MainWindow& window, languages::ProviderKind kind, bool fixed_voice,
                                 const languages::LanguagePair& pair);

// The family of the system's message font ("Segoe UI" when it cannot be read).
QString system_message_font();

// Sets the ten fixed interface texts of start-up, in order.
void apply_ui_text_properties(MainWindow& window, const languages::StartupUiTexts& texts);

}  // namespace zorvel::ui
