// Putting a new application bundle in place of the old one, the copy that
// goes before it, and what becomes of old and half-made copies.
#include "update/BundleReplacement.h"
#include "platform/ProcessLiveness.h"
#include "platform/ProcessSpawner.h"
#include "update/BundleCopier.h"
#include "update/BundleDisposal.h"

#include "HelperFixture.h"
#include "support/Wait.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Expected for EACCES and EPERM, with the folder in place of %1. Other errors give
// putInPlaceSentence() with the system's own text for the error.
const QString kAppManagementSentence =
    QStringLiteral("The system didn't let Vantorell replace itself in %1. Check that folder's owner and write "
                   "access, or download the new version from kelvra.com.");

QString putInPlaceSentence(const char *reason) {
  return QStringLiteral("The new version couldn't be put in place (%1). The previous version is unchanged.")
      .arg(QString::fromUtf8(reason));
}

// Renames as the system does, but for the calls a test refuses.
class RefusingRenamer final : public FileRenamer {
public:
  // A value other than 0 is answered as the error, and the file system isn't touched.
  int exchangeError = 0;
  int renameError = 0;
  int refusedRename = 0; // which rename is refused, from 1; 0: every one
  int renames = 0;
  int rename(const QString &from, const QString &to) override {
    // Refused calls count too. With refusedRename = 2 the first rename goes to the system, the
    // second answers the error, and a third goes to the system again, so an old copy moved aside
    // can be put back.
    ++renames;
    if (renameError != 0 && (refusedRename == 0 || renames == refusedRename))
      return renameError;
    return FileRenamer::system().rename(from, to);
  }
  int exchange(const QString &first, const QString &second) override {
    return exchangeError ? exchangeError : FileRenamer::system().exchange(first, second);
  }
};

// A folder "Apps" holding the installed copy, and a staged new one.
struct ReplacementFolder {
  // Declared first because members are initialised in order and the paths below are built from it.
  // Its destructor deletes the whole tree.
  QTemporaryDir dir;
  QString apps = dir.filePath(QStringLiteral("Apps"));
  QString target = makeApp(apps + QStringLiteral("/Vantorell.app"), QStringLiteral("1.0.0"), QStringLiteral("100"));
  // Staged outside `apps`, so a listing of that folder shows what install() left there and not the
  // source.
  QString source =
      makeApp(dir.filePath(QStringLiteral("staged/Vantorell.app")), QStringLiteral("1.1.0"), QStringLiteral("200"));
  // The name a copy bears during an install, made unique by the process id: name X, kind
  // "-previous-" and process 4321 give .X-previous-4321.app.
  QString hidden(const char *kind, const QString &name = QStringLiteral("Vantorell")) const {
    return apps + QStringLiteral("/.") + name + QLatin1String(kind) + QString::number(::getpid()) +
           QStringLiteral(".app");
  }
};

} // namespace

// Runs the same install twice. With the exchange, old and new trade names in one step; when it is
// refused, the old copy is first renamed aside and the new one then takes its name. Both must end
// with build 200 at the target and build 100 handed to the disposal callback.
TEST(BundleReplacement, SwapsInPlaceOrFallsBackToTwoRenames) {
  for (const bool refuseExchange : {false, true}) {
    SCOPED_TRACE(refuseExchange ? "exchange refused" : "exchange");
    ReplacementFolder folder;
    RefusingRenamer renamer;
    // Linux answers EINVAL for an exchange on a file system that can't do it, which is the case
    // the fallback serves.
    renamer.exchangeError = refuseExchange ? EINVAL : 0;
    UpdateInstaller::InstallTools tools;
    tools.renamer = &renamer;
    QStringList disposed, logged;
    QList<std::pair<QString, bool>> registered;
    tools.registerBundle = [&](const QString &bundle, bool update) { registered.append({bundle, update}); };

    const QString installed = UpdateInstaller::install(
        folder.source, folder.target, std::nullopt,
        [&](const QString &old) {
          disposed << old;
          EXPECT_EQ(buildAt(old), 100); // the old version, handed over once the new one is in place
          EXPECT_EQ(buildAt(folder.target), 200);
        },
        true, [&](const QString &line) { logged << line; }, tools);

    EXPECT_EQ(installed, folder.target);
    EXPECT_EQ(buildAt(folder.target), 200);
    // The name tells which way was taken: after an exchange the old version sits where the new
    // copy was waiting, after two renames where it was moved aside.
    EXPECT_EQ(disposed, QStringList{folder.hidden(refuseExchange ? "-previous-" : "-incoming-")});
    EXPECT_EQ(logged, refuseExchange ? QStringList() : QStringList{"swapped Vantorell.app in place"});
    EXPECT_EQ(registered, (QList<std::pair<QString, bool>>{{folder.target, true}}));
  }
}

