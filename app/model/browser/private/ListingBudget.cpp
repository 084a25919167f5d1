#include "model/browser/private/ListingBudget.h"

#include "model/phone/PhoneCenter.h"
#include "model/text/Formatting.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <mutex>

#include <unistd.h>

namespace vantorell {

namespace {

// cgroup v1 says "no limit" with the largest multiple of the page size
// below 2^63; anything from 2^62 on is no limit anyone set.
constexpr std::int64_t kNoLimitFrom = std::int64_t{1} << 62;

// The first line of a small file, trimmed; none when it can't be read.
std::optional<QByteArray> firstLine(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  return file.readLine(256).trimmed();
}

// The limit a cgroup file holds: a byte count below kNoLimitFrom; none for
// "max", a missing file or anything else.
std::optional<std::int64_t> limitIn(const QString &path) {
  const std::optional<QByteArray> text = firstLine(path);
  if (!text)
    return std::nullopt;
  bool ok = false;
  const qulonglong value = text->toULongLong(&ok);
  if (!ok || value >= static_cast<qulonglong>(kNoLimitFrom))
    return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// The lowest limit in `file` of the group `group` (a path from "/") under
// `mount` and of the groups above it.
std::optional<std::int64_t> lowestUp(const QString &mount, QString group, const QString &file) {
  std::optional<std::int64_t> lowest;
  for (;;) {
    if (const std::optional<std::int64_t> limit = limitIn(mount + group + QLatin1Char('/') + file))
      lowest = std::min(lowest.value_or(*limit), *limit);
    if (group.isEmpty() || group == QStringLiteral("/"))
      return lowest;
    group.truncate(std::max<qsizetype>(group.lastIndexOf(QLatin1Char('/')), 0));
  }
}

// A limit as it is usually set: a whole number of mebibytes or gibibytes
// ("512M") in those units, named MB and GB as this program names sizes;
// any other count as byteString writes it.
QString limitText(std::int64_t bytes) {
  constexpr std::int64_t kMiB = 1024 * 1024;
  constexpr std::int64_t kGiB = 1024 * kMiB;
  const QLocale locale = sentenceLocale();
  if (bytes > 0 && bytes % kGiB == 0)
    return locale.toString(bytes / kGiB) + QStringLiteral(" GB");
  if (bytes > 0 && bytes % kMiB == 0)
    return locale.toString(bytes / kMiB) + QStringLiteral(" MB");
  return byteString(bytes);
}

} // namespace

ListingBudget::ListingBudget(std::int64_t limit, std::int64_t inUse, std::int64_t bytesPerEntry, std::int64_t reserve)
    : m_limit(limit), m_inUse(inUse), m_bytesPerEntry(std::max<std::int64_t>(bytesPerEntry, 1)), m_reserve(reserve) {}

namespace {

// The budget a test set, read on the pool threads that read folders.
std::mutex testBudgetLock;
std::optional<ListingBudget> testBudget;

} // namespace

ListingBudget ListingBudget::current() {
  {
    const std::lock_guard lock(testBudgetLock);
    if (testBudget)
      return *testBudget;
  }
  return ListingBudget(memoryLimit(), residentBytes());
}

void ListingBudget::setCurrentForTests(std::optional<ListingBudget> budget) {
  const std::lock_guard lock(testBudgetLock);
  testBudget = budget;
}

std::int64_t ListingBudget::maxEntries() const {
  const std::int64_t left = m_limit - m_inUse - m_reserve;
  return left > 0 ? left / m_bytesPerEntry : 0;
}

QString ListingBudget::refusal(std::int64_t total) const {
  return QStringLiteral("This folder holds %1, more than %2 can show within the memory it may use (%3).")
      .arg(countPhrase(total, QStringLiteral("item")), PhoneCenter::kProductName, limitText(m_limit));
}

std::optional<std::int64_t> ListingBudget::cgroupLimit(const QString &procSelfCgroup, const QString &root) {
  std::optional<QString> v1;
  std::optional<QString> v2;
  for (const QString &line : procSelfCgroup.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // "hierarchy-ID:controllers:path"; the path may hold colons itself.
    const qsizetype first = line.indexOf(QLatin1Char(':'));
    const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(':'), first + 1);
    if (second < 0)
      continue;
    const QString controllers = line.mid(first + 1, second - first - 1);
    const QString path = line.mid(second + 1);
    if (controllers.split(QLatin1Char(',')).contains(QStringLiteral("memory")))
      v1 = path;
    else if (line.left(first) == QStringLiteral("0") && controllers.isEmpty())
      v2 = path;
  }
  if (v1)
    if (const std::optional<std::int64_t> limit =
            lowestUp(root + QStringLiteral("/memory"), *v1, QStringLiteral("memory.limit_in_bytes")))
      return limit;
  if (v2) {
    // The unified hierarchy is mounted at the root, or beside the v1 ones.
    for (const QString &mount : {root, root + QStringLiteral("/unified")})
      if (const std::optional<std::int64_t> limit = lowestUp(mount, *v2, QStringLiteral("memory.max")))
        return limit;
  }
  return std::nullopt;
}

std::int64_t ListingBudget::memoryLimit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  std::int64_t limit =
      pages > 0 && pageSize > 0 ? std::int64_t{pages} * pageSize : std::numeric_limits<std::int64_t>::max();
  QFile cgroups(QStringLiteral("/proc/self/cgroup"));
  if (cgroups.open(QIODevice::ReadOnly))
    if (const std::optional<std::int64_t> group =
            cgroupLimit(QString::fromUtf8(cgroups.readAll()), QStringLiteral("/sys/fs/cgroup")))
      limit = std::min(limit, *group);
  return limit;
}

std::int64_t ListingBudget::residentBytes() {
  // "size resident shared text lib data dt", in pages.
  const std::optional<QByteArray> statm = firstLine(QStringLiteral("/proc/self/statm"));
  const QList<QByteArray> fields = statm ? statm->split(' ') : QList<QByteArray>();
  bool ok = false;
  const qlonglong pages = fields.size() > 1 ? fields.at(1).toLongLong(&ok) : 0;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return ok && pages > 0 && pageSize > 0 ? pages * pageSize : 0;
}

} // namespace vantorell
