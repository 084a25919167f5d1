// The backup checklist of BackupRules: top folders, rows, checkbox states,
// totals, exclusions and the request of a backup job.

#include "model/backuprules/BackupRules.h"

#include "model/backuprules/SaturatingNumber.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace vantorell {

namespace {

// The order of tops within a storage: the lower-cased, composed name by code
// point, the root files after every named folder.
QList<uint> checklistSortKey(const QString &top) {
  // U+10FFFF is the highest code point there is, so a lexicographic compare puts this one-element
  // key after the key of a named top, which starts with the code point of "/" (0x2F).
  if (top == QLatin1String("/"))
    return {0x10FFFFu};
  // Case is folded before composing, so "/Café" written with one code point or with a combining
  // accent gets the same key. The name itself is not changed, only its key.
  return top.toLower().normalized(QString::NormalizationForm_C).toUcs4();
}

// A decimal storage id, with an optional "+", that fits 32 bits.
std::optional<std::uint32_t> checklistStorageId(const QString &text) {
  // Only one sign is taken off: "+7" reads as 7, while "+" alone leaves no digits and "++7" fails
  // at the second sign.
  const QStringView digits = text.startsWith(QLatin1Char('+')) ? QStringView(text).mid(1) : QStringView(text);
  // Ten digits is the length of 4294967295, the largest 32-bit value. The limit also keeps the
  // 64-bit sum below from overflowing, since it can reach 9999999999 at most. Leading zeros count
  // towards the ten.
  if (digits.isEmpty() || digits.size() > 10)
    return std::nullopt;
  std::uint64_t value = 0;
  for (const QChar c : digits) {
    // Only ASCII digits pass; the digits of other scripts, spaces and minus signs make the whole
    // text unreadable.
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
  }
  // Ten digits can still be too many: 4294967296 passes the length test and is refused here, not
  // cut down to 0.
  if (value > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A label or description as a part of a kept unticked folder.
QString untickedPart(const QString &text) {
  // Escapes the two separators of the kept form, and "%" itself so that the decoding gives back
  // the same text. "SD|50%" becomes "SD%7C50%25". It works character by character in one pass, so
  // a "%" it has just written is not escaped again.
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('%'))
      out += QLatin1String("%25");
    else if (c == QLatin1Char('|'))
      out += QLatin1String("%7C");
    else if (c == QLatin1Char(':'))
      out += QLatin1String("%3A");
    else
      out += c;
  }
  return out;
}

// The reverse of untickedPart. Letters outside ASCII were kept as they are, so the part goes
// through UTF-8 and back around the percent decoding.
QString untickedPartText(const QString &part) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(part.toUtf8()));
}

// One kept unticked folder: a folder key (by number), one kept with its
// storage's identity, or neither.
struct KeptUnticked {
  enum class Kind { number, identity, unreadable };
  Kind kind = Kind::unreadable;
  StorageIdentity storage; // its id alone for a folder key
  QString top;
};

// Reads "7:/DCIM" as a number and "7|label|description|64000:/DCIM" as an identity. Each early
// return leaves the kind unreadable, though the top may already be filled in, so callers must look
// at the kind first.
KeptUnticked readKeptUnticked(const QString &kept) {
  KeptUnticked read;
  // The first colon is the separator even when the folder's name holds another, because
  // untickedPart has escaped those in the label and description.
  const qsizetype colon = kept.indexOf(QLatin1Char(':'));
  if (colon <= 0 || colon == kept.size() - 1)
    return read;
  read.top = kept.mid(colon + 1);
  const QString head = kept.left(colon);
  // A head with "|" in it fails the digit test, so the two forms can't be mistaken for each other.
  if (const std::optional<std::uint32_t> id = checklistStorageId(head)) {
    read.kind = KeptUnticked::Kind::number;
    read.storage.id = *id;
    return read;
  }
  const QStringList parts = head.split(QLatin1Char('|'));
  if (parts.size() != 4)
    return read;
  const std::optional<std::uint32_t> id = checklistStorageId(parts[0]);
  bool capacityRead = false;
  const qlonglong capacity = parts[3].toLongLong(&capacityRead);
  if (!id || !capacityRead || capacity < 0)
    return read;
  read.kind = KeptUnticked::Kind::identity;
  // storedUnticked writes the label as part 1 and the description as part 2; here the description
  // is passed first.
  read.storage = {*id, untickedPartText(parts[2]), untickedPartText(parts[1]), capacity};
  return read;
}

} // namespace

