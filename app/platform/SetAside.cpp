/*
 * Builds a free name without touching any storage itself.
 */
#include "platform/SetAside.h"

namespace vantorell {

QString setAsideName(const QString &name, const QDateTime &when, const std::function<bool(const QString &)> &taken) {
  const QString base = name + QStringLiteral(".unreadable-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString candidate = base;
  // Ends only once `taken` returns false; the undated suffix starts at 2.
  for (int n = 2; taken(candidate); ++n)
    candidate = base + QLatin1Char('-') + QString::number(n);
  return candidate;
}

} // namespace vantorell
