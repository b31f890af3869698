#pragma once
// Semantic versions (SemVer 2.0.0 syntax) and their order: major, minor and patch numbers,
// then the pre-release by SemVer precedence (a version without one is above the same version
// with one), and last the build metadata, where none sorts below any.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::app {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;
};

// Nothing when `text` is no semantic version (no trimming, no leading "v", no leading zeros in
// numbers, identifiers of ASCII letters, digits and "-").
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace zorvel::app
