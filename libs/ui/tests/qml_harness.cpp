#include "qml_harness.hpp"

#include "zorvel/ui/focus_cues.hpp"
#include "zorvel/ui/language_hooks.hpp"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMutex>
#include <QMetaProperty>
#include <QQmlContext>
#include <QQmlEngine>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>

#include <cstdio>
#include <QtQuickTest/quicktest.h>
#include <QtTest/qtestkeyboard.h>

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zorvel_UiPlugin)

#include "zorvel/languages/language_pair.hpp"
#include "zorvel/languages/provider_rules.hpp"
#include "zorvel/ui/language_hooks.hpp"

using zorvel::ui::ListModel;
using zorvel::ui::MainWindow;

CallbackRecorder::CallbackRecorder(MainWindow& window, QQmlEngine& engine)
    : QObject(&engine), window_(window), engine_(engine) {
  install();
}

void CallbackRecorder::install() {
  window_.on_any_callback([this](const QString& name, const QVariantList& args) -> QVariant {
    QVariantMap call{{QStringLiteral("name"), name},
                     {QStringLiteral("args"), args},
                     {QStringLiteral("state"), snapshot()}};
    if (probe_.isCallable()) call.insert(QStringLiteral("probe"), probe_.call().toVariant());
    calls_.append(call);
    Q_EMIT calls_changed();
    if (auto effect = effects_.find(name); effect != effects_.end() && effect->isCallable()) {
      QJSValue list = engine_.newArray(static_cast<uint>(args.size()));
      for (int i = 0; i < args.size(); ++i) list.setProperty(static_cast<quint32>(i), engine_.toScriptValue(args[i]));
      effect->call({list});
    }
    if (results_.contains(name)) return results_.value(name);
    // The built-in default of the one callback with a result: the text unchanged.
    if (name == QLatin1String("extract_workspace_id")) return args.value(0);
    return {};
  });
}

QVariantMap CallbackRecorder::snapshot() const {
  QVariantMap state;
  const QMetaObject* meta = window_.metaObject();
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    QVariant value = property.read(&window_);
    if (auto* model = qobject_cast<ListModel*>(value.value<QObject*>())) value = model->values();
    state.insert(QString::fromLatin1(property.name()), value);
  }
  return state;
}

void CallbackRecorder::set_probe(const QJSValue& probe) {
  probe_ = probe;
  Q_EMIT probe_changed();
}

int CallbackRecorder::count(const QString& name) const {
  int n = 0;
  for (const QVariant& call : calls_) n += call.toMap().value(QStringLiteral("name")) == name;
  return n;
}

QVariant CallbackRecorder::last(const QString& name) const {
  for (auto it = calls_.crbegin(); it != calls_.crend(); ++it) {
    if (it->toMap().value(QStringLiteral("name")) == name) return *it;
  }
  return {};
}

QStringList CallbackRecorder::names() const {
  QStringList result;
  for (const QVariant& call : calls_) result.append(call.toMap().value(QStringLiteral("name")).toString());
  return result;
}

void CallbackRecorder::clear() {
  calls_.clear();
  Q_EMIT calls_changed();
}

void CallbackRecorder::reset() {
  listen_accessibility(false);
  window_.reset_to_defaults();
  results_.clear();
  set_probe(QJSValue());
  effects_.clear();
  translate_calls_ = 0;
  // Each test begins as if the keyboard had been used: programmatic focus shows its outline.
  zorvel::ui::FocusCues::instance().set_keyboard(true);
  install();
  clear();
}

void CallbackRecorder::set_result(const QString& name, const QVariant& value) {
  results_.insert(name, value);
}

bool CallbackRecorder::write_property(const QString& name, const QVariant& value) {
  const QMetaObject* meta = window_.metaObject();
  const int index = meta->indexOfProperty(name.toLatin1().constData());
  return index >= 0 && meta->property(index).write(&window_, value);
}

bool CallbackRecorder::write_rows(const QString& name, const QVariantList& rows) {
  return window_.set_rows_from_variants(name, rows);
}

