// Files dropped on the application: into the front window's folder, its
// copy sheet, or waiting for a window; an open sheet is never replaced, and
// only a window the user can see takes them.
#include "shell/LauncherDrop.h"
#include "shell/WindowRegistry.h"

#include "views/browser/BrowserWindowSupport.h"

#include <QDir>

using namespace vantorell;

namespace vantorell::testing {
namespace {

class LauncherDropTest : public BrowserWindowTest {
protected:
  void SetUp() override { startReady(kWindowFixture); }
  static BrowserModel::Sheet copySheet(const QList<QUrl> &urls) { return BrowserModel::Sheet::copyToPhone(urls); }
};

TEST_F(LauncherDropTest, AFolderOfAReadyPhoneTakesTheFilesWithoutASheet) {
  BrowserWindow *window = openWindow();
  ASSERT_TRUE(window->model().location() && window->model().location()->isRoot());
  const QList<QUrl> files{localFile(QStringLiteral("a.jpg")), localFile(QStringLiteral("b.jpg"))};
  PendingDrop::setUrls({localFile(QStringLiteral("old.jpg"))});

  LauncherDrop::receive(files, *center);
  // The names in the folder are looked at before the copy starts.
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return copies.copies.size() == 1u; }));
  EXPECT_EQ(copies.copies[0].urls, files);
  EXPECT_EQ(copies.copies[0].folder, QStringLiteral("/"));
  EXPECT_FALSE(window->model().sheet());
  EXPECT_TRUE(PendingDrop::urls().isEmpty());
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(LauncherDropTest, AShortcutOpensTheCopySheet) {
  BrowserWindow *window = openWindow();
  window->model().go(Location::shortcut(Shortcut::photos));
  settle();
  const QList<QUrl> files{localFile(QStringLiteral("a.jpg"))};
  LauncherDrop::receive(files, *center);
  EXPECT_TRUE(copies.copies.empty());
  EXPECT_EQ(window->model().sheet(), copySheet(files));
  LauncherDrop::receive({}, *center); // nothing to do
  EXPECT_EQ(window->model().sheet(), copySheet(files));
}

TEST_F(LauncherDropTest, WithoutAWindowTheFilesWaitAndAWindowIsAskedFor) {
  const QList<QUrl> first{localFile(QStringLiteral("a.jpg"))};
  const QList<QUrl> second{localFile(QStringLiteral("b.jpg")), localFile(QStringLiteral("c.jpg"))};
  LauncherDrop::receive(first, *center);
  LauncherDrop::receive(second, *center);
  EXPECT_EQ(PendingDrop::urls(), second);
  EXPECT_EQ(opened, (QStringList{QStringLiteral("browser"), QStringLiteral("browser")}));

  // The next window offers them once its phone is ready.
  BrowserWindow *window = openWindow();
  EXPECT_EQ(window->model().sheet(), copySheet(second));
  EXPECT_TRUE(PendingDrop::urls().isEmpty());
}

TEST_F(LauncherDropTest, MinimisedOrHiddenWindowsCountAsNone) {
  BrowserWindow *minimised = openWindow();
  minimised->showMinimized();
  BrowserWindow *hidden = openWindow();
  hidden->hide();
  settle();
  const QList<QUrl> files{localFile(QStringLiteral("a.jpg"))};
  LauncherDrop::receive(files, *center);
  EXPECT_TRUE(copies.copies.empty());
  EXPECT_FALSE(minimised->model().sheet());
  EXPECT_FALSE(hidden->model().sheet());
  EXPECT_EQ(PendingDrop::urls(), files);
  EXPECT_EQ(opened, QStringList{QStringLiteral("browser")});
}