// Empty components are skipped, so doubled and trailing slashes don't matter. "/DCIM/Camera" gives
// "/DCIM", and a file "/notes.txt" gives "/", but a folder "/notes.txt" is a top of its own.
QString BackupRules::top(const QString &path, bool isFolder) {
  const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (components.isEmpty() || (components.size() == 1 && !isFolder))
    return QStringLiteral("/");
  // Android/media is a top apart from the rest of Android: "/Android/media/x" gives
  // "/Android/media", while "/Android/data/x" gives "/Android". The test ignores case, but the
  // result keeps the path's own spelling.
  if (components.size() >= 2 && components[0].toLower() == QLatin1String("android") &&
      components[1].toLower() == QLatin1String("media"))
    return QLatin1Char('/') + components[0] + QLatin1Char('/') + components[1];
  return QLatin1Char('/') + components[0];
}

// Starts from the listed folders, adds the scanned rows to the folder each belongs to, then drops
// empty folders and sorts the rest.
std::vector<BackupFolder> BackupRules::folders(const std::vector<BackupScan::Row> &rows,
                                               const std::vector<BackupFolder> &listed) {
  QHash<QString, qsizetype> slotOfKey;
  std::vector<BackupFolder> merged;
  merged.reserve(listed.size() + rows.size());
  for (const BackupFolder &folder : listed) {
    const QString key = folder.id();
    // Of two listed folders with the same key the first is kept, as a key must lead to one slot.
    if (slotOfKey.contains(key))
      continue;
    slotOfKey.insert(key, qsizetype(merged.size()));
    merged.push_back(folder);
  }
  for (const BackupScan::Row &row : rows) {
    // Row paths are taken as folders, so a row "/DCIM" counts towards "/DCIM" and not towards the
    // root files.
    const QString folderTop = row.path == QLatin1String("/") ? QStringLiteral("/") : top(row.path, true);
    const QString key = BackupFolder::key(row.storageId, folderTop);
    auto slot = slotOfKey.constFind(key);
    if (slot == slotOfKey.constEnd()) {
      slot = slotOfKey.insert(key, qsizetype(merged.size()));
      // A top that was not listed starts from zero and gets its numbers from the sums below, like
      // a listed one.
      merged.push_back(BackupFolder{row.storageId, folderTop, 0, 0, 0, 0, false});
    }
    // The reference is taken after the possible push_back, which could otherwise leave it
    // dangling.
    BackupFolder &folder = merged[size_t(*slot)];
    folder.files = saturatingSum(folder.files, row.files);
    folder.bytes = saturatingSum(folder.bytes, row.bytes);
    folder.toCopyFiles = saturatingSum(folder.toCopyFiles, row.toCopyFiles);
    folder.toCopyBytes = saturatingSum(folder.toCopyBytes, row.toCopyBytes);
    folder.unknownSizes = saturatingSum(folder.unknownSizes, row.unknownSizes);
    folder.counted = true;
  }
  // Once there are rows, a listed folder without files goes away. Without rows the list stays
  // whole, so the folders can be shown before anything is counted.
  if (!rows.empty())
    std::erase_if(merged, [](const BackupFolder &folder) { return folder.files <= 0; });

  struct Keyed {
    QList<uint> order;
    BackupFolder folder;
  };
  // The sort keys are built once per folder, not again in each comparison.
  std::vector<Keyed> keyed;
  keyed.reserve(merged.size());
  // A braced list is evaluated from left to right, so the key is read from the top before the
  // folder is moved away.
  for (BackupFolder &folder : merged)
    keyed.push_back({checklistSortKey(folder.top), std::move(folder)});
  // Folders of one storage whose keys are equal, such as names that differ in case alone, keep
  // their merged order because the sort is stable.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
    if (a.folder.storageId != b.folder.storageId)
      return a.folder.storageId < b.folder.storageId;
    return std::lexicographical_compare(a.order.begin(), a.order.end(), b.order.begin(), b.order.end());
  });
  std::vector<BackupFolder> sorted;
  sorted.reserve(keyed.size());
  for (Keyed &entry : keyed)
    sorted.push_back(std::move(entry.folder));
  return sorted;
}

