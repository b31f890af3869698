#pragma once
// Counting characters as a user sees them: extended grapheme clusters, so a letter with its
// combining marks, an emoji sequence joined by zero-width joiners or a flag counts once.
// QML: TextCount.graphemes(text).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zorvel::ui {

qsizetype grapheme_count(const QString& text);

class TextCount : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE int graphemes(const QString& text) const;
};

}  // namespace zorvel::ui
