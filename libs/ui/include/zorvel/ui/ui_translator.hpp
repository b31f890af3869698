#pragma once
// The run-time text translation global. Texts that the application writes into the window are
// Chinese sentences; the interface passes them through `UiTranslator.tr` (the QML singleton in
// the interface module), which hands them to the translate handler while translation is enabled.
// The application installs the handler (the run-time text translator); this object holds the
// switch, the direction and the handler, one per window.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace zorvel::ui {

class UiTranslator : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  // Run-time translation switch; while false, tr returns its text unchanged.
  Q_PROPERTY(bool enabled READ enabled WRITE set_enabled NOTIFY enabled_changed)
  // Direction: true turns Chinese texts into English, false English texts into Chinese. The
  // window keeps it equal to its english_ui property.
  Q_PROPERTY(bool to_english READ to_english WRITE set_to_english NOTIFY to_english_changed)
  // Changes whenever the handler is replaced, so texts already produced are evaluated again.
  Q_PROPERTY(int revision READ revision NOTIFY revision_changed)

 public:
  using TranslateHandler = std::function<QString(const QString& text, bool to_english)>;

  using QObject::QObject;

  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  bool to_english() const { return to_english_; }
  void set_to_english(bool to_english);
  int revision() const { return revision_; }

  // Replaces the translate handler (the one before is dropped).
  void on_translate(TranslateHandler handler);
  // Calls the handler; the empty text while none is installed or while it is already running.
  QString invoke_translate(const QString& text, bool to_english);
  Q_INVOKABLE QString translate(const QString& text, bool to_english) {
    return invoke_translate(text, to_english);
  }

  // The same rule as the interface's UiTranslator.tr, for C++ callers.
  QString tr(const QString& text);

  // Back to the state of a new window: off, Chinese, no handler.
  void reset();

 Q_SIGNALS:
  void enabled_changed();
  void to_english_changed();
  void revision_changed();

 private:
  bool enabled_ = false;
  bool to_english_ = false;
  int revision_ = 0;
  TranslateHandler handler_;
};

}  // namespace zorvel::ui
