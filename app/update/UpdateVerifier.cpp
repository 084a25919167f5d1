/*
 * Takes a downloaded archive from bytes in memory to an unpacked app that matches its manifest.
 * verify checks the size, the checksum and the signature, unpack writes the bundle into a folder,
 * and inspect holds the bundle against the manifest, the running copy and this machine. None of
 * the three calls another, so the caller keeps that order: unpack doesn't look at the signature,
 * and inspect needs the path unpack returns. A refused download is reported as UpdateError, while
 * a file or folder that the system won't open or read mostly gives UpdatePlatformError.
 */
#include "update/UpdateVerifier.h"
#include "model/text/ShownText.h"

#include "model/text/Formatting.h"
#include "platform/FreeSpace.h"
#include "platform/PropertyList.h"
#include "update/BundleCopier.h"
#include "update/PrivateFolder.h"
#include "update/UpdateConfig.h"
#include "update/UpdateError.h"
#include "update/UpdateRules.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

namespace vantorell {

namespace {

using Kind = UpdateError::Kind;

// These two are the only names allowed at the top of an archive. The second is the metadata folder
// macOS adds to zips; it is tolerated, but never counts as the app.
const QString kAppName = QStringLiteral("Vantorell.app");
const QString kMacOSXFolder = QStringLiteral("__MACOSX");

// The digits are lowercase, which the comparison in verify relies on.
QString hex(const unsigned char *bytes, size_t size) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size)).toHex());
}

// `reason` is a clause without its final point, which is added here.
UpdateError unpackRefusal(const QString &reason) {
  return UpdateError(Kind::install,
                     QStringLiteral("The download couldn't be unpacked: ") + reason + QStringLiteral("."));
}

// Shared by an empty zip, an entry outside the two allowed top folders, and an unpacked folder
// that lacks the app, so all three read the same.
UpdateError notContainingApp() {
  return UpdateError(Kind::bundle, QStringLiteral("The download doesn't contain Vantorell.app."));
}

// A name from the download between quotation marks, as outside text is
// quoted.
QString quoted(const QString &name) { return QStringLiteral("“") + ShownText::quoted(name) + QStringLiteral("”"); }

// libarchive's error text, without a trailing point (the sentence adds one).
QString archiveReason(struct archive *a, const char *fallback) {
  // libarchive returns null when it recorded no message, hence the fallback.
  const char *text = archive_error_string(a);
  QString reason = QString::fromUtf8(text ? text : fallback).trimmed();
  while (reason.endsWith(QLatin1Char('.')))
    reason.chop(1);
  // A message made only of points or blanks ends up empty and is replaced too.
  return reason.isEmpty() ? QString::fromUtf8(fallback) : reason;
}

// Frees the reader on every way out, including the many throws during extraction.
struct ReadDeleter {
  void operator()(struct archive *a) const { archive_read_free(a); }
};
// Freeing also closes the writer but hides a failure to do so, so extract closes it explicitly
// first.
struct WriteDeleter {
  void operator()(struct archive *a) const { archive_write_free(a); }
};

// An entry's name split into components, "." and empty ones dropped; no
// components for "./", the folder the archive unpacks into. Refuses empty
// and absolute names and any "..".
QStringList entryComponents(const QString &name) {
  if (name.isEmpty())
    throw unpackRefusal(QStringLiteral("an entry has no name"));
  if (name.startsWith(QLatin1Char('/')))
    throw unpackRefusal(quoted(name) + QStringLiteral(" is an absolute path"));
  QStringList components;
  // "Vantorell.app/./Contents//MacOS/" becomes three components; the empty one after a folder's
  // final slash goes as well.
  for (const QString &component : name.split(QLatin1Char('/'))) {
    if (component.isEmpty() || component == QLatin1String("."))
      continue;
    if (component == QLatin1String(".."))
      throw unpackRefusal(quoted(name) + QStringLiteral(" leads out of its folder"));
    components.append(component);
  }
  return components;
}

