/*
 * Loads a backup folder's manifest and file index and turns their JSON into values. The functions
 * that take a folder read the bytes and pass them to a counterpart that takes bytes: read to
 * decode, head to headOf, files to filesOf. A manifest is read at two depths: decode goes through
 * the JsonRead specialisations at the end and gives up the whole record when a required member
 * fails, while headOf looks by hand at the version and the device alone. Decoding exceptions are
 * caught here and become an empty result, or a skipped line in the index. Nothing is kept between
 * calls.
 */
#include "model/backuprules/BackupManifest.h"

#include "model/backuprules/SaturatingNumber.h"

#include <QFile>
#include <QHash>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string_view>
#include <vector>

namespace vantorell {

namespace {

// None means only that the file could not be opened; an empty file gives empty bytes, and it is
// left to the parsing to turn them down.
std::optional<QByteArray> readManifestFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  return file.readAll();
}

std::optional<Json> parseManifestJson(const QByteArray &bytes) {
  try {
    // The view borrows the bytes instead of copying them, so they must outlive the parse.
    return Decoder::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// A whole JSON number as a signed 64-bit integer, held to its range; 0 for
// anything else.
std::int64_t wholeNumberOrZero(const Json &value) {
  // Has to come before the signed case, because an unsigned number also answers true to
  // is_number_integer(). Read as signed, 9223372036854775808 would turn negative and its record
  // would pass for one below version 2; here it becomes 9223372036854775807.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer())
    return value.get<std::int64_t>();
  // 2.0 counts as 2 and 2.5 as 0. Infinity equals its own truncation, so it takes the isfinite()
  // test to turn it away.
  if (value.is_number_float()) {
    const double d = value.get<double>();
    return std::isfinite(d) && std::trunc(d) == d ? saturatingInt64(d) : 0;
  }
  return 0;
}

QString textMemberOrEmpty(const Json &object, const char *name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string())
    return {};
  return JsonRead<QString>::read(*found);
}

// The phone a newer release's record names, as far as it tells it.
BackupManifest::Head readNewerHead(const Json &parsed, BackupManifest::Head head) {
  // A device that is absent or of another shape leaves key and name empty instead of failing, so
  // the version still reaches BackupRules::destination(), which checks it before the key.
  if (const auto device = parsed.find("device"); device != parsed.end() && device->is_object()) {
    head.key = textMemberOrEmpty(*device, "key");
    head.name = textMemberOrEmpty(*device, "name");
  }
  return head;
}

} // namespace

QString BackupManifest::manifestPath(const QString &folder) {
  return folder + QStringLiteral("/.vantorell/manifest.json");
}

QString BackupManifest::filesPath(const QString &folder) { return folder + QStringLiteral("/.vantorell/files.jsonl"); }

std::optional<QString> BackupManifest::otherUser(const QString &folder) {
  // The manifest is looked at first, and the first record with another owner decides: a manifest
  // of this user's does not hide an index of someone else's.
  for (const QString &record : {manifestPath(folder), filesPath(folder)}) {
    struct stat st {};
    if (::stat(QFile::encodeName(record).constData(), &st) != 0 || st.st_uid == ::geteuid())
      continue;
    // The strings of the account entry lie in this buffer, so they are copied into QStrings before
    // it goes. If it is too small, the lookup fails and the user is named by number, as in "user
    // 1001".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
      return QStringLiteral("user %1").arg(st.st_uid);
    // The account field is a comma-separated list that starts with the full name: "Full Name,Room
    // 5" gives "Full Name", and ",,," gives nothing, so the login name is used.
    const QString full = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "").section(QLatin1Char(','), 0, 0);
    return full.trimmed().isEmpty() ? QString::fromLocal8Bit(found->pw_name) : full.trimmed();
  }
  return std::nullopt;
}

QString BackupManifest::otherUserText(const QString &user) {
  return QStringLiteral("This folder holds a backup of another user of this computer, ") + user +
         QStringLiteral(". Choose another folder.");
}

std::optional<BackupManifest> BackupManifest::read(const QString &folder) {
  const std::optional<QByteArray> bytes = readManifestFile(manifestPath(folder));
  return bytes ? decode(*bytes) : std::nullopt;
}

