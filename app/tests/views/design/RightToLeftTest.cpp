// A right-to-left layout (the desktop's language, or -reverse) mirrors the
// windows, but the application's English sentences still read as written:
// paths, counts and sizes keep their order, and Back points to the reading's
// start.
#include "views/design/ElidedLabel.h"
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