// Expects a single folder name, not a path. The prefix test covers names with a suffix, such as
// ".Trash-1000".
bool BackupRules::leftOut(const QString &folderName) {
  static const QStringList names{QStringLiteral(".thumbnails"),    QStringLiteral(".thumbs"),
                                 QStringLiteral(".cache"),         QStringLiteral("cache"),
                                 QStringLiteral(".trash"),         QStringLiteral(".recycle"),
                                 QStringLiteral(".recyclebin"),    QStringLiteral("$recycle.bin"),
                                 QStringLiteral("lost.dir"),       QStringLiteral("system volume information"),
                                 QStringLiteral(".android_secure")};
  const QString lower = folderName.toLower();
  return names.contains(lower) || lower.startsWith(QLatin1String(".trash-"));
}

// Only listed folders count: an unticked key without a folder in the list changes nothing. An
// empty list gives on, because nothing in it is off.
CheckState BackupRules::state(const std::vector<BackupFolder> &folders, const QSet<QString> &unticked) {
  const auto off = std::count_if(folders.begin(), folders.end(),
                                 [&](const BackupFolder &folder) { return unticked.contains(folder.id()); });
  if (off == 0)
    return CheckState::on;
  return size_t(off) == folders.size() ? CheckState::off : CheckState::mixed;
}

BackupRules::Totals BackupRules::totals(const std::vector<BackupFolder> &folders, const QSet<QString> &unticked) {
  Totals sum;
  for (const BackupFolder &folder : folders) {
    if (unticked.contains(folder.id()))
      continue;
    sum.files = saturatingSum(sum.files, folder.files);
    sum.bytes = saturatingSum(sum.bytes, folder.bytes);
    sum.toCopyFiles = saturatingSum(sum.toCopyFiles, folder.toCopyFiles);
    sum.toCopyBytes = saturatingSum(sum.toCopyBytes, folder.toCopyBytes);
    sum.unknownSizes = saturatingSum(sum.unknownSizes, folder.unknownSizes);
  }
  return sum;
}

std::vector<ExcludeRule> BackupRules::excludeRules(const QSet<QString> &unticked,
                                                   const QHash<std::uint32_t, QStringList> &rootFiles) {
  // A QSet has no fixed order, so the keys are sorted by code point to give the same rules in the
  // same order for the same ticks.
  std::vector<std::pair<QList<uint>, QString>> keys;
  keys.reserve(size_t(unticked.size()));
  for (const QString &key : unticked)
    keys.emplace_back(key.toUcs4(), key);
  std::sort(keys.begin(), keys.end());

  std::vector<ExcludeRule> rules;
  for (const auto &[order, key] : keys) {
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == key.size() - 1)
      continue;
    const std::optional<std::uint32_t> id = checklistStorageId(key.left(colon));
    if (!id)
      continue;
    const QString path = key.mid(colon + 1);
    // The root files have no folder to exclude, so each file known for that storage gets its own
    // rule. A storage missing from rootFiles adds none.
    if (path == QLatin1String("/")) {
      for (const QString &file : rootFiles.value(*id))
        rules.push_back({*id, file});
    } else {
      rules.push_back({*id, path});
    }
  }
  return rules;
}

