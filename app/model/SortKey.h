#pragma once
// A browser window's sort key; never stored in the user defaults.

#include <QString>

#include <optional>

namespace vantorell {

enum class SortKey { name, modified, size, kind };

inline QString rawValue(SortKey key) {
  switch (key) {
  case SortKey::name: return QStringLiteral("name");
  case SortKey::modified: return QStringLiteral("modified");
  case SortKey::size: return QStringLiteral("size");
  case SortKey::kind: return QStringLiteral("kind");
  }
  return QStringLiteral("name");
}

// Exactly the raw values, case-sensitive.
inline std::optional<SortKey> sortKeyFromRaw(const QString &raw) {
  for (SortKey key : {SortKey::name, SortKey::modified, SortKey::size, SortKey::kind})
    if (raw == rawValue(key))
      return key;
  return std::nullopt;
}

} // namespace vantorell
