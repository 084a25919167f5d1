// Downloading, verifying and staging a release from a local HTTP server, and
// finding the staged release again.
#include "update/CodeSignature.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateError.h"

#include "LocalHttpServer.h"
#include "ReleaseFixture.h"
#include "support/FakeFreeSpace.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>

#include <elf.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace vantorell;
using namespace vantorell::testing;
using Kind = UpdateError::Kind;

namespace {

// Served and requested alike in every test that runs a server, even for a release of another
// version, so the archive's name on disk has to come from the manifest and not from the address.
const QByteArray kPath = "/mac-apps/vantorell/1.2.0/vantorell-1.2.0.zip";

// What one staging attempt came to. At most one field is set, because each assignment in staging()
// is the last step of its path. Tests therefore print the other fields when the one they expect is
// empty.
struct Staging {
  std::optional<QString> app;
  std::optional<UpdateError> error;
  std::optional<QString> platformError;
};

// Errors are caught inside a coroutine: one escaping to the waiting loop
// would leave it waiting.
QCoro::Task<Staging> staging(UpdateManifest manifest, QUrl archive, QString folder, QString key, InstalledApp running) {
  // The parameters are taken by value so that the coroutine frame owns them. References could
  // dangle once the coroutine is suspended at the co_await below.
  Staging outcome;
  try {
    // Both the call and the co_await sit inside the try, so an error is caught whether it is
    // thrown at once or only after the download has been running for a while.
    auto task = UpdateDownloader::stage(manifest, archive, folder, running, key);
    outcome.app = co_await task;
  } catch (const UpdateError &error) {
    outcome.error = error;
  } catch (const UpdatePlatformError &error) {
    // Just the description is kept, so tests of platform errors can compare sentences but not
    // kinds.
    outcome.platformError = error.description();
  }
  co_return outcome;
}

// Lets a test stage in one blocking call: finish() waits for the coroutine and hands back its
// result. The key comes before the running app here, so that the app can default to runningApp();
// UpdateDownloader::stage() takes these two the other way round.
Staging stage(const UpdateManifest &manifest, const QUrl &archive, const QString &folder, const QString &key,
              const InstalledApp &running = runningApp()) {
  return finish(staging(manifest, archive, folder, key, running));
}

// Names of the direct entries of `folder`, without going into subfolders. Hidden entries count,
// and QDir::System brings in broken links as well. The folder must be given without a trailing
// slash: for "/tmp/a" the cut starts at 7 and turns "/tmp/a/app" into "app", while "/tmp/a/" would
// lose the first letter of the name. A folder that doesn't exist gives an empty list.
QStringList entriesBelow(const QString &folder) {
  QStringList found;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext())
    found << it.next().mid(folder.size() + 1);
  // Directory order is up to the file system, so the list is sorted to be comparable with a
  // literal one.
  found.sort();
  return found;
}

} // namespace

