// Unpacking release archives: what a well-made archive gives, and hostile
// archives refused without anything written outside the target folder.
#include "update/UpdateError.h"
#include "update/UpdateVerifier.h"
#include "update/ZipWriter.h"

#include "ReleaseFixture.h"
#include "support/FakeFreeSpace.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <vector>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Also tells the error kinds apart in the table below: a refusal that begins with this is
// Kind::install, and kNoApp is Kind::bundle. The sentence about missing room has a full stop where
// this has a colon, so it is spelled out in full where it is expected.
const QString kUnpackPrefix = QStringLiteral("The download couldn't be unpacked: ");
const QString kNoApp = QStringLiteral("The download doesn't contain Vantorell.app.");

// Gives the central-directory record of `name` the Unix mode `mode`, so the
// archive announces an entry of another type than the writer allows.
QByteArray withModeOf(QByteArray zip, const QByteArray &name, uint32_t mode) {
  // Walks the central directory by its record signature. The fixed part of a record is 46 bytes
  // with the name right after it. If no record has the name, the archive comes back unchanged.
  for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
    // Read as unsigned, since a length byte of 200 would otherwise count as -56. The pointer is
    // fetched anew for each record because writing to `zip` may move its data.
    const auto *p = reinterpret_cast<const unsigned char *>(zip.constData()) + at;
    // Little-endian, low byte first: "Vantorell.app/dev" has 17 characters, stored as 17 and 0.
    const int nameLength = p[28] | p[29] << 8;
    if (zip.mid(at + 46, nameLength) != name)
      continue;
    zip[at + 5] = 3; // made on Unix: the external attributes hold the mode
    // The mode takes the upper 16 bits. A character device with 0644 is 0x21A4, so the attributes
    // are 0x21A40000 and the bytes from offset 38 on are 00 00 A4 21.
    const uint32_t attributes = mode << 16;
    for (int i = 0; i < 4; ++i)
      zip[at + 38 + i] = char(attributes >> (8 * i));
  }
  return zip;
}

// A zip of stored entries written byte by byte, each declaring `declared`
// bytes whatever data it holds (all its data is zeros, so the checksum of
// an empty entry, 0, fits only empty data).
struct HandEntry {
  // A folder's name ends in a slash, and its mode has to say so too, as in {"Vantorell.app/", 0,
  // 040755}.
  QByteArray name;
  uint32_t declared;
  // Holds the file type as well as the permissions; the default is a regular file with 0644.
  uint32_t mode = 0100644;
};
// Writes the local headers and the central directory side by side, as each central record needs
// the offset of its local header. The directory is then appended, followed by the end record that
// says where it starts.
QByteArray handZip(const std::vector<HandEntry> &entries) {
  // Appends the low `bytes` bytes of `value`, lowest first: 0x04034b50 in four bytes comes out as
  // "PK", 3, 4.
  auto le = [](QByteArray &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out.append(char(value >> (8 * i)));
  };
  QByteArray zip, central;
  for (const HandEntry &entry : entries) {
    // Taken before anything of the entry is written. The first entry starts at 0; after
    // "Vantorell.app/" with its 30-byte header and 14-byte name, the next starts at 44.
    const uint32_t offset = uint32_t(zip.size());
    le(zip, 0x04034b50, 4);
    le(zip, 20, 2);
    le(zip, 0, 2); // flags
    le(zip, 0, 2); // stored
    le(zip, 0, 2);
    le(zip, 0x21, 2); // 1980-01-01
    le(zip, 0, 4);    // CRC-32 of nothing
    le(zip, 0, 4);    // no data
    // The local header and the central record declare the same size, so the two agree with each
    // other and only the missing data contradicts them.
    le(zip, entry.declared, 4);
    le(zip, uint32_t(entry.name.size()), 2);
    le(zip, 0, 2);
    zip += entry.name;

    le(central, 0x02014b50, 4);
    // The high byte, 3, lands at offset 5 of the record, where withModeOf() sets it too. Without
    // it the mode in the attributes wouldn't count as a Unix mode.
    le(central, 0x031e, 2); // made on Unix
    le(central, 20, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0x21, 2);
    le(central, 0, 4);
    le(central, 0, 4);
    le(central, entry.declared, 4);
    le(central, uint32_t(entry.name.size()), 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, entry.mode << 16, 4);
    le(central, offset, 4);
    central += entry.name;
  }
  // Has to be read before the directory is appended, or it would point at the directory's end.
  const uint32_t centralOffset = uint32_t(zip.size());
  zip += central;
  le(zip, 0x06054b50, 4);
  le(zip, 0, 2);
  le(zip, 0, 2);
  // The count is written twice: entries on this disk and entries in total, the same for an archive
  // in one piece.
  le(zip, uint32_t(entries.size()), 2);
  le(zip, uint32_t(entries.size()), 2);
  le(zip, uint32_t(central.size()), 4);
  le(zip, centralOffset, 4);
  le(zip, 0, 2);
  return zip;
}