TEST(BundleReplacement, InstallsBesideAnOldCopyOfAnotherName) {
  ReplacementFolder folder;
  const QString old = makeApp(folder.apps + QStringLiteral("/Vantorell 2.app"), "1.0.0", "100");
  // The fixture already put a copy at this name. The destination must be free, or install()
  // refuses with "File exists".
  QFile::rename(folder.target, folder.dir.filePath(QStringLiteral("elsewhere.app")));
  QStringList disposed, logged;
  QList<std::pair<QString, bool>> registered;
  UpdateInstaller::InstallTools tools;
  tools.registerBundle = [&](const QString &bundle, bool update) { registered.append({bundle, update}); };

  const QString installed = UpdateInstaller::install(
      folder.source, old, folder.target, [&](const QString &path) { disposed << path; }, true,
      [&](const QString &line) { logged << line; }, tools);

  EXPECT_EQ(installed, folder.target);
  EXPECT_EQ(buildAt(folder.target), 200);
  // install() only hands the old copy to the callback. This callback just notes the path, so build
  // 100 is still in its place.
  EXPECT_EQ(buildAt(old), 100);
  EXPECT_EQ(disposed, QStringList{old});
  EXPECT_EQ(logged, QStringList{"installed as Vantorell.app"});
  // The order counts: the old bundle is reported with false before the new one is reported with
  // true.
  EXPECT_EQ(registered, (QList<std::pair<QString, bool>>{{old, false}, {folder.target, true}}));
  // The listing includes hidden names, so it also shows that no incoming copy stayed behind.
  EXPECT_EQ(namesIn(folder.apps), (QStringList{"Vantorell 2.app", "Vantorell.app"}));
}

