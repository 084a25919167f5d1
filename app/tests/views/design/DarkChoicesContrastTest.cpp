// In the dark appearance (Breeze Dark's colours), measured from what is
// drawn: a sheet's subtitle keeps 4.5:1 on its tinted band where the tint is
// strongest, and an unticked radio button or check box on a sheet's card
// keeps a ring of at least 3:1 against the card.
#include "views/design/ChoiceRingStyle.h"
#include "views/design/DialogRow.h"
#include "views/design/ElidedLabel.h"
#include "views/design/FormSection.h"
#include "views/design/InfoGrid.h"
#include "views/design/SheetHeader.h"
#include "views/design/Theme.h"

#include "DesignTesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace vantorell {
namespace {

using test::AppearanceGuard;

QPalette breezeDark() {
  QPalette palette;
  const QColor text(0xFC, 0xFC, 0xFC);
  for (const auto &[role, color] : {std::pair{QPalette::Window, QColor(0x20, 0x23, 0x26)},
                                    {QPalette::WindowText, text},
                                    {QPalette::Base, QColor(0x14, 0x16, 0x18)},
                                    {QPalette::AlternateBase, QColor(0x14, 0x16, 0x18)},
                                    {QPalette::Text, text},
                                    {QPalette::Button, QColor(0x29, 0x2C, 0x30)},
                                    {QPalette::ButtonText, text},
                                    {QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9)}})
    palette.setColor(role, color);
  return palette;
}

class DarkPalette {
public:
  DarkPalette() : m_before(QApplication::palette()) { QApplication::setPalette(breezeDark()); }
  ~DarkPalette() { QApplication::setPalette(m_before); }

private:
  QPalette m_before;
};

TEST(DarkChoicesContrast, TheSubtitleKeepsFourAndAHalfOnTheBandWhereItsTintIsStrongest) {
  AppearanceGuard guard;
  DarkPalette dark;
  QWidget sheet;
  sheet.setAutoFillBackground(true);
  QPalette ground = sheet.palette();
  ground.setColor(QPalette::Window, Theme::sheetBackground().resolve(&sheet));
  sheet.setPalette(ground);
  auto *layout = new QVBoxLayout(&sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  // The amber of the copy, import and backup sheets.
  const DynamicColor amber = Theme::dynamic(QColor(217, 154, 0), QColor(242, 185, 38));
  auto *header = new SheetHeader(QStringLiteral("Copy to Computer"), QStringLiteral("1 folder from Pixel 8"),
                                 QStringLiteral("arrow.down.to.line"), amber);
  layout->addWidget(header);
  sheet.resize(560, 80);
  sheet.show();
  const QImage shot = sheet.grab().toImage();
  // The band's strongest corner, where nothing but the wash is drawn.
  const QColor band = shot.pixelColor(2, 2);
  const QColor ink = header->subtitleLabel()->palette().color(QPalette::Active, QPalette::PlaceholderText);
  EXPECT_GE(Theme::contrast(ink, band), 4.5) << ink.name().toStdString() << " on " << band.name().toStdString();
  std::printf("subtitle %s on the band %s: %.2f:1\n", qPrintable(ink.name()), qPrintable(band.name()),
              Theme::contrast(ink, band));
  // Still softer than the title.
  EXPECT_LT(Theme::contrast(ink, band), Theme::contrast(sheet.palette().color(QPalette::WindowText), band));
}

// The strongest contrast any pixel of the indicator keeps with the card
// beside it.
double ringContrast(QAbstractButton *choice, const QImage &shot, QPoint at, const QColor &card) {
  const int side = choice->style()->pixelMetric(
      qobject_cast<QRadioButton *>(choice) ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr,
      choice);
  double best = 1.0;
  const qreal scale = shot.devicePixelRatio();
  for (int y = 0; y < choice->height(); ++y)
    for (int x = 0; x < side + 2; ++x)
      best =
          std::max(best, Theme::contrast(shot.pixelColor(int((at.x() + x) * scale), int((at.y() + y) * scale)), card));
  return best;
}

// A sheet's ground, painted as its scaffold paints it: the window's palette
// stays the desktop's.
class SheetGround final : public QWidget {
protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::sheetBackground().resolve(this)); }
};