// A link at `components` (its own name last) may point only to a place
// inside "Vantorell.app": a relative target made of a run of ".." that does
// not climb above the bundle, then plain names.
void checkLink(const QString &name, const QStringList &components, const QString &target) {
  const UpdateError outside =
      unpackRefusal(QStringLiteral("the link ") + quoted(name) + QStringLiteral(" points outside Vantorell.app"));
  // The bundle itself can't be a link, and links in the metadata folder are refused altogether. A
  // link whose target couldn't be read arrives here with an empty one.
  if (components.first() != kAppName || components.size() < 2 || target.isEmpty() ||
      target.startsWith(QLatin1Char('/')))
    throw outside;
  // For "Vantorell.app/Contents/Frameworks/a" this is 3. Two climbs end in "Vantorell.app" and are
  // allowed; a third would end beside it.
  const qsizetype parentDepth = components.size() - 1; // "Vantorell.app" and the folders below it
  qsizetype climbs = 0;
  bool named = false;
  for (const QString &component : target.split(QLatin1Char('/'))) {
    if (component.isEmpty() || component == QLatin1String("."))
      continue;
    if (component == QLatin1String("..")) {
      if (named)
        throw outside; // ".." after a name could step through another link
      ++climbs;
    } else {
      named = true;
    }
  }
  // One level less than the depth, so that the highest place a link can reach is the bundle's own
  // folder.
  if (climbs > parentDepth - 1)
    throw outside;
}

// Where extraction writes: the folder itself as this thread's working folder
// (so entry names stay relative and libarchive's checks on absolute paths
// hold), or, where a thread cannot have its own working folder, the folder's
// real path in front of every name.
struct Target {
  // Put in front of each entry's name: empty when `relative` is true, otherwise ending in "/".
  QByteArray prefix;
  bool relative = false;
};

Target enterFolder(const QString &folder) {
  const QByteArray path = QFile::encodeName(folder);
  // unshare gives this thread a working folder of its own, and the thread then stays in it, so
  // call this only on a thread that ends after the extraction. If either call fails, the absolute
  // path is used.
  if (::unshare(CLONE_FS) == 0 && ::chdir(path.constData()) == 0)
    return Target{QByteArray(), true};
  char real[PATH_MAX];
  // Links among the folder's own parents are resolved first, because libarchive's link check walks
  // the whole of an absolute path and would stop at them.
  if (!::realpath(path.constData(), real))
    throw UpdatePlatformError(QString::fromLocal8Bit(std::strerror(errno)));
  return Target{QByteArray(real) + '/', false};
}

// The reader refers to `bytes` without copying them, so they must outlive it.
std::unique_ptr<struct archive, ReadDeleter> openZip(QByteArrayView bytes) {
  std::unique_ptr<struct archive, ReadDeleter> reader(archive_read_new());
  if (!reader)
    throw unpackRefusal(QStringLiteral("out of memory"));
  // No other format is enabled, so other kinds of archive are refused even though libarchive could
  // read them.
  archive_read_support_format_zip_seekable(reader.get());
  // A zip without entries is its end record alone, which libarchive does not
  // take for a zip at all; it holds no Vantorell.app either.
  if (bytes.startsWith(QByteArrayView("PK\x05\x06", 4)))
    throw notContainingApp();
  if (archive_read_open_memory(reader.get(), bytes.data(), size_t(bytes.size())) != ARCHIVE_OK)
    throw unpackRefusal(archiveReason(reader.get(), "it is not a zip archive"));
  return reader;
}

// The refusal of an archive that needs more than the disk can give:
// "Not enough room: 3.2 GB needed, 1.1 GB free on the disk that holds
// <folder>, ...".
UpdateError noRoom(int64_t needed, int64_t free, const QString &folder, int64_t reserve) {
  return UpdateError(Kind::install, QStringLiteral("The download couldn't be unpacked. ") +
                                        notEnoughRoomText(needed, free) + QStringLiteral(" on the disk that holds ") +
                                        folder + QStringLiteral(", and unpacking an update leaves ") +
                                        byteString(reserve) +
                                        QStringLiteral(" free. Free some space, then try again."));
}

// What the archive's files declare, in all, read from its directory before
// anything is written; the count of entries is held to its limit here too.
int64_t declaredBytes(QByteArrayView bytes, const UpdateVerifier::UnpackLimits &limits) {
  // A reader goes through the entries only once, so this count uses its own and extract opens
  // another.
  const auto reader = openZip(bytes);
  int64_t entries = 0;
  int64_t total = 0;
  for (;;) {
    struct archive_entry *entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF)
      return total;
    // Worse results have lower codes: a warning passes, while failed and fatal ones are refused.
    if (status < ARCHIVE_WARN)
      throw unpackRefusal(archiveReason(reader.get(), "the archive is damaged"));
    if (++entries > limits.maxEntries)
      throw unpackRefusal(QStringLiteral("it holds more than %1 entries").arg(limits.maxEntries));
    // A file that declares no size adds nothing here; extract counts its data as it arrives.
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry)) {
      const int64_t size = archive_entry_size(entry);
      // Subtracting from the limit avoids an overflowing sum. With a limit of 1000 and a total of
      // 900, a size of 100 passes and 101 is refused.
      if (size < 0 || size > limits.maxBytes - total)
        throw unpackRefusal(QStringLiteral("it expands to more than %1 bytes").arg(limits.maxBytes));
      total += size;
    }
  }
}