// The checks on restore() build on one staged copy. Each change is undone before the next, with a
// successful restore in between, so that a later refusal can't be the effect of an earlier change.
// Steps that can't be undone come last.
TEST(UpdateStage, StagesAVerifiedReleaseAndRestoresIt) {
  const KeyPair keys = freshKeyPair();
  const Release release = makeRelease(keys);
  LocalHttpServer server;
  server.serve(kPath, {200, release.zip});
  QTemporaryDir caches;
  // Neither "Updates" nor "staged" exists yet, so staging has to create both levels.
  const QString folder = caches.filePath(QStringLiteral("Updates/staged"));

  const Staging staged = stage(release.manifest, server.url(QString::fromLatin1(kPath)), folder, keys.publicKey);
  // ASSERT rather than EXPECT, because the lines below dereference staged.app.
  ASSERT_TRUE(staged.app) << (staged.error ? staged.error->what()
                                           : qPrintable(staged.platformError.value_or(QString())));
  EXPECT_EQ(*staged.app, folder + QStringLiteral("/app/Vantorell.app"));
  // The list is exact, so it also shows that the downloaded zip is gone after a successful
  // staging.
  EXPECT_EQ(entriesBelow(folder),
            (QStringList{QStringLiteral("app"), QStringLiteral("app.sha256"), QStringLiteral("manifest.json")}));
  // Only the owner may list or enter the staging folder.
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(server.requests().last().headers.value("user-agent"), "Vantorell/dev (Macintosh; arm64)");

  // restore() gets neither a key nor an address: it has to decide from what lies in the folder and
  // from the build that is running.
  const auto restored = UpdateDownloader::restore(folder, runningApp());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->manifest, release.manifest);
  EXPECT_EQ(restored->app, *staged.app);

  // Once that build runs, the staged copy is no longer newer.
  InstalledApp updated = runningApp();
  // An equal build is already enough to make the staged copy useless; it need not be older.
  updated.build = release.manifest.build;
  EXPECT_FALSE(UpdateDownloader::restore(folder, updated));

  // One changed byte anywhere in the staged bundle, a missing record or a
  // missing manifest: nothing to restore.
  const QString program = *staged.app + QStringLiteral("/Contents/MacOS/Vantorell");
  QByteArray bytes = readFile(program);
  // The file keeps its length, so only a check of its contents can notice the change. The
  // fixture's program ends in 'x', which is why writing 'x' further down brings the original back.
  bytes[bytes.size() - 1] = 'y';
  ASSERT_TRUE(writeFile(program, bytes));
  EXPECT_FALSE(UpdateDownloader::restore(folder, runningApp()));
  bytes[bytes.size() - 1] = 'x';
  ASSERT_TRUE(writeFile(program, bytes));
  // A refused restore leaves the staged files in place and isn't remembered: with the old byte
  // back, the same folder is accepted again.
  EXPECT_TRUE(UpdateDownloader::restore(folder, runningApp()));
  // Mode 0700 with unchanged contents, so the record has to cover permissions as well as bytes.
  ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  EXPECT_FALSE(UpdateDownloader::restore(folder, runningApp())) << "a changed mode";
  ASSERT_TRUE(QFile::setPermissions(program, kExecutable));
  // The added file is empty and no recorded file changes, so it can be noticed only by comparing
  // which entries exist.
  ASSERT_TRUE(writeFile(*staged.app + QStringLiteral("/Contents/Resources/extra"), ""));
  EXPECT_FALSE(UpdateDownloader::restore(folder, runningApp())) << "an added file";
  QFile::remove(*staged.app + QStringLiteral("/Contents/Resources/extra"));
  EXPECT_TRUE(UpdateDownloader::restore(folder, runningApp()));
  // The record isn't written back, so no check of this staged copy can succeed after this line.
  QFile::remove(folder + QStringLiteral("/app.sha256"));
  EXPECT_FALSE(UpdateDownloader::restore(folder, runningApp()));
  // A folder that was never created is an ordinary "nothing staged" and not an error.
  EXPECT_FALSE(UpdateDownloader::restore(caches.filePath(QStringLiteral("nothing")), runningApp()));
}

