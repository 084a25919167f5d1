#pragma once
// Where a browser window is: a folder of one phone storage, or a shortcut.
// Two locations are equal when they are the same case with the same payload;
// paths compare as Unicode strings (canonically equivalent texts are equal),
// while the core is always given the path as it came.

#include "model/browser/Shortcut.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vantorell {

class Location {
public:
  // A folder: "/" for the root, else a path that begins with a slash and has
  // none at the end.
  static Location folder(std::uint32_t storage, const QString &path);
  static Location shortcut(Shortcut shortcut);

  bool isFolder() const { return !m_shortcut; }
  bool isShortcut() const { return m_shortcut.has_value(); }
  bool is(Shortcut shortcut) const { return m_shortcut == shortcut; }

  // The folder's storage id and path (0 and "" for a shortcut).
  std::uint32_t storage() const { return m_storage; }
  const QString &path() const { return m_path; }
  // The shortcut, or none for a folder.
  std::optional<Shortcut> shortcutCase() const { return m_shortcut; }

  // The folder part of a phone path: "/DCIM" for "/DCIM/Screenshots", "/"
  // for "/DCIM".
  static QString parentPath(const QString &path);

  // Whether this is the root "/" of a storage.
  bool isRoot() const { return isFolder() && m_path == QStringLiteral("/"); }

  friend bool operator==(const Location &a, const Location &b) {
    return a.m_shortcut == b.m_shortcut && a.m_storage == b.m_storage && a.m_comparable == b.m_comparable;
  }
  // The path's composed (NFC) form, which equality and the hash use.
  const QString &comparablePath() const { return m_comparable; }

private:
  std::optional<Shortcut> m_shortcut;
  std::uint32_t m_storage = 0;
  QString m_path;
  QString m_comparable;
};

size_t qHash(const Location &location, size_t seed = 0) noexcept;

} // namespace vantorell