// Goes through the archive twice: declaredBytes adds up the sizes, then the loop checks and writes
// each entry. It cleans up nothing when it throws; unpack removes the folder.
void extract(QByteArrayView bytes, const QString &folder, const UpdateVerifier::UnpackLimits &limits) {
  // The room is measured once, before anything is written: what the entries
  // declare must fit with the reserve left over, and what they write is
  // held to it as it comes.
  const int64_t declared = declaredBytes(bytes, limits);
  const std::optional<qint64> free = FreeSpace::shared().freeSpace(folder);
  // With 10 GB free and 2 GB in reserve, the room is 8 GB. When the free space is unknown the room
  // is INT64_MAX, so the later check against it can't fire and never dereferences an empty `free`.
  const int64_t room = free ? std::max<int64_t>(0, *free - limits.reserve) : INT64_MAX;
  if (free && declared > room)
    throw noRoom(declared, *free, folder, limits.reserve);

  // Must come before the first write, as the relative names below resolve against the folder
  // entered here. The free space is measured earlier, while `folder` still has its meaning if it
  // is a relative path.
  const Target target = enterFolder(folder);
  const auto reader = openZip(bytes);
  std::unique_ptr<struct archive, WriteDeleter> writer(archive_write_disk_new());
  if (!writer)
    throw unpackRefusal(QStringLiteral("out of memory"));
  // libarchive checks again for ".." and for writing through links already on disk. Owners and
  // times are not restored, as no option asks for it.
  int options = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
  // With a prefix every name is absolute, so this option would refuse each entry.
  if (target.relative)
    options |= ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
  archive_write_disk_set_options(writer.get(), options);

  // Both counts start afresh: `expanded` adds up the bytes really read, not the sizes the entries
  // declare.
  int64_t entries = 0;
  int64_t expanded = 0;
  for (;;) {
    struct archive_entry *entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF)
      break;
    if (status < ARCHIVE_WARN)
      throw unpackRefusal(archiveReason(reader.get(), "the archive is damaged"));
    if (++entries > limits.maxEntries)
      throw unpackRefusal(QStringLiteral("it holds more than %1 entries").arg(limits.maxEntries));

    // The UTF-8 form is null when the name can't be converted; the raw bytes are then read as
    // UTF-8.
    const char *rawName = archive_entry_pathname_utf8(entry);
    if (!rawName)
      rawName = archive_entry_pathname(entry);
    const QString name = rawName ? QString::fromUtf8(rawName) : QString();
    const QStringList components = entryComponents(name);
    const mode_t type = archive_entry_filetype(entry);
    if (components.isEmpty()) {
      // "./": the unpack folder itself, which exists already.
      if (type != AE_IFDIR)
        throw unpackRefusal(QStringLiteral("an entry has no name"));
      // Nothing is written for it, and reading the next header skips whatever is left of this
      // entry.
      continue;
    }
    // Compared exactly, letter case included, so a single stray file beside the bundle refuses the
    // whole archive.
    if (components.first() != kAppName && components.first() != kMacOSXFolder)
      throw notContainingApp();

    // A hard link would tie the entry to another path, which checkLink doesn't examine. Devices,
    // sockets and pipes are refused as well.
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
      throw unpackRefusal(quoted(name) + QStringLiteral(" is neither a file, a folder nor a link"));
    if (type == AE_IFLNK) {
      const char *link = archive_entry_symlink_utf8(entry);
      if (!link)
        link = archive_entry_symlink(entry);
      checkLink(name, components, link ? QString::fromUtf8(link) : QString());
    }
    // Stops an oversized entry before its file is created; the data loop below covers entries
    // without a declared size.
    if (type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.maxBytes - expanded)
      throw unpackRefusal(QStringLiteral("it expands to more than %1 bytes").arg(limits.maxBytes));

    // Only whether something may execute the file is kept. 04775 becomes 0755, losing the setuid
    // and group write bits, and 0664 becomes 0644.
    const mode_t mode = type == AE_IFDIR ? 0755 : (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
    archive_entry_set_perm(entry, mode);
    // The name is rebuilt from the checked components, so what is written is exactly what was
    // examined, not the raw name of the entry.
    archive_entry_set_pathname_utf8(entry, (target.prefix + components.join(QLatin1Char('/')).toUtf8()).constData());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
      throw unpackRefusal(archiveReason(writer.get(), "an entry can't be written"));

    if (type == AE_IFREG) {
      // The disk writer makes a file as long as its entry declares, data or
      // not: a declared size that the data does not fill would pass the
      // budget as a sparse file; one that holds more is stopped as soon as
      // it passes what it declared.
      // -1 when the entry declares none.
      const int64_t declaredSize =
          archive_entry_size_is_set(entry) ? std::max<int64_t>(archive_entry_size(entry), 0) : -1;
      // Counts this entry only, while `expanded` runs on across all of them.
      int64_t dataBytes = 0;
      for (;;) {
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (read == ARCHIVE_EOF)
          break;
        if (read < ARCHIVE_WARN)
          throw unpackRefusal(archiveReason(reader.get(), "the archive is damaged"));
        // The counts go up before the block is written, so a block that breaks a limit never
        // reaches the disk.
        expanded += int64_t(size);
        dataBytes += int64_t(size);
        if (declaredSize >= 0 && dataBytes > declaredSize)
          throw unpackRefusal(quoted(name) +
                              QStringLiteral(" holds more than the %1 bytes it declares").arg(declaredSize));
        if (expanded > limits.maxBytes)
          throw unpackRefusal(QStringLiteral("it expands to more than %1 bytes").arg(limits.maxBytes));
        // This can be true only when the free space was known, so `free` holds a value here. The
        // larger of the two counts is reported as needed.
        if (expanded > room)
          throw noRoom(std::max(declared, expanded), *free, folder, limits.reserve);
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
          throw unpackRefusal(archiveReason(writer.get(), "an entry can't be written"));
      }
      // An entry that declares 100 bytes and holds 60 is refused here; the opposite case was
      // stopped inside the loop.
      if (declaredSize >= 0 && declaredSize != dataBytes)
        throw unpackRefusal(quoted(name) +
                            QStringLiteral(" holds %1 bytes but declares %2").arg(dataBytes).arg(declaredSize));
    }
    // Some write errors show only when the entry is finished, so the result counts as much as
    // those of the single blocks.
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
      throw unpackRefusal(archiveReason(writer.get(), "an entry can't be written"));
  }
  // libarchive leaves some work on folders until the close, so the extraction has succeeded only
  // once this has.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN)
    throw unpackRefusal(archiveReason(writer.get(), "the folder can't be finished"));
}

