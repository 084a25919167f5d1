/*
 * Checks where the application keeps its data, caches and temporary files, by setting environment
 * variables around each call and looking at the returned paths. Data and cache paths are only
 * computed, with the overrides winning over the XDG folders. The temporary path has side effects:
 * the call creates or narrows a folder on disk, so those tests inspect its type, mode and owner
 * afterwards. Each such test points TMPDIR at a fresh folder before the first call.
 */
#include "model/AppPaths.h"

#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantorell;
using vantorell::testing::ScopedEnv;

namespace {

// lstat looks at the entry itself, so a link to a folder does not pass for a folder. A failed call
// gives 0, which has no file type and fails the S_ISDIR check as well.
mode_t modeOf(const QString &path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
    return 0;
  return info.st_mode;
}

// The user id keeps users who share one base apart: for user 1000 and the base "/tmp" the name is
// "/tmp/Vantorell-1000".
QString usualTemporary(const QString &base) { return base + QStringLiteral("/Vantorell-%1").arg(::geteuid()); }

// A private folder of this user: a real folder, mode 0700, owned by us.
void expectPrivate(const QString &path) {
  const mode_t mode = modeOf(path);
  EXPECT_TRUE(S_ISDIR(mode)) << path.toStdString();
  // The mask also covers the set-id and sticky bits, so the mode must be 0700 with nothing added.
  EXPECT_EQ(mode & 07777, 0700u) << path.toStdString();
  EXPECT_EQ(QFileInfo(path).ownerId(), ::geteuid());
}

} // namespace

TEST(AppPaths, OverridesAreUsedExactlyAsGiven) {
  QTemporaryDir dir;
  const QString data = dir.filePath("my data");
  const QString caches = dir.filePath("cache/of/mine");
  ScopedEnv dataDir("VANTORELL_DATA_DIR", data.toUtf8());
  ScopedEnv cacheDir("VANTORELL_CACHE_DIR", caches.toUtf8());
  EXPECT_EQ(AppPaths::data(), data);
  EXPECT_EQ(AppPaths::caches(), caches);

  // A relative override is resolved against the current folder, so callers still get an absolute
  // path.
  ScopedEnv relative("VANTORELL_DATA_DIR", QByteArray("relative/data"));
  EXPECT_EQ(AppPaths::data(), QDir::currentPath() + "/relative/data");
}

TEST(AppPaths, WithoutOverridesTheXdgFoldersAreUsed) {
  QTemporaryDir dir;
  ScopedEnv dataDir("VANTORELL_DATA_DIR", std::nullopt);
  ScopedEnv cacheDir("VANTORELL_CACHE_DIR", std::nullopt);
  ScopedEnv dataHome("XDG_DATA_HOME", dir.filePath("share").toUtf8());
  ScopedEnv cacheHome("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
  EXPECT_EQ(AppPaths::data(), dir.filePath("share/Vantorell"));
  EXPECT_EQ(AppPaths::caches(), dir.filePath("cache/com.kelvra.vantorell"));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("share"))) << "reading a path makes no folder";
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("cache")));

  ScopedEnv overridden("VANTORELL_DATA_DIR", dir.filePath("elsewhere").toUtf8());
  EXPECT_EQ(AppPaths::data(), dir.filePath("elsewhere"));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("elsewhere")));
}

TEST(AppPaths, TemporaryIsAPrivateFolderOfThisUser) {
  QTemporaryDir base;
  ScopedEnv tmp("TMPDIR", base.path().toUtf8());
  const QString first = AppPaths::temporary();
  EXPECT_EQ(first, usualTemporary(base.path()));
  expectPrivate(first);
  // The folder now exists, so this call must recognise it as the user's own and not avoid it as
  // something planted.
  EXPECT_EQ(AppPaths::temporary(), first) << "a second read finds the same folder";
}

TEST(AppPaths, TemporaryNarrowsAFolderOfOursThatOthersCouldEnter) {
  QTemporaryDir base;
  ScopedEnv tmp("TMPDIR", base.path().toUtf8());
  const QString usual = usualTemporary(base.path());
  ASSERT_EQ(::mkdir(QFile::encodeName(usual).constData(), 0755), 0);
  // mkdir's mode is cut by the umask: under 077 the folder would start as 0700 and leave nothing
  // to narrow. chmod sets 0755 whatever the umask.
  ASSERT_EQ(::chmod(QFile::encodeName(usual).constData(), 0755), 0);
  EXPECT_EQ(AppPaths::temporary(), usual);
  expectPrivate(usual);
}

TEST(AppPaths, TemporaryRefusesWhatSomeoneElsePlantedThere) {
  struct Case {
    const char *what;
    // Returns false when the obstacle could not be set up, and the loop then passes over the row.
    std::function<bool(const QString &usual, const QString &elsewhere)> plant;
  };
  const Case cases[] = {
      {"a link to another folder",
       [](const QString &usual, const QString &elsewhere) { return QFile::link(elsewhere, usual); }},
      {"a file",
       [](const QString &usual, const QString &) {
         QFile file(usual);
         return file.open(QIODevice::WriteOnly);
       }},
      {"a folder of another user",
       [](const QString &usual, const QString &) {
         // Only root can give a folder away; as anyone else the row is moot.
         return ::geteuid() == 0 && ::mkdir(QFile::encodeName(usual).constData(), 0777) == 0 &&
                ::chown(QFile::encodeName(usual).constData(), 65534, 65534) == 0;
       }},
  };
  for (const Case &c : cases) {
    QTemporaryDir base;
    QTemporaryDir elsewhere;
    ScopedEnv tmp("TMPDIR", base.path().toUtf8());
    const QString usual = usualTemporary(base.path());
    if (!c.plant(usual, elsewhere.path()))
      continue;
    const QString chosen = AppPaths::temporary();
    EXPECT_NE(chosen, usual) << c.what;
    // The replacement stays under the current TMPDIR. Each row has a new base, so a folder chosen
    // for an earlier row must not be handed out here.
    EXPECT_TRUE(chosen.startsWith(base.path() + "/Vantorell-")) << c.what;
    expectPrivate(chosen);
    // The obstacle is still at the usual name, so the call has to remember its replacement; making
    // another one each time would scatter the files of one run.
    EXPECT_EQ(AppPaths::temporary(), chosen) << c.what << ": the run keeps its folder";
    // Matters for the link row, where "elsewhere" is the link's target: nothing may have been
    // created through the link.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << c.what;
  }
}