struct Archive {
  QString path;
  QByteArray bytes;
};

// Everything under `root` but the folder the archive was unpacked into.
QStringList strays(const QString &root, const QString &sentinel, const QString &target) {
  // Subfolders are searched too. The sentinel folder itself is expected, but anything in it beside
  // the target is reported.
  QStringList found;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The slash after `target` matters: without it, a sibling such as "app-x" would pass for
    // something inside "app". Zip files are left out because the tests keep their own archives in
    // `root`.
    if (path != sentinel && path != target && !path.startsWith(target + QLatin1Char('/')) &&
        !path.endsWith(QLatin1String(".zip")))
      found << path;
  }
  return found;
}

} // namespace

TEST(UpdateUnpack, HostileArchivesAreRefusedAndNothingLandsOutside) {
  QTemporaryDir root;
  // The target lies one folder below the root so that climbing out stays within reach of strays():
  // "../x" would land at sentinel/x, still inside the temporary folder.
  const QString sentinel = root.filePath(QStringLiteral("sentinel"));
  const QString target = sentinel + QStringLiteral("/app");
  // An absolute path inside the temporary root, so a file written there would be found by strays()
  // and removed with the folder.
  const QString absolute = root.filePath(QStringLiteral("absolute-x"));
  // At most 1048576 bytes unpacked and 100 entries: low enough for small archives to go over
  // either one.
  const UpdateVerifier::UnpackLimits limits{1024 * 1024, 100};

  struct Case {
    const char *what;
    std::function<void(ZipWriter &)> fill;
    QString refusal; // the whole sentence, or its beginning for the unpack sentence
    // Changes the finished archive, for contents that ZipWriter itself wouldn't produce. Left out,
    // the bytes are used as written.
    std::function<QByteArray(QByteArray)> patch = nullptr;
  };
  // The entries below capture this by reference, so it has to be declared before the table and
  // live as long.
  const QByteArray payload = "payload";
  // Links are judged against Vantorell.app and not against the target folder. "../../x" in
  // Vantorell.app/Contents would still end up inside the target, yet it is refused because it
  // leaves the bundle.
  const Case cases[] = {
      {"parent path", [&](ZipWriter &z) { z.addFile(QStringLiteral("../x"), payload); },
       kUnpackPrefix + QStringLiteral("“../x” leads out of its folder.")},
      {"parent path inside the app",
       [&](ZipWriter &z) {
         z.addFolder(QStringLiteral("Vantorell.app"));
         z.addFile(QStringLiteral("Vantorell.app/../../x"), payload);
       },
       kUnpackPrefix + QStringLiteral("“Vantorell.app/../../x” leads out of its folder.")},
      {"absolute path", [&](ZipWriter &z) { z.addFile(absolute, payload); },
       kUnpackPrefix + QStringLiteral("“") + absolute + QStringLiteral("” is an absolute path.")},
      {"link to the parent then through it",
       [&](ZipWriter &z) {
         // The link comes first in the archive, and the refusal names the link and not the file:
         // the attempt ends before anything is written through it.
         z.addLink(QStringLiteral("Vantorell.app/up"), QStringLiteral(".."));
         z.addFile(QStringLiteral("Vantorell.app/up/x"), payload);
       },
       kUnpackPrefix + QStringLiteral("the link “Vantorell.app/up” points outside Vantorell.app.")},
      {"link to the root", [&](ZipWriter &z) { z.addLink(QStringLiteral("Vantorell.app/root"), QStringLiteral("/")); },
       kUnpackPrefix + QStringLiteral("the link “Vantorell.app/root” points outside Vantorell.app.")},
      {"link climbing out from deeper",
       [&](ZipWriter &z) { z.addLink(QStringLiteral("Vantorell.app/Contents/l"), QStringLiteral("../../x")); },
       kUnpackPrefix + QStringLiteral("the link “Vantorell.app/Contents/l” points outside Vantorell.app.")},
      {"link stepping back after a name",
       [&](ZipWriter &z) { z.addLink(QStringLiteral("Vantorell.app/l"), QStringLiteral("Contents/../..")); },
       kUnpackPrefix + QStringLiteral("the link “Vantorell.app/l” points outside Vantorell.app.")},
      {"top-level link", [&](ZipWriter &z) { z.addLink(QStringLiteral("Vantorell.app"), QStringLiteral("sentinel")); },
       kUnpackPrefix + QStringLiteral("the link “Vantorell.app” points outside Vantorell.app.")},
      {"device node",
       [&](ZipWriter &z) {
         z.addFolder(QStringLiteral("Vantorell.app"));
         z.addFile(QStringLiteral("Vantorell.app/dev"), payload);
       },
       kUnpackPrefix + QStringLiteral("“Vantorell.app/dev” is neither a file, a folder nor a link."),
       [](QByteArray zip) { return withModeOf(zip, "Vantorell.app/dev", S_IFCHR | 0644); }},
      {"zip bomb",
       [&](ZipWriter &z) {
         // The same 64 KiB block is handed out 128 times to make 8 MiB, eight times the limit,
         // from an archive that stays small.
         const QByteArray zeros(64 * 1024, '\0');
         z.addFile(QStringLiteral("Vantorell.app/bomb"), 8 * 1024 * 1024, [&zeros] { return QByteArrayView(zeros); });
       },
       kUnpackPrefix + QStringLiteral("it expands to more than 1048576 bytes.")},
      {"too many entries",
       [&](ZipWriter &z) {
         // 150 entries of 7 bytes are about 1 KB, far below the byte limit, so it must be the
         // count that refuses them.
         for (int i = 0; i < 150; ++i)
           z.addFile(QStringLiteral("Vantorell.app/f%1").arg(i), payload);
       },
       kUnpackPrefix + QStringLiteral("it holds more than 100 entries.")},
      {"two top-level items",
       [&](ZipWriter &z) {
         // The bundle is there, but it has to be the only top-level item.
         z.addFolder(QStringLiteral("Vantorell.app"));
         z.addFile(QStringLiteral("README.txt"), payload);
       },
       kNoApp},
      {"another name", [&](ZipWriter &z) { z.addFile(QStringLiteral("Other.app/Contents/Info.plist"), payload); },
       kNoApp},
      {"a plain file of the name", [&](ZipWriter &z) { z.addFile(QStringLiteral("Vantorell.app"), payload); }, kNoApp},
      {"only __MACOSX", [&](ZipWriter &z) { z.addFile(QStringLiteral("__MACOSX/._x"), payload); }, kNoApp},
      {"empty", [](ZipWriter &) {}, kNoApp},
      {"not a zip", [](ZipWriter &) {}, kUnpackPrefix,
       [](QByteArray) { return QByteArray("this is no archive, just text that goes on for a while\n").repeated(20); }},
  };
  for (const Case &c : cases) {
    const QString zipPath = root.filePath(QStringLiteral("hostile.zip"));
    {
      ZipWriter zip(zipPath);
      c.fill(zip);
      // The directory is written on closing, so this has to come before the file is read back.
      zip.close();
    }
    QByteArray bytes = readFile(zipPath);
    if (c.patch)
      bytes = c.patch(bytes);
    try {
      UpdateVerifier::unpack(bytes, target, limits);
      // Recorded without leaving the loop, so the remaining archives are still tried.
      ADD_FAILURE() << c.what << ": unpacked";
    } catch (const UpdateError &error) {
      if (c.refusal.startsWith(kUnpackPrefix)) {
        EXPECT_EQ(error.kind(), UpdateError::Kind::install) << c.what;
      } else {
        EXPECT_EQ(error.kind(), UpdateError::Kind::bundle) << c.what;
      }
      // A refusal that is just the prefix belongs to the archive that is no zip at all; the rest
      // of that sentence is left open.
      if (c.refusal == kUnpackPrefix)
        EXPECT_TRUE(error.message().startsWith(kUnpackPrefix)) << c.what << ": " << error.what();
      else
        EXPECT_EQ(error.message(), c.refusal) << c.what;
    }
    EXPECT_EQ(strays(root.path(), sentinel, target), QStringList()) << c.what;
    // The target is shared by all cases and never cleared here, so its removal also gives the next
    // case a fresh start.
    EXPECT_FALSE(QFileInfo::exists(target)) << c.what << ": what a refused archive wrote is removed";
  }
}