// The Ed25519 public key of `text` (strict base64 of 32 bytes that make a
// point of the curve) into `key`; false when the text is no such key.
bool decodeVerifierKey(const QString &text, unsigned char (&key)[crypto_sign_PUBLICKEYBYTES]) {
  // Calling it again is harmless: it returns 1 once the library is set up, and only a negative
  // result is a failure.
  if (sodium_init() < 0)
    return false;
  const QByteArray keyText = text.toUtf8();
  size_t keyLength = 0;
  const char *keyEnd = nullptr;
  // The buffer holds exactly 32 bytes, so a longer key fails to decode and a shorter one fails on
  // its length. The point check comes last, when the buffer is full, and also rejects points of
  // small order.
  return sodium_base642bin(key, sizeof key, keyText.constData(), size_t(keyText.size()), nullptr, &keyLength, &keyEnd,
                           sodium_base64_VARIANT_ORIGINAL) == 0 &&
         keyEnd == keyText.constData() + keyText.size() && keyLength == sizeof key &&
         crypto_core_ed25519_is_valid_point(key) == 1;
}

} // namespace

// Uses the same decoder as verify, so a key accepted here never leads to noKey there.
bool UpdateVerifier::isUsableKey(const QString &publicKey) {
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  return decodeVerifierKey(publicKey, key);
}

// Returned, not thrown, so the caller chooses where to throw it; verify does when the key can't be
// decoded.
UpdateError UpdateVerifier::noKey() {
  return UpdateError(Kind::signature,
                     QStringLiteral("This copy of Vantorell has no key to check updates with. Download "
                                    "the new version from ") +
                         UpdateConfig::siteHost() + QStringLiteral("."));
}