TEST(UpdateStage, BadDownloadsAreRefusedWithTheirSentence) {
  const KeyPair keys = freshKeyPair();
  const Release release = makeRelease(keys);
  const qint64 size = release.manifest.size;
  QByteArray flipped = release.zip;
  // Flipping one bit in the middle keeps the size right, so the download passes the size check and
  // has to be caught by the checksum.
  flipped[size / 2] = char(flipped[size / 2] ^ 0x20);
  const QByteArray overLong = release.zip + QByteArray(200000, 'z');

  struct Case {
    const char *what;
    LocalHttpServer::Response response;
    UpdateError error;
  };
  // The size reported depends on when the mismatch can be known. For a release of 5000 bytes, the
  // truncated one reports 4990. The over-long one without a length is stopped at the first byte
  // too many and reports 5001. The one that announces its length reports all 205000.
  const Case cases[] = {
      {"404",
       {404, "gone"},
       UpdateError(Kind::download,
                   QStringLiteral(
                       "kelvra.com answered 404 for the download of Vantorell 1.2.0. It will be tried again later."))},
      {"truncated", {200, release.zip.left(size - 10)}, UpdateVerifier::sizeMismatch(size - 10, size)},
      {"over-long without a length", LocalHttpServer::Response(200, overLong).endingAtClose(),
       UpdateVerifier::sizeMismatch(size + 1, size)},
      {"announced longer", {200, overLong}, UpdateVerifier::sizeMismatch(overLong.size(), size)},
      {"one byte flipped",
       {200, flipped},
       UpdateError(Kind::checksum,
                   QStringLiteral("The download's checksum doesn't match the release information: it was "
                                  "changed or damaged on the way, so it is not installed."))},
  };
  for (const Case &c : cases) {
    // Each case gets its own server and folder, so an archive kept by one refusal can't influence
    // the next.
    LocalHttpServer server;
    server.serve(kPath, c.response);
    QTemporaryDir caches;
    const QString folder = caches.filePath(QStringLiteral("staged"));
    const Staging staged = stage(release.manifest, server.url(QString::fromLatin1(kPath)), folder, keys.publicKey);
    ASSERT_TRUE(staged.error) << c.what;
    EXPECT_EQ(*staged.error, c.error) << c.what << ": " << staged.error->what();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/manifest.json"))) << c.what;
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/app"))) << c.what;
    // QFileInfo gives size 0 for a file that doesn't exist, so this also holds for the cases that
    // keep no archive, such as a 404.
    const qint64 kept = QFileInfo(folder + QStringLiteral("/Vantorell-1.2.0.zip")).size();
    EXPECT_LE(kept, size + 1) << c.what << ": nothing is taken beyond the byte that proves the download too long";
  }

  // Signed by another key than the one the application holds.
  LocalHttpServer server;
  server.serve(kPath, {200, release.zip});
  QTemporaryDir caches;
  // The archive is intact and fits its manifest in size and checksum, so the signature is the one
  // thing left to refuse. A second call of freshKeyPair() supplies a public key that doesn't
  // belong to `keys`.
  const Staging otherKey = stage(release.manifest, server.url(QString::fromLatin1(kPath)),
                                 caches.filePath(QStringLiteral("staged")), freshKeyPair().publicKey);
  ASSERT_TRUE(otherKey.error);
  EXPECT_EQ(otherKey.error->message(),
            QStringLiteral("The download isn't signed with the Vantorell release key, so it is not installed."));
}

