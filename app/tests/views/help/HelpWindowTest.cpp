// The Help window: its topics, the first page, the key texts, an empty
// choice and wrapping at the least size.
#include "views/help/HelpWindow.h"

#include "shell/WindowFactory.h"
#include "support/ScopedDefaults.h"
#include "views/settings/SettingsWindow.h"

#include "views/help/HelpPage.h"
#include "views/help/HelpTopic.h"
#include "views/help/HelpView.h"

#include <QAccessible>
#include <QApplication>
#include <QIcon>

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <algorithm>

#include <gtest/gtest.h>

namespace vantorell::testing {

namespace {

// Returns the texts in the order of lines(), so the title, headings and step numbers are left out.
// The strings are copies, and a list taken for one topic stays usable after the view moves to
// another.
QStringList helpLineTexts(const HelpPage &page) {
  QStringList texts;
  for (const QLabel *line : page.lines())
    texts << line->text();
  return texts;
}

TEST(HelpWindowTest, IsTheHelpMainWindow) {
  HelpWindow window;
  EXPECT_EQ(window.objectName(), "help");
  EXPECT_EQ(window.windowTitle(), "Vantorell Help");
  EXPECT_EQ(window.centralWidget(), window.view());
  EXPECT_EQ(window.view()->minimumSize(), QSize(680, 440));
}

// The second open() and openSettings() must hand back the window already there rather than build
// another. QPointer is used because both windows are destroyed within the test: it turns null by
// itself, where a raw pointer would dangle.
TEST(HelpWindowTest, TheFactoryOpensOneHelpAndOneSettingsWindow) {
  ScopedDefaults defaults;
  QPointer<QWidget> help = WindowFactory::shared().open(QStringLiteral("help"));
  // The cast gives null both for a null pointer and for a window of another class, so this one
  // assertion guards the dereferences below.
  ASSERT_NE(qobject_cast<HelpWindow *>(help.data()), nullptr);
  EXPECT_EQ(help->objectName(), "help");
  EXPECT_EQ(WindowFactory::shared().open(QStringLiteral("help")), help.data());
  QPointer<QWidget> settings = WindowFactory::shared().openSettings();
  ASSERT_NE(qobject_cast<SettingsWindow *>(settings.data()), nullptr);
  EXPECT_EQ(WindowFactory::shared().openSettings(), settings.data());
  help->close();
  settings->close();
  // A deferred delete normally waits for the event loop, and none runs here. Sending that event
  // type explicitly carries out the deletion now, so the null checks below see the result of
  // close().
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(help.isNull());
  EXPECT_TRUE(settings.isNull());
  QCoreApplication::processEvents();
}

// Titles come from the list rows and ids from allCases(), so a topic added, dropped or moved has
// to change both expectations. Other tests count on this order: row 4, counted from zero, is
// "Copying files".
TEST(HelpWindowTest, ListsNineTopicsInOrder) {
  HelpView view;
  QStringList titles;
  for (int i = 0; i < view.list()->count(); ++i)
    titles << view.list()->item(i)->text();
  EXPECT_EQ(titles, QStringList({"Connecting a phone", "The phone only charges", "The phone is locked",
                                 "Another app is using the phone", "Copying files", "Importing photos and videos",
                                 "Backing up a phone", "Names and big files", "Keyboard shortcuts"}));
  QStringList ids;
  for (const HelpTopic &topic : HelpTopic::allCases())
    ids << topic.id();
  EXPECT_EQ(ids, QStringList({"connecting", "charging", "locked", "busy", "copying", "importing", "backup",
                              "phoneNames", "keyboard"}));
}

TEST(HelpWindowTest, TheSelectedTopicsSymbolStandsOutFromTheHighlight) {
  HelpView view;
  const QPalette palette = view.list()->palette();
  for (int i = 0; i < view.list()->count(); ++i) {
    const QIcon icon = view.list()->item(i)->icon();
    // Both modes are drawn at the same size and at a pixel ratio of 1.0, so the images can differ
    // only in their content and not in their dimensions.
    const QImage normal = icon.pixmap(QSize(18, 18), 1.0, QIcon::Normal).toImage();
    const QImage selected = icon.pixmap(QSize(18, 18), 1.0, QIcon::Selected).toImage();
    ASSERT_FALSE(selected.isNull()) << i;
    EXPECT_NE(normal, selected) << i;
    // The strongest ink of the selected symbol is the highlighted text's colour.
    QColor ink(0, 0, 0, 0);
    // Smoothed edges are partly transparent and carry less exact colour, so the scan keeps the
    // first pixel with the highest alpha. An empty image would leave the ink at transparent black.
    for (int y = 0; y < selected.height(); ++y)
      for (int x = 0; x < selected.width(); ++x)
        if (const QColor at = selected.pixelColor(x, y); at.alpha() > ink.alpha())
          ink = at;
    // rgb() leaves the alpha out, so a symbol whose strongest pixel is not fully opaque still
    // matches if its colour does.
    EXPECT_EQ(ink.rgb(), palette.color(QPalette::HighlightedText).rgb()) << i;
  }
}

TEST(HelpWindowTest, OpensOnConnectingWithThreeNumberedSteps) {
  HelpView view;
  ASSERT_EQ(view.topic(), HelpTopic(HelpTopic::connecting));
  HelpPage *page = view.page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->titleLabel()->text(), "Connecting a phone");
  ASSERT_EQ(page->lines().size(), 5);
  QStringList numbers;
  // numbers() runs parallel to lines() and holds null for a line without a number. The dash keeps
  // the positions visible: three steps, then the two plain lines under the heading.
  for (const QLabel *number : page->numbers())
    numbers << (number ? number->text() : QStringLiteral("-"));
  EXPECT_EQ(numbers, QStringList({"1.", "2.", "3.", "-", "-"}));
  ASSERT_EQ(page->headings().size(), 1);
  EXPECT_EQ(page->headings().front()->text(), "Nothing happens?");
  EXPECT_EQ(page->lines()[1]->text(), "Unlock the phone.");
  // Plain text keeps characters such as < and > from being read as markup. The last check asks
  // only for the mouse selection flag, so further interaction flags are allowed.
  for (const QLabel *line : page->lines()) {
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_TRUE(line->wordWrap());
    EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
  }
}

// Tab goes from the topics into the page and through its title, headings
// and lines in order, each read by its words (a step with its number); the
// scrolling area is no stop of its own.
TEST(HelpWindowTest, TabReadsThePageTextByText) {
  HelpWindow window;
  window.resize(760, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // focusWidget() is null while no window of the application is active, so the key clicks below
  // would have no target without this activation.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QListWidget *topics = window.view()->findChild<QListWidget *>();
  ASSERT_NE(topics, nullptr);
  // The walk starts in the list, so the first Tab has to land on the page title.
  topics->setFocus(Qt::OtherFocusReason);
  HelpPage *page = window.view()->page();
  ASSERT_NE(page, nullptr);
  // Seven stops in reading order: the title, three steps, the heading, then the two lines beneath
  // it.
  QList<QWidget *> expected{page->titleLabel()};
  expected << page->lines()[0] << page->lines()[1] << page->lines()[2] << page->headings()[0] << page->lines()[3]
           << page->lines()[4];
  QList<QWidget *> reached;
  QStringList read;
  for (int k = 0; k < expected.size(); ++k) {
    // The key goes to whichever widget holds the focus at that moment, so each Tab continues from
    // where the last one arrived.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached << QApplication::focusWidget();
    if (QAccessibleInterface *element = QAccessible::queryAccessibleInterface(QApplication::focusWidget()))
      read << element->text(QAccessible::Name);
  }
  EXPECT_EQ(reached, expected);
  // A stop without an accessible interface adds nothing to the list, so a shorter list shows up
  // here, before the indexed reads.
  ASSERT_EQ(read.size(), 7);
  EXPECT_EQ(read[0], "Connecting a phone");
  // Index 2 is the second step, after the title and the first step. Its label holds only "Unlock
  // the phone."; the number is part of the accessible name.
  EXPECT_EQ(read[2], "2. Unlock the phone.");
  // The last line is scrolled into sight as the focus reaches it.
  const QRect shown = window.view()->detail()->viewport()->rect();
  const QRect line(page->lines()[4]->mapTo(window.view()->detail()->viewport(), QPoint()), page->lines()[4]->size());
  EXPECT_TRUE(shown.intersects(line));
}

TEST(HelpWindowTest, TextsShowKeysAsPressedHere) {
  HelpView view;
  view.setTopic(HelpTopic::phoneNames);
  ASSERT_NE(view.page(), nullptr);
  EXPECT_EQ(view.page()->lines().front()->text(),
            QString::fromUtf8("Phones don't allow : * ? \" < > | \\ in names. Files copied to the phone get “_” "
                              "instead, and the transfer says which names changed."));

  view.setTopic(HelpTopic::keyboard);
  const QStringList keyboard = helpLineTexts(*view.page());
  ASSERT_EQ(keyboard.size(), 23);
  EXPECT_EQ(keyboard.front(), "New window: Ctrl+N");
  EXPECT_EQ(keyboard.back(), "Help: F1, Ctrl+?");

  view.setTopic(HelpTopic::copying);
  EXPECT_TRUE(
      helpLineTexts(*view.page())
          .contains("Copies to the computer and to the phone run side by side; open Transfers (Ctrl+Shift+T) to "
                    "pause, cancel or retry them."));
  view.setTopic(HelpTopic::backup);
  EXPECT_TRUE(helpLineTexts(*view.page()).front().startsWith("Back Up (Ctrl+Shift+B) copies everything"));

  // The keys the menus show, from the same table.
  view.setTopic(HelpTopic::keyboard);
  // contains() on a string list compares whole lines, so each expected entry must match
  // completely, though its position is free. A comma separates keys for the same command and a
  // slash separates paired commands: Alt+Left or Ctrl+[ goes back, Alt+Right or Ctrl+] goes
  // forward.
  const QStringList listed = helpLineTexts(*view.page());
  for (const char *line : {"Open: Return, Ctrl+O, Ctrl+Down", "Back / Forward: Alt+Left / Alt+Right, Ctrl+[ / Ctrl+]",
                           "Parent folder: Alt+Up, Backspace, Ctrl+Up", "Help: F1, Ctrl+?", "Preview: Space, Ctrl+Y",
                           "Properties: Alt+Return, Ctrl+I", "Refresh / whole phone: F5, Ctrl+R / Ctrl+Shift+R"})
    EXPECT_TRUE(listed.contains(QString::fromUtf8(line))) << line;
}

TEST(HelpWindowTest, LinesEndOnceAndOfferOnlyWhatTheWindowOffers) {
  HelpView view;
  // The texts are read straight from the topics, without building pages. A line may end in a
  // single "…" or a single full stop; "….", ".." and "..." all fail.
  for (const HelpTopic &topic : HelpTopic::allCases())
    for (const HelpTopic::Section &section : topic.sections())
      for (const QString &line : section.lines)
        EXPECT_FALSE(line.endsWith(QStringLiteral("….")) || line.endsWith(QStringLiteral(".."))) << line.toStdString();
  // Release the Phone shows only for the desktop's own phone access: the
  // line says when.
  view.setTopic(HelpTopic::busy);
  const QStringList busy = helpLineTexts(*view.page());
  const auto release = std::find_if(
      busy.begin(), busy.end(), [](const QString &line) { return line.contains(QStringLiteral("Release the Phone")); });
  // The iterator is dereferenced next, which is only valid if a line was found. The condition must
  // stand in that same line, not just somewhere in the topic.
  ASSERT_NE(release, busy.end());
  EXPECT_TRUE(release->contains(QStringLiteral("When the window names your desktop's phone access")))
      << release->toStdString();

  // No topic writes a Mac modifier.
  for (const HelpTopic &topic : HelpTopic::allCases())
    for (const HelpTopic::Section &section : topic.sections())
      for (const QString &line : section.lines)
        for (const QChar symbol : {QChar(0x2318), QChar(0x2325), QChar(0x21E7)})
          EXPECT_FALSE(line.contains(symbol)) << line.toStdString();
}

TEST(HelpWindowTest, NoChoiceShowsNothing) {
  HelpView view;
  view.setTopic(std::nullopt);
  EXPECT_FALSE(view.topic());
  EXPECT_EQ(view.page(), nullptr);
  // The scrolling area keeps a widget even without a topic. No events are processed after
  // setTopic(), so the old page's labels must already be gone from that widget when the call
  // returns.
  ASSERT_NE(view.detail()->widget(), nullptr);
  EXPECT_TRUE(view.detail()->widget()->findChildren<QLabel *>().isEmpty());
  // Here the choice is made through the list instead of setTopic(), which shows that selecting a
  // row brings a page back after the empty state.
  view.list()->setCurrentRow(4);
  ASSERT_NE(view.page(), nullptr);
  EXPECT_EQ(view.page()->titleLabel()->text(), "Copying files");
}

TEST(HelpWindowTest, AtTheLeastSizeEveryLineWrapsWhole) {
  HelpWindow window;
  window.show();
  window.resize(680, 440);
  HelpView *view = window.view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The size must be exactly the one requested. If some content needed more room, the window would
  // stay larger and the wrapping checks would not run at the least size.
  EXPECT_EQ(window.size(), QSize(680, 440));
  const int listWidth = view->list()->width();
  EXPECT_GE(listWidth, HelpView::kListMinWidth);
  EXPECT_LE(listWidth, HelpView::kListMaxWidth);

  for (const HelpTopic &topic : HelpTopic::allCases()) {
    view->setTopic(topic);
    // Lets pending layout work finish before the labels are measured. The page is fetched again
    // for each topic for the same reason: the geometry must belong to the topic just set.
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    HelpPage *page = view->page();
    ASSERT_NE(page, nullptr);
    const QWidget *viewport = view->detail()->viewport();
    EXPECT_LE(page->width(), HelpPage::kMaxWidth);
    for (QLabel *line : page->lines()) {
      // Wholly inside the visible width, and as tall as its wrapped text.
      const QRect shown(line->mapTo(viewport, QPoint(0, 0)), line->size());
      EXPECT_LE(shown.right(), viewport->width()) << line->text().toStdString();
      EXPECT_GE(line->height(), line->heightForWidth(line->width())) << line->text().toStdString();
      const QFontMetrics metrics(line->font());
      // Measures the text a second time, independently of the label. The height of 100000 leaves
      // room for any number of wrapped rows, and since wrapping breaks only between words, a
      // single word too wide for the label shows up as a needed width above the line's own.
      const QRect needed = metrics.boundingRect(QRect(0, 0, line->width(), 100000), Qt::TextWordWrap, line->text());
      EXPECT_LE(needed.width(), line->width()) << line->text().toStdString();
      EXPECT_GE(line->height(), needed.height()) << line->text().toStdString();
    }
  }
  // A long topic scrolls rather than squeezing its lines.
  view->setTopic(HelpTopic::keyboard);
  QCoreApplication::processEvents();
  // A maximum above zero means the page is taller than the viewport.
  EXPECT_GT(view->detail()->verticalScrollBar()->maximum(), 0);
}

} // namespace

} // namespace vantorell::testing
