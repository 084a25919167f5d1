#include "model/transfer/TransferRules.h"

#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace vantorell {

namespace {

// The size of the item itself, without following a link; none when it
// cannot be read.
std::optional<struct stat> transferRulesStat(const QString &path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
    return std::nullopt;
  return info;
}

std::int64_t transferRulesSize(const struct stat &info) {
  return S_ISDIR(info.st_mode) ? 0 : std::int64_t(info.st_size);
}

// Calls `visit` with the size of `url` when it is not a folder, else with
// the size of each item below it.
void transferRulesWalk(const QUrl &url, const std::function<void(std::int64_t)> &visit) {
  const QString path = url.toLocalFile();
  if (path.isEmpty())
    return;
  const auto info = transferRulesStat(path);
  if (!info)
    return;
  if (!S_ISDIR(info->st_mode)) {
    visit(transferRulesSize(*info));
    return;
  }
  QDirIterator items(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
  while (items.hasNext()) {
    const auto item = transferRulesStat(items.next());
    visit(item ? transferRulesSize(*item) : 0);
  }
}

} // namespace

std::int64_t TransferRules::largestFile(const QUrl &url) {
  std::int64_t largest = 0;
  transferRulesWalk(url, [&](std::int64_t size) { largest = std::max(largest, size); });
  return largest;
}

std::int64_t TransferRules::totalSize(const QUrl &url) {
  std::int64_t total = 0;
  transferRulesWalk(url, [&](std::int64_t size) {
    total = size > std::numeric_limits<std::int64_t>::max() - total ? std::numeric_limits<std::int64_t>::max()
                                                                    : total + size;
  });
  return total;
}

TransferRules::Split TransferRules::splitBySize(const QList<QUrl> &urls, std::int64_t max) {
  Split split;
  for (const QUrl &url : urls)
    (largestFile(url) <= max ? split.fit : split.tooBig).append(url);
  return split;
}

} // namespace vantorell
