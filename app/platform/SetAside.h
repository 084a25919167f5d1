#pragma once
// Stored things that cannot be read are set aside under a dated name, never
// overwritten by an empty value.

#include <QDateTime>
#include <QString>

#include <functional>

namespace vantorell {

// "name.unreadable-20240501-120000", or with "-2", "-3", ... appended when
// `taken` says that name is in use already.
QString setAsideName(const QString &name, const QDateTime &when, const std::function<bool(const QString &)> &taken);

} // namespace vantorell
