/*
 * Filters messages through a per-turn list before emitting them, and counts them by subject; the
 * first message of a turn queues the call that empties the per-turn records.
 */
#include "announcer.hpp"

#include <QQmlEngine>

#include <utility>

namespace zorvel::ui {

Announcer* Announcer::of(QQmlEngine* engine) {
  if (engine == nullptr) return nullptr;
  if (auto* made = engine->findChild<Announcer*>(QString(), Qt::FindDirectChildrenOnly)) return made;
  auto* made = new Announcer(engine);
  QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
  return made;
}

Announcer* Announcer::create(QQmlEngine* engine, QJSEngine*) { return of(engine); }

void Announcer::say(const QString& text, const QString& about) {
  const QString message = text.trimmed();
  if (message.isEmpty()) return;
  mark_turn();
  // Told, whether said now or already in this turn.
  if (!about.isEmpty()) {
    // Counted ahead of the duplicate test: "Dark" said twice about "theme" in one turn adds 2 but
    // is emitted once, and told_before_this_turn keeps its value.
    ++told_[about];
    ++told_this_turn_[about];
  }
  if (this_turn_.contains(message)) return;
  this_turn_.append(message);
  Q_EMIT said(message);
}

void Announcer::mark_turn() {
  if (std::exchange(turn_marked_, true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        this_turn_.clear();
        told_this_turn_.clear();
        turn_marked_ = false;
      },
      Qt::QueuedConnection);
}

}  // namespace zorvel::ui
