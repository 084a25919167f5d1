#pragma once
// major.minor.patch with an optional prerelease, as release manifests and the
// running application name their versions.

#include <QString>

#include <cstdint>
#include <optional>

namespace vantorell {

struct SemanticVersion {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  std::optional<QString> prerelease; // never empty when present

  // Exactly three dot-separated numbers of 1 to 9 ASCII digits, then
  // optionally "-" and a non-empty prerelease (everything after the first
  // "-"), in all no longer than kLongest; nothing for anything else.
  static std::optional<SemanticVersion> parse(const QString &text);
  // Longer than any real version: such a text names no file and no release.
  static constexpr qsizetype kLongest = 64;
  QString description() const;

  friend bool operator==(const SemanticVersion &, const SemanticVersion &) = default;
  // Numbers first; a prerelease is lower than the same numbers without one;
  // two prereleases compare with runs of digits by their value.
  friend bool operator<(const SemanticVersion &a, const SemanticVersion &b);
  friend bool operator>(const SemanticVersion &a, const SemanticVersion &b) { return b < a; }
  friend bool operator<=(const SemanticVersion &a, const SemanticVersion &b) { return !(b < a); }
  friend bool operator>=(const SemanticVersion &a, const SemanticVersion &b) { return !(a < b); }
};

} // namespace vantorell
