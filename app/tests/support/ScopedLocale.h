#pragma once
// Makes a locale the default for the lifetime of the object and then puts
// back the one that was the default before.

#include <QLocale>

namespace vantorell::testing {

class ScopedLocale {
public:
  explicit ScopedLocale(const QLocale &locale = QLocale(QLocale::English, QLocale::UnitedStates)) {
    QLocale::setDefault(locale);
  }
  ~ScopedLocale() { QLocale::setDefault(m_previous); }
  ScopedLocale(const ScopedLocale &) = delete;
  ScopedLocale &operator=(const ScopedLocale &) = delete;

private:
  QLocale m_previous;
};

} // namespace vantorell::testing
