#include "zorvel/ui/ui_translator.hpp"

#include <utility>

namespace zorvel::ui {

void UiTranslator::set_enabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Q_EMIT enabled_changed();
}

void UiTranslator::set_to_english(bool to_english) {
  if (to_english == to_english_) return;
  to_english_ = to_english;
  Q_EMIT to_english_changed();
}

void UiTranslator::on_translate(TranslateHandler handler) {
  handler_ = std::move(handler);
  ++revision_;
  Q_EMIT revision_changed();
}

QString UiTranslator::invoke_translate(const QString& text, bool to_english) {
  TranslateHandler handler = std::exchange(handler_, nullptr);
  if (!handler) return {};
  struct Restore {
    TranslateHandler& slot;
    TranslateHandler& handler;
    ~Restore() {
      if (!slot) slot = std::move(handler);
    }
  } restore{handler_, handler};
  return handler(text, to_english);
}

QString UiTranslator::tr(const QString& text) {
  if (!enabled_) return text;
  return invoke_translate(text, to_english_);
}

void UiTranslator::reset() {
  set_enabled(false);
  set_to_english(false);
  if (handler_) on_translate(nullptr);
}

}  // namespace zorvel::ui
