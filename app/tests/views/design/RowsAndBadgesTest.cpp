/*
 * Builds the small display widgets of the design folder one at a time and checks what they show,
 * what they tell a screen reader or tooltip, and how they size themselves. Most checks read the
 * widgets' own accessors or the cells of their grid layout, so no event loop is run. The toolbar
 * button is also painted into an image and judged by single pixels. Two concerns run through the
 * rows and paths: text that came from outside must appear literally, and a shortened form must
 * leave the full value reachable.
 */
#include "model/text/Formatting.h"
#include "views/design/CountBadge.h"
#include "views/design/DialogRow.h"
#include "views/design/InfoGrid.h"
#include "views/design/InfoRow.h"
#include "views/design/PageSectionTitle.h"
#include "views/design/PathText.h"
#include "views/design/PrimaryToolbarButton.h"
#include "views/design/ShortcutTable.h"
#include "views/design/Theme.h"
#include "views/design/ToolbarLabel.h"

#include "DesignTesting.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(CountBadge, ShowsGroupedDigitsAndReadsTheCountedPhrase) {
  CountBadge one(1, DynamicColor(QColor(Qt::red)));
  EXPECT_EQ(one.shownText(), QStringLiteral("1"));
  EXPECT_EQ(one.accessibleName(), QStringLiteral("1 new item"));
  CountBadge many(1234, DynamicColor(QColor(Qt::red)));
  EXPECT_EQ(many.shownText(), QStringLiteral("1,234"));
  EXPECT_EQ(many.accessibleName(), QStringLiteral("1,234 new items"));
  // Four digits and a separator need more room than one digit, so the width has to follow the
  // text.
  EXPECT_GT(many.sizeHint().width(), one.sizeHint().width());
  // A single digit must not make the badge narrower than it is tall.
  EXPECT_GE(one.sizeHint().width(), one.sizeHint().height());
}

TEST(InfoRow, TextValuesShowADashWhenEmptyAndTheirHelpOrThemselvesAsTooltip) {
  struct Case {
    QString value;
    QString help;
    QString shown;
    QString tooltip;
  };
  // Tooltips guess whether their text is rich, so the expected ones go through
  // convertFromPlainText, which escapes markup. Without that, the <img src=x> value would be
  // rendered as an image tag rather than read as typed. A row given help shows the help as its
  // tooltip, and a row without help repeats its value there. The dash for an empty value gets no
  // tooltip.
  const Case cases[] = {
      {QString(), QString(), QStringLiteral("—"), QString()},
      {QStringLiteral("12 MB"), QString(), QStringLiteral("12 MB"), Qt::convertFromPlainText(QStringLiteral("12 MB"))},
      {QStringLiteral("12 MB"), QStringLiteral("12,000,000 bytes"), QStringLiteral("12 MB"),
       Qt::convertFromPlainText(QStringLiteral("12,000,000 bytes"))},
      {QStringLiteral("<img src=x>"), QString(), QStringLiteral("<img src=x>"),
       Qt::convertFromPlainText(QStringLiteral("<img src=x>"))},
  };
  for (const Case &c : cases) {
    InfoGrid grid;
    grid.addRow(InfoRow::text(QStringLiteral("Size"), c.value, c.help));
    // Column 0 holds the label and column 1 the value. The cast gives null if the cell holds
    // anything but a QLabel, and the assertion then ends the test before the pointer is used.
    auto *value = qobject_cast<QLabel *>(grid.grid()->itemAtPosition(0, 1)->widget());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), c.shown);
    EXPECT_EQ(value->textFormat(), Qt::PlainText);
    EXPECT_EQ(value->toolTip(), c.tooltip);
    EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
    auto *label = qobject_cast<QLabel *>(grid.grid()->itemAtPosition(0, 0)->widget());
    EXPECT_GE(label->minimumWidth(), 72);
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
  }
}

TEST(InfoRow, AThreeLineValueIsCutToTwoLines) {
  InfoGrid grid;
  grid.addRow(InfoRow::text(QStringLiteral("Where"), QStringLiteral("one\ntwo\nthree")));
  grid.addRow(DialogRow(QStringLiteral("Folder"), Qt::AlignVCenter, new QLabel(QStringLiteral("x"))));
  grid.resize(400, 300);
  grid.show();
  auto *value = grid.grid()->itemAtPosition(0, 1)->widget();
  const qreal line = QFontMetricsF(value->font()).lineSpacing();
  // Widget heights are whole pixels while line spacing may be fractional, hence the rounding up: a
  // spacing of 17.25 allows 35 pixels for two lines. The lower bound below rules out a value cut
  // to a single line.
  EXPECT_LE(value->height(), std::ceil(2 * line));
  EXPECT_GT(value->height(), line);
  EXPECT_EQ(grid.rowCount(), 2);
}

