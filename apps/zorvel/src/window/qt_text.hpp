#pragma once
// UTF-8 text of the application as the window's string type.

#include <QString>

#include <string_view>

namespace zorvel::app {

inline QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace zorvel::app