// The ring's weakest side: on each of the lines through the indicator's
// middle, across and down, the strongest pixel of each half against the
// card; the least of the four. A ring seen all round keeps 3:1 on each.
double weakestSide(QAbstractButton *choice, const QImage &shot, QPoint at, const QColor &card) {
  QStyleOptionButton option;
  option.initFrom(choice);
  const bool radio = qobject_cast<QRadioButton *>(choice) != nullptr;
  const QRect box = choice->style()->subElementRect(
      radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, choice);
  const qreal scale = shot.devicePixelRatio();
  const auto ratio = [&](int x, int y) {
    return Theme::contrast(shot.pixelColor(int((at.x() + x) * scale), int((at.y() + y) * scale)), card);
  };
  double left = 1, right = 1, top = 1, bottom = 1;
  const QPoint middle = box.center();
  for (int x = box.left() - 1; x <= box.right() + 1; ++x)
    (x <= middle.x() ? left : right) = std::max(x <= middle.x() ? left : right, ratio(x, middle.y()));
  for (int y = box.top() - 1; y <= box.bottom() + 1; ++y)
    (y <= middle.y() ? top : bottom) = std::max(y <= middle.y() ? top : bottom, ratio(middle.x(), y));
  return std::min({left, right, top, bottom});
}

TEST(DarkChoicesContrast, AnUntickedChoiceKeepsARingOnTheCard) {
  AppearanceGuard guard;
  DarkPalette dark;
  ChoiceRingStyle::install();
  // The choices on a card of their own, and on the raised card a sheet's
  // section draws (Where, After copying), lighter than the sheet.
  for (const bool section : {false, true}) {
    SCOPED_TRACE(section ? "in a sheet's section" : "on a card");
    // A sheet paints its own ground over the window's palette, as the
    // scaffold does; a bare card's fixture makes it the palette's window.
    SheetGround sheet;
    if (!section) {
      sheet.setAutoFillBackground(true);
      QPalette ground = sheet.palette();
      ground.setColor(QPalette::Window, Theme::sheetBackground().resolve(&sheet));
      sheet.setPalette(ground);
    }
    auto *layout = new QVBoxLayout(&sheet);
    auto *card = new InfoGrid(InfoGrid::Style::card);
    auto *radio = new QRadioButton(QStringLiteral("Into this folder"));
    auto *box = new QCheckBox(QStringLiteral("Delete the files from the phone"));
    card->addRow(DialogRow(QString(), Qt::AlignTop, radio));
    card->addRow(DialogRow(QString(), Qt::AlignTop, box));
    if (section) {
      auto *where = new FormSection(QStringLiteral("Where"), QStringLiteral("folder"));
      where->setContent(card);
      layout->addWidget(where);
    } else {
      layout->addWidget(card);
    }
    sheet.resize(480, 240);
    sheet.show();
    QCoreApplication::processEvents();
    const QImage shot = sheet.grab().toImage();
    for (QAbstractButton *choice : {static_cast<QAbstractButton *>(radio), static_cast<QAbstractButton *>(box)}) {
      const QPoint at = choice->mapTo(&sheet, QPoint(0, 0));
      // The card just left of the choice.
      const QColor cardColor = shot.pixelColor(int((at.x() - 3) * shot.devicePixelRatio()),
                                               int((at.y() + choice->height() / 2) * shot.devicePixelRatio()));
      const double ratio = ringContrast(choice, shot, at, cardColor);
      EXPECT_GE(ratio, 3.0) << choice->text().toStdString() << " on " << cardColor.name().toStdString();
      const double weakest = weakestSide(choice, shot, at, cardColor);
      EXPECT_GE(weakest, 3.0) << choice->text().toStdString() << " on " << cardColor.name().toStdString();
      std::printf("%s: ring %.2f:1 (its weakest side %.2f:1) on the card %s\n", qPrintable(choice->text()), ratio,
                  weakest, qPrintable(cardColor.name()));
    }
  }
}