UpdateError UpdateVerifier::sizeMismatch(int64_t count, int64_t size) {
  return UpdateError(
      Kind::size,
      QStringLiteral("The download has %1 bytes instead of %2, so it is not installed.").arg(count).arg(size));
}

// The cheap size comparison comes first, then the checksum, then the signature. A damaged download
// is therefore reported as damaged and not as unsigned.
void UpdateVerifier::verify(QByteArrayView archive, const UpdateManifest &manifest, const QString &publicKey) {
  if (archive.size() != manifest.size)
    throw sizeMismatch(archive.size(), manifest.size);
  // libsodium must be set up before its other functions are used. Without it nothing can be
  // checked, so the download is refused as if its signature had failed.
  if (sodium_init() < 0)
    throw UpdateError(Kind::signature, QStringLiteral("The download isn't signed with the Vantorell release key, so "
                                                      "it is not installed."));
  const auto *data = reinterpret_cast<const unsigned char *>(archive.data());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, data, static_cast<unsigned long long>(archive.size()));
  // The manifest may write its digest in capitals, while hex() gives lowercase.
  if (hex(digest, sizeof digest) != manifest.sha256.toLower())
    throw UpdateError(Kind::checksum,
                      QStringLiteral("The download's checksum doesn't match the release information: it "
                                     "was changed or damaged on the way, so it is not installed."));

  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  // A missing or unusable key stops the update here; there is no way on without a signature check.
  if (!decodeVerifierKey(publicKey, key))
    throw noKey();

  unsigned char signature[crypto_sign_BYTES];
  const QByteArray signatureText = manifest.signature.toUtf8();
  size_t signatureLength = 0;
  const char *signatureEnd = nullptr;
  // The order of the conditions matters: the signature is used only after it decoded completely to
  // 64 bytes, so a partly filled buffer is never checked. It must cover the archive's whole bytes,
  // not the digest.
  if (sodium_base642bin(signature, sizeof signature, signatureText.constData(), size_t(signatureText.size()), nullptr,
                        &signatureLength, &signatureEnd, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      signatureEnd != signatureText.constData() + signatureText.size() || signatureLength != sizeof signature ||
      crypto_sign_verify_detached(signature, data, static_cast<unsigned long long>(archive.size()), key) != 0)
    throw UpdateError(Kind::signature, QStringLiteral("The download isn't signed with the Vantorell release key, so "
                                                      "it is not installed."));
}

QString UpdateVerifier::unpack(QByteArrayView archive, const QString &folder) {
  return unpack(archive, folder, UnpackLimits{});
}

