// A right-to-left layout (the desktop's language, or -reverse) mirrors the
// windows, but the application's English sentences still read as written:
// paths, counts and sizes keep their order, and Back points to the reading's
// start.
#include "views/design/ElidedLabel.h"
#include "views/design/LeftToRightStyle.h"
#include "views/design/PlainText.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/transfers/BrowserToolbar.h"

#include "model/browser/BrowserModelSupport.h"
#include "views/transfers/TransfersViewsSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vantorell::testing {
namespace {

// Whether `text`, laid out as one line of a paragraph of `direction`, shows
// its first and last letters or digits in their written order, left to
// right.
bool readsAsWritten(const QString &text, Qt::LayoutDirection direction) {
  QTextLayout layout(text, QApplication::font());
  QTextOption option;
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(10000);
  layout.endLayout();
  qsizetype first = -1;
  qsizetype last = -1;
  for (qsizetype k = 0; k < text.size(); ++k)
    if (text[k].isLetterOrNumber() || text[k] == QLatin1Char('~')) {
      if (first < 0)
        first = k;
      last = k;
    }
  return first >= 0 && line.cursorToX(int(first)) < line.cursorToX(int(last));
}

TEST(RightToLeft, PathsCountsAndSizesReadAsWritten) {
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
  const char *texts[] = {"~/Downloads", "14 items", "1.2 GB free of 128 GB", "4 of 12 files"};
  for (const char *written : texts) {
    const QString text = QString::fromUtf8(written);
    SCOPED_TRACE(written);
    ASSERT_FALSE(readsAsWritten(text, Qt::RightToLeft)) << "as it is, a right-to-left line scrambles it";
    std::unique_ptr<QLabel> label(plainLabel(text));
    ASSERT_TRUE(label->isRightToLeft());
    EXPECT_TRUE(readsAsWritten(label->text(), Qt::RightToLeft)) << label->text().toStdString();
    ElidedLabel elided(text);
    for (const QString &line : elided.lines(2000))
      EXPECT_TRUE(readsAsWritten(leftToRight(line, &elided), Qt::RightToLeft));
  }
  // In a left-to-right layout nothing changes.
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  std::unique_ptr<QLabel> label(plainLabel(QStringLiteral("14 items")));
  EXPECT_EQ(label->text(), QStringLiteral("14 items"));
}

// Where `text`'s character at `at` is drawn, left to right, in a line of a
// paragraph of `direction`.
qreal drawnAt(const QString &text, qsizetype at, Qt::LayoutDirection direction) {
  QTextLayout layout(text, QApplication::font());
  QTextOption option;
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(10000);
  layout.endLayout();
  return line.cursorToX(int(at));
}

// A control's words end where they were written to end: "Choose…" keeps its
// ellipsis after the word, not before it ("…Choose"), and a sentence that
// starts right to left is drawn as it is.
TEST(RightToLeft, AControlsTextIsDrawnAsWrittenAndOnlyDrawn) {
  struct Case {
    QString text;
    bool marked;
  };
  const Case cases[] = {
      {QStringLiteral("Choose…"), true},
      {QStringLiteral("Copy 3 files…"), true},
      {QStringLiteral("Line one…\nLine two…"), true},
      {QStringLiteral("\u05E9\u05DC\u05D5\u05DD…"), false},
      {QString(), false},
  };
  for (const Case &c : cases) {
    const QString drawn = LeftToRightStyle::drawn(c.text, Qt::RightToLeft);
    EXPECT_EQ(drawn != c.text, c.marked) << c.text.toStdString();
    EXPECT_EQ(LeftToRightStyle::drawn(c.text, Qt::LeftToRight), c.text);
    EXPECT_EQ(withoutDrawingMarks(drawn), c.text);
    if (!c.marked || c.text.contains(QLatin1Char('\n')))
      continue;
    const qsizetype ellipsis = drawn.indexOf(QChar(0x2026));
    EXPECT_LT(drawnAt(drawn, 1, Qt::RightToLeft), drawnAt(drawn, ellipsis, Qt::RightToLeft)) << c.text.toStdString();
  }
}

// The marks that hold a label's words in order are drawn, not read: its
// accessible name is the words alone, and a label whose text holds none
// has no name of its own.
TEST(RightToLeft, ALabelIsReadWithoutItsMarks) {
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
  std::unique_ptr<QLabel> label(plainLabel(QStringLiteral("Removed only after each file is copied.")));
  ASSERT_NE(label->text(), QStringLiteral("Removed only after each file is copied.")) << "marked for drawing";
  EXPECT_EQ(label->accessibleName(), QStringLiteral("Removed only after each file is copied."));
  setLeftToRightText(label.get(), QStringLiteral("14 items"));
  EXPECT_EQ(label->accessibleName(), QStringLiteral("14 items"));
  label->setLayoutDirection(Qt::LeftToRight);
  setPlainText(label.get(), QStringLiteral("3 items"));
  EXPECT_EQ(label->text(), QStringLiteral("3 items"));
  EXPECT_EQ(label->accessibleName(), QString());
  // A name given by its owner stays.
  label->setLayoutDirection(Qt::RightToLeft);
  label->setAccessibleName(QStringLiteral("Status"));
  setPlainText(label.get(), QStringLiteral("5 items"));
  EXPECT_EQ(label->accessibleName(), QStringLiteral("Status"));
  // A date in right-to-left words is isolated for drawing only.
  const QString date = QStringLiteral("16 \u05D1\u05D3\u05E6\u05DE\u05F3 2026, 10:30");
  EXPECT_EQ(isolatedForDrawing(date), QChar(0x2068) + date + QChar(0x2069));
  EXPECT_EQ(isolatedForDrawing(QStringLiteral("Dec 16, 2026")), QStringLiteral("Dec 16, 2026"));
  EXPECT_EQ(withoutDrawingMarks(isolatedForDrawing(date)), date);
}

class RightToLeftToolbarTest : public BrowserModelTest {};

// Back points right and Forward left in a right-to-left layout.
TEST_F(RightToLeftToolbarTest, BackAndForwardPointTheWayTheReadingGoes) {
  startReady(kFixture);
  BrowserModel model(*center);
  RecordingTransfersFeed feed;
  const auto pixels = [](const QIcon &icon) { return icon.pixmap(16).toImage(); };
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
    QGuiApplication::setLayoutDirection(direction);
    auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    QToolBar bar;
    BrowserToolbar toolbar(&bar, model, feed);
    const QColor ink = Theme::label(toolbar.backButton());
    const QString back =
        direction == Qt::RightToLeft ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left");
    const QString forward =
        direction == Qt::RightToLeft ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right");
    EXPECT_EQ(pixels(toolbar.backButton()->icon()), pixels(Symbols::icon(back, ink, 16)));
    EXPECT_EQ(pixels(toolbar.forwardButton()->icon()), pixels(Symbols::icon(forward, ink, 16)));
  }
}

} // namespace
} // namespace vantorell::testing