TEST(UpdateUnpack, AWellMadeArchiveUnpacksWithModesCutAndInnerLinksKept) {
  QTemporaryDir root;
  const QString zipPath = root.filePath(QStringLiteral("release.zip"));
  {
    ZipWriter zip(zipPath);
    // Archived modes are replaced and not merely masked. Folders become 0755 whether they were
    // 0777 or 0700, a program with 04777 loses its set-user-ID bit and becomes 0755, and a plain
    // file with 0666 becomes 0644.
    zip.addFolder(QStringLiteral("Vantorell.app"), 0777);
    zip.addFolder(QStringLiteral("Vantorell.app/Contents/MacOS"), 0700);
    zip.addFile(QStringLiteral("Vantorell.app/Contents/MacOS/Vantorell"), "program", 04777);
    zip.addFile(QStringLiteral("Vantorell.app/Contents/Info.plist"), "plist", 0666);
    zip.addLink(QStringLiteral("Vantorell.app/Contents/MacOS/vantorell"), QStringLiteral("Vantorell"));
    // Goes up one level from Contents to the bundle and comes back down to Contents/MacOS. A ".."
    // in a link is fine as long as the path never leaves Vantorell.app.
    zip.addLink(QStringLiteral("Vantorell.app/Contents/Current"), QStringLiteral("../Contents/./MacOS"));
    // The resource-fork folder that macOS adds is ignored, so it doesn't count as a second
    // top-level item as README.txt does above.
    zip.addFile(QStringLiteral("__MACOSX/Vantorell.app/._Info.plist"), "resource fork");
    zip.close();
  }
  const QString app = UpdateVerifier::unpack(readFile(zipPath), root.filePath(QStringLiteral("app")));
  EXPECT_EQ(app, root.filePath(QStringLiteral("app/Vantorell.app")));
  const auto mode = modeOf;
  EXPECT_EQ(mode(app), 0755u);
  EXPECT_EQ(mode(app + QStringLiteral("/Contents/MacOS")), 0755u);
  EXPECT_EQ(mode(app + QStringLiteral("/Contents/MacOS/Vantorell")), 0755u);
  EXPECT_EQ(mode(app + QStringLiteral("/Contents/Info.plist")), 0644u);
  // Read through the link, so it shows both that the link was kept and that it leads to the
  // unpacked program.
  EXPECT_EQ(readFile(app + QStringLiteral("/Contents/MacOS/vantorell")), QByteArray("program"));
  // symLinkTarget() gives an absolute path, so this checks where the link leads and not how its
  // text is written.
  EXPECT_EQ(QFileInfo(app + QStringLiteral("/Contents/Current")).symLinkTarget(),
            QFileInfo(app + QStringLiteral("/Contents/MacOS")).absoluteFilePath());
}

