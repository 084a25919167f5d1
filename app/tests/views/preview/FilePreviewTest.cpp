// Preview: the preview window shows the last file handed over.
#include "model/desktop/FilePreview.h"
#include "views/preview/PreviewWindow.h"
#include "views/preview/PreviewWindowPresenter.h"

#include "support/FakeFileOpener.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// Records the file URLs handed to the default application.
class Opener : public QObject {
  Q_OBJECT
public:
  // Filled by open() in the order the URLs arrive.
  QList<QUrl> opened;
public Q_SLOTS:
  // Qt reaches this slot through the string "open" given to setUrlHandler, so renaming it or
  // taking it out of the slots breaks the link with no compile error.
  void open(const QUrl &url) { opened << url; }
};

// Each test gets its own folder and opener, but FilePreview and PreviewWindowPresenter are shared
// objects that outlive it. A window or URL from an earlier test can still be there, so tests ask
// for the window after show() and do not assume a blank start.
class FilePreviewTest : public ::testing::Test {
protected:
  void SetUp() override {
    PreviewPresenter::setShared(&PreviewWindowPresenter::shared());
    // From here until TearDown, opening a file URL through QDesktopServices calls opener.open()
    // and starts no desktop application.
    QDesktopServices::setUrlHandler("file", &opener, "open");
  }
  void TearDown() override {
    // The handler points at a member of this fixture, so it has to be taken out before the fixture
    // is destroyed.
    QDesktopServices::unsetUrlHandler("file");
    // window() can be null, hence the check. Hiding keeps a preview left open by one test from
    // being visible in the next.
    if (PreviewWindowPresenter::shared().window())
      PreviewWindowPresenter::shared().window()->hide();
  }

  // The suffix of the name decides the file format. A failed save is reported with EXPECT, since
  // ASSERT cannot be used in a function that returns a value; the path is returned either way.
  QString image(const QString &name, QSize size, Qt::GlobalColor color) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(picture.save(path));
    return path;
  }
  // The file is closed when `out` goes out of scope, so the bytes are on disk by the time a caller
  // uses the path. Using a name again overwrites the earlier file.
  QString file(const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }

  // Deleted with its files after each test, so the URL that the shared FilePreview still holds may
  // then name a file that is gone.
  QTemporaryDir dir;
  Opener opener;
};

// The shared object lives for the whole run, so this one test sees it before
// any preview.
TEST_F(FilePreviewTest, HoldsOneItemOnceAFileWasHandedOver) {
  FilePreview &filePreview = FilePreview::shared();
  EXPECT_EQ(&filePreview, &FilePreview::shared());
  // A condition and not an assertion: when tests run in another order or are repeated, a file has
  // already been handed over and only the checks further down apply.
  if (filePreview.url().isEmpty()) {
    EXPECT_EQ(filePreview.itemCount(), 0);
    EXPECT_TRUE(filePreview.previewItem(0).isEmpty());
  }
  const QUrl url = QUrl::fromLocalFile(image("one.png", {40, 30}, Qt::red));
  filePreview.show(url);
  EXPECT_EQ(filePreview.itemCount(), 1);
  EXPECT_EQ(filePreview.url(), url);
  EXPECT_EQ(filePreview.previewItem(0), url);
  // The index makes no difference once there is a file: 3 lies past the single item and still
  // gives the same URL.
  EXPECT_EQ(filePreview.previewItem(3), url);
}

// The window pointer from the first show is compared after the second, so opening another window
// would fail the test. Title, picture and URL must all move on to the new file.
TEST_F(FilePreviewTest, ASecondShowReplacesTheFirst) {
  FilePreview &filePreview = FilePreview::shared();
  filePreview.show(QUrl::fromLocalFile(image("first.png", {40, 30}, Qt::red)));
  PreviewWindow *window = PreviewWindowPresenter::shared().window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "first.png");

  const QUrl second = QUrl::fromLocalFile(image("second.png", {20, 10}, Qt::blue));
  filePreview.show(second);
  EXPECT_EQ(PreviewWindowPresenter::shared().window(), window) << "one window";
  EXPECT_EQ(window->windowTitle(), "second.png");
  EXPECT_TRUE(window->isShowingImage());
  // The first picture was red, so a blue pixel proves that the picture changed and not just the
  // title. PNG keeps colours exactly, which allows an exact comparison.
  EXPECT_EQ(window->image().pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(filePreview.url(), second);
  EXPECT_EQ(filePreview.itemCount(), 1);
}