TEST(BundleReplacement, FailuresLeaveTheTargetAsItWas) {
  // One way for install() to fail. `setUp` may change the folder, the destination, the tools and
  // the renamer; `message` is asked afterwards, because the sentence can depend on the folder.
  struct Case {
    const char *name;
    std::function<void(ReplacementFolder &, std::optional<QString> &destination, UpdateInstaller::InstallTools &,
                       RefusingRenamer &)>
        setUp;
    std::function<QString(const ReplacementFolder &)> message;
  };
  const std::vector<Case> cases = {
      {"a source of another application",
       [](ReplacementFolder &f, auto &, auto &, auto &) {
         // The new source differs by its last argument, and its higher build, 300 against 100,
         // doesn't get it in.
         BundleCopier::remove(f.source);
         makeApp(f.source, "9.0.0", "300", "com.example.other");
       },
       [](const auto &) { return QStringLiteral("The update isn't Vantorell."); }},
      {"a plain folder at the target",
       [](ReplacementFolder &f, auto &, auto &, auto &) {
         // A folder with the user's own file in it is no bundle, so it must not be swapped away.
         BundleCopier::remove(f.target);
         writeFile(f.target + QStringLiteral("/notes.txt"), "mine\n");
       },
       [](const auto &) { return putInPlaceSentence("Invalid argument"); }},
      {"a bare executable's folder at the target",
       [](ReplacementFolder &f, auto &, auto &, auto &) {
         // Here the target is the whole folder that holds the executable; replacing it would take
         // everything else in it along.
         f.target = f.apps;
         writeFile(f.apps + QStringLiteral("/vantorell"), "ELF", kExecutable);
       },
       [](const auto &) { return putInPlaceSentence("Invalid argument"); }},
      {"a destination already taken",
       [](ReplacementFolder &f, std::optional<QString> &destination, auto &, auto &) {
         // Set before `target` changes: the destination is the fixture's copy, which exists, while
         // the copy to replace becomes the second one. In the other order both would be the same
         // path.
         destination = f.target;
         f.target = makeApp(f.apps + QStringLiteral("/Vantorell 2.app"), "1.0.0", "100");
       },
       [](const auto &) { return putInPlaceSentence("File exists"); }},
      {"a copy that lost its Info.plist",
       [](ReplacementFolder &, auto &, UpdateInstaller::InstallTools &tools, auto &) {
         // Copies in earnest and then damages the result, so the failure is found only by looking
         // at the finished copy, which must then be cleared away.
         tools.copy = [](const QString &from, const QString &to, const QString &failure) {
           BundleCopier::copy(from, to, failure);
           QFile::remove(to + QStringLiteral("/Contents/Info.plist"));
         };
       },
       [](const auto &) { return QStringLiteral("The copied app is incomplete."); }},
      {"a copy refused for lack of permission",
       [](ReplacementFolder &, auto &, UpdateInstaller::InstallTools &tools, auto &) {
         // Leaves a folder behind before it throws, as a copy that stops halfway does. The refusal
         // is told only in the error's text, and install() still has to answer with the sentence
         // that names the folder.
         tools.copy = [](const QString &, const QString &to, const QString &failure) {
           QDir().mkpath(to);
           throw UpdateError(UpdateError::Kind::install, failure + ": " + to + ": Permission denied.");
         };
       },
       [](const ReplacementFolder &f) { return kAppManagementSentence.arg(f.apps); }},
      {"renames refused",
       [](ReplacementFolder &, auto &, auto &, RefusingRenamer &renamer) {
         // Both ways are closed: refusedRename stays 0, so every rename is refused as well. EPERM
         // and EACCES lead to the same sentence.
         renamer.exchangeError = EPERM;
         renamer.renameError = EACCES;
       },
       [](const ReplacementFolder &f) { return kAppManagementSentence.arg(f.apps); }},
      {"the new copy may not follow the old one moved aside",
       [](ReplacementFolder &, auto &, auto &, RefusingRenamer &renamer) {
         // The worst moment to fail: the exchange is refused, the first rename has moved the old
         // copy aside, and the second, which would bring in the new one, answers EXDEV. The old
         // copy has to return to its name for the checks below to hold.
         renamer.exchangeError = EINVAL;
         renamer.renameError = EXDEV;
         renamer.refusedRename = 2;
       },
       [](const auto &) { return putInPlaceSentence("Invalid cross-device link"); }},
  };
  for (const Case &each : cases) {
    SCOPED_TRACE(each.name);
    ReplacementFolder folder;
    RefusingRenamer renamer;
    UpdateInstaller::InstallTools tools;
    tools.renamer = &renamer;
    // A failed install must not report any bundle, so a call is itself a failure.
    tools.registerBundle = [](const QString &, bool) { ADD_FAILURE() << "registered"; };
    std::optional<QString> destination;
    each.setUp(folder, destination, tools, renamer);
    const QString expected = each.message(folder);
    // Taken after setUp(), so what the case changed belongs to the starting state and only
    // install()'s own traces would differ.
    const QStringList before = namesIn(folder.apps);
    const auto targetBuild = buildAt(folder.target);
    bool disposed = false;
    try {
      UpdateInstaller::install(
          folder.source, folder.target, destination, [&](const QString &) { disposed = true; }, true, {}, tools);
      ADD_FAILURE() << "installed";
    } catch (const UpdateError &error) {
      EXPECT_EQ(error.kind(), UpdateError::Kind::install);
      EXPECT_EQ(error.message(), expected);
    }
    EXPECT_FALSE(disposed);
    // Equal listings mean that no incoming or previous copy is left, hidden ones included.
    EXPECT_EQ(namesIn(folder.apps), before);
    EXPECT_EQ(buildAt(folder.target), targetBuild);
  }
}