// Returns the path of the unpacked app. On a refusal the folder is removed, so a caller never
// finds half a bundle there.
QString UpdateVerifier::unpack(QByteArrayView archive, const QString &folder, const UnpackLimits &limits) {
  // Whatever the folder held is lost. Left in place, old files would mix with the new ones and
  // fail the check of the top level below.
  BundleCopier::remove(folder);
  makePrivateFolder(folder);

  // The extraction runs on a thread of its own, which may take the folder as
  // its working folder without moving the rest of the process.
  std::exception_ptr failure;
  // An exception that left the thread's function would end the process, so it is stored and thrown
  // again on the calling thread.
  std::thread worker([&] {
    try {
      extract(archive, folder, limits);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // The thread uses this call's variables by reference, so it must have ended before `failure` is
  // read or the function returns.
  worker.join();
  // What a refused archive wrote goes with it: it may be most of a disk.
  if (failure) {
    BundleCopier::remove(folder);
    std::rethrow_exception(failure);
  }

  // Hidden entries and broken links are listed too, so nothing unexpected at the top goes
  // unnoticed.
  QStringList top = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  top.removeAll(kMacOSXFolder);
  const QString app = folder + QLatin1Char('/') + kAppName;
  const QFileInfo info(app);
  // isDir follows links, hence the separate test for one. An archive holding only the metadata
  // folder gets through the extraction and is refused here.
  if (top != QStringList{kAppName} || info.isSymLink() || !info.isDir()) {
    BundleCopier::remove(folder);
    throw notContainingApp();
  }
  return app;
}

// The signature covers the archive but not the manifest, so the manifest's claims are compared
// with the bundle's own Info.plist. The first mismatch is thrown; nothing is changed on disk.
void UpdateVerifier::inspect(const QString &app, const UpdateManifest &manifest, const InstalledApp &running) {
  const auto plist = PropertyList::read(app + QStringLiteral("/Contents/Info.plist"));
  if (!plist)
    throw UpdateError(Kind::bundle, QStringLiteral("The downloaded app has no Info.plist."));

  const auto identifier = plist->text(QStringLiteral("CFBundleIdentifier"));
  if (identifier != running.bundleIdentifier)
    throw UpdateError(Kind::bundle,
                      QStringLiteral("The download is a different app (") +
                          (identifier ? ShownText::quoted(*identifier) : QStringLiteral("no bundle identifier")) +
                          QStringLiteral("), so it is not installed."));

  const QString buildText = plist->text(QStringLiteral("CFBundleVersion")).value_or(QString());
  const std::optional<int64_t> build = InstalledApp::wholeNumber(buildText);
  // A missing or unreadable build gives an empty optional, which equals no number. Past this line
  // `build` therefore holds a value.
  if (build != manifest.build)
    throw UpdateError(Kind::bundle, QStringLiteral("The downloaded app is build ") +
                                        (buildText.isEmpty() ? QStringLiteral("?") : ShownText::quoted(buildText)) +
                                        QStringLiteral(", not ") + QString::number(manifest.build) +
                                        QStringLiteral(" as announced, so it is not installed."));
  // Equal builds are an error here, whereas UpdateRules::evaluate merely reports that there is
  // nothing newer.
  if (running.build >= *build)
    throw UpdateError(Kind::downgrade,
                      QStringLiteral("The downloaded app (build %1) isn't newer than this copy (build %2).")
                          .arg(*build)
                          .arg(running.build));

  // The texts must be identical: "1.2" doesn't match "1.2.0". A missing version fails too.
  if (plist->text(QStringLiteral("CFBundleShortVersionString")) != manifest.version)
    throw UpdateError(Kind::bundle,
                      QStringLiteral("The downloaded app's version doesn't match the release information (") +
                          ShownText::quoted(manifest.version) + QStringLiteral(")."));

  // The executable's name comes from the download: it names a file of
  // Contents/MacOS, never a path.
  const QString name = plist->text(QStringLiteral("CFBundleExecutable")).value_or(QStringLiteral("Vantorell"));
  const QString executable = app + QStringLiteral("/Contents/MacOS/") + name;
  const QFileInfo info(executable);
  // The tests on the name come first, so the file system is asked only about a plain file name.
  // isFile follows links, so the program may be a link to a regular file.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..") ||
      !info.isFile() || !info.isExecutable())
    throw UpdateError(Kind::bundle, QStringLiteral("The downloaded app has no program inside."));

  // On this system the program must be an ELF file for this machine.
  QFile file(executable);
  // A file that can't be opened gives an empty head, which has no ELF target and so ends in the
  // architecture refusal.
  const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(64) : QByteArray();
  if (elfTarget(head) != hostTarget())
    throw UpdateError(
        Kind::architecture,
        QStringLiteral("The downloaded app doesn't run on this computer's architecture, so it is not installed."));
  // And so must every library it loads and every other program it starts.
  checkPrograms(app);
}

// Walks the entire bundle and compares each ELF file with this machine. Files of other kinds are
// passed over, and a refusal is thrown only after the walk, once the first by path is known.
void UpdateVerifier::checkPrograms(const QString &app) {
  namespace fs = std::filesystem;
  const fs::path root(QFile::encodeName(app).toStdString());
  const ElfTarget host = hostTarget();
  // The first refusal by path, so that one bundle always gives one sentence.
  std::optional<std::pair<std::string, UpdateError>> refused;
  std::error_code error;
  // Links to folders are not followed, so the walk stays inside the bundle and can't run in
  // circles.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
  for (; !error && it != end; it.increment(error)) {
    // Looks at the entry itself, so links are skipped; a target inside the bundle is met at its
    // own place.
    const fs::file_status status = it->symlink_status(error);
    if (error)
      break;
    if (!fs::is_regular_file(status))
      continue;
    const std::string path = it->path().string();
    // The file could change after the status check: O_NOFOLLOW refuses a link put in its place,
    // and O_NONBLOCK keeps a pipe from blocking the call.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      throw UpdatePlatformError(
          QStringLiteral("%1 can't be read: %2")
              .arg(QFile::decodeName(QByteArray::fromStdString(path)), QString::fromLocal8Bit(std::strerror(errno))));
    char bytes[64];
    ssize_t got;
    // A read interrupted by a signal is repeated; other errors are kept for the check below.
    do
      got = ::read(fd, bytes, sizeof bytes);
    while (got < 0 && errno == EINTR);
    // Saved because close may overwrite errno.
    const int readError = errno;
    ::close(fd);
    if (got < 0)
      throw UpdatePlatformError(QStringLiteral("%1 can't be read: %2")
                                    .arg(QFile::decodeName(QByteArray::fromStdString(path)),
                                         QString::fromLocal8Bit(std::strerror(readError))));
    // A short file gives fewer than 64 bytes, and the view covers only those really read.
    const QByteArrayView head(bytes, got);
    if (!head.startsWith(QByteArrayView(ELFMAG, SELFMAG)))
      continue;
    const std::optional<ElfTarget> target = elfTarget(head);
    // A file with the ELF mark but an unreadable header has no target, so it differs from the host
    // and is refused with the second sentence.
    if (target == host)
      continue;
    const std::string relative = it->path().lexically_relative(root).string();
    // The walk's order isn't specified, so the smallest path is kept: a refusal of
    // "Contents/MacOS/b" gives way to one of "Contents/MacOS/a".
    if (refused && refused->first <= relative)
      continue;
    const QString name = quoted(QFile::decodeName(QByteArray::fromStdString(relative)));
    const QString sentence = target
                                 ? QStringLiteral("The downloaded app's ") + name + QStringLiteral(" is built for ") +
                                       architectureName(*target) + QStringLiteral(", not for this computer (") +
                                       architectureName(host) + QStringLiteral("), so it is not installed.")
                                 : QStringLiteral("The downloaded app's ") + name +
                                       QStringLiteral(" isn't a program for this computer (") + architectureName(host) +
                                       QStringLiteral("), so it is not installed.");
    refused.emplace(relative, UpdateError(Kind::architecture, sentence));
  }
  // Comes before the refusal, since an unfinished walk may have missed an earlier path.
  if (error)
    throw UpdatePlatformError(QStringLiteral("%1 can't be read: %2").arg(app, QString::fromLocal8Bit(error.message())));
  if (refused)
    throw refused->second;
}

// An unreadable file throws, whereas a readable one that isn't Mach-O gives an empty list.
std::vector<int32_t> UpdateVerifier::machOArchitectures(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw UpdatePlatformError(file.errorString());
  // Far more than needed: 16 entries of 32 bytes after an 8-byte header end at byte 520.
  const QByteArray head = file.read(4096);
  if (file.error() != QFileDevice::NoError)
    throw UpdatePlatformError(file.errorString());
  return machOArchitecturesOf(head);
}

std::vector<int32_t> UpdateVerifier::machOArchitecturesOf(QByteArrayView head) {
  // Positions beyond the data read as 0, so a truncated header can't cause a read past the end.
  auto word = [&](qsizetype offset, bool bigEndian) -> uint32_t {
    if (offset < 0 || offset + 4 > head.size())
      return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(head.data()) + offset;
    return bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                     : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
  };
  if (head.size() < 8)
    return {};
  const uint32_t magic = word(0, true);
  if (magic == 0xCAFEBABE || magic == 0xCAFEBABF) {
    // The processor type opens each entry. With a stride of 20, the second entry's type is read at
    // byte 8 + 20 = 28.
    const qsizetype stride = magic == 0xCAFEBABE ? 20 : 32;
    // The count comes from the file, so it is capped at 16 whatever the header claims.
    const uint32_t count = std::min<uint32_t>(word(4, true), 16);
    std::vector<int32_t> types;
    for (uint32_t i = 0; i < count; ++i)
      types.push_back(int32_t(word(8 + qsizetype(i) * stride, true)));
    return types;
  }
  // A file for a single processor is read in little-endian order, with its type right after the
  // mark.
  if (word(0, false) == 0xFEEDFACF)
    return {int32_t(word(4, false))};
  return {};
}

std::optional<UpdateVerifier::ElfTarget> UpdateVerifier::elfTarget(QByteArrayView head) {
  // e_machine lies at the same place in both classes: bytes 18 and 19.
  if (head.size() < 20 || !head.startsWith(QByteArrayView(ELFMAG, SELFMAG)))
    return std::nullopt;
  const auto *p = reinterpret_cast<const unsigned char *>(head.data());
  // Files that name no known class are treated like files that aren't ELF.
  if (p[EI_CLASS] != ELFCLASS32 && p[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  ElfTarget target;
  target.elfClass = p[EI_CLASS];
  target.byteOrder = p[EI_DATA];
  // The file's own byte order decides how the two bytes combine: 3E 00 in a little-endian file and
  // 00 3E in a big-endian one both give 62, EM_X86_64.
  switch (p[EI_DATA]) {
  case ELFDATA2LSB: target.machine = uint16_t(p[18] | p[19] << 8); break;
  case ELFDATA2MSB: target.machine = uint16_t(p[18] << 8 | p[19]); break;
  default: return std::nullopt;
  }
  return target;
}

// Describes the build of this running program: a 32-bit build on a 64-bit system asks for 32-bit
// files.
UpdateVerifier::ElfTarget UpdateVerifier::hostTarget() {
  ElfTarget host;
  host.elfClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  host.byteOrder = ELFDATA2MSB;
#else
  host.byteOrder = ELFDATA2LSB;
#endif
  host.machine = hostMachine();
  return host;
}

// Names byte order and word size only where they differ from this computer's. On a 64-bit
// little-endian host, a 32-bit big-endian PowerPC file is "32-bit big-endian PowerPC", while a
// 64-bit little-endian ARM one is just "ARM64".
QString UpdateVerifier::architectureName(const ElfTarget &target) {
  QString machine;
  switch (target.machine) {
  case EM_X86_64: machine = QStringLiteral("x86-64"); break;
  case EM_AARCH64: machine = QStringLiteral("ARM64"); break;
  case EM_386: machine = QStringLiteral("x86"); break;
  case EM_ARM: machine = QStringLiteral("ARM"); break;
  case EM_RISCV: machine = QStringLiteral("RISC-V"); break;
  case EM_PPC64: machine = QStringLiteral("POWER"); break;
  case EM_PPC: machine = QStringLiteral("PowerPC"); break;
  case EM_S390: machine = QStringLiteral("IBM Z"); break;
  case EM_MIPS: machine = QStringLiteral("MIPS"); break;
  case EM_SPARCV9: machine = QStringLiteral("SPARC"); break;
  case 258: machine = QStringLiteral("LoongArch"); break; // EM_LOONGARCH
  default: machine = QStringLiteral("another processor (ELF machine %1)").arg(target.machine); break;
  }
  const ElfTarget host = hostTarget();
  QString name = machine;
  if (target.byteOrder != host.byteOrder)
    name = (target.byteOrder == ELFDATA2MSB ? QStringLiteral("big-endian ") : QStringLiteral("little-endian ")) + name;
  // Added after the byte order, so that the word size stands first in the name.
  if (target.elfClass != host.elfClass)
    name = (target.elfClass == ELFCLASS32 ? QStringLiteral("32-bit ") : QStringLiteral("64-bit ")) + name;
  return name;
}

// Drops the class and the byte order, so equal results don't prove that a file runs here;
// checkPrograms compares the full target.
std::optional<uint16_t> UpdateVerifier::elfMachine(QByteArrayView head) {
  const std::optional<ElfTarget> target = elfTarget(head);
  return target ? std::optional<uint16_t>(target->machine) : std::nullopt;
}

// An unlisted processor stops the build, so porting to one means adding it here and, for a
// readable name, in architectureName.
uint16_t UpdateVerifier::hostMachine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#elif defined(__i386__)
  return EM_386;
#elif defined(__arm__)
  return EM_ARM;
#elif defined(__riscv)
  return EM_RISCV;
#elif defined(__powerpc64__)
  return EM_PPC64;
#else
#error "the ELF machine of this processor is not known"
#endif
}

// Blocks the calling thread until the tool ends, with no time limit. A tool that can't be started
// gives UpdatePlatformError; one that runs and fails gives UpdateError with its own complaint.
void UpdateVerifier::runTool(const QString &tool, const QStringList &arguments, const QString &failure) {
  QProcess process;
  // Normal output is discarded, so only what the tool writes as errors can reach the message.
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(tool, arguments);
  if (!process.waitForStarted(-1))
    throw UpdatePlatformError(process.errorString());
  process.waitForFinished(-1);
  const QString complaint = QString::fromUtf8(process.readAllStandardError()).trimmed();
  // A crash is told apart by the exit status, so the exit code counts only after a normal end.
  if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
    return;
  // `failure` comes without a final point: "Copying failed" and the complaint "disk full" become
  // "Copying failed: disk full."
  throw UpdateError(Kind::install, failure + (complaint.isEmpty() ? QString() : QStringLiteral(": ") + complaint) +
                                       QStringLiteral("."));
}

// Changes nothing and can't fail, so callers need no special case around it.
void UpdateVerifier::clearQuarantine(const QString &) {}

} // namespace vantorell
