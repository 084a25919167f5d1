#include "views/settings/KeyboardShortcuts.h"

#include "views/design/KeyNotation.h"

namespace vantorell {

const QList<ShortcutTable::Row> &KeyboardShortcuts::macRows() {
  static const QList<ShortcutTable::Row> table = {
      {QStringLiteral("New window"), QStringLiteral("⌘N")},
      {QStringLiteral("New folder"), QStringLiteral("⇧⌘N")},
      {QStringLiteral("Copy to computer…"), QStringLiteral("⇧⌘S")},
      {QStringLiteral("Copy to phone…"), QStringLiteral("⌥⇧⌘S")},
      {QStringLiteral("Import new photos and videos"), QStringLiteral("⇧⌘I")},
      {QStringLiteral("Back up phone"), QStringLiteral("⇧⌘B")},
      {QStringLiteral("Open"), QStringLiteral("Return, ⌘O, ⌘↓")},
      {QStringLiteral("Enclosing folder"), QStringLiteral("Backspace, ⌥↑, ⌘↑")},
      {QStringLiteral("Back / Forward"), QStringLiteral("⌥← / ⌥→, ⌘[ / ⌘]")},
      {QStringLiteral("Icons / List / Columns"), QStringLiteral("⌘1 / ⌘2 / ⌘3")},
      {QStringLiteral("Bigger / smaller tiles"), QStringLiteral("⌘+ / ⌘−")},
      {QStringLiteral("Quick Look"), QStringLiteral("Space, ⌘Y")},
      {QStringLiteral("Rename"), QStringLiteral("F2")},
      {QStringLiteral("Get Info"), QStringLiteral("⌘I")},
      {QStringLiteral("Copy path"), QStringLiteral("⌥⌘C")},
      {QStringLiteral("Delete from phone"), QStringLiteral("Del, ⌘⌫")},
      {QStringLiteral("Refresh / whole phone"), QStringLiteral("F5, ⌘R / ⇧⌘R")},
      {QStringLiteral("Show hidden files"), QStringLiteral("⌘H")},
      {QStringLiteral("Search"), QStringLiteral("⌘F")},
      // Ctrl+Alt+T opens a terminal on common desktops: KeyNotation writes
      // this one as Ctrl+Shift+T, the key the Transfers menu item binds here.
      {QStringLiteral("Transfers"), QStringLiteral("⌥⌘T")},
      {QStringLiteral("Disconnect"), QStringLiteral("⌘E")},
      {QStringLiteral("Settings"), QStringLiteral("⌘,")},
      {QStringLiteral("Help"), QStringLiteral("⌘?")},
  };
  return table;
}

const QList<ShortcutTable::Row> &KeyboardShortcuts::rows() {
  static const QList<ShortcutTable::Row> table = [] {
    QList<ShortcutTable::Row> mapped;
    for (const ShortcutTable::Row &row : macRows())
      mapped.append({row.first, KeyNotation::text(row.second)});
    return mapped;
  }();
  return table;
}

} // namespace vantorell