TEST(UpdateUnpack, TheZipWriterKeepsOrDropsTheParentFolder) {
  QTemporaryDir root;
  const QString app = makeBundle(root.filePath(QStringLiteral("src")));
  // The link text is relative to Contents. An absolute one would lead out of the bundle and be
  // refused on unpacking.
  ASSERT_TRUE(QFile::link(QStringLiteral("MacOS/Vantorell"), app + QStringLiteral("/Contents/program")));
  const QString kept = root.filePath(QStringLiteral("kept.zip"));
  const QString contents = root.filePath(QStringLiteral("contents.zip"));
  // With the parent kept, entry names begin with "Vantorell.app/". Without it they begin with
  // "Contents/", so the second archive has no bundle at its top level.
  ZipWriter::writeFolder(app, kept, /*keepParent=*/true);
  ZipWriter::writeFolder(app, contents, /*keepParent=*/false, ZipWriter::Compression::store);

  const QString unpacked = UpdateVerifier::unpack(readFile(kept), root.filePath(QStringLiteral("out")));
  // The link was made before zipping, so this shows that writeFolder() stores links and that they
  // still lead to the program after unpacking.
  EXPECT_EQ(readFile(unpacked + QStringLiteral("/Contents/program")),
            readFile(app + QStringLiteral("/Contents/MacOS/Vantorell")));
  EXPECT_EQ(readFile(unpacked + QStringLiteral("/Contents/Info.plist")),
            readFile(app + QStringLiteral("/Contents/Info.plist")));
  try {
    UpdateVerifier::unpack(readFile(contents), root.filePath(QStringLiteral("out2")));
    ADD_FAILURE() << "an archive of the bundle's contents holds no Vantorell.app";
  } catch (const UpdateError &error) {
    EXPECT_EQ(error.message(), kNoApp);
  }
}