TEST(PathText, ElidesInTheMiddleWithTheFullPathAsTooltip) {
  const QString home = QDir::homePath();
  const QString path = home + QStringLiteral("/Pictures/Phone backups/Pixel 8 of Sam/2024/November/Camera");
  PathText text(path, QStringLiteral("No folder chosen"));
  EXPECT_TRUE(text.text().startsWith(QStringLiteral("~/Pictures")));
  EXPECT_EQ(text.toolTip(), Qt::convertFromPlainText(path));
  EXPECT_EQ(text.foregroundRole(), QPalette::WindowText);
  // At a width of 120 the path cannot fit. It must stay on one line and lose its middle, because
  // the start tells where it lies and the last folder is what the user chose.
  const QStringList lines = text.lines(120);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("~/")));
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Camera")));
  EXPECT_TRUE(lines[0].contains(QStringLiteral("…")));

  PathText empty(QString(), QStringLiteral("No folder chosen"));
  EXPECT_EQ(empty.text(), QStringLiteral("No folder chosen"));
  EXPECT_EQ(empty.toolTip(), QString());
  EXPECT_EQ(empty.foregroundRole(), QPalette::PlaceholderText);

  // A folder named after a phone that reverses what follows it.
  PathText named(home + QStringLiteral("/Phone Backups/evil\u202Eenohp"), QString());
  // U+202E is the right-to-left override, which would make the rest of the name display backwards.
  // It is spelled out between ‹ and › in both the text and the tooltip, while path() still returns
  // the raw character, since the altered spelling names no folder on disk.
  EXPECT_EQ(named.text(), QStringLiteral("~/Phone Backups/evil\u2039U+202E\u203Aenohp"));
  EXPECT_EQ(named.toolTip(),
            Qt::convertFromPlainText(home + QStringLiteral("/Phone Backups/evil\u2039U+202E\u203Aenohp")));
  EXPECT_EQ(named.path(), home + QStringLiteral("/Phone Backups/evil\u202Eenohp"));

  EXPECT_EQ(homeAbbreviated(home), QStringLiteral("~"));
  // Sharing a prefix is not enough: with a home of /home/sam, /home/samx/y is a neighbour's folder
  // and must stay as it is. Only the home folder itself or something below it gets the tilde.
  EXPECT_EQ(homeAbbreviated(home + QStringLiteral("x/y")), home + QStringLiteral("x/y"));
  EXPECT_EQ(homeAbbreviated(QStringLiteral("/media/card")), QStringLiteral("/media/card"));
}

// Seven rows split as 4 and 3, so the right column starts at index 4 and the bottom right cell
// stays empty. Grid row 2 on the right therefore holds index 4 + 2 = 6.
TEST(ShortcutTable, TheLeftColumnTakesTheFirstHalfRoundedUp) {
  QList<ShortcutTable::Row> rows;
  for (int i = 0; i < 7; ++i)
    rows.append({QStringLiteral("Action %1").arg(i), QStringLiteral("Ctrl+%1").arg(i)});
  ShortcutTable table(rows);
  EXPECT_EQ(table.column(0).size(), 4);
  EXPECT_EQ(table.column(1).size(), 3);
  EXPECT_EQ(table.column(1).first().first, QStringLiteral("Action 4"));
  EXPECT_EQ(table.gridRows(), 4);
  EXPECT_EQ(table.grid()->itemAtPosition(3, 1), nullptr);
  ASSERT_NE(table.grid()->itemAtPosition(2, 1), nullptr);
  EXPECT_EQ(table.grid()->itemAtPosition(2, 1)->widget()->accessibleName(), QStringLiteral("Action 6, Ctrl+6"));

  // With one row the right column is empty, and with none the grid holds no items at all.
  ShortcutTable single(QList<ShortcutTable::Row>{{QStringLiteral("Copy"), QStringLiteral("Ctrl+C")}});
  EXPECT_EQ(single.gridRows(), 1);
  EXPECT_EQ(single.grid()->itemAtPosition(0, 1), nullptr);
  ShortcutTable none(QList<ShortcutTable::Row>{});
  EXPECT_EQ(none.gridRows(), 0);
  EXPECT_EQ(none.grid()->count(), 0);
}

TEST(PageSectionTitle, WithoutDetailThereIsNoSecondText) {
  PageSectionTitle plain(QStringLiteral("Earlier Backups"));
  EXPECT_EQ(plain.detailLabel(), nullptr);
  EXPECT_EQ(plain.titleLabel()->textFormat(), Qt::PlainText);
  PageSectionTitle detailed(QStringLiteral("Folders"), QStringLiteral("12 of 14"), new QLabel(QStringLiteral("All")));
  ASSERT_NE(detailed.detailLabel(), nullptr);
  EXPECT_EQ(detailed.detailLabel()->maxLines(), 1);
}

TEST(ToolbarLabels, ColoursFollowTheEnabledState) {
  ToolbarLabel label(QStringLiteral("Import"), QStringLiteral("square.and.arrow.down.on.square"));
  EXPECT_EQ(label.ink(), Theme::label(&label));
  label.setLabelEnabled(false);
  EXPECT_EQ(label.ink(), Theme::tertiaryLabel(&label));

  test::NoIconTheme noTheme;
  const QColor window(236, 236, 236);
  PrimaryToolbarButton button(QStringLiteral("Import"), QStringLiteral("square.and.arrow.down.on.square"),
                              DynamicColor(QColor(0, 100, 220)));
  button.setPalette(test::paletteWithWindow(window));
  EXPECT_EQ(button.sizeHint().height(), 28);
  EXPECT_EQ(button.ink(), QColor(Qt::white));
  // The button is in no layout, so it is given its hinted size by hand. That makes it 28 high and
  // puts y = 14 at mid-height, where x = 4 falls on the fill and x = 0 on the edge.
  button.resize(button.sizeHint());
  EXPECT_FALSE(test::near(test::grabbed(button).pixelColor(4, 14), window));
  // Disabled: tertiary text on no fill and no edge.
  button.setEnabled(false);
  EXPECT_EQ(button.ink(), Theme::tertiaryLabel(&button));
  EXPECT_TRUE(test::near(test::grabbed(button).pixelColor(4, 14), window));
  EXPECT_TRUE(test::near(test::grabbed(button).pixelColor(0, 14), window));
}

} // namespace
} // namespace vantorell
