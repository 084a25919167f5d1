/*
 * Keeps one table of command ids with their key sequences and answers lookups from it. The rows
 * are built on the first call of table(); keys() finds a row by its id, and shown(), windowKeys()
 * and both text() functions work from the list it returns. The order of keys within a row matters,
 * since the first is the one shown. An unknown id gives an empty key list, not an error.
 */
#include "views/design/CommandKeys.h"

#include <QStringList>

namespace vantorell {

namespace {

using Where = CommandKeys::Where;

// A key listed without a second argument belongs to the window; keys meant for the file views must
// say so.
CommandKeys::Key commandKey(QKeySequence sequence, Where where = Where::window) { return {std::move(sequence), where}; }

// Each id should stand in one row, since keys() stops at the first match and would never reach a
// second. The two tile commands take the toolkit's standard zoom keys for the platform; the other
// sequences are spelled out here.
QList<CommandKeys::Row> makeCommandKeys() {
  const auto key = [](Qt::KeyboardModifiers modifiers, Qt::Key code) {
    return QKeySequence(QKeyCombination(modifiers, code));
  };
  constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
  constexpr Qt::KeyboardModifiers control = Qt::ControlModifier;
  constexpr Qt::KeyboardModifiers controlShift = Qt::ControlModifier | Qt::ShiftModifier;
  constexpr Qt::KeyboardModifiers alt = Qt::AltModifier;
  return {
      {QStringLiteral("newWindow"), {commandKey(key(control, Qt::Key_N))}},
      {QStringLiteral("newFolder"), {commandKey(key(controlShift, Qt::Key_N))}},
      // Return opens, as in this desktop's file managers.
      {QStringLiteral("open"),
       {commandKey(key(none, Qt::Key_Return), Where::files), commandKey(key(control, Qt::Key_O)),
        commandKey(key(control, Qt::Key_Down), Where::files)}},
      {QStringLiteral("preview"),
       {commandKey(key(none, Qt::Key_Space), Where::files), commandKey(key(control, Qt::Key_Y))}},
      {QStringLiteral("copyToComputer"), {commandKey(key(controlShift, Qt::Key_S))}},
      {QStringLiteral("copyToPhone"), {commandKey(key(controlShift | Qt::AltModifier, Qt::Key_S))}},
      {QStringLiteral("import"), {commandKey(key(controlShift, Qt::Key_I))}},
      {QStringLiteral("backUp"), {commandKey(key(controlShift, Qt::Key_B))}},
      // Properties is Alt+Return in this desktop's file managers; Ctrl+I
      // stays as a second key.
      {QStringLiteral("getInfo"), {commandKey(key(alt, Qt::Key_Return)), commandKey(key(control, Qt::Key_I))}},
      {QStringLiteral("rename"), {commandKey(key(none, Qt::Key_F2), Where::files)}},
      {QStringLiteral("copyPath"), {commandKey(key(control | Qt::AltModifier, Qt::Key_C))}},
      {QStringLiteral("delete"),
       {commandKey(key(none, Qt::Key_Delete), Where::files), commandKey(key(control, Qt::Key_Backspace))}},
      {QStringLiteral("disconnect"), {commandKey(key(control, Qt::Key_E))}},
      {QStringLiteral("closeWindow"), {commandKey(key(control, Qt::Key_W))}},
      {QStringLiteral("settings"), {commandKey(key(control, Qt::Key_Comma))}},
      {QStringLiteral("quit"), {commandKey(key(control, Qt::Key_Q))}},
      {QStringLiteral("asIcons"), {commandKey(key(control, Qt::Key_1))}},
      {QStringLiteral("asList"), {commandKey(key(control, Qt::Key_2))}},
      {QStringLiteral("asColumns"), {commandKey(key(control, Qt::Key_3))}},
      {QStringLiteral("biggerTiles"), {commandKey(QKeySequence(QKeySequence::ZoomIn))}},
      {QStringLiteral("smallerTiles"), {commandKey(QKeySequence(QKeySequence::ZoomOut))}},
      {QStringLiteral("refresh"), {commandKey(key(none, Qt::Key_F5)), commandKey(key(control, Qt::Key_R))}},
      {QStringLiteral("refreshWholePhone"), {commandKey(key(controlShift, Qt::Key_R))}},
      // The history keys act from anywhere in the window but a text field.
      {QStringLiteral("back"), {commandKey(key(alt, Qt::Key_Left)), commandKey(key(control, Qt::Key_BracketLeft))}},
      {QStringLiteral("forward"),
       {commandKey(key(alt, Qt::Key_Right)), commandKey(key(control, Qt::Key_BracketRight))}},
      {QStringLiteral("enclosingFolder"),
       {commandKey(key(alt, Qt::Key_Up)), commandKey(key(none, Qt::Key_Backspace)),
        commandKey(key(control, Qt::Key_Up))}},
      // Ctrl+Alt+T opens a terminal on common desktops.
      {QStringLiteral("transfers"), {commandKey(key(controlShift, Qt::Key_T))}},
      {QStringLiteral("help"), {commandKey(key(none, Qt::Key_F1)), commandKey(key(control, Qt::Key_Question))}},
  };
}

// NativeText gives the key names in the platform's own form, so the result is for display and not
// for storing or comparing.
QString commandKeysJoined(const QList<CommandKeys::Key> &keys) {
  QStringList texts;
  for (const CommandKeys::Key &key : keys)
    texts << key.sequence.toString(QKeySequence::NativeText);
  return texts.join(QStringLiteral(", "));
}

} // namespace

const QList<CommandKeys::Row> &CommandKeys::table() {
  // Built once and kept for the whole run, so the returned reference stays valid.
  static const QList<Row> rows = makeCommandKeys();
  return rows;
}

QList<CommandKeys::Key> CommandKeys::keys(const QString &id) {
  for (const Row &row : table())
    if (row.id == id)
      return row.keys;
  return {};
}

QKeySequence CommandKeys::shown(const QString &id) {
  const QList<Key> all = keys(id);
  // front() needs a list with at least one key, hence the check first.
  return all.isEmpty() ? QKeySequence() : all.front().sequence;
}

// Leaves out the keys that the file views handle themselves: "open" has three keys, but only
// Ctrl+O is returned.
QList<QKeySequence> CommandKeys::windowKeys(const QString &id) {
  QList<QKeySequence> bound;
  for (const Key &key : keys(id))
    if (key.where == Where::window)
      bound << key.sequence;
  return bound;
}

QString CommandKeys::text(const QString &id) { return commandKeysJoined(keys(id)); }

QString CommandKeys::text(const QStringList &ids) {
  QList<QList<Key>> all;
  for (const QString &id : ids)
    all << keys(id);
  // Pairing needs at least one command, because the loop over positions below reads all.front().
  bool paired = !all.isEmpty();
  for (const QList<Key> &one : all)
    paired = paired && one.size() == all.front().size();
  QStringList parts;
  if (paired) {
    // Every list has the same length here, so at(i) stays in range. For asIcons, asList and
    // asColumns, with one key each, the single pass gives "Ctrl+1 / Ctrl+2 / Ctrl+3".
    for (qsizetype i = 0; i < all.front().size(); ++i) {
      QStringList same;
      for (const QList<Key> &one : all)
        same << one.at(i).sequence.toString(QKeySequence::NativeText);
      parts << same.join(QStringLiteral(" / "));
    }
    return parts.join(QStringLiteral(", "));
  }
  // Uneven counts can't be matched by position: backUp with one key and refresh with two give
  // "Ctrl+Shift+B / F5, Ctrl+R".
  for (const QList<Key> &one : all)
    parts << commandKeysJoined(one);
  return parts.join(QStringLiteral(" / "));
}

} // namespace vantorell
