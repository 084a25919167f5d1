#pragma once
// Texts compare as Unicode strings: canonically equivalent texts (a composed
// "é" and an "e" with a combining accent) are equal, in names, paths and keys
// alike.

#include <QString>

namespace vantorell {

inline bool sameText(const QString &a, const QString &b) {
  return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace vantorell
