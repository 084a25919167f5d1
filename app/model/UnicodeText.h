#pragma once
// Texts compare as Unicode strings: canonically equivalent texts (a composed
// "é" and an "e" with a combining accent) are equal, in names, paths and keys
// alike.

#include <QString>

namespace vantorell {

// The composed (NFC) form of `text`. Text below U+0300 (no combining marks,
// nothing that composes) is its own, without the cost of a normalization.
inline QString composed(const QString &text) {
  for (const QChar unit : text)
    if (unit.unicode() >= 0x300)
      return text.normalized(QString::NormalizationForm_C);
  return text;
}

inline bool sameText(const QString &a, const QString &b) { return a == b || composed(a) == composed(b); }

} // namespace vantorell