void CallbackRecorder::install_stand_in_translator(const QString& prefix) {
  window_.ui_translator().on_translate([this, prefix](const QString& text, bool to_english) {
    ++translate_calls_;
    return prefix + QLatin1Char('(') + text + QLatin1Char(')') +
           (to_english ? QStringLiteral("→en") : QStringLiteral("→zh"));
  });
}

void CallbackRecorder::set_translator_enabled(bool enabled) { window_.ui_translator().set_enabled(enabled); }

void CallbackRecorder::set_dark_mode(bool dark) { window_.global_theme_palette().set_dark_mode(dark); }

void CallbackRecorder::fill_meeting_languages(int kind) {
  zorvel::ui::fill_meeting_language_lists(window_, static_cast<zorvel::languages::ProviderKind>(kind), false,
                                          zorvel::languages::LanguagePair::zh_en());
}

bool CallbackRecorder::accessible_press(QObject* item) {
  return accessible_action(item, QAccessibleActionInterface::pressAction());
}

bool CallbackRecorder::accessible_expand(QObject* item) {
  return accessible_action(item, QAccessibleActionInterface::showMenuAction());
}

bool CallbackRecorder::accessible_action(QObject* item, const QString& name) {
  QAccessibleInterface* node = item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
  if (node == nullptr || node->state().invisible) return false;
  QAccessibleActionInterface* actions = node->actionInterface();
  if (actions == nullptr || !actions->actionNames().contains(name)) return false;
  actions->doAction(name);
  return true;
}

namespace {

QString role_name(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
      return QStringLiteral("button");
    case QAccessible::StaticText:
      return QStringLiteral("text");
    case QAccessible::RadioButton:
      return QStringLiteral("radio button");
    case QAccessible::ComboBox:
      return QStringLiteral("combo box");
    case QAccessible::EditableText:
      return QStringLiteral("text input");
    case QAccessible::List:
      return QStringLiteral("list");
    case QAccessible::Graphic:
      return QStringLiteral("image");
    case QAccessible::PageTab:
      return QStringLiteral("page tab");
    case QAccessible::PageTabList:
      return QStringLiteral("page tab list");
    case QAccessible::ListItem:
      return QStringLiteral("list item");
    case QAccessible::Dialog:
      return QStringLiteral("dialog");
    case QAccessible::AlertMessage:
      return QStringLiteral("alert");
    case QAccessible::ProgressBar:
      return QStringLiteral("progress bar");
    case QAccessible::Notification:
      return QStringLiteral("notification");
    case QAccessible::Heading:
      return QStringLiteral("heading");
    case QAccessible::Paragraph:
      return QStringLiteral("paragraph");
    default:
      return QString::number(static_cast<int>(role));
  }
}

QVariantMap node_entry(QAccessibleInterface* node, QObject* item) {
  QVariantMap entry{{QStringLiteral("role"), role_name(node->role())},
                    {QStringLiteral("name"), node->text(QAccessible::Name)},
                    {QStringLiteral("enabled"), !node->state().disabled},
                    {QStringLiteral("shown"), !node->state().invisible},
                    {QStringLiteral("focusable"), static_cast<bool>(node->state().focusable)},
                    {QStringLiteral("focused"), static_cast<bool>(node->state().focused)},
                    {QStringLiteral("checked"), static_cast<bool>(node->state().checked)},
                    {QStringLiteral("selected"), static_cast<bool>(node->state().selected)},
                    {QStringLiteral("item"), QVariant::fromValue<QObject*>(item)}};
  QAccessibleActionInterface* actions = node->actionInterface();
  entry.insert(QStringLiteral("actions"), actions != nullptr ? actions->actionNames() : QStringList{});
  return entry;
}

// Depth first through what assistive technology walks: each node's children as its interface
// lists them.
void collect_tree(QAccessibleInterface* node, QVariantList& out, int depth) {
  if (node == nullptr || depth > 64) return;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (child == nullptr) continue;
    QVariantMap entry = node_entry(child, child->object());
    // Where it stands among its siblings, as a screen reader says "n of m" in a list.
    entry.insert(QStringLiteral("parent_role"), role_name(node->role()));
    entry.insert(QStringLiteral("parent_name"), node->text(QAccessible::Name));
    entry.insert(QStringLiteral("index"), i);
    entry.insert(QStringLiteral("siblings"), node->childCount());
    out.append(entry);
    collect_tree(child, out, depth + 1);
  }
}