TEST(BundleReplacement, AFolderTheUserMayNotWriteNamesAppManagement) {
  // Root writes to a folder whatever its mode, so the chmod below would refuse nothing.
  if (::geteuid() == 0)
    GTEST_SKIP() << "the superuser may write every folder";
  ReplacementFolder folder;
  // 0555 still lets the folder be listed and entered but takes no new entry. The mode is put back
  // at the end, since QTemporaryDir couldn't otherwise empty the folder.
  ASSERT_EQ(::chmod(QFile::encodeName(folder.apps).constData(), 0555), 0);
  try {
    UpdateInstaller::install(
        folder.source, folder.target, std::nullopt, [](const QString &) {}, false);
    ADD_FAILURE() << "installed";
  } catch (const UpdateError &error) {
    EXPECT_EQ(error.message(), kAppManagementSentence.arg(folder.apps));
  }
  ::chmod(QFile::encodeName(folder.apps).constData(), 0755);
  EXPECT_EQ(buildAt(folder.target), 100);
}

TEST(BundleReplacement, SentencesForFileSystemRefusals) {
  const QString folder = QStringLiteral("/opt/My Apps");
  EXPECT_EQ(UpdateInstaller::posixError(EACCES, folder).message(), kAppManagementSentence.arg(folder));
  EXPECT_EQ(UpdateInstaller::posixError(EPERM, folder).message(), kAppManagementSentence.arg(folder));
  EXPECT_EQ(UpdateInstaller::posixError(EEXIST, folder).message(), putInPlaceSentence("File exists"));
  EXPECT_EQ(UpdateInstaller::posixError(ENOSPC, folder).kind(), UpdateError::Kind::install);
  // permissionAware() works on text instead of an error number and answers an error only when it
  // recognises a refusal.
  EXPECT_EQ(UpdateInstaller::permissionAware(QStringLiteral("x: Operation not permitted."), folder)->message(),
            kAppManagementSentence.arg(folder));
  // Recognition is exact: this text differs from the system's "Permission denied." by its small p
  // and the absent full stop, and gives nothing.
  EXPECT_FALSE(UpdateInstaller::permissionAware(QStringLiteral("x: permission denied"), folder));
  EXPECT_FALSE(UpdateInstaller::permissionAware(QStringLiteral("No space left on device"), folder));
}

TEST(BundleCopier, CopiesModesAndLinksWithoutFollowingThem) {
  QTemporaryDir dir;
  const QString from = dir.filePath(QStringLiteral("from.app"));
  writeFile(from + QStringLiteral("/Contents/MacOS/Vantorell"), "program", kExecutable);
  // The modes set below, 0640 and 0750, differ from the 0644 and 0755 that new items get under the
  // common umask 022, so they arrive only if the copier sets them.
  writeFile(from + QStringLiteral("/Contents/Resources/private.txt"), "text");
  ::chmod(QFile::encodeName(from + QStringLiteral("/Contents/Resources/private.txt")).constData(), 0640);
  ::chmod(QFile::encodeName(from + QStringLiteral("/Contents/Resources")).constData(), 0750);
  // Reached only through the absolute link made below. A copier or remover that followed links
  // would copy this file or delete it.
  writeFile(dir.filePath(QStringLiteral("outside/secret")), "not ours");
  ::symlink("Resources", QFile::encodeName(from + QStringLiteral("/Contents/Current")).constData());
  ::symlink(QFile::encodeName(dir.filePath(QStringLiteral("outside"))).constData(),
            QFile::encodeName(from + QStringLiteral("/Contents/Outside")).constData());

  const QString to = dir.filePath(QStringLiteral("to.app"));
  BundleCopier::copy(from, to, QStringLiteral("copy failed"));
  EXPECT_EQ(readFile(to + QStringLiteral("/Contents/MacOS/Vantorell")), QByteArray("program"));
  EXPECT_EQ(modeOf(to + QStringLiteral("/Contents/MacOS/Vantorell")), 0755u);
  EXPECT_EQ(modeOf(to + QStringLiteral("/Contents/Resources/private.txt")), 0640u);
  EXPECT_EQ(modeOf(to + QStringLiteral("/Contents/Resources")), 0750u);
  // The link holds the relative text "Resources", so in the copy it resolves to the copy's own
  // folder and not back into the source.
  EXPECT_EQ(QFileInfo(to + QStringLiteral("/Contents/Current")).symLinkTarget(),
            to + QStringLiteral("/Contents/Resources"));
  EXPECT_TRUE(QFileInfo(to + QStringLiteral("/Contents/Outside")).isSymLink());
  EXPECT_EQ(QFileInfo(to + QStringLiteral("/Contents/Outside")).symLinkTarget(),
            dir.filePath(QStringLiteral("outside")));

  // Removing the copy removes the links, not what they point at.
  EXPECT_EQ(BundleCopier::remove(to), 0);
  EXPECT_FALSE(UpdateInstaller::itemExists(to));
  EXPECT_EQ(readFile(dir.filePath(QStringLiteral("outside/secret"))), QByteArray("not ours"));
}

