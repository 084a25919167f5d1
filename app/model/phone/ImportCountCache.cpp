/*
 * Answers import counts from a process-wide state that holds the path, the file's stamp and one
 * count per phone key. Each call costs a stat; the JSON is read and parsed again only if the path
 * or the stamp differs or the state was cleared. An absent or malformed file is remembered as an
 * empty list, so it is not parsed again until it changes.
 */
#include "model/phone/ImportCountCache.h"

#include "model/UnicodeText.h"
#include "model/phone/ImportRecord.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <optional>
#include <vector>

namespace vantorell {

namespace {

// What identifies one version of the history file.
struct ImportCountStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  // Nanoseconds are compared as well, so two writes of equal size within the same second can still
  // be told apart.
  bool operator==(const ImportCountStamp &other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

struct ImportCountState {
  QString path;
  std::optional<ImportCountStamp> stamp; // absent: no file was there
  bool valid = false;
  std::vector<std::pair<QString, qsizetype>> counts;
};

ImportCountState &importCountState() {
  static ImportCountState state;
  return state;
}

std::optional<ImportCountStamp> importCountStampOf(const QString &path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return std::nullopt;
  return ImportCountStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

std::vector<std::pair<QString, qsizetype>> importCountsOf(const QString &path) {
  std::vector<std::pair<QString, qsizetype>> counts;
  const std::optional<QByteArray> read = ImportRecord::readBytes(path);
  if (!read)
    return counts;
  const QByteArray &bytes = *read;
  // The last argument turns exceptions off: malformed text comes back as a discarded value, which
  // the next test catches.
  const nlohmann::json history = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (history.is_discarded() || !history.is_object())
    return counts;
  const auto devices = history.find("devices");
  if (devices == history.end() || !devices->is_object())
    return counts;
  for (const auto &[member, items] : devices->items())
    counts.emplace_back(QString::fromStdString(member), items.is_array() ? qsizetype(items.size()) : 0);
  return counts;
}

} // namespace

qsizetype ImportCountCache::count(const QString &key) {
  ImportCountState &state = importCountState();
  const QString path = ImportRecord::historyPath();
  // The stamp is taken before the file is read. If the file is replaced in between, new counts sit
  // under the old stamp, and the next call sees a difference and reads again; the other order
  // could keep old counts under a new stamp.
  const std::optional<ImportCountStamp> stamp = importCountStampOf(path);
  if (!state.valid || state.path != path || state.stamp != stamp) {
    state.path = path;
    state.stamp = stamp;
    state.counts = stamp ? importCountsOf(path) : decltype(state.counts){};
    state.valid = true;
  }
  // The first member with the key counts, as in the history reader.
  for (const auto &[member, count] : state.counts)
    if (sameText(member, key))
      return count;
  return 0;
}

void ImportCountCache::clear() { importCountState() = ImportCountState{}; }

} // namespace vantorell
