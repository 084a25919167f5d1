// The rules section: the application's pure rules, without a phone.

#include "selftest/SelfTest.h"
#include "selftest/SelfTestFolder.h"
#include "selftest/SelfTestSections.h"

#include "bridge/Bridge.h"
#include "bridge/Entry.h"
#include "model/SortKey.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryOrder.h"
#include "model/browser/Shortcut.h"
#include "model/media/Thumbnails.h"
#include "model/text/CopyProgressText.h"
#include "model/text/Formatting.h"
#include "model/transfer/ConflictScan.h"
#include "model/transfer/TransferCenter.h"
#include "model/transfer/TransferRules.h"
#include "views/design/IconArt.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

namespace vantorell {

namespace {

// Builds a listing entry without a phone. The handle is a random number from 1 to 999999, so
// checks must compare names or paths and not handles. A folder's kind wins over its name; a file
// is a video when the name ends in "mp4" and an image otherwise.
Entry selfTestRulesEntry(const QString &name, const QString &path, bool isFolder, std::int64_t size,
                         std::int64_t modified) {
  Entry entry;
  entry.handle = QRandomGenerator::global()->bounded(1u, 1000000u);
  entry.storageId = 1;
  entry.parent = 0;
  entry.name = name;
  entry.path = path;
  entry.isFolder = isFolder;
  entry.size = size;
  entry.modified = modified;
  entry.format = 0;
  entry.kind = isFolder ? QStringLiteral("folder")
                        : (name.endsWith(QLatin1String("mp4")) ? QStringLiteral("video") : QStringLiteral("image"));
  return entry;
}

// Keeps the order of the entries, so comparing the result with a list of names checks the sorting
// as well as the contents.
QStringList selfTestRulesNames(const std::vector<Entry> &entries) {
  QStringList names;
  for (const Entry &entry : entries)
    names << entry.name;
  return names;
}

// Paints the icon at 128 pixels into an sRGB bitmap with premultiplied
// alpha stored last, scaled by 0.125, and wraps it as a 64 × 64 image at
// twice the density; it must have painted the centre.
bool selfTestIconDraws() {
  QImage bitmap(128, 128, QImage::Format_RGBA8888_Premultiplied);
  if (bitmap.isNull())
    return false;
  bitmap.setColorSpace(QColorSpace(QColorSpace::SRgb));
  // A new QImage holds uninitialized pixels. Without this fill the alpha test at the end could
  // pass on leftover memory.
  bitmap.fill(Qt::transparent);
  {
    // The block ends the painter before the bitmap is copied below, so the copy is taken from a
    // finished picture.
    QPainter painter(&bitmap);
    if (!painter.isActive())
      return false;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(IconArt::designTransform(128));
    IconArt(0.125).drawIcon(painter);
  }
  QImage image = bitmap;
  // 128 pixels at a ratio of 2 give a logical size of 64 × 64. pixel() still counts real pixels,
  // so the centre read below is at (64, 64).
  image.setDevicePixelRatio(2.0);
  // Something was painted: the icon covers the centre of its square.
  return !image.isNull() && image.deviceIndependentSize() == QSizeF(64, 64) &&
         qAlpha(image.pixel(image.width() / 2, image.height() / 2)) > 0;
}

} // namespace

// Most checks hand over a finished bool, worked out before check() is entered, so an exception
// there leaves this method; the ones given a lambda do their work when it is called. Only the size
// split at the end touches the disk.
void SelfTestSections::rules(SelfTest &test) {
  // Covers the singular, a plain "s", "y" turning into "ies", and a compound phrase in which both
  // nouns take the plural.
  test.check(QStringLiteral("count with noun"),
             countPhrase(1, QStringLiteral("photo")) == QStringLiteral("1 photo") &&
                 countPhrase(3, QStringLiteral("file")) == QStringLiteral("3 files") &&
                 countPhrase(2, QStringLiteral("entry")) == QStringLiteral("2 entries") &&
                 countPhrase(2, QStringLiteral("photo and video")) == QStringLiteral("2 photos and videos"));
  test.check(QStringLiteral("bytes numeric"),
             byteString(0) == QStringLiteral("0 bytes") && byteString(1) == QStringLiteral("1 byte"));
  // 30,000,000 bytes at 1,000,000 a second leave 30 seconds, which is under a minute; 240,000,000
  // leave 240 seconds, or 4 minutes.
  test.check(QStringLiteral("time left"),
             CopyProgressText::timeLeft(30'000'000, 1'000'000.0) == QStringLiteral("Less than a minute left") &&
                 CopyProgressText::timeLeft(240'000'000, 1'000'000.0) == QStringLiteral("About 4 minutes left"));
  // The home path is read at run time, so the first half holds for whichever account runs it. The
  // second expects a deep path outside home to keep just its last two parts.
  test.check(QStringLiteral("computer label"),
             CopyProgressText::computerLabel(QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Downloads"))) ==
                     QStringLiteral("~/Downloads") &&
                 CopyProgressText::computerLabel(QUrl::fromLocalFile(QStringLiteral("/a/b/c/d/e"))) ==
                     QStringLiteral("…/d/e"));
  test.check(QStringLiteral("phone label"),
             CopyProgressText::phoneLabel(QStringLiteral("Pixel 8 Pro"), QStringLiteral("/Music/Live")) ==
                 QStringLiteral("Pixel 8 Pro › Music › Live"));
  test.check(QStringLiteral("name: colon refused"), EntryEdits::nameProblem(QStringLiteral("a:b"), {}) ==
                                                        QStringLiteral("The phone doesn't allow ‘:’ in names"));
  // The taken name differs only in case, so this pins a comparison that ignores case.
  test.check(QStringLiteral("name: exists"),
             EntryEdits::nameProblem(QStringLiteral("Camera"), {QStringLiteral("camera")}).has_value());
  test.check(QStringLiteral("name: fine"),
             !EntryEdits::nameProblem(QStringLiteral("Trip 2026"), {QStringLiteral("Camera")}).has_value());

  // The fixtures go in as b, A, a, which matches neither expected order, so returning the input
  // unsorted fails both checks below.
  const Entry b = selfTestRulesEntry(QStringLiteral("b.jpg"), QStringLiteral("/b.jpg"), false, 1, 100);
  const Entry folderA = selfTestRulesEntry(QStringLiteral("A"), QStringLiteral("/A"), true, 0, 50);
  const Entry a = selfTestRulesEntry(QStringLiteral("a.jpg"), QStringLiteral("/a.jpg"), false, 9, 200);
  test.check(QStringLiteral("folders first, then names"),
             selfTestRulesNames(EntryOrder::sorted({b, folderA, a}, SortKey::name, true)) ==
                 QStringList{QStringLiteral("A"), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
  // Sizes are 9 for a.jpg and 1 for b.jpg, so descending order puts a.jpg first.
  test.check(QStringLiteral("size descending"), selfTestRulesNames(EntryOrder::sorted({b, a}, SortKey::size, false)) ==
                                                    QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});

  // Times are in seconds. x and y are 100 seconds apart, while z lies 10,000,000 seconds, about
  // 115 days, before x, so z falls into another month in whatever time zone the test runs.
  const Entry x = selfTestRulesEntry(QStringLiteral("x.jpg"), QStringLiteral("/x.jpg"), false, 1, 1'700'000'000);
  const Entry y = selfTestRulesEntry(QStringLiteral("y.mp4"), QStringLiteral("/y.mp4"), false, 1, 1'700'000'100);
  const Entry z = selfTestRulesEntry(QStringLiteral("z.jpg"), QStringLiteral("/z.jpg"), false, 1, 1'690'000'000);
  // Expects the newest month first, with y counted as a video because of its "mp4" ending. The
  // size is tested before groups[0] is read, so an empty result fails instead of reading past the
  // end.
  test.check(QStringLiteral("months grouped"), [&] {
    const std::vector<EntryGroup> groups = EntryOrder::months({x, y, z}, {});
    return groups.size() == 2 && groups[0].title.contains(QStringLiteral("1 photo · 1 video"));
  });
  test.check(QStringLiteral("the rules run"), true);

  // Shortcut roots may start with a slash and the import's names don't, so one leading slash is
  // cut before comparing. Order counts in the comparison, and the literal list makes the check
  // fail even if both sides change together.
  test.check(QStringLiteral("photos shortcut folders match the import"), [] {
    QStringList gathered;
    for (const ShortcutRoot &root : roots(Shortcut::photos))
      gathered << (root.path.startsWith(QLatin1Char('/')) ? root.path.mid(1) : root.path);
    return gathered == TransferCenter::importFolders() &&
           gathered == QStringList{QStringLiteral("DCIM"), QStringLiteral("Pictures"), QStringLiteral("Movies"),
                                   QStringLiteral("Screenshots")};
  });
  test.check(QStringLiteral("app icon draws"), selfTestIconDraws());
  // Input is in milliseconds and fractions are dropped: 12,400 gives 12 seconds. 245,000 is 4 × 60
  // + 5 seconds, and 3,723,000 is 3600 + 2 × 60 + 3, where the minutes gain a leading zero because
  // hours are shown.
  test.check(QStringLiteral("durations"), durationText(12'400) == QStringLiteral("0:12") &&
                                              durationText(245'000) == QStringLiteral("4:05") &&
                                              durationText(3'723'000) == QStringLiteral("1:02:03"));
  // The refused id matters as much as the two accepted ones: a function that says yes to
  // everything fails here.
  test.check(QStringLiteral("phone vendors"),
             Bridge::isPhoneVendor(0x04E8) && Bridge::isPhoneVendor(0x18D1) && !Bridge::isPhoneVendor(0x05AC));

  // The target must keep the path from the chosen folder downwards, including the folder "2026"
  // between the two entries, and not just the file's own name.
  const Entry camera = selfTestRulesEntry(QStringLiteral("Camera"), QStringLiteral("/Camera"), true, 0, 0);
  const Entry inside = selfTestRulesEntry(QStringLiteral("x.jpg"), QStringLiteral("/Camera/2026/x.jpg"), false, 1, 0);
  test.check(QStringLiteral("conflict paths inside folders"),
             ConflictScan::walkedTarget(camera, inside, QStringLiteral("/tmp/d")) ==
                 QStringLiteral("/tmp/d/Camera/2026/x.jpg"));

  // A folder of its own, with a sparse file larger than FAT32 allows.
  SelfTestFolder split = SelfTestFolder::make(QStringLiteral("qx-split-%1").arg(QCoreApplication::applicationPid()));
  const QString small = QDir(split.path()).filePath(QStringLiteral("small.bin"));
  const QString big = QDir(split.path()).filePath(QStringLiteral("big.bin"));
  // If the folder couldn't be made, the files are skipped but the check below still runs and is
  // counted.
  if (split.made()) {
    // Both QFile objects close at the end of this block, which flushes the ten bytes before the
    // sizes are looked at.
    QFile smallFile(small);
    if (smallFile.open(QIODevice::WriteOnly))
      smallFile.write(QByteArray(10, '\0'));
    // resize() sets the length without writing data, so where the file system supports sparse
    // files the 5,000,000,000 bytes take hardly any space.
    QFile bigFile(big);
    if (bigFile.open(QIODevice::WriteOnly))
      bigFile.resize(5'000'000'000);
  }
  // The limit is 2^32 − 1 bytes, the largest file FAT32 can hold. Ten bytes fit and 5,000,000,000
  // don't, so each list must receive exactly one of the two files.
  const TransferRules::Split parts =
      TransferRules::splitBySize({QUrl::fromLocalFile(small), QUrl::fromLocalFile(big)}, 4'294'967'295);
  test.check(QStringLiteral("FAT32 split"), parts.fit == QList<QUrl>{QUrl::fromLocalFile(small)} &&
                                                parts.tooBig == QList<QUrl>{QUrl::fromLocalFile(big)});
  split.remove();
}

} // namespace vantorell