// The front window is the most recently active one the user can see, not
// the first registered one (which may be minimised while the files went
// into its folder unseen).
TEST_F(LauncherDropTest, TheFilesGoToTheMostRecentlyActiveVisibleWindow) {
  BrowserWindow *older = openWindow();
  BrowserWindow *newer = openWindow();
  older->model().go(Location::shortcut(Shortcut::documents));
  newer->model().go(Location::shortcut(Shortcut::documents));
  settle();

  WindowRegistry::shared().activated(older);
  const QList<QUrl> first{localFile(QStringLiteral("a.jpg"))};
  LauncherDrop::receive(first, *center);
  EXPECT_EQ(older->model().sheet(), copySheet(first));
  EXPECT_FALSE(newer->model().sheet());

  // The first-registered window is minimised: the visible one takes the
  // next drop.
  older->model().setSheet(std::nullopt);
  older->showMinimized();
  settle();
  const QList<QUrl> second{localFile(QStringLiteral("b.jpg"))};
  LauncherDrop::receive(second, *center);
  EXPECT_FALSE(older->model().sheet());
  EXPECT_EQ(newer->model().sheet(), copySheet(second));
  EXPECT_TRUE(opened.isEmpty());
}

// A drop never replaces a sheet that is already open (a copy sheet, or a
// same-name question waiting for its answer): the files wait, and the window
// offers them when its sheet closes.
TEST_F(LauncherDropTest, AnOpenSheetIsKeptAndOffersTheFilesWhenItCloses) {
  BrowserWindow *window = openWindow();
  BrowserModel &model = window->model();
  model.go(Location::shortcut(Shortcut::photos));
  settle();

  const QList<QUrl> earlier{localFile(QStringLiteral("earlier.jpg"))};
  for (const auto &open : {BrowserModel::Sheet::copyToPhone(earlier), BrowserModel::Sheet::conflict()}) {
    SCOPED_TRACE(open.id().toStdString());
    model.setSheet(open);
    settle();
    const QList<QUrl> files{localFile(QStringLiteral("a.jpg"))};
    LauncherDrop::receive(files, *center);
    EXPECT_EQ(model.sheet(), open);
    EXPECT_EQ(PendingDrop::urls(), files);
    EXPECT_TRUE(opened.isEmpty());

    model.setSheet(std::nullopt);
    settle();
    EXPECT_EQ(model.sheet(), copySheet(files));
    EXPECT_TRUE(PendingDrop::urls().isEmpty());
    model.setSheet(std::nullopt);
    settle();
  }
}

// Files handed over while the phone is starting, locked or busy have no
// folder to go to yet: they wait, and the window offers them in its copy
// sheet once the phone is ready.
TEST_F(LauncherDropTest, FilesWaitForThePhoneToBeReady) {
  BrowserWindow *window = openWindow();
  mock(R"({"cmd":"lock"})");
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::locked); }));
  settle();

  const QList<QUrl> files{localFile(QStringLiteral("photo.jpg"))};
  LauncherDrop::receive(files, *center);
  settle();
  EXPECT_FALSE(window->model().sheet());
  EXPECT_EQ(PendingDrop::urls(), files);
  EXPECT_TRUE(copies.copies.empty());
  EXPECT_TRUE(opened.isEmpty());

  mock(R"({"cmd":"unlock"})");
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::ready); }));
  settle();
  EXPECT_EQ(window->model().sheet(), copySheet(files));
  EXPECT_TRUE(PendingDrop::urls().isEmpty());
}

TEST(LauncherDropFilesTest, OnlyExistingLocalFilesAndFoldersPass) {
  QTemporaryDir dir;
  QFile made(dir.filePath(QStringLiteral("a.jpg")));
  ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  made.close();
  QDir(dir.path()).mkdir(QStringLiteral("Folder"));
  const QString a = dir.filePath(QStringLiteral("a.jpg"));
  const QList<QUrl> files =
      LauncherDrop::existingFiles({QStringLiteral("a.jpg"), QStringLiteral("--flag"), QStringLiteral("missing.jpg"),
                                   dir.filePath(QStringLiteral("Folder")), QUrl::fromLocalFile(a).toString(),
                                   QStringLiteral("https://example.com/a.jpg"), QStringLiteral("/dev/null"), QString()},
                                  dir.path());
  EXPECT_EQ(files, (QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.filePath(QStringLiteral("Folder"))),
                                QUrl::fromLocalFile(a)}));
}

} // namespace
} // namespace vantorell::testing
