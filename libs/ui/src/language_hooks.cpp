/*
 * Carries texts and language lists from the languages library, which works in UTF-8 and standard
 * containers, into the window's Qt properties. Each function converts the values it gets and hands
 * them to the window through setters or by property name. The interface language is read from the
 * window at the time of the call.
 */
#include "zorvel/ui/language_hooks.hpp"

#include "zorvel/languages/meeting_language_lists.hpp"
#include "zorvel/languages/ui_text.hpp"
#include "zorvel/ui/main_window.hpp"

#include <QFontDatabase>
#include <QGuiApplication>

#include <string>
#include <vector>

namespace zorvel::ui {

namespace {

// Takes the length from the view, so the text needs no terminating null.
QString qt_text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Keeps order and count, so an index into `from` is valid in the result too. `To` is named by the
// caller; the other types are deduced.
template <typename To, typename From, typename Convert>
Rows<To> convert_rows(const std::vector<From>& from, Convert convert) {
  std::vector<To> rows;
  rows.reserve(from.size());
  for (const auto& value : from) rows.push_back(convert(value));
  return make_rows(std::move(rows));
}

}  // namespace

// The handler and the direction are set before the translator is enabled, so it starts with both
// in place.
void install_runtime_text_hook(MainWindow& window) {
  UiTranslator& translator = window.ui_translator();
  translator.on_translate([](const QString& text, bool to_english) {
    const QByteArray utf8 = text.toUtf8();
    // The view points into `utf8`, which must live until the translated text has been copied into
    // the QString.
    return qt_text(languages::translate_ui_text(std::string_view(utf8.constData(), utf8.size()),
                                                to_english, 0));
  });
  translator.set_to_english(window.get_english_ui());
  translator.set_enabled(true);
}

// Fills the window with a snapshot: a change of provider kind, voice, language pair or interface
// language shows only after another call. All indexes, flags and rows come from one build, so they
// must be replaced together.
void fill_meeting_language_lists(MainWindow& window, languages::ProviderKind kind, bool fixed_voice,
                                 const languages::LanguagePair& pair) {
  const languages::MeetingLanguageLists lists =
      languages::build_meeting_language_lists(kind, fixed_voice, pair, window.get_english_ui());
  window.set_meeting_languages_ready(lists.meeting_languages_ready);
  window.set_meeting_source_index(lists.meeting_source_index);
  window.set_language_index(lists.language_index);
  window.set_meeting_source_choice_index(lists.meeting_source_choice_index);
  window.set_meeting_target_choice_index(lists.meeting_target_choice_index);
  window.set_meeting_language_row_offsets(
      convert_rows<float>(lists.meeting_language_row_offsets, [](double v) { return static_cast<float>(v); }));
  window.set_meeting_source_code(qt_text(lists.meeting_source_code));
  window.set_meeting_target_code(qt_text(lists.meeting_target_code));
  window.set_meeting_language_labels(
      convert_rows<QString>(lists.meeting_language_labels, [](const std::string& s) { return qt_text(s); }));
  window.set_meeting_source_choice_flags(
      convert_rows<bool>(lists.meeting_source_choice_flags, [](bool b) { return b; }));
  window.set_meeting_target_choice_flags(
      convert_rows<bool>(lists.meeting_target_choice_flags, [](bool b) { return b; }));
  window.set_meeting_language_options(convert_rows<MeetingLanguageRow>(
      lists.meeting_language_options, [](const languages::MeetingLanguageRow& row) {
        // The fields are matched by position and several are strings, so a swapped pair would
        // still compile.
        return MeetingLanguageRow{qt_text(row.name_zh), qt_text(row.code), qt_text(row.name_en),
                                  qt_text(row.name_native), row.source_row, row.target_row};
      }));
  window.set_meeting_source_choice_rows(
      convert_rows<int>(lists.meeting_source_choice_rows, [](std::int32_t v) { return int{v}; }));
  window.set_meeting_target_choice_rows(
      convert_rows<int>(lists.meeting_target_choice_rows, [](std::int32_t v) { return int{v}; }));
}

// Without a QGuiApplication there is no font database to ask; `reported` then stays empty, and the
// library picks the family from that.
QString system_message_font() {
  std::optional<std::u16string_view> reported;
  std::u16string family;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    const QString name = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    family.assign(reinterpret_cast<const char16_t*>(name.utf16()), static_cast<std::size_t>(name.size()));
    // Only a view of `family` is stored, so `family` is declared outside this block and must not
    // change before the call below.
    reported = family;
  }
  return qt_text(languages::ui_font_family_from_system(reported));
}

// Properties are found by name at run time: a name the window does not declare raises no error, as
// Qt then adds a dynamic property.
void apply_ui_text_properties(MainWindow& window, const languages::StartupUiTexts& texts) {
  for (const auto& [name, value] : languages::startup_ui_text_properties(texts)) {
    window.setProperty(std::string(name).c_str(), qt_text(value));
  }
}

}  // namespace zorvel::ui
