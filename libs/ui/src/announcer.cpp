#include "announcer.hpp"

#include <QQmlEngine>

namespace zorvel::ui {

Announcer* Announcer::of(QQmlEngine* engine) {
  if (engine == nullptr) return nullptr;
  if (auto* made = engine->findChild<Announcer*>(QString(), Qt::FindDirectChildrenOnly)) return made;
  auto* made = new Announcer(engine);
  QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
  return made;
}

Announcer* Announcer::create(QQmlEngine* engine, QJSEngine*) { return of(engine); }

void Announcer::say(const QString& text) {
  const QString message = text.trimmed();
  if (message.isEmpty() || this_turn_.contains(message)) return;
  if (this_turn_.isEmpty()) QMetaObject::invokeMethod(this, [this] { this_turn_.clear(); }, Qt::QueuedConnection);
  this_turn_.append(message);
  ++said_count_;
  Q_EMIT said(message);
}

}  // namespace zorvel::ui