std::optional<BackupManifest> BackupManifest::decode(const QByteArray &json) {
  try {
    return Decoder::decode<BackupManifest>(std::string_view(json.constData(), static_cast<size_t>(json.size())));
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

std::optional<BackupManifest::Head> BackupManifest::head(const QString &folder) {
  const std::optional<QByteArray> bytes = readManifestFile(manifestPath(folder));
  return bytes ? headOf(*bytes) : std::nullopt;
}

std::optional<BackupManifest::Head> BackupManifest::headOf(const QByteArray &json) {
  const std::optional<Json> parsed = parseManifestJson(json);
  if (!parsed || !parsed->is_object())
    return std::nullopt;
  Head head;
  if (const auto version = parsed->find("version"); version != parsed->end())
    head.version = wholeNumberOrZero(*version);
  // A newer release's record is told as such, whatever else it holds.
  if (head.version >= 2)
    return readNewerHead(*parsed, head);
  // A record whose phone is not told as text is this phone's record,
  // damaged, as much as one cut short: it names no phone.
  const auto device = parsed->find("device");
  if (device == parsed->end() || !device->is_object())
    return std::nullopt;
  const auto key = device->find("key");
  const auto name = device->find("name");
  // A missing name is accepted and leaves head.name empty, though decode() requires one; only a
  // name that is not text spoils the record.
  if (key == device->end() || !key->is_string() || (name != device->end() && !name->is_string()))
    return std::nullopt;
  head.key = JsonRead<QString>::read(*key);
  if (name != device->end())
    head.name = JsonRead<QString>::read(*name);
  return head;
}

std::vector<BackupManifest::File> BackupManifest::files(const QString &folder) {
  QFile file(filesPath(folder));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return filesOf(file.readAll());
}

std::vector<BackupManifest::File> BackupManifest::filesOf(const QByteArray &jsonl) {
  std::vector<File> entries;
  // Maps a local path to its position in entries; positions stay valid when the vector grows,
  // pointers would not.
  QHash<QString, size_t> slotOfLocal;
  qsizetype start = 0;
  while (start < jsonl.size()) {
    // A last line without a newline runs to the end of the data; start then lies past the size and
    // the loop ends.
    qsizetype end = jsonl.indexOf('\n', start);
    if (end < 0)
      end = jsonl.size();
    const std::string_view line(jsonl.constData() + start, static_cast<size_t>(end - start));
    start = end + 1;
    if (line.empty())
      continue;
    File entry;
    try {
      entry = Decoder::decode<File>(line);
    } catch (const std::exception &) {
      // An earlier entry for the same path stays as it was.
      continue;
    }
    // Lines for a, b and a again give two entries: a with the third line's values, then b.
    if (const auto slot = slotOfLocal.constFind(entry.l); slot != slotOfLocal.constEnd()) {
      entries[*slot] = std::move(entry);
    } else {
      // The path and the position must be taken before push_back(), which empties entry and raises
      // the size.
      slotOfLocal.insert(entry.l, entries.size());
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

BackupManifest::Device JsonRead<BackupManifest::Device>::read(const Json &value) {
  const RecordReader r(value);
  // The values are matched by position to the order of Device's fields; key and name are both
  // text, so swapping them would still compile.
  return {r.required<QString>("key"), r.optional<QString>("serial"), r.required<QString>("name")};
}

BackupManifest::Run::Failure JsonRead<BackupManifest::Run::Failure>::read(const Json &value) {
  const RecordReader r(value);
  return {r.required<std::uint32_t>("storageId"), r.required<QString>("path"), r.required<PhoneError>("error")};
}

BackupManifest::Run JsonRead<BackupManifest::Run>::read(const Json &value) {
  const RecordReader r(value);
  BackupManifest::Run run;
  run.started = r.required<std::int64_t>("started");
  run.finished = r.required<std::int64_t>("finished");
  run.state = r.required<QString>("state");
  run.found = r.required<std::int64_t>("found");
  run.foundBytes = r.required<std::int64_t>("foundBytes");
  run.copied = r.required<std::int64_t>("copied");
  run.copiedBytes = r.required<std::int64_t>("copiedBytes");
  run.replaced = r.required<std::int64_t>("replaced");
  run.unchanged = r.required<std::int64_t>("unchanged");
  run.missing = r.required<std::int64_t>("missing");
  run.missingBytes = r.required<std::int64_t>("missingBytes");
  run.failedCount = r.required<std::int64_t>("failedCount");
  // The list must be present even when nothing failed, and its length may be below failedCount.
  run.failed = r.required<std::vector<BackupManifest::Run::Failure>>("failed");
  run.stopped = r.optional<PhoneError>("stopped");
  return run;
}

BackupManifest::File JsonRead<BackupManifest::File>::read(const Json &value) {
  const RecordReader r(value);
  // Follows the field order of File: s, p, z, l, x. The paths p and l could be swapped without a
  // compile error.
  return {r.required<std::uint32_t>("s"), r.required<QString>("p"), r.required<std::int64_t>("z"),
          r.required<QString>("l"), r.optional<std::int64_t>("x")};
}

BackupManifest JsonRead<BackupManifest>::read(const Json &value) {
  const RecordReader r(value);
  // The version is read but not judged, so a record of version 2 or above decodes too if its
  // members fit.
  BackupManifest manifest{r.required<std::int64_t>("version"), r.required<BackupManifest::Device>("device"),
                          r.required<std::vector<BackupManifest::Run>>("runs")};
  // The storages only tell which storage had which number: a list that
  // doesn't read leaves the manifest as readable as before.
  try {
    manifest.storages = r.optional<std::vector<StorageIdentity>>("storages").value_or(std::vector<StorageIdentity>());
  } catch (const std::exception &) {
    manifest.storages.clear();
  }
  return manifest;
}

} // namespace vantorell