TEST(BundleCopier, RefusesSpecialFilesAndLinkedFolders) {
  QTemporaryDir dir;
  const QString from = dir.filePath(QStringLiteral("from.app"));
  writeFile(from + QStringLiteral("/Contents/Info.plist"), "x");
  const QString fifo = from + QStringLiteral("/Contents/pipe");
  // Opening a FIFO for reading waits for a writer, so a copier that simply opened it would hang
  // here. It has to look at the type first.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
  const QString to = dir.filePath(QStringLiteral("to.app"));
  try {
    BundleCopier::copy(from, to, QStringLiteral("The new version couldn't be copied to /x"));
    ADD_FAILURE() << "copied a FIFO";
  } catch (const UpdateError &error) {
    // The message is built from the given sentence, the path of the refused item in the source,
    // and the system's text with a full stop.
    EXPECT_EQ(error.message(), QStringLiteral("The new version couldn't be copied to /x: ") + fifo +
                                   QStringLiteral(": Operation not supported."));
  }
  // Clears what was copied before the FIFO was met, so the last check speaks of the second copy
  // alone.
  BundleCopier::remove(to);

  const QString linked = dir.filePath(QStringLiteral("linked.app"));
  ::symlink(QFile::encodeName(from).constData(), QFile::encodeName(linked).constData());
  // Links inside a bundle are copied, but a bundle that is itself a link is refused. The FIFO
  // behind it would also cause a throw, so the next check matters: nothing was made at the
  // destination.
  EXPECT_THROW(BundleCopier::copy(linked, to, QStringLiteral("failed")), UpdateError);
  EXPECT_FALSE(QFileInfo(to + QStringLiteral("/Contents")).exists());
}

TEST(BundleDisposal, OldCopiesGetAVisibleNameAndGoToTheTrash) {
  HelperHome home;
  QTemporaryDir dir;
  const QString apps = dir.filePath(QStringLiteral("Apps"));
  const QString hidden = makeApp(apps + QStringLiteral("/.Vantorell-incoming-7.app"), "1.1.0", "100");
  // The visible name joins the second path's name, without .app, and the version read from the
  // hidden bundle: "X 2" and 1.1.0 give "X 2 1.1.0.app". The bundle is renamed on disk, and the
  // answer is its new path.
  const QString visible = UpdateInstaller::visibleName(hidden, apps + QStringLiteral("/Vantorell 2.app"));
  EXPECT_EQ(visible, apps + QStringLiteral("/Vantorell 2 1.1.0.app"));
  EXPECT_EQ(buildAt(visible), 100);

  // Unreadable: "previous"; a name that is taken: the bundle stays where it is.
  const QString unreadable = apps + QStringLiteral("/.Vantorell-previous-8.app");
  // There is no Info.plist here, so no version can be read.
  writeFile(unreadable + QStringLiteral("/Contents/MacOS/Vantorell"), "x");
  EXPECT_EQ(UpdateInstaller::visibleName(unreadable, apps + QStringLiteral("/Vantorell.app")),
            apps + QStringLiteral("/Vantorell previous.app"));
  const QString another = makeApp(apps + QStringLiteral("/.Vantorell-previous-9.app"), "1.1.0", "100");
  // This bundle has the same version and asks for the same name as the first, which is still in
  // the folder. It must therefore come before the move to the trash below.
  EXPECT_EQ(UpdateInstaller::visibleName(another, apps + QStringLiteral("/Vantorell 2.app")), another);
  // A version that names another folder counts as unreadable.
  const QString sly = makeApp(apps + QStringLiteral("/.Vantorell-previous-10.app"), "../../x", "100");
  EXPECT_EQ(UpdateInstaller::visibleName(sly, apps + QStringLiteral("/Other.app")),
            apps + QStringLiteral("/Other previous.app"));

  EXPECT_EQ(UpdateInstaller::moveToTrash(visible), home.trash() + QStringLiteral("/Vantorell 2 1.1.0.app"));
  EXPECT_FALSE(UpdateInstaller::itemExists(visible));
  EXPECT_EQ(buildAt(home.trash() + QStringLiteral("/Vantorell 2 1.1.0.app")), 100);
}

