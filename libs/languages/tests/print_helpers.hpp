#pragma once
// Readable GoogleTest output for the language types.

#include <ostream>

#include "zorvel/languages/language_pair.hpp"

namespace zorvel::languages {

inline void PrintTo(const LanguagePair& pair, std::ostream* out) { *out << pair.to_direction(); }

}  // namespace zorvel::languages