// A signed release whose program is for this computer but whose bundled
// library is not would be staged as ready and then fail to start at quit:
// it is refused while it is staged, and a staged one is not restored.
TEST(UpdateStage, AReleaseWithALibraryForAnotherComputerIsNeverReady) {
  const KeyPair keys = freshKeyPair();
  // Picks a machine that differs from the host on any computer: x86-64 when the host is AArch64,
  // AArch64 on every other host.
  const uint16_t foreign = UpdateVerifier::hostMachine() == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  const QString library = QStringLiteral("/Contents/Frameworks/libqx.so.1");
  // Put together from the same naming function for both machines, so the expected sentence fits
  // whichever host runs the test.
  const QString sentence = QStringLiteral("The downloaded app's “Contents/Frameworks/libqx.so.1” is built for ") +
                           UpdateVerifier::architectureName({ELFCLASS64, ELFDATA2LSB, foreign}) +
                           QStringLiteral(", not for this computer (") +
                           UpdateVerifier::architectureName(UpdateVerifier::hostTarget()) +
                           QStringLiteral("), so it is not installed.");
  QTemporaryDir work;
  const QString bundle = makeBundle(work.path());
  // The library goes in before the bundle is zipped, and just its ELF header matters here; the
  // 4000 bytes after it are filler.
  ASSERT_TRUE(writeFile(bundle + library, elfHeader(foreign) + QByteArray(4000, 'l')));
  const QString zipPath = work.filePath(QStringLiteral("release.zip"));
  ZipWriter::writeFolder(bundle, zipPath, /*keepParent=*/true);
  const QByteArray zip = readFile(zipPath);
  // Made from the final zip, so size, checksum and signature all fit and can't be the cause of the
  // refusal.
  const UpdateManifest manifest = manifestFor(zip, keys);

  LocalHttpServer server;
  server.serve(kPath, {200, zip});
  QTemporaryDir caches;
  const QString folder = caches.filePath(QStringLiteral("Updates/staged"));
  const Staging refused = stage(manifest, server.url(QString::fromLatin1(kPath)), folder, keys.publicKey);
  ASSERT_TRUE(refused.error) << (refused.app ? "staged as ready" : qPrintable(refused.platformError.value_or("")));
  EXPECT_EQ(*refused.error, UpdateError(Kind::architecture, sentence)) << refused.error->what();
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/manifest.json")));

  // A release staged before this check existed, with its record intact.
  const Release good = makeRelease(keys);
  // Replaces the answer for the same path, so this staging downloads the good release.
  server.serve(kPath, {200, good.zip});
  const Staging staged = stage(good.manifest, server.url(QString::fromLatin1(kPath)), folder, keys.publicKey);
  ASSERT_TRUE(staged.app);
  ASSERT_TRUE(writeFile(*staged.app + library, elfHeader(foreign) + QByteArray(4000, 'l')));
  // Adding the library alone would already break the record. Writing the record again from the
  // changed bundle makes it match, which leaves the library's architecture as the reason to
  // refuse.
  CodeSignature::write(*staged.app, folder + QStringLiteral("/app.sha256"));
  EXPECT_FALSE(UpdateDownloader::restore(folder, runningApp()));
}

TEST(UpdateStage, AVersionWithSlashesStaysInsideTheStagingFolder) {
  const KeyPair keys = freshKeyPair();
  // Used unchanged in a file name, this would climb out. From Updates/staged/Vantorell-1.2.0-x the
  // three ".." lead to staged, then Updates, then the caches folder, where "escaped.zip" would
  // land. The listings below would show it there.
  const QString version = QStringLiteral("1.2.0-x/../../../escaped");
  const Release release = makeRelease(keys, version);
  LocalHttpServer server;
  server.serve(kPath, {200, release.zip});
  QTemporaryDir caches;
  const QString folder = caches.filePath(QStringLiteral("Updates/staged"));
  // Each slash becomes an underscore and the dots stay: without a separator, ".." is just part of
  // a name.
  EXPECT_EQ(UpdateDownloader::archiveFileName(version), QStringLiteral("Vantorell-1.2.0-x_.._.._.._escaped.zip"));

  const Staging staged = stage(release.manifest, server.url(QString::fromLatin1(kPath)), folder, keys.publicKey);
  ASSERT_TRUE(staged.app) << (staged.error ? staged.error->what() : "");
  EXPECT_EQ(entriesBelow(caches.path()), QStringList{QStringLiteral("Updates")});
  EXPECT_EQ(entriesBelow(caches.filePath(QStringLiteral("Updates"))), QStringList{QStringLiteral("staged")});

  // A refused staging keeps its archive, under the safe name.
  UpdateManifest wrongBuild = release.manifest;
  // The archive still fits the manifest's size and checksum, so it is downloaded in full and
  // refused only when the unpacked bundle's build is compared with the manifest, hence
  // Kind::bundle.
  wrongBuild.build += 1;
  const Staging refused = stage(wrongBuild, server.url(QString::fromLatin1(kPath)), folder, keys.publicKey);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind(), Kind::bundle) << refused.error->what();
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Vantorell-1.2.0-x_.._.._.._escaped.zip")));
  EXPECT_EQ(entriesBelow(caches.path()), QStringList{QStringLiteral("Updates")});
}