TEST(BundleDisposal, LeftoversGoButThoseOfARunningInstallStay) {
  HelperHome home;
  QTemporaryDir dir;
  const QString apps = dir.filePath(QStringLiteral("Apps"));
  // Bears this test's own process id, the one id the function given to removeLeftovers() calls
  // running. Using a function keeps real processes numbered 123, 99 or 5 from changing the result.
  const QString running = QStringLiteral(".Vantorell-incoming-%1.app").arg(::getpid());
  for (const QString &name :
       {QStringLiteral("Vantorell.app"), QStringLiteral(".Vantorell.app"),
        QStringLiteral(".Vantorell-incoming-123.app"), QStringLiteral(".Vantorell-previous-99.app"),
        QStringLiteral(".Vantorell 2-previous-5.app"), running})
    makeApp(apps + QLatin1Char('/') + name, "1.0.0", "100");
  // The path names the second copy, yet leftovers of both names in its folder are taken.
  UpdateInstaller::removeLeftovers(apps + QStringLiteral("/Vantorell 2.app"),
                                   [](pid_t pid) { return pid == ::getpid(); });
  // A leading dot alone doesn't make a leftover: the name also needs its "-incoming-" or
  // "-previous-" part with a process id. The running copy sorts first because '-' comes before
  // '.'.
  EXPECT_EQ(namesIn(apps), (QStringList{running, ".Vantorell.app", "Vantorell.app"}));
  EXPECT_EQ(namesIn(home.trash()),
            (QStringList{".Vantorell 2-previous-5.app", ".Vantorell-incoming-123.app", ".Vantorell-previous-99.app"}));
}

TEST(ProcessLiveness, AZombieHasEnded) {
  EXPECT_TRUE(ProcessLiveness::isRunning(::getpid()));
  // For kill(), 0 means the caller's own process group and a negative number another group, so
  // such values must be turned down before any signal is tried.
  EXPECT_FALSE(ProcessLiveness::isRunning(0));
  EXPECT_FALSE(ProcessLiveness::isRunning(-5));

  const pid_t child = startTrue();
  // Ended but not reaped: the null signal still reaches it.
  ASSERT_TRUE(
      waitUntil([&] { return ProcessLiveness::statShowsEnded(readFile(QStringLiteral("/proc/%1/stat").arg(child))); }));
  // The signal alone would call this child running, which is why isRunning() must also heed the
  // state in /proc.
  EXPECT_EQ(::kill(child, 0), 0);
  EXPECT_FALSE(ProcessLiveness::isRunning(child));
  // Reaps the child. Until then the zombie holds its process id, so the checks above can't meet a
  // new process with the same number.
  ProcessSpawner::wait(child);
  EXPECT_FALSE(ProcessLiveness::isRunning(child));

  // The state follows the last closing bracket, since a program's name may contain brackets: in
  // the first line the name is "a) b" and the state Z. Stopping at the first bracket would read b.
  for (const char *stat : {"12 (a) b) Z 1 2", "12 (x) X 0"})
    EXPECT_TRUE(ProcessLiveness::statShowsEnded(stat)) << stat;
  // A Z inside the name doesn't count, and text without a readable state, even none at all, is not
  // taken as ended.
  for (const char *stat : {"12 (a Z) S 1", "12 (x) R 0", "garbage", ""})
    EXPECT_FALSE(ProcessLiveness::statShowsEnded(stat)) << stat;
}
