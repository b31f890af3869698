#pragma once
// The Qt Quick Test harness: every test file's engine gets a fresh main window whose callbacks
// all have recording handlers. QML tests reach the recorder as the context property `Harness`.

#include "zorvel/ui/main_window.hpp"

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QVariant>

#include <memory>
#include <vector>

class QQmlEngine;

class CallbackRecorder : public QObject {
  Q_OBJECT
  // Every invocation so far, oldest first: {name, args, state, probe}. `state` holds every
  // public property of the window at the moment of the call (lists as arrays of rows); `probe`
  // is what the `probe` function returned then (undefined without one).
  Q_PROPERTY(QVariantList calls READ calls NOTIFY calls_changed)
  // Called at each invocation; its result is kept with the call (for interface-only state).
  Q_PROPERTY(QJSValue probe READ probe WRITE set_probe NOTIFY probe_changed)

 public:
  CallbackRecorder(zorvel::ui::MainWindow& window, QQmlEngine& engine);

  QVariantList calls() const { return calls_; }
  QJSValue probe() const { return probe_; }
  void set_probe(const QJSValue& probe);

  // Invocations of `name`.
  Q_INVOKABLE int count(const QString& name) const;
  // The latest invocation of `name`, or undefined.
  Q_INVOKABLE QVariant last(const QString& name) const;
  // The names of all invocations, oldest first.
  Q_INVOKABLE QStringList names() const;
  Q_INVOKABLE void clear();
  // Window back to its initial values, recording handlers installed again, recordings cleared,
  // results and probe forgotten.
  Q_INVOKABLE void reset();
  // The value a callback with a result returns from now on (default: the zero value, except
  // extract_workspace_id, which keeps its built-in identity).
  Q_INVOKABLE void set_result(const QString& name, const QVariant& value);
  // Writes a property as the application does (through its C++ setter).
  Q_INVOKABLE bool write_property(const QString& name, const QVariant& value);
  // Sets a list property as the application does (a new list of these rows).
  Q_INVOKABLE bool write_rows(const QString& name, const QVariantList& rows);
  // Application side of the run-time text translator: a stand-in handler that returns
  // prefix + "(" + text + ")" + ("→en" or "→zh"), the switch, and the direction.
  Q_INVOKABLE void install_stand_in_translator(const QString& prefix);
  Q_INVOKABLE void set_translator_enabled(bool enabled);
  Q_INVOKABLE int translate_calls() const { return translate_calls_; }
  // Sets the palette's dark flag as the application does.
  Q_INVOKABLE void set_dark_mode(bool dark);
  // Performs the default (press) action of `item` through the accessibility interface, as an
  // assistive technology does. False when the item is not exposed or offers no such action.
  Q_INVOKABLE bool accessible_press(QObject* item);
  // The same for the expand action of a drop-down.
  Q_INVOKABLE bool accessible_expand(QObject* item);
  // The accessible nodes under `item` (itself included when exposed), depth first, as the
  // accessibility layer reports them: {role, name, enabled, focusable, focused, checked, expandable,
  // expanded, value, actions, item}. `role`
  // is "button", "text", "heading", "paragraph", "radio button", "combo box", "text input", "list",
  // "image" or the
  // number of another role. Hidden parts are not exposed and do not appear.
  Q_INVOKABLE QVariantList accessible_nodes(QObject* item);
  // The nodes assistive technology reaches from `window` (a window or an item) through the
  // interfaces' child lists, depth first, in the same form plus "shown".
  Q_INVOKABLE QVariantList accessible_tree(QObject* window);
  // Sends one key press (and, unless `auto_repeat`, its release) to the window of `item`, as a
  // held key does: `auto_repeat` marks the repeated presses of a key that is held down.
  // A set-value request of an assistive technology on `item` (a text input). False when the
  // item is not exposed.
  Q_INVOKABLE bool accessible_set_value(QObject* item, const QString& value);
  Q_INVOKABLE void send_key(QObject* item, int key, const QString& text, bool auto_repeat);
  // Like a key typed on the keyboard of the window of `item`: the window's shortcuts see it
  // first. One press, marked as auto-repeated or not, and no release.
  Q_INVOKABLE void press_key_with_shortcuts(QObject* item, int key, int modifiers, bool auto_repeat);
  // Writes the meeting language lists of provider `kind` (0 Doubao … 3 Qwen) for the Chinese-
  // English pair, as the application's language code does.
  Q_INVOKABLE void fill_meeting_languages(int kind);
  // What the handler of `name` does besides recording: `effect` is called with the call's
  // arguments (an array) during the invocation, before the call returns, so it may write
  // properties as the application's handler would. Forgotten at reset.
  Q_INVOKABLE void set_effect(const QString& name, const QJSValue& effect);
  // Every message (warnings, console output) the process printed since the last
  // clear_messages(), as its text.
  Q_INVOKABLE QStringList messages() const;
  Q_INVOKABLE void clear_messages();
  // The text on the system clipboard.
  Q_INVOKABLE QString clipboard_text() const;
  // What the accessibility layer reports as the value and the text of `item`, joined by a
  // newline (empty when the item is not exposed).
  Q_INVOKABLE QString accessible_value(QObject* item) const;
  // What a screen reader reads through the text interface of `item`: {text, count, caret,
  // selection: [start, end]}, or null when the item offers none.
  Q_INVOKABLE QVariant accessible_text(QObject* item) const;
  // Assistive technology listening from now on (`on`) or no more: while it listens the
  // accessibility layer is on, as with a screen reader running, and what it is told is kept
  // (forgotten at each start and at reset).
  Q_INVOKABLE void listen_accessibility(bool on);
  // What assistive technology was told of `item` while it listened, oldest first: "created",
  // "destroyed", "focus", "name", "state" or the number of another event.
  Q_INVOKABLE QStringList told(QObject* item) const;
  // The meeting-language lists as the application publishes them, for provider 0 to 3 with
  // the pair source/target (language codes). False for an unknown provider or pair.
  Q_INVOKABLE bool fill_meeting_languages(int provider, bool fixed_voice, const QString& source,
                                          const QString& target);

 Q_SIGNALS:
  void calls_changed();
  void probe_changed();

 private:
  bool accessible_action(QObject* item, const QString& name);
  void install();
  QVariantMap snapshot() const;

  zorvel::ui::MainWindow& window_;
  QQmlEngine& engine_;
  QVariantList calls_;
  QVariantMap results_;
  QJSValue probe_;
  QHash<QString, QJSValue> effects_;
  int translate_calls_ = 0;
};

class HarnessSetup : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine);

 private:
  // Windows outlive the engines of the test files that used them.
  std::vector<std::shared_ptr<zorvel::ui::MainWindow>> windows_;
};
