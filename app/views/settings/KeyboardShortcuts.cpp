/*
 * Builds the list of actions and their keys once and hands out the same list to every caller. Rows
 * of menu commands name command ids and get their keys from CommandKeys, so a changed key needs no
 * edit here. The two rows without a menu command, for hidden files and search, spell out their key
 * sequences and must be changed by hand along with the code that handles them.
 */
#include "views/settings/KeyboardShortcuts.h"

#include "views/design/CommandKeys.h"

#include <QKeySequence>

namespace vantorell {

const QList<ShortcutTable::Row> &KeyboardShortcuts::rows() {
  // Made at the first call and kept until the program ends, so the returned reference stays valid.
  // The key texts are those of that first call.
  static const QList<ShortcutTable::Row> table = [] {
    const auto commands = [](const QString &action, const QStringList &ids) {
      // One row can stand for several commands: "Back / Forward" passes two ids, and CommandKeys
      // makes a single text of them.
      return ShortcutTable::Row{action, CommandKeys::text(ids)};
    };
    // Keys of the file views and the window that no menu item carries.
    const auto own = [](const QString &action, const QKeySequence &keys) {
      // Native text is the platform's own way to write keys: Ctrl with H reads "Ctrl+H" on a Linux
      // desktop.
      return ShortcutTable::Row{action, keys.toString(QKeySequence::NativeText)};
    };
    return QList<ShortcutTable::Row>{
        commands(QStringLiteral("New window"), {QStringLiteral("newWindow")}),
        commands(QStringLiteral("New folder"), {QStringLiteral("newFolder")}),
        commands(QStringLiteral("Copy to computer…"), {QStringLiteral("copyToComputer")}),
        commands(QStringLiteral("Copy to phone…"), {QStringLiteral("copyToPhone")}),
        commands(QStringLiteral("Import new photos and videos"), {QStringLiteral("import")}),
        commands(QStringLiteral("Back up phone"), {QStringLiteral("backUp")}),
        commands(QStringLiteral("Open"), {QStringLiteral("open")}),
        commands(QStringLiteral("Parent folder"), {QStringLiteral("enclosingFolder")}),
        commands(QStringLiteral("Back / Forward"), {QStringLiteral("back"), QStringLiteral("forward")}),
        commands(QStringLiteral("Icons / List / Columns"),
                 {QStringLiteral("asIcons"), QStringLiteral("asList"), QStringLiteral("asColumns")}),
        commands(QStringLiteral("Bigger / smaller tiles"),
                 {QStringLiteral("biggerTiles"), QStringLiteral("smallerTiles")}),
        commands(QStringLiteral("Preview"), {QStringLiteral("preview")}),
        commands(QStringLiteral("Rename"), {QStringLiteral("rename")}),
        commands(QStringLiteral("Properties"), {QStringLiteral("getInfo")}),
        commands(QStringLiteral("Copy path"), {QStringLiteral("copyPath")}),
        commands(QStringLiteral("Delete from phone"), {QStringLiteral("delete")}),
        commands(QStringLiteral("Refresh / whole phone"),
                 {QStringLiteral("refresh"), QStringLiteral("refreshWholePhone")}),
        own(QStringLiteral("Show hidden files"), QKeySequence(Qt::CTRL | Qt::Key_H)),
        own(QStringLiteral("Search"), QKeySequence(QKeySequence::Find)),
        commands(QStringLiteral("Transfers"), {QStringLiteral("transfers")}),
        commands(QStringLiteral("Disconnect"), {QStringLiteral("disconnect")}),
        commands(QStringLiteral("Settings"), {QStringLiteral("settings")}),
        commands(QStringLiteral("Help"), {QStringLiteral("help")}),
    };
  }();
  return table;
}

} // namespace vantorell