TEST(UpdateStage, ANonHttpAnswerCountsAsStatusZero) {
  const KeyPair keys = freshKeyPair();
  const Release release = makeRelease(keys);
  QTemporaryDir caches;
  const QString folder = caches.filePath(QStringLiteral("staged"));
  // A file address gives a reply without any HTTP status, and the file doesn't exist either. No
  // server is needed.
  const Staging staged = stage(release.manifest, QUrl::fromLocalFile(caches.filePath(QStringLiteral("missing.zip"))),
                               folder, keys.publicKey);
  ASSERT_TRUE(staged.error);
  // The host in the sentence is not taken from the requested address, which is a local path here.
  EXPECT_EQ(*staged.error,
            UpdateError(Kind::download, QStringLiteral("kelvra.com answered 0 for the download of "
                                                       "Vantorell 1.2.0. It will be tried again later.")));
  // A failed request leaves no empty archive behind, whether or not the folder itself was created.
  EXPECT_EQ(entriesBelow(folder), QStringList());
}

TEST(UpdateStage, ADownloadThatStallsOrTakesTooLongEndsInPlainWords) {
  const KeyPair keys = freshKeyPair();
  const Release release = makeRelease(keys);
  struct Case {
    const char *what;
    UpdateDownloader::Deadlines deadlines;
    QString sentence;
  };
  // The server below sends about 100 bytes a second. In each 100 ms window that is 10 bytes where
  // 200 are required, so the first full window already falls short.
  UpdateDownloader::Deadlines slow; // 2,000 bytes a second, looked at every 100 ms
  slow.rateWindow = std::chrono::milliseconds(100);
  slow.lowestRate = 2000;
  // At 100 bytes a second the minimum of 1 is easily met, so only the limit of 150 ms on the whole
  // download can end it.
  UpdateDownloader::Deadlines late; // fast enough, but for too long
  late.download = std::chrono::milliseconds(150);
  late.lowestRate = 1;
  const Case cases[] = {
      {"too slow", slow, QStringLiteral("The download of Vantorell 1.2.0 stalled. It will be tried again later.")},
      {"too long", late,
       QStringLiteral("The download of Vantorell 1.2.0 took too long and was stopped. It will be tried again later.")},
  };
  for (const Case &c : cases) {
    // Declared inside the loop so that each case runs under its own deadlines. It has to exist
    // before stage() is called.
    ScopedUpdateDeadlines deadlines(c.deadlines);
    // One byte every 10 ms: seconds for these 300 bytes.
    LocalHttpServer server;
    // The whole body would take about 3 seconds, far longer than the 100 ms window or the 150 ms
    // limit, which leaves slow machines plenty of margin.
    server.serve(kPath, LocalHttpServer::Response(200, release.zip.left(300)).trickling(10));
    QTemporaryDir caches;
    const Staging staged = stage(release.manifest, server.url(QString::fromLatin1(kPath)),
                                 caches.filePath(QStringLiteral("staged")), keys.publicKey);
    // Stalls and timeouts arrive as UpdatePlatformError, unlike the refusals of a bad download.
    EXPECT_FALSE(staged.error) << c.what << ": " << (staged.error ? staged.error->what() : "");
    // Comparing the optional itself means that an empty one fails the check instead of being
    // dereferenced.
    EXPECT_EQ(staged.platformError, c.sentence) << c.what;
  }
}

