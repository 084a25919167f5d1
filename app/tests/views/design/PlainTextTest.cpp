#include "views/design/ElidedLabel.h"
#include "views/design/PlainText.h"

#include "DesignTesting.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

// A phone or file name that looks like markup is shown as the characters it
// is, in labels and in tooltips.
TEST(PlainText, MarkupInModelTextShowsLiterally) {
  const QString name = QStringLiteral("<b>x</b>");
  std::unique_ptr<QLabel> label(plainLabel(name));
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), name);

  // Painted literally: the plain label is as wide as the tags and all; an
  // automatic label would draw a bold "x" only.
  QLabel automatic(name);
  label->adjustSize();
  automatic.adjustSize();
  EXPECT_GT(label->sizeHint().width(), automatic.sizeHint().width() * 3);

  const QString tooltip = plainToolTip(QStringLiteral("<img src=\"/etc/passwd\"> & more"));
  EXPECT_TRUE(tooltip.contains(QStringLiteral("&lt;img")));
  EXPECT_FALSE(tooltip.contains(QStringLiteral("<img")));
  EXPECT_TRUE(Qt::mightBeRichText(tooltip));
  EXPECT_EQ(plainToolTip(QString()), QString());
}

TEST(PlainText, SetHelpGivesTooltipAndAccessibleName) {
  QWidget widget;
  setHelp(&widget, QStringLiteral("Eject <Pixel>"));
  EXPECT_EQ(widget.accessibleName(), QStringLiteral("Eject <Pixel>"));
  EXPECT_EQ(widget.toolTip(), Qt::convertFromPlainText(QStringLiteral("Eject <Pixel>")));
}

TEST(ElidedLabel, WrapsToItsLineLimitAndShortensTheLastLine) {
  ElidedLabel label(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa"), 2);
  const qreal word = QFontMetricsF(label.font()).horizontalAdvance(QStringLiteral("epsilon "));
  const QStringList lines = label.lines(word * 2);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("…")));
  EXPECT_FALSE(lines[0].endsWith(QStringLiteral("…")));
  label.setMaxLines(0);
  EXPECT_GT(label.lines(word * 2).size(), 2);
  ElidedLabel paragraphs(QStringLiteral("one\ntwo\nthree"), 2);
  EXPECT_EQ(paragraphs.lines(1000), (QStringList{QStringLiteral("one"), QStringLiteral("two…")}));
  ElidedLabel markup(QStringLiteral("<b>x</b>"), 1);
  EXPECT_EQ(markup.lines(1000), QStringList{QStringLiteral("<b>x</b>")});
  EXPECT_TRUE(ElidedLabel(QString(), 1).lines(100).isEmpty());
}

} // namespace
} // namespace vantorell