// Depth first through the item tree: each exposed item is one node; hidden items take their
// whole subtree out of the tree.
void collect(QQuickItem* item, QVariantList& out) {
  if (item == nullptr || !item->isVisible()) return;
  if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
      node != nullptr && !node->state().invisible && node->role() != QAccessible::NoRole) {
    QVariantMap entry{{QStringLiteral("role"), role_name(node->role())},
                      {QStringLiteral("name"), node->text(QAccessible::Name)},
                      {QStringLiteral("enabled"), !node->state().disabled},
                      {QStringLiteral("focusable"), static_cast<bool>(node->state().focusable)},
                      {QStringLiteral("focused"), static_cast<bool>(node->state().focused)},
                      {QStringLiteral("checked"), static_cast<bool>(node->state().checked)},
                      {QStringLiteral("selected"), static_cast<bool>(node->state().selected)},
                      {QStringLiteral("expandable"), static_cast<bool>(node->state().expandable)},
                      {QStringLiteral("expanded"), static_cast<bool>(node->state().expanded)},
                      {QStringLiteral("value"), node->text(QAccessible::Value)},
                      {QStringLiteral("description"), node->text(QAccessible::Description)},
                      {QStringLiteral("item"), QVariant::fromValue<QObject*>(item)}};
    QAccessibleActionInterface* actions = node->actionInterface();
    entry.insert(QStringLiteral("actions"), actions != nullptr ? actions->actionNames() : QStringList{});
    out.append(entry);
  }
  for (QQuickItem* child : item->childItems()) collect(child, out);
}

}  // namespace

QVariantList CallbackRecorder::accessible_tree(QObject* window) {
  QVariantList out;
  collect_tree(window != nullptr ? QAccessible::queryAccessibleInterface(window) : nullptr, out, 0);
  return out;
}

QVariantList CallbackRecorder::accessible_nodes(QObject* item) {
  QVariantList out;
  collect(qobject_cast<QQuickItem*>(item), out);
  return out;
}

bool CallbackRecorder::accessible_set_value(QObject* item, const QString& value) {
  QAccessibleInterface* node = item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
  if (node == nullptr) return false;
  node->setText(QAccessible::Value, value);
  return true;
}

void CallbackRecorder::send_key(QObject* item, int key, const QString& text, bool auto_repeat) {
  auto* quick_item = qobject_cast<QQuickItem*>(item);
  QQuickWindow* window = quick_item != nullptr ? quick_item->window() : nullptr;
  if (window == nullptr) return;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, auto_repeat);
  QCoreApplication::sendEvent(window, &press);
  if (!auto_repeat) {
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, false);
    QCoreApplication::sendEvent(window, &release);
  }
}

void CallbackRecorder::press_key_with_shortcuts(QObject* item, int key, int modifiers, bool auto_repeat) {
  auto* quick_item = qobject_cast<QQuickItem*>(item);
  QQuickWindow* window = quick_item != nullptr ? quick_item->window() : nullptr;
  if (window == nullptr) return;
  QTest::simulateEvent(window, true, key, Qt::KeyboardModifiers(modifiers), QString(), auto_repeat);
}

namespace {

// Every message of the process, for the tests that check what was printed.
QMutex messages_mutex;
QStringList captured_messages;
QtMessageHandler previous_handler = nullptr;
bool capturing = false;

void capture_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  {
    QMutexLocker lock(&messages_mutex);
    captured_messages.append(text);
  }
  if (previous_handler != nullptr) {
    previous_handler(type, context, text);
  } else {
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
  }
}

}  // namespace

namespace {

// What assistive technology was told while the tests listened: the item each event was of (its
// address, never followed: the item may be gone) and the event.
struct ToldEvent {
  const QObject* object;
  QAccessible::Event type;
};
std::vector<ToldEvent> told_events;
bool listening = false;
bool active_before = false;
QAccessible::UpdateHandler passed_on = nullptr;

void hear(QAccessibleEvent* event) {
  if (listening) told_events.push_back({event->object(), event->type()});
  if (passed_on != nullptr) passed_on(event);
}

}  // namespace