// A choice that has the keyboard's focus shows a box around its words: in
// the dark, drawn in a window as it shows, each of its sides keeps 3:1
// against the card beside it.
TEST(DarkChoicesContrast, AFocusedChoiceKeepsItsBoxOnTheCard) {
  AppearanceGuard guard;
  DarkPalette dark;
  ChoiceRingStyle::install();
  SheetGround sheet;
  auto *layout = new QVBoxLayout(&sheet);
  auto *card = new InfoGrid(InfoGrid::Style::card);
  auto *radio = new QRadioButton(QStringLiteral("Into this folder"));
  auto *box = new QCheckBox(QStringLiteral("Delete the files from the phone"));
  card->addRow(DialogRow(QString(), Qt::AlignTop, radio));
  card->addRow(DialogRow(QString(), Qt::AlignTop, box));
  auto *where = new FormSection(QStringLiteral("Where"), QStringLiteral("folder"));
  where->setContent(card);
  layout->addWidget(where);
  sheet.resize(480, 240);
  sheet.show();
  sheet.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  for (QAbstractButton *choice : {static_cast<QAbstractButton *>(radio), static_cast<QAbstractButton *>(box)}) {
    SCOPED_TRACE(choice->text().toStdString());
    choice->setFocus(Qt::TabFocusReason);
    sheet.setAttribute(Qt::WA_KeyboardFocusChange);
    QCoreApplication::processEvents();
    ASSERT_TRUE(choice->hasFocus());
    const QImage shot = sheet.grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    QStyleOptionButton option;
    option.initFrom(choice);
    option.text = choice->text();
    const QRect frame = choice->style()->subElementRect(
        qobject_cast<QRadioButton *>(choice) ? QStyle::SE_RadioButtonFocusRect : QStyle::SE_CheckBoxFocusRect, &option,
        choice);
    const QPoint at = choice->mapTo(&sheet, QPoint(0, 0));
    const auto pixel = [&](int x, int y) {
      return shot.pixelColor(int((at.x() + x) * scale), int((at.y() + y) * scale));
    };
    // The card, just left of the choice.
    const QColor cardColor = shot.pixelColor(int((at.x() - 3) * scale), int((at.y() + choice->height() / 2) * scale));
    // The strongest pixel of each side, on the box's line or a pixel out
    // from it (never in, where the words are).
    const auto best = [&](QPoint from, QPoint step, int count, QPoint outward) {
      double strongest = 1.0;
      for (int i = 0; i < count; ++i)
        for (int d = 0; d <= 1; ++d) {
          const QPoint p = from + step * i + outward * d;
          strongest = std::max(strongest, Theme::contrast(pixel(p.x(), p.y()), cardColor));
        }
      return strongest;
    };
    const int middleX = frame.center().x();
    const int middleY = frame.center().y();
    const double top = best({middleX - 4, frame.top()}, {1, 0}, 8, {0, -1});
    const double bottom = best({middleX - 4, frame.bottom()}, {1, 0}, 8, {0, 1});
    const double right = best({frame.right(), middleY - 2}, {0, 1}, 4, {1, 0});
    EXPECT_GE(top, 3.0);
    EXPECT_GE(bottom, 3.0);
    EXPECT_GE(right, 3.0);
    std::printf("%s: focus box %.2f / %.2f / %.2f :1 on the card %s\n", qPrintable(choice->text()), top, bottom, right,
                qPrintable(cardColor.name()));
  }
}

} // namespace
} // namespace vantorell