TEST_F(FilePreviewTest, ALargeImageIsScaledDownToFitTheWindow) {
  FilePreview::shared().show(QUrl::fromLocalFile(image("wide.png", {3000, 1000}, Qt::green)));
  PreviewWindow *window = PreviewWindowPresenter::shared().window();
  ASSERT_NE(window, nullptr);
  const QSize shown = window->shownImageSize();
  EXPECT_LE(shown.width(), window->width());
  EXPECT_LE(shown.height(), window->height());
  // The source is 3000 by 1000, a ratio of 3. The cast avoids whole-number division, and the
  // tolerance allows for rounding to pixels: 599 by 200 would give 2.995 and pass.
  EXPECT_NEAR(double(shown.width()) / shown.height(), 3.0, 0.05);
}

TEST_F(FilePreviewTest, TextShowsAsPlainTextUpToOneMebibyte) {
  FilePreview::shared().show(QUrl::fromLocalFile(file("notes.txt", "<b>not bold</b>\nsecond line\n")));
  PreviewWindow *window = PreviewWindowPresenter::shared().window();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isShowingImage());
  // The tags must come back as written; a view that read the file as HTML would drop them.
  EXPECT_EQ(window->text(), "<b>not bold</b>\nsecond line\n");

  QByteArray big;
  // The loop goes on while the size equals the limit, so the file ends 1 to 16 bytes over it, a
  // line being 16 bytes long.
  while (big.size() <= FilePreview::kTextLimit)
    big += "a line of a log\n";
  FilePreview::shared().show(QUrl::fromLocalFile(file("big.log", big)));
  // The log is plain ASCII, one byte to a character, so a limit in bytes can be compared with the
  // length of the text.
  EXPECT_EQ(window->text().size(), FilePreview::kTextLimit);
  // Text beyond the limit is cut off, not passed to the default application.
  EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(FilePreviewTest, SpaceEscapeAndCtrlWCloseThePreview) {
  const struct {
    QKeySequence keys;
    // Picks the file shown: Space and Ctrl+W are tried over text, Escape over an image.
    bool inText;
  } cases[] = {{QKeySequence(Qt::Key_Space), true},
               {QKeySequence(Qt::Key_Escape), false},
               {QKeySequence(Qt::CTRL | Qt::Key_W), true}};
  for (const auto &c : cases) {
    FilePreview::shared().show(
        QUrl::fromLocalFile(c.inText ? file("notes.txt", "hello") : image("a.png", {8, 8}, Qt::red)));
    PreviewWindow *window = PreviewWindowPresenter::shared().window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Keys go to the child that has the focus, as they would for a user, so a text view that kept
    // Space for scrolling would fail here. The window itself is the target when no child has the
    // focus.
    QWidget *focused = window->focusWidget() ? window->focusWidget() : window;
    QTest::keySequence(focused, c.keys);
    EXPECT_FALSE(window->isVisible()) << c.keys.toString().toStdString();
    // Carries out pending deleteLater() calls, so a window that deletes itself on closing is gone
    // before the next round. The visibility check has to come before this, while the pointer is
    // still good.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// What the preview shows has the keys' focus and a name, so a screen reader
// says it as the window opens: the image by its file's name and its size,
// the text by its file's name and its lines.
TEST_F(FilePreviewTest, WhatThePreviewShowsHasTheFocusAndIsNamed) {
  struct Case {
    QString path;
    QAccessible::Role role;
    QString name;
    QString description; // empty: none asked
  };
  const Case cases[] = {
      {image("sunset.png", {40, 30}, Qt::red), QAccessible::Graphic, "sunset.png", "Image, 40 by 30 pixels"},
      {file("notes.txt", "first line\nsecond line\n"), QAccessible::EditableText, "notes.txt", QString()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    FilePreview::shared().show(QUrl::fromLocalFile(c.path));
    PreviewWindow *window = PreviewWindowPresenter::shared().window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // This is the focus of the whole application, so the next checks make sure it lies in the
    // preview. isAncestorOf() is false for the window itself, which means a child must have the
    // focus.
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    ASSERT_TRUE(window->isAncestorOf(focused));
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(focused);
    ASSERT_TRUE(element);
    EXPECT_TRUE(element->state().focused);
    EXPECT_EQ(element->role(), c.role);
    EXPECT_EQ(element->text(QAccessible::Name), c.name);
    if (!c.description.isEmpty())
      EXPECT_EQ(element->text(QAccessible::Description), c.description);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(FilePreviewTest, AnythingElseOpensWithTheDefaultApplication) {
  vantorell::testing::FakeFileOpener files;
  // Puts a picture on show first, so that there is a window which has to go when the archive
  // arrives.
  FilePreview::shared().show(QUrl::fromLocalFile(image("before.png", {4, 4}, Qt::red)));
  // 64 bytes in all, four of header and sixty zeros: neither a picture nor readable text.
  const QUrl archive = QUrl::fromLocalFile(file("bundle.zip", QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0')));
  FilePreview::shared().show(archive);
  EXPECT_EQ(files.opened, QList<QUrl>{archive});
  // The archive becomes the current URL even though no preview window shows it.
  EXPECT_EQ(FilePreview::shared().url(), archive);
  EXPECT_TRUE(!PreviewWindowPresenter::shared().window() || !PreviewWindowPresenter::shared().window()->isVisible())
      << "the window no longer shows an earlier file";
}

// The preview opens over the window it was asked from, whole on the screen,
// also from a window that lies partly off it; an open preview stays where
// it is.
TEST_F(FilePreviewTest, ThePreviewOpensOnTheScreenBesideItsWindow) {
  // An open preview keeps its place, so one left by an earlier test would spoil the first position
  // checked.
  if (PreviewWindowPresenter::shared().window())
    PreviewWindowPresenter::shared().window()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The second point is 200 pixels left of the screen and about 150 above its bottom edge, so a
  // window 700 by 560 hangs off both sides.
  for (const QPoint &at : {screen.topLeft() + QPoint(40, 30), screen.bottomLeft() + QPoint(-200, -150)}) {
    QWidget browser;
    browser.resize(700, 560);
    browser.move(at);
    browser.show();
    QApplication::setActiveWindow(&browser);
    FilePreview::shared().show(QUrl::fromLocalFile(image("p.png", QSize(40, 30), Qt::red)));
    PreviewWindow *preview = PreviewWindowPresenter::shared().window();
    ASSERT_TRUE(preview);
    // Worked out from the sizes the windows really have, frame included. The arithmetic of
    // placement() is checked by itself in PreviewPlacementTest.
    const QRect expected = PreviewWindow::placement(preview->size(), browser.frameGeometry(), screen);
    EXPECT_EQ(preview->pos(), expected.topLeft()) << at.x() << "," << at.y();
    EXPECT_TRUE(screen.contains(expected));

    // Shown again while open: it stays.
    preview->move(screen.topLeft() + QPoint(5, 5));
    FilePreview::shared().show(QUrl::fromLocalFile(image("q.png", QSize(40, 30), Qt::blue)));
    EXPECT_EQ(preview->pos(), screen.topLeft() + QPoint(5, 5));
    preview->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The preview's centre goes on the anchor's centre, then the result is pushed back inside the
// screen. First row: the anchor's centre is (700, 450), less half of 640 by 480 gives (380, 210).
// Second row: (-150, 1000) gives (-470, 760), which is pulled to x 0 and y 1000 - 480 = 520.
TEST(PreviewPlacementTest, CentredOnTheAnchorAndKeptWholeOnTheScreen) {
  const QRect screen(0, 0, 1560, 1000);
  const QSize size(640, 480);
  struct Case {
    QRect anchor;
    QRect placed;
  } cases[] = {
      {QRect(200, 100, 1000, 700), QRect(380, 210, 640, 480)}, // inside: centred
      {QRect(-600, 700, 900, 600), QRect(0, 520, 640, 480)},   // off the lower left: pulled in
      {QRect(1400, -300, 600, 400), QRect(920, 0, 640, 480)},  // off the upper right
      {QRect(), QRect(460, 260, 640, 480)},                    // no anchor: the screen's middle
  };
  for (const Case &c : cases)
    EXPECT_EQ(PreviewWindow::placement(size, c.anchor, screen), c.placed) << c.anchor.x() << "," << c.anchor.y();
  // Larger than the screen: as large as it.
  EXPECT_EQ(PreviewWindow::placement(QSize(2000, 1200), QRect(100, 100, 200, 200), screen), screen);
}

} // namespace

#include "FilePreviewTest.moc"