void CallbackRecorder::listen_accessibility(bool on) {
  told_events.clear();
  if (on == listening) return;
  listening = on;
  if (on) {
    active_before = QAccessible::isActive();
    passed_on = QAccessible::installUpdateHandler(hear);
    QAccessible::setActive(true);
  } else {
    QAccessible::installUpdateHandler(passed_on);
    passed_on = nullptr;
    QAccessible::setActive(active_before);
  }
}

QStringList CallbackRecorder::told(QObject* item) const {
  QStringList out;
  for (const ToldEvent& event : told_events) {
    if (event.object != item) continue;
    switch (event.type) {
      case QAccessible::ObjectCreated: out.append(QStringLiteral("created")); break;
      case QAccessible::ObjectDestroyed: out.append(QStringLiteral("destroyed")); break;
      case QAccessible::Focus: out.append(QStringLiteral("focus")); break;
      case QAccessible::NameChanged: out.append(QStringLiteral("name")); break;
      case QAccessible::StateChanged: out.append(QStringLiteral("state")); break;
      default: out.append(QString::number(event.type)); break;
    }
  }
  return out;
}

void CallbackRecorder::set_effect(const QString& name, const QJSValue& effect) { effects_.insert(name, effect); }

QStringList CallbackRecorder::messages() const {
  QMutexLocker lock(&messages_mutex);
  return captured_messages;
}

void CallbackRecorder::clear_messages() {
  QMutexLocker lock(&messages_mutex);
  captured_messages.clear();
}

QString CallbackRecorder::clipboard_text() const { return QGuiApplication::clipboard()->text(); }

QString CallbackRecorder::accessible_value(QObject* item) const {
  QAccessibleInterface* node = item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
  if (node == nullptr) return {};
  QString out = node->text(QAccessible::Value);
  if (QAccessibleTextInterface* text = node->textInterface()) out += QLatin1Char('\n') + text->text(0, text->characterCount());
  return out;
}

QVariant CallbackRecorder::accessible_text(QObject* item) const {
  QAccessibleInterface* node = item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
  QAccessibleTextInterface* text = node != nullptr ? node->textInterface() : nullptr;
  if (text == nullptr) return {};
  int start = 0;
  int end = 0;
  if (text->selectionCount() > 0) text->selection(0, &start, &end);
  return QVariantMap{{QStringLiteral("text"), text->text(0, text->characterCount())},
                     {QStringLiteral("count"), text->characterCount()},
                     {QStringLiteral("caret"), text->cursorPosition()},
                     {QStringLiteral("selection"), QVariantList{start, end}}};
}

bool CallbackRecorder::fill_meeting_languages(int provider, bool fixed_voice, const QString& source,
                                              const QString& target) {
  const auto kind = zorvel::languages::provider_kind_from_index(provider);
  const auto pair = zorvel::languages::LanguagePair::from_codes(source.toStdString(), target.toStdString());
  if (!kind || !pair) return false;
  zorvel::ui::fill_meeting_language_lists(window_, *kind, fixed_voice, *pair);
  return true;
}

void HarnessSetup::qmlEngineAvailable(QQmlEngine* engine) {
  if (!capturing) {
    capturing = true;
    previous_handler = qInstallMessageHandler(capture_message);
  }
  // Quick Test may hand the same engine over for each test file: it keeps its window.
  if (MainWindow::attached_to(engine) != nullptr) return;
  auto window = MainWindow::make();
  window->attach_to(*engine);
  auto* recorder = new CallbackRecorder(*window, *engine);
  engine->rootContext()->setContextProperty(QStringLiteral("Harness"), recorder);
  // The recorder goes with the engine; the window stays (bindings may read it while the engine
  // is torn down), so its handlers must not outlive the recorder.
  QObject::connect(engine, &QObject::destroyed, [raw = window.get()] { raw->reset_to_defaults(); });
  windows_.push_back(std::move(window));
}

QUICK_TEST_MAIN_WITH_SETUP(zorvel_ui, HarnessSetup)
