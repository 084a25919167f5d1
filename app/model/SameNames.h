#pragma once
// What a copy to this computer does with a file whose name is already taken in
// the destination. Pickers list the cases in this order.

#include <QString>

#include <array>
#include <optional>

namespace vantorell {

enum class SameNames { ask, keepBoth, replace, skip };

inline constexpr std::array<SameNames, 4> kAllSameNames{SameNames::ask, SameNames::keepBoth, SameNames::replace,
                                                        SameNames::skip};

inline QString rawValue(SameNames rule) {
  switch (rule) {
  case SameNames::ask: return QStringLiteral("ask");
  case SameNames::keepBoth: return QStringLiteral("keepBoth");
  case SameNames::replace: return QStringLiteral("replace");
  case SameNames::skip: return QStringLiteral("skip");
  }
  return QStringLiteral("ask");
}

// Exactly the raw values, case-sensitive.
inline std::optional<SameNames> sameNamesFromRaw(const QString &raw) {
  for (SameNames rule : kAllSameNames)
    if (raw == rawValue(rule))
      return rule;
  return std::nullopt;
}

} // namespace vantorell