// Entries that declare more than they hold would be written as sparse files
// that pass the expansion budget: each is refused.
TEST(UpdateUnpack, AnEntryMustHoldTheSizeItDeclares) {
  QTemporaryDir root;
  // The eight entries declare 8,000,000 bytes, below the 16,777,216 allowed, and nine entries are
  // well under 100. No limit is reached, so the mismatch itself has to be caught.
  const UpdateVerifier::UnpackLimits limits{16 * 1024 * 1024, 100};
  std::vector<HandEntry> entries{{"Vantorell.app/", 0, 040755}};
  for (int i = 0; i < 8; ++i)
    entries.push_back({"Vantorell.app/hole" + QByteArray::number(i), 1000 * 1000});
  try {
    UpdateVerifier::unpack(handZip(entries), root.filePath(QStringLiteral("app")), limits);
    ADD_FAILURE() << "unpacked";
  } catch (const UpdateError &error) {
    // Names the first of the eight: unpacking stops at the first entry that doesn't hold what it
    // declares.
    EXPECT_EQ(error.message(),
              kUnpackPrefix + QStringLiteral("“Vantorell.app/hole0” holds 0 bytes but declares 1000000."));
  }
  // What holds what it declares still unpacks.
  EXPECT_NO_THROW(UpdateVerifier::unpack(handZip({{"Vantorell.app/", 0, 040755}, {"Vantorell.app/empty", 0}}),
                                         root.filePath(QStringLiteral("app")), limits));
}

// Archivers that start from "." write an entry "./" for the folder itself.
TEST(UpdateUnpack, TheEntryForTheArchivesOwnFolderIsSkipped) {
  QTemporaryDir root;
  const QString zipPath = root.filePath(QStringLiteral("release.zip"));
  {
    ZipWriter zip(zipPath);
    zip.addFolder(QStringLiteral("./"));
    // The leading "./" has to be dropped from the other names too, or "." would be taken for the
    // top-level item instead of Vantorell.app.
    zip.addFolder(QStringLiteral("./Vantorell.app"));
    // Contents has no entry of its own, so the folders above a file are created as needed.
    zip.addFile(QStringLiteral("./Vantorell.app/Contents/Info.plist"), "plist");
    zip.close();
  }
  const QString app = UpdateVerifier::unpack(readFile(zipPath), root.filePath(QStringLiteral("app")));
  EXPECT_EQ(readFile(app + QStringLiteral("/Contents/Info.plist")), QByteArray("plist"));
}

// The central-directory record of `name` declaring `declared` bytes
// unpacked, and its data descriptor too, whatever its data expands to.
QByteArray declaring(QByteArray zip, const QByteArray &name, uint32_t declared) {
  // Overwrites four bytes in place. The archive keeps its length, so all the offsets stored in it
  // stay valid.
  auto put = [&zip](qsizetype at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
      zip[at + i] = char(value >> (8 * i));
  };
  // Reads a little-endian number from the highest byte down: E8 03 gives 3 * 256 + 232 = 1000. The
  // cast keeps bytes above 127 from turning negative.
  auto word = [&zip](qsizetype at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
      value = value << 8 | uint8_t(zip[at + i]);
    return value;
  };
  for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
    if (zip.mid(at + 46, word(at + 28, 2)) != name)
      continue;
    put(at + 24, declared);
    // The central record holds the offset of the local header, the only dependable way from one to
    // the other.
    const qsizetype local = word(at + 42, 4);
    // A zero here means that the size follows in the data descriptor, so it stays zero and just
    // the descriptor is changed.
    if (word(local + 22, 4) != 0)
      put(local + 22, declared);
    if (word(local + 6, 2) & 0x08) { // sizes in a data descriptor after the data
      // The descriptor follows the 30-byte header, the name, the extra field and the data. The
      // compressed size comes from the central record, because the local one may be zero; the
      // extra field's length comes from the local header, because the two can differ.
      qsizetype descriptor = local + 30 + word(local + 26, 2) + word(local + 28, 2) + word(at + 20, 4);
      // The descriptor's signature is optional. Past it come the checksum and the compressed size,
      // four bytes each, so the unpacked size is at offset 8.
      if (word(descriptor, 4) == 0x08074b50)
        descriptor += 4;
      put(descriptor + 8, declared);
    }
  }
  return zip;
}

