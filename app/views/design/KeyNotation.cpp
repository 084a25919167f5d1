/*
 * Turns shortcuts written with modifier signs into Qt key sequences and into the platform's text
 * for them. text() splits a list at its separators and hands each word to sequence(), which strips
 * the leading signs and looks up the rest with keyNotationKey(). A word that maps to no key is
 * kept as written.
 */
#include "views/design/KeyNotation.h"

#include <QStringList>

namespace vantorell {

namespace {

// The key after the modifiers; Qt::Key_unknown when it is none we know.
int keyNotationKey(const QString &key) {
  if (key.size() == 1) {
    const QChar c = key.at(0);
    switch (c.unicode()) {
    case 0x2191: return Qt::Key_Up;
    case 0x2193: return Qt::Key_Down;
    case 0x2190: return Qt::Key_Left;
    case 0x2192: return Qt::Key_Right;
    case 0x232B: return Qt::Key_Backspace;
    case 0x2212: return Qt::Key_Minus;
    case 0x21A9: return Qt::Key_Return;
    case 0x238B: return Qt::Key_Escape;
    default: break;
    }
    // isLetter() also accepts letters outside ASCII, for which the offset from 'A' would give a
    // wrong key. For 'c' the offset is 2, giving Key_C.
    if (c.isLetter() && c.unicode() < 0x80)
      return Qt::Key_A + (c.toUpper().unicode() - 'A');
    if (c.isDigit() && c.unicode() < 0x80)
      return Qt::Key_0 + (c.unicode() - '0');
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
      return c.unicode(); // Qt's key codes of printable ASCII are the characters
    return Qt::Key_unknown;
  }
  if (key == QLatin1String("Space"))
    return Qt::Key_Space;
  if (key == QLatin1String("Return"))
    return Qt::Key_Return;
  if (key == QLatin1String("Delete"))
    return Qt::Key_Backspace;
  if (key == QLatin1String("Escape"))
    return Qt::Key_Escape;
  if (key == QLatin1String("Tab"))
    return Qt::Key_Tab;
  return Qt::Key_unknown;
}

} // namespace

QKeySequence KeyNotation::sequence(const QString &combination) {
  Qt::KeyboardModifiers modifiers;
  qsizetype at = 0;
  // Signs may come in any order; the first other character ends the run and starts the key.
  for (; at < combination.size(); ++at) {
    const char16_t c = combination.at(at).unicode();
    if (c == 0x2318)
      modifiers |= Qt::ControlModifier;
    else if (c == 0x2325)
      modifiers |= Qt::AltModifier;
    else if (c == 0x21E7)
      modifiers |= Qt::ShiftModifier;
    else if (c == 0x2303)
      modifiers |= Qt::MetaModifier;
    else
      break;
  }
  const QString rest = combination.mid(at);
  const int key = keyNotationKey(rest);
  // Also reached when nothing follows the signs; the empty sequence tells text() to keep the word.
  if (key == Qt::Key_unknown)
    return {};
  // An exact comparison, so with Shift added the zoom keys are not replaced by the platform's own
  // bindings.
  if (modifiers == Qt::ControlModifier) {
    if (key == Qt::Key_Plus)
      return QKeySequence(QKeySequence::ZoomIn);
    if (key == Qt::Key_Minus)
      return QKeySequence(QKeySequence::ZoomOut);
  }
  // This one combination changes its modifiers: it becomes Ctrl+Shift+T, not Ctrl+Alt+T.
  if (modifiers == (Qt::ControlModifier | Qt::AltModifier) && key == Qt::Key_T)
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T);
  return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

QString KeyNotation::text(const QString &keys) {
  // Split at ", " and " / ", keeping the separators.
  QString out;
  QString word;
  const auto flush = [&] {
    if (word.isEmpty())
      return;
    const QKeySequence mapped = sequence(word);
    out += mapped.isEmpty() ? word : mapped.toString(QKeySequence::NativeText);
    word.clear();
  };
  for (qsizetype i = 0; i < keys.size();) {
    // A comma that starts a word is the key itself: in ", / X" it is collected as a word, and the
    // split comes at " / ".
    if (keys.mid(i, 2) == QLatin1String(", ") && !word.isEmpty()) {
      flush();
      out += QLatin1String(", ");
      i += 2;
    } else if (keys.mid(i, 3) == QLatin1String(" / ")) {
      flush();
      out += QLatin1String(" / ");
      i += 3;
    } else {
      word += keys.at(i);
      ++i;
    }
  }
  // The last word has no separator after it to trigger the flush.
  flush();
  return out;
}

} // namespace vantorell
