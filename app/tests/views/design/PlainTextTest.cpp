#include "views/design/PlainText.h"
#include "views/design/ElidedLabel.h"
#include "views/design/PathBreaks.h"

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

// A path in a wrapped text breaks nowhere while it fits on a line: not
// between "~/" (or a leading "/", or "…/") and its first folder, nor after a
// later separator, nor at a blank in its last folder ("Pixel 8"); the line
// breaks before it. A path longer than a line still breaks where it must,
// and shows whole.
TEST(ElidedLabel, APathBreaksOnlyWhereItMust) {
  struct Case {
    QString lead;
    QString path;
  };
  const Case cases[] = {{QStringLiteral("Copied 3 files to "), QStringLiteral("~/Downloads/Pixel 8")},
                        {QStringLiteral("Importing 3 of 48 photos to "), QStringLiteral("~/Pictures/Pixel-8_a.b")},
                        {QStringLiteral("Copying 3 of 48 photos to "), QStringLiteral("~/Pictures/Pixel 8 Pro")},
                        {QStringLiteral("Copied 3 files to "), QStringLiteral("/media/disk/Pixel 8")},
                        {QStringLiteral("Copied 3 files to "), QStringLiteral("…/Camera/2024")}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    ElidedLabel label(c.lead + c.path, 0);
    const QFontMetricsF metrics(label.font());
    // Room for the lead and the path up to its first or last separator, or
    // its blank, not for the whole of it: the break goes before the path.
    for (const qsizetype upTo : {c.path.indexOf(QLatin1Char('/')) + 1, c.path.lastIndexOf(QLatin1Char('/')) + 1,
                                 c.path.indexOf(QLatin1Char(' ')) + 1}) {
      if (upTo <= 0)
        continue;
      const qreal width =
          std::max(metrics.horizontalAdvance(c.lead + c.path.left(upTo)) + 2, metrics.horizontalAdvance(c.path) + 2);
      const QStringList lines = label.lines(width);
      ASSERT_GE(lines.size(), 2);
      EXPECT_EQ(lines[0], c.lead.trimmed()) << lines.join(QLatin1Char('|')).toStdString();
      EXPECT_EQ(lines[1], c.path) << lines.join(QLatin1Char('|')).toStdString();
      EXPECT_EQ(lines.join(QString()).count(kWordJoiner), 0);
    }
  }
  // Too long for a line: it breaks, and nothing of it is lost.
  const QString longPath = QStringLiteral("~/Pictures/") + QString(40, QLatin1Char('x')) + QStringLiteral("/Pixel");
  ElidedLabel label(QStringLiteral("Copying to ") + longPath, 0);
  const qreal narrow = QFontMetricsF(label.font()).horizontalAdvance(QString(20, QLatin1Char('x')));
  const QStringList lines = label.lines(narrow);
  EXPECT_GE(lines.size(), 3);
  EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QStringLiteral("Copyingto") + longPath);
  EXPECT_EQ(pathJoined(QStringLiteral("and/or 1/2")), QStringLiteral("and/or 1/2"));
}

} // namespace
} // namespace vantorell
