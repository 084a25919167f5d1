#pragma once
// How a browser window shows a folder.

#include <QString>

#include <optional>

namespace vantorell {

enum class ViewMode { icons, list, columns };

inline QString rawValue(ViewMode mode) {
  switch (mode) {
  case ViewMode::icons: return QStringLiteral("icons");
  case ViewMode::list: return QStringLiteral("list");
  case ViewMode::columns: return QStringLiteral("columns");
  }
  return QStringLiteral("icons");
}

// Exactly the raw values, case-sensitive.
inline std::optional<ViewMode> viewModeFromRaw(const QString &raw) {
  for (ViewMode mode : {ViewMode::icons, ViewMode::list, ViewMode::columns})
    if (raw == rawValue(mode))
      return mode;
  return std::nullopt;
}

} // namespace vantorell
