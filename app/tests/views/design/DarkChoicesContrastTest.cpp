// In the dark appearance (Breeze Dark's colours), measured from what is
// drawn: a sheet's subtitle keeps 4.5:1 on its tinted band where the tint is
// strongest, and an unticked radio button or check box on a sheet's card
// keeps a ring of at least 3:1 against the card.
#include "views/design/ChoiceRingStyle.h"
#include "views/design/DialogRow.h"
#include "views/design/ElidedLabel.h"
#include "views/design/InfoGrid.h"
#include "views/design/SheetHeader.h"
#include "views/design/Theme.h"

#include "DesignTesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPalette>
#include <QRadioButton>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <gtest/gtest.h>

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

TEST(DarkChoicesContrast, AnUntickedChoiceKeepsARingOnTheCard) {
  AppearanceGuard guard;
  DarkPalette dark;
  ChoiceRingStyle::install();
  QWidget sheet;
  sheet.setAutoFillBackground(true);
  QPalette ground = sheet.palette();
  ground.setColor(QPalette::Window, Theme::sheetBackground().resolve(&sheet));
  sheet.setPalette(ground);
  auto *layout = new QVBoxLayout(&sheet);
  auto *card = new InfoGrid(InfoGrid::Style::card);
  auto *radio = new QRadioButton(QStringLiteral("Into this folder"));
  auto *box = new QCheckBox(QStringLiteral("Delete the files from the phone"));
  card->addRow(DialogRow(QString(), Qt::AlignTop, radio));
  card->addRow(DialogRow(QString(), Qt::AlignTop, box));
  layout->addWidget(card);
  sheet.resize(480, 200);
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
    std::printf("%s: ring %.2f:1 on the card %s\n", qPrintable(choice->text()), ratio, qPrintable(cardColor.name()));
  }
}

} // namespace
} // namespace vantorell