// Turns folder keys into the form with the storage's identity, so that untickedNow can find the
// storage again under another number.
QStringList BackupRules::storedUnticked(const QSet<QString> &unticked, const std::vector<Storage> &storages) {
  QStringList kept;
  for (const QString &key : unticked) {
    const KeptUnticked read = readKeptUnticked(key);
    const auto storage =
        std::find_if(storages.begin(), storages.end(), [&](const Storage &s) { return s.id == read.storage.id; });
    // An entry that already has an identity, can't be read or names a storage not present is kept
    // word for word, so its choice is not lost.
    if (read.kind != KeptUnticked::Kind::number || storage == storages.end()) {
      kept << key;
      continue;
    }
    const StorageIdentity identity = StorageIdentity::of(*storage);
    kept << QString::number(identity.id) + QLatin1Char('|') + untickedPart(identity.volumeLabel) + QLatin1Char('|') +
                untickedPart(identity.description) + QLatin1Char('|') + QString::number(identity.capacity) +
                QLatin1Char(':') + read.top;
  }
  // "7:/DCIM" and "+7:/DCIM" end as the same text, so duplicates can arise here. Sorting makes the
  // list independent of the set's order.
  kept.removeDuplicates();
  kept.sort();
  return kept;
}

// Turns the stored texts back into folder keys for the storages as they are numbered now. What has
// no number now goes into aside unchanged.
BackupRules::UntickedNow BackupRules::untickedNow(const QStringList &stored, const std::vector<Storage> &storages,
                                                  const std::optional<std::vector<StorageIdentity>> &manifest) {
  std::vector<KeptUnticked> entries;
  std::vector<StorageIdentity> identities;
  for (const QString &kept : stored) {
    entries.push_back(readKeptUnticked(kept));
    const KeptUnticked &read = entries.back();
    // Each distinct identity is collected once, and all are resolved in a single call whose
    // results are read by position.
    if (read.kind == KeptUnticked::Kind::identity &&
        std::find(identities.begin(), identities.end(), read.storage) == identities.end())
      identities.push_back(read.storage);
  }
  const std::vector<std::optional<std::uint32_t>> identityNow = StorageIdentity::numbersNow(identities, storages);
  const std::vector<std::optional<std::uint32_t>> manifestNow =
      manifest ? StorageIdentity::numbersNow(*manifest, storages) : std::vector<std::optional<std::uint32_t>>();

  UntickedNow now;
  for (qsizetype i = 0; i < stored.size(); ++i) {
    const KeptUnticked &read = entries[size_t(i)];
    std::optional<std::uint32_t> id;
    switch (read.kind) {
    case KeptUnticked::Kind::identity:
      // The search can't miss, because the loop above put the identity of each such entry into the
      // list.
      id = identityNow[size_t(std::find(identities.begin(), identities.end(), read.storage) - identities.begin())];
      break;
    case KeptUnticked::Kind::number:
      id = read.storage.id;
      // Without a manifest nothing tells which storage the number meant, so it is used as it
      // stands and the entry is also reported in byNumber.
      if (!manifest) {
        now.byNumber << stored[i];
        break;
      }
      // The manifest's storage with that number gives its present one, which may be none; then the
      // entry goes aside. If the manifest doesn't know the number, it stays as it is.
      for (size_t j = 0; j < manifest->size(); ++j) {
        if ((*manifest)[j].id == read.storage.id) {
          id = manifestNow[j];
          break;
        }
      }
      break;
    case KeptUnticked::Kind::unreadable: break;
    }
    if (id)
      now.keys.insert(BackupFolder::key(*id, read.top));
    else
      now.aside << stored[i];
  }
  return now;
}

BackupRequest BackupRules::request(const QString &folder, const QString &phoneName,
                                   const std::vector<ExcludeRule> &exclude, bool scanOnly) {
  BackupRequest request;
  request.destination = folder;
  request.exclude = exclude;
  request.name = phoneName;
  request.scanOnly = scanOnly;
  return request;
}

} // namespace vantorell
