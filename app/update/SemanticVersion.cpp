/*
 * Parses versions of the form "1.2.3" or "1.2.3-beta.4", writes them back as text and orders them.
 * parse() splits off the prerelease and reads the three numbers through chunk(); operator<
 * compares those first and turns to comparePrerelease() only when they are equal and both sides
 * have a prerelease.
 */
#include "update/SemanticVersion.h"

#include <QStringList>

namespace vantorell {

namespace {

std::optional<int64_t> chunk(QStringView text) {
  // Nine digits at most, so the sum below can't overflow.
  if (text.isEmpty() || text.size() > 9)
    return std::nullopt;
  int64_t value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

// Text order in which each run of decimal digits counts by its value and
// everything else by its UTF-16 unit, case-sensitively. Answers <0, 0, >0.
int comparePrerelease(QStringView a, QStringView b) {
  qsizetype i = 0, j = 0;
  auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      qsizetype ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei]))
        ++ei;
      while (ej < b.size() && isDigit(b[ej]))
        ++ej;
      // Compare the runs by value without overflow: skip leading zeros,
      // then the longer run is larger, then digit by digit.
      qsizetype si = i, sj = j;
      // Stops before the last digit, so that "000" still compares as "0".
      while (si < ei - 1 && a[si] == QLatin1Char('0'))
        ++si;
      while (sj < ej - 1 && b[sj] == QLatin1Char('0'))
        ++sj;
      // Without leading zeros the longer run is the larger number: "rc10" comes after "rc9",
      // though "1" sorts before "9" as text.
      if (ei - si != ej - sj)
        return ei - si < ej - sj ? -1 : 1;
      for (; si < ei; ++si, ++sj)
        if (a[si] != b[sj])
          return a[si] < b[sj] ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j])
      return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
  // When one text runs out first, the longer one is larger: "beta" comes before "beta.1".
  if (i < a.size())
    return 1;
  if (j < b.size())
    return -1;
  return 0;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString &text) {
  if (text.size() > kLongest)
    return std::nullopt;
  // Only the first dash separates, so "1.2.0-rc-1" has the prerelease "rc-1".
  const qsizetype dash = text.indexOf(QLatin1Char('-'));
  const QString core = dash < 0 ? text : text.left(dash);
  std::optional<QString> prerelease;
  if (dash >= 0) {
    prerelease = text.mid(dash + 1);
    if (prerelease->isEmpty())
      return std::nullopt;
  }
  const QStringList chunks = core.split(QLatin1Char('.'));
  // Empty pieces are counted too: "1..2" passes here with three and is refused by chunk().
  if (chunks.size() != 3)
    return std::nullopt;
  const auto major = chunk(chunks[0]), minor = chunk(chunks[1]), patch = chunk(chunks[2]);
  if (!major || !minor || !patch)
    return std::nullopt;
  return SemanticVersion{*major, *minor, *patch, prerelease};
}

QString SemanticVersion::description() const {
  QString text = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
  if (prerelease)
    text += QLatin1Char('-') + *prerelease;
  return text;
}

bool operator<(const SemanticVersion &a, const SemanticVersion &b) {
  if (a.major != b.major)
    return a.major < b.major;
  if (a.minor != b.minor)
    return a.minor < b.minor;
  if (a.patch != b.patch)
    return a.patch < b.patch;
  // With equal numbers a release ranks above its prereleases: "1.2.0-rc1" is less than "1.2.0",
  // and two plain releases are equal, so neither is less.
  if (!a.prerelease)
    return false;
  if (!b.prerelease)
    return true;
  return comparePrerelease(*a.prerelease, *b.prerelease) < 0;
}

} // namespace vantorell