TEST(UpdateStage, AStagingFolderThatIsALinkIsRemovedAsALinkNeverThroughIt) {
  const KeyPair keys = freshKeyPair();
  const Release release = makeRelease(keys);
  LocalHttpServer server;
  server.serve(kPath, {200, release.zip});
  QTemporaryDir caches;
  QTemporaryDir user;
  ASSERT_TRUE(writeFile(user.filePath(QStringLiteral("Photos/a.jpg")), "a"));
  ASSERT_TRUE(writeFile(user.filePath(QStringLiteral("Photos/2024/b.jpg")), "b"));
  const QStringList before = entriesBelow(user.path());
  const QString folder = caches.filePath(QStringLiteral("staged"));
  // The link takes the very path that staging wants for its folder and leads to someone's own
  // files.
  ASSERT_TRUE(QFile::link(user.filePath(QStringLiteral("Photos")), folder));

  const Staging staged = stage(release.manifest, server.url(QString::fromLatin1(kPath)), folder, keys.publicKey);
  ASSERT_TRUE(staged.app) << (staged.error ? staged.error->what()
                                           : qPrintable(staged.platformError.value_or(QString())));
  EXPECT_FALSE(QFileInfo(folder).isSymLink());
  EXPECT_EQ(entriesBelow(user.path()), before);

  // A staged folder that is a link is not restored; unpacking into a link
  // replaces the link.
  QFile::rename(folder, caches.filePath(QStringLiteral("real")));
  ASSERT_TRUE(QFile::link(caches.filePath(QStringLiteral("real")), folder));
  EXPECT_FALSE(UpdateDownloader::restore(folder, runningApp()));
  const QString into = caches.filePath(QStringLiteral("unpacked"));
  ASSERT_TRUE(QFile::link(user.filePath(QStringLiteral("Photos")), into));
  // unpack() is called directly, since it has to replace a link at its target by itself and can't
  // rely on stage() having done so.
  UpdateVerifier::unpack(release.zip, into);
  EXPECT_FALSE(QFileInfo(into).isSymLink());
  EXPECT_EQ(entriesBelow(user.path()), before);
}

// A signed release whose archive expands to more than the staging disk can
// take with its reserve is refused in words before anything is unpacked,
// and leaves no unpacked files.
TEST(UpdateStage, AReleaseThatNeedsMoreRoomThanTheDiskHasIsRefusedInWords) {
  const KeyPair keys = freshKeyPair();
  QTemporaryDir work;
  const QString app = makeBundle(work.path());
  // Three million zeros compress to almost nothing: the download is small and only its unpacked
  // size is a problem.
  ASSERT_TRUE(writeFile(app + QStringLiteral("/Contents/Resources/big"), QByteArray(3'000'000, '\0')));
  const QString zipPath = work.filePath(QStringLiteral("release.zip"));
  ZipWriter::writeFolder(app, zipPath, /*keepParent=*/true);
  const QByteArray zip = readFile(zipPath);
  // Guards the premise. If the zip were large, the test would no longer separate room for the
  // download from room for unpacking.
  ASSERT_LT(zip.size(), 100'000);
  LocalHttpServer server;
  server.serve(kPath, {200, zip});
  QTemporaryDir caches;
  const QString folder = caches.filePath(QStringLiteral("Updates/staged"));
  // Must be in place before stage() runs, because the free space is looked up during staging.
  FakeFreeSpace disk;
  disk.otherwise = 502'000'000; // 2 MB over the reserve

  const Staging staged = stage(manifestFor(zip, keys), server.url(QString::fromLatin1(kPath)), folder, keys.publicKey);
  ASSERT_TRUE(staged.error) << qPrintable(staged.platformError.value_or(QStringLiteral("staged")));
  // The 502 MB free less the reserve of 500 MB leave 2 MB, and the bundle needs 3 MB. Sizes are
  // given in decimal units, and the few bytes beyond the big file vanish in rounding.
  EXPECT_EQ(
      *staged.error,
      UpdateError(Kind::install, QStringLiteral("The download couldn't be unpacked. Not enough room: 3 MB needed, "
                                                "502 MB free on the disk that holds ") +
                                     folder +
                                     QStringLiteral("/app, and unpacking an update leaves 500 MB free. "
                                                    "Free some space, then try again.")));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/app")));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/manifest.json")));
}