// What an archive declares must fit the disk with room to spare before
// anything is written; an entry that writes more than it declared is stopped
// there; either way nothing of it stays, and the sentence says why.
TEST(UpdateUnpack, AnArchiveLargerThanTheDiskOrThanItSaysIsStoppedAndRemoved) {
  QTemporaryDir root;
  const QString target = root.filePath(QStringLiteral("app"));
  const QByteArray zeros(64 * 1024, '\0');
  // Builds a bundle with one file of `size` zeros. 2,500,000 is not a multiple of the 65,536-byte
  // block, so the last block has to be cut; the size check in the loop would show it if it
  // weren't.
  auto archive = [&](qint64 size) {
    const QString zipPath = root.filePath(QStringLiteral("release.zip"));
    {
      ZipWriter zip(zipPath);
      zip.addFolder(QStringLiteral("Vantorell.app"));
      zip.addFile(QStringLiteral("Vantorell.app/big"), size, [&zeros] { return QByteArrayView(zeros); });
      zip.close();
    }
    return readFile(zipPath);
  };
  UpdateVerifier::UnpackLimits limits;
  // Replaces the usual reserve, so the cases can work with a few megabytes. The other limits keep
  // their defaults.
  limits.reserve = 1'000'000;
  FakeFreeSpace disk;

  struct Case {
    const char *what;
    QByteArray zip;
    // Empty stands for a disk whose free space can't be determined.
    std::optional<qint64> free;
    QString refusal; // empty: it unpacks
  };
  // 2.5 MB and the reserve of 1 MB make 3.5 MB, so 3.6 MB free is enough and 3.4 MB is not.
  // Unknown room doesn't stop the unpacking. The last archive passes the room check with its
  // declared 1000 bytes and is stopped while it is being written.
  const Case cases[] = {
      {"room to spare", archive(2'500'000), 3'600'000, QString()},
      {"unknown room", archive(2'500'000), std::nullopt, QString()},
      {"fits, but not with the reserve", archive(2'500'000), 3'400'000,
       QStringLiteral("The download couldn't be unpacked. Not enough room: 2.5 MB needed, 3.4 MB free on the disk "
                      "that holds ") +
           target + QStringLiteral(", and unpacking an update leaves 1 MB free. Free some space, then try again.")},
      {"declares less than it writes", declaring(archive(8 * 1024 * 1024), "Vantorell.app/big", 1000), 100'000'000,
       kUnpackPrefix + QStringLiteral("“Vantorell.app/big” holds more than the 1000 bytes it declares.")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    disk.otherwise = c.free;
    // The list grows with each question, so it is emptied to show what this case alone asked.
    disk.asked.clear();
    try {
      const QString app = UpdateVerifier::unpack(c.zip, target, limits);
      // Reached only when nothing was thrown, so a case that expects a refusal fails here.
      EXPECT_TRUE(c.refusal.isEmpty()) << "unpacked";
      EXPECT_EQ(QFileInfo(app + QStringLiteral("/big")).size(), 2'500'000);
    } catch (const UpdateError &error) {
      EXPECT_EQ(error.message(), c.refusal);
      EXPECT_EQ(error.kind(), UpdateError::Kind::install);
      // The cases before it left an unpacked bundle at the target, so a refusal for lack of room
      // also clears what an earlier unpacking put there.
      EXPECT_FALSE(QFileInfo::exists(target));
    }
    // Exactly one question, about the target itself. A parent folder could lie on another disk
    // with different room.
    EXPECT_EQ(disk.asked, QStringList{target}) << "the room is measured where the archive unpacks";
  }
}
