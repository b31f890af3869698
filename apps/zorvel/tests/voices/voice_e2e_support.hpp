#pragma once
// What the end-to-end tests of the voice windows share: finding a shown item of the real window
// by its objectName, clicking it and typing into it with Qt's own events, and the whole program
// started over a private home with a Qwen key.

#include "startup/app_harness.hpp"

#include "command_support.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::app::testing {

// Every item under `item`, itself included (list views and loaders hold theirs as visual
// children only).
inline void collect_items(QQuickItem* item, std::vector<QQuickItem*>& out) {
  out.push_back(item);
  for (QQuickItem* child : item->childItems()) collect_items(child, out);
}

// The first shown item named `name` under `from` (the whole window when null), depth first.
inline QQuickItem* shown_item(QQuickWindow& window, const char* name, QQuickItem* from = nullptr) {
  std::vector<QQuickItem*> items;
  collect_items(from != nullptr ? from : window.contentItem(), items);
  for (QQuickItem* item : items) {
    if (item->objectName() == QLatin1String(name) && item->isVisible()) return item;
  }
  return nullptr;
}

// Every shown item named `name`, in tree order.
inline std::vector<QQuickItem*> shown_items(QQuickWindow& window, const char* name) {
  std::vector<QQuickItem*> items;
  collect_items(window.contentItem(), items);
  std::erase_if(items, [&](QQuickItem* item) { return item->objectName() != QLatin1String(name) || !item->isVisible(); });
  return items;
}

inline QRectF scene_rect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The nearest scroll view holding `item`, or null.
inline QQuickItem* scroll_view_of(QQuickItem* item) {
  for (QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
    if (up->inherits("QQuickFlickable")) return up;
  }
  return nullptr;
}

// The shown item named `name`, ready for a click: its scroll view has been scrolled to show it
// whole, and its place has stopped changing between two passes of the event loop.
// Null when that does not happen within `limit`.
inline QQuickItem* steady_item(QQuickWindow& window, const char* name, std::chrono::milliseconds limit) {
  QQuickItem* found = nullptr;
  QRectF last;
  const bool steady = pump_until(limit, [&] {
    found = shown_item(window, name);
    if (found == nullptr) return false;
    const QRectF now = scene_rect(found);
    QQuickItem* view = scroll_view_of(found);
    const QRectF viewport = view != nullptr ? scene_rect(view) : QRectF(0, 0, window.width(), window.height());
    const bool inside = viewport.contains(now);
    if (!inside && view != nullptr) {
      // As the scroll bar would: the view's position moves by what the item lies outside it.
      const double by = now.top() < viewport.top() ? now.top() - viewport.top() : now.bottom() - viewport.bottom();
      view->setProperty("contentY", view->property("contentY").toDouble() + by);
    }
    const bool same = now == last;
    last = now;
    return same && inside;
  });
  return steady ? found : nullptr;
}

// The text a shown item displays (its own `text`), or the empty text when it is not shown.
inline std::string shown_text(QQuickWindow& window, const char* name, QQuickItem* from = nullptr) {
  QQuickItem* item = shown_item(window, name, from);
  return item != nullptr ? item->property("text").toString().toStdString() : std::string();
}

// The text of the item a shown Loader named `name` holds (a notice), or the empty text.
inline std::string notice_text(QQuickWindow& window, const char* name) {
  QQuickItem* loader = shown_item(window, name);
  auto* item = loader != nullptr ? loader->property("item").value<QQuickItem*>() : nullptr;
  return item != nullptr ? item->property("text").toString().toStdString() : std::string();
}

// A left click in the middle of `item`, as the pointer gives it.
inline void click(QQuickWindow& window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  const QPointF global = window.mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
  QGuiApplication::sendEvent(&window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, {}, {});
  QGuiApplication::sendEvent(&window, &release);
}

inline void key(QQuickWindow& window, int code, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QGuiApplication::sendEvent(&window, &press);
  QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
  QGuiApplication::sendEvent(&window, &release);
}

// Types `text` key by key into whatever has the keyboard focus.
inline void type(QQuickWindow& window, const QString& text) {
  for (const QChar c : text) key(window, 0, QString(c));
}

// Focuses the shown input field named `name`, empties it as the user would, and types `text`
// key by key.
inline void type_into(QQuickWindow& window, const char* name, const QString& text) {
  QQuickItem* field = shown_item(window, name);
  ASSERT_NE(field, nullptr) << name;
  ASSERT_TRUE(QMetaObject::invokeMethod(field, "focus_input"));
  for (int i = 0; i < 40; ++i) key(window, Qt::Key_Backspace);
  type(window, text);
}

// A clip recorded on the reference page of `w` from speech played into the test microphone:
// `sentence` is spoken (written to `wav` first) on a thread added to `players`, and the
// recording is stopped once the page shows `recorded` ("正在录制 · 00:03").
inline void record_clip(QQuickWindow& window, ui::MainWindow& w, const std::filesystem::path& wav,
                        const std::string& sentence, const std::string& recorded,
                        std::vector<std::thread>& players) {
  zorvel::testing::shell_output("espeak-ng -w " + wav.string() + " '" + sentence + "'");
  ASSERT_TRUE(pump_until(std::chrono::seconds(10), [&] {
    QQuickItem* button = shown_item(window, "ReferenceAudioRecordButton");
    return button != nullptr && button->isEnabled();
  })) << "the record button (the microphone)";
  click(window, shown_item(window, "ReferenceAudioRecordButton"));
  ASSERT_TRUE(pump_until(std::chrono::seconds(15), [&] { return w.get_reference_has_result(); })) << "recording";
  players.emplace_back([wav] { zorvel::testing::shell_output("paplay --device=ZorvelMicFeed " + wav.string()); });
  ASSERT_TRUE(pump_until(std::chrono::seconds(20), [&] { return shown_text(window, "RecordingText") == recorded; }))
      << shown_text(window, "RecordingText");
  click(window, shown_item(window, "ReferenceAudioRecordButton"));
  ASSERT_TRUE(pump_until(std::chrono::seconds(15), [&] { return w.get_reference_has_file() && !w.get_reference_has_audio(); }));
  ASSERT_EQ(w.get_reference_state(), 0);
}

// Start-up options of the whole program with a Qwen key from "the environment".
inline StartupOptions program_with_qwen_key() {
  StartupOptions options;
  if (const char* build = std::getenv("ZORVEL_BUILD_DIR")) {
    options.capture_host = std::filesystem::path(build) / "helpers" / "audio-host" / "zorvel_audio_host";
  }
  options.keys_from_environment = [] {
    providers::ProviderKeys keys;
    keys.dashscope_api_key = "sk-qwen-e2e";
    return keys;
  };
  return options;
}

}  // namespace zorvel::app::testing
