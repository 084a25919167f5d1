#pragma once
// The places of the sidebar that gather files from fixed folders on every
// storage of the phone. Each is known by a text that is also its identity.

#include <QString>

#include <optional>
#include <vector>

namespace vantorell {

enum class Shortcut { photos, screenshots, downloads, documents };

// One fixed folder of a shortcut, and whether its subfolders are walked too.
struct ShortcutRoot {
  QString path;
  bool walked = false;
};

// Every shortcut, in the order of the sidebar.
inline const std::vector<Shortcut> &allShortcuts() {
  static const std::vector<Shortcut> all{Shortcut::photos, Shortcut::screenshots, Shortcut::downloads,
                                         Shortcut::documents};
  return all;
}

inline QString rawValue(Shortcut shortcut) {
  switch (shortcut) {
  case Shortcut::photos: return QStringLiteral("photos");
  case Shortcut::screenshots: return QStringLiteral("screenshots");
  case Shortcut::downloads: return QStringLiteral("downloads");
  case Shortcut::documents: return QStringLiteral("documents");
  }
  return QStringLiteral("photos");
}

// Exactly the raw values, case-sensitive.
inline std::optional<Shortcut> shortcutFromRaw(const QString &raw) {
  for (Shortcut shortcut : allShortcuts())
    if (raw == rawValue(shortcut))
      return shortcut;
  return std::nullopt;
}

// The name people see: "Photos & Videos", "Screenshots", "Downloads",
// "Documents".
QString title(Shortcut shortcut);

// The folders the shortcut gathers from, on every storage, in order.
const std::vector<ShortcutRoot> &roots(Shortcut shortcut);

// Photos and screenshots keep only pictures and videos; downloads and
// documents keep everything.
bool keepsOnlyMedia(Shortcut shortcut);

// The folders the shortcut gathers, for people: one line per root, " and its
// folders" after a walked one, no line feed at the end.
QString includedText(Shortcut shortcut);

} // namespace vantorell
