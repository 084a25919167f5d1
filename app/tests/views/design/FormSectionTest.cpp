/*
 * Checks a section card's colours, its title row, the source of its symbol's tint and its height
 * beside a neighbour. Colours are read from pixels of a grab and compared with blends worked out
 * by over(), while the other tests ask the child widgets for their geometry, visibility or colour.
 * The appearance is shared by the whole program, whereas tint and filling are set on an ancestor
 * and reach the sections below it.
 */
#include "views/design/FormSection.h"
#include "views/design/Environment.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include "DesignTesting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

using test::AppearanceGuard;
using test::grabbed;
using test::near;
using test::over;

// The card's fill (middle of its left edge, inside the border) and border
// (its first column) over a window colour.
struct Probe {
  QColor fill;
  QColor border;
};

Probe probe(FormSection &section) {
  const QImage image = grabbed(section);
  // Halfway down, the samples stay away from the corners. Column 8 lies between the border and the
  // content, which starts at 16, so neither text nor symbol can colour it.
  const int middle = section.height() / 2;
  return {image.pixelColor(8, middle), image.pixelColor(0, middle)};
}

TEST(FormSection, LightCardsAreOpaqueWhiteWithABlack11PercentBorderDarkOnesWhite6Percent) {
  AppearanceGuard guard;
  test::NoIconTheme noTheme;
  struct Case {
    QColor window;
    Appearance appearance;
    QColor fill;
    QColor border;
  };
  const QColor lightWindow(236, 236, 236);
  const QColor darkWindow(40, 40, 40);
  const QColor black11 = QColor::fromRgbF(0, 0, 0, 0.11f);
  const QColor white11 = QColor::fromRgbF(1, 1, 1, 0.11f);
  const QColor white6 = QColor::fromRgbF(1, 1, 1, 0.06f);
  // The border is blended over the card's fill, not over the window. On the dark window, 40
  // becomes 255 × 0.06 + 40 × 0.94, about 53, for the fill, and 255 × 0.11 + 53 × 0.89, about 75,
  // for the border. On a white card the border is 255 × 0.89, about 227.
  const Case cases[] = {
      {lightWindow, Appearance::system, Qt::white, over(black11, Qt::white)},
      {darkWindow, Appearance::system, over(white6, darkWindow), over(white11, over(white6, darkWindow))},
      // The appearance fixed against the palette.
      {lightWindow, Appearance::dark, over(white6, lightWindow), over(white11, over(white6, lightWindow))},
      {darkWindow, Appearance::light, Qt::white, over(black11, Qt::white)},
  };
  for (const Case &c : cases) {
    // Under the system appearance the palette's window colour decides between light and dark; a
    // fixed appearance overrides it.
    Theme::setAppearance(c.appearance);
    FormSection section(QStringLiteral("Folder"), QStringLiteral("folder"));
    section.setPalette(test::paletteWithWindow(c.window));
    section.setContent(new QLabel(QStringLiteral("Body")));
    section.resize(300, 120);
    const Probe seen = probe(section);
    EXPECT_TRUE(near(seen.fill, c.fill)) << seen.fill.name().toStdString() << " vs " << c.fill.name().toStdString();
    EXPECT_TRUE(near(seen.border, c.border))
        << seen.border.name().toStdString() << " vs " << c.border.name().toStdString();
  }
}

TEST(FormSection, TitleRowHoldsSymbolAndAccessoryOnlyWhenThereIsATitle) {
  FormSection plain;
  auto *body = new QLabel(QStringLiteral("Body"));
  plain.setContent(body);
  auto *lost = new QPushButton(QStringLiteral("Change"));
  plain.setAccessory(lost);
  plain.resize(300, 100);
  // isVisible() is true only once the ancestors are shown, so without this the accessory would
  // count as hidden for the wrong reason.
  plain.show();
  EXPECT_EQ(plain.titleLabel(), nullptr);
  EXPECT_FALSE(lost->isVisible());
  // With no title row the content starts right at the card's padding.
  EXPECT_EQ(body->geometry().topLeft(), QPoint(16, 16));

  // A title of nullopt makes no row, so the symbol is dropped; an empty string, further down, is
  // still a title.
  FormSection untitledSymbol(std::nullopt, QStringLiteral("folder"));
  EXPECT_EQ(untitledSymbol.symbolView(), nullptr);

  FormSection titled(QStringLiteral("Destination"));
  EXPECT_EQ(titled.symbolView(), nullptr);
  auto *accessory = new QPushButton(QStringLiteral("Change"));
  titled.setAccessory(accessory);
  titled.resize(300, 100);
  titled.show();
  EXPECT_TRUE(accessory->isVisible());
  EXPECT_EQ(titled.titleLabel()->x(), 16);
  EXPECT_EQ(titled.titleLabel()->textFormat(), Qt::PlainText);

  // An empty title still makes the row.
  FormSection empty(QString(), QStringLiteral("folder"));
  ASSERT_NE(empty.symbolView(), nullptr);
  EXPECT_EQ(empty.symbolView()->width(), 20);
}

TEST(FormSection, TheSymbolTakesTheSectionTintElseTheDomainTintElseTheAccent) {
  QWidget screen;
  QPalette palette = screen.palette();
  palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
  screen.setPalette(palette);
  auto *own = new FormSection(QStringLiteral("A"), QStringLiteral("folder"), DynamicColor(QColor(Qt::red)), &screen);
  auto *inherited = new FormSection(QStringLiteral("B"), QStringLiteral("folder"), std::nullopt, &screen);
  EXPECT_EQ(inherited->symbolView()->color().rgb(), QColor(0, 122, 255).rgb());
  // Set after both sections exist, so the inherited symbol has to follow a later change, while the
  // section with its own tint must not.
  Environment::setDomainTint(&screen, DynamicColor(QColor(Qt::darkGreen)));
  EXPECT_EQ(inherited->symbolView()->color(), QColor(Qt::darkGreen));
  EXPECT_EQ(own->symbolView()->color(), QColor(Qt::red));
}

TEST(FormSection, SectionsThatFillEndAtTheSameBottomEdge) {
  QWidget row;
  auto *layout = new QHBoxLayout(&row);
  auto *tall = new FormSection(QStringLiteral("Tall"));
  auto *tallBody = new QWidget;
  tallBody->setFixedHeight(200);
  tall->setContent(tallBody);
  auto *shortOne = new FormSection(QStringLiteral("Short"));
  shortOne->setContent(new QLabel(QStringLiteral("x")));
  layout->addWidget(tall, 0, Qt::AlignTop);
  layout->addWidget(shortOne);
  row.resize(600, 400);
  row.show();
  // The short section has no alignment in the layout, so its smaller height comes from the section
  // itself.
  EXPECT_LT(shortOne->height(), tall->height());

  Environment::setSectionFills(&row, true);
  // The top alignment would hold the tall section to its own height, so it is cleared to let both
  // take the full row. activate() then lays the row out at once instead of waiting for the event
  // loop.
  layout->setAlignment(tall, Qt::Alignment());
  layout->activate();
  EXPECT_EQ(shortOne->geometry().bottom(), tall->geometry().bottom());
  // The content stays at the top.
  EXPECT_EQ(shortOne->titleLabel()->y(), 16);
}

} // namespace
} // namespace vantorell
