// Secondary text (status lines, counts, subtitles, hints, placeholders)
// keeps a contrast of at least 4.5:1 with what it is drawn on, in the light
// and the dark appearance, whatever the desktop's palette holds in its
// placeholder role.
#include "views/design/EmptyStateView.h"
#include "views/design/PageSectionTitle.h"
#include "views/design/PathText.h"
#include "views/design/PlainText.h"
#include "views/design/SheetHeader.h"
#include "views/design/SheetScaffold.h"
#include "views/design/SheetStatus.h"
#include "views/design/Theme.h"

#include "DesignTesting.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantorell {
namespace {

using test::AppearanceGuard;

// A desktop palette as a platform theme hands it over: its main roles set,
// the placeholder role left as Qt's default (the light appearance's grey),
// as a colour scheme that does not name it leaves it.
QPalette desktopPalette(QColor window, QColor text, QColor base, QColor button, QColor highlight) {
  // setColor without a colour group writes the active, inactive and disabled groups alike, so a
  // widget reads the same colour whether or not its window is active.
  QPalette palette;
  for (const auto &[role, color] : {std::pair{QPalette::Window, window},
                                    {QPalette::WindowText, text},
                                    {QPalette::Base, base},
                                    {QPalette::AlternateBase, base},
                                    {QPalette::Text, text},
                                    {QPalette::Button, button},
                                    {QPalette::ButtonText, text},
                                    {QPalette::Highlight, highlight}})
    palette.setColor(role, color);
  return palette;
}

// The colour a widget draws its secondary text with, and what it draws on.
struct Ink {
  // May be translucent, in which case the contrast depends on the ground below it. A default Ink
  // holds two invalid colours, which the main test treats as a widget whose secondary text was not
  // found.
  QColor text;
  QColor ground;
};

// The application palette for one case, given back when the case ends.
class ApplicationPalette {
public:
  // The old palette is saved in the initialiser list, before the body replaces it. Swapping the
  // two would save the new palette and leave it set for later tests.
  explicit ApplicationPalette(const QPalette &palette) : m_before(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ~ApplicationPalette() { QApplication::setPalette(m_before); }
  // A copy would put the old palette back a second time, possibly over one set since, so copying
  // is ruled out.
  ApplicationPalette(const ApplicationPalette &) = delete;
  ApplicationPalette &operator=(const ApplicationPalette &) = delete;

private:
  QPalette m_before;
};

QColor sheetGround(const QWidget *widget) { return Theme::sheetBackground().resolve(widget); }

// Runs each role under each desktop, 5 desktops by 9 roles. Every pair makes a fresh widget, takes
// its Ink and checks two bounds: at least 4.5:1 against the ground, yet less than the primary text
// reaches there.
TEST(SecondaryContrast, EverySecondaryRoleKeepsFourAndAHalfToOneInBothAppearances) {
  AppearanceGuard guard;
  struct Desktop {
    const char *name;
    std::function<void()> apply; // the appearance to fix, if any
    QPalette palette;
  };
  const QPalette breezeLight =
      desktopPalette(QColor(0xEF, 0xF0, 0xF1), QColor(0x23, 0x26, 0x29), QColor(0xFC, 0xFC, 0xFC),
                     QColor(0xFC, 0xFC, 0xFC), QColor(0x3D, 0xAE, 0xE9));
  const QPalette breezeDark =
      desktopPalette(QColor(0x20, 0x23, 0x26), QColor(0xFC, 0xFC, 0xFC), QColor(0x14, 0x16, 0x18),
                     QColor(0x29, 0x2C, 0x30), QColor(0x3D, 0xAE, 0xE9));
  const QPalette olderBreezeDark =
      desktopPalette(QColor(0x31, 0x36, 0x3B), QColor(0xEF, 0xF0, 0xF1), QColor(0x23, 0x26, 0x29),
                     QColor(0x31, 0x36, 0x3B), QColor(0x3D, 0xAE, 0xE9));
  // The first three follow the palette they are given. The last two fix an appearance against a
  // desktop of the opposite kind, so colours taken straight from the desktop would land on the
  // wrong ground.
  const Desktop desktops[] = {
      {"Breeze", [] { Theme::setAppearance(Appearance::system); }, breezeLight},
      {"Breeze Dark", [] { Theme::setAppearance(Appearance::system); }, breezeDark},
      {"Breeze Dark (5)", [] { Theme::setAppearance(Appearance::system); }, olderBreezeDark},
      {"fixed light", [] { Theme::setAppearance(Appearance::light); }, breezeDark},
      {"fixed dark", [] { Theme::setAppearance(Appearance::dark); }, breezeLight},
  };

  struct Role {
    const char *name;
    // Makes the widget (owned by `holder`) and says what it draws with.
    std::function<Ink(QWidget &holder)> make;
  };
  // Asks for the widget's own foreground role, since some of these widgets draw with WindowText
  // and others with PlaceholderText. The active group is named outright because the holder is
  // never shown and its window is never the active one.
  const auto labelInk = [](const QWidget *label) {
    return label->palette().color(QPalette::Active, label->foregroundRole());
  };
  const Role roles[] = {
      {"status line, count, phone name (a secondary label)",
       [&](QWidget &holder) {
         auto *label = new QLabel(QStringLiteral("12 items"), &holder);
         makeSecondary(label);
         return Ink{labelInk(label), holder.palette().color(QPalette::Window)};
       }},
      {"sheet subtitle",
       [&](QWidget &holder) {
         auto *header = new SheetHeader(QStringLiteral("Copy"), QStringLiteral("3 items"),
                                        QStringLiteral("arrow.down.to.line"), Theme::systemRed(), &holder);
         return Ink{labelInk(header->subtitleLabel()), sheetGround(&holder)};
       }},
      {"sheet status (free space)",
       [&](QWidget &holder) {
         auto *status = new QLabel(QStringLiteral("12 GB free"));
         SheetScaffold::Setup setup;
         setup.title = QStringLiteral("Copy");
         // The label is read only after the sheet has been built around it. As a bare QLabel it
         // would have the primary text colour and fail the check for being softer, so the
         // softening has to come from the scaffold.
         auto *sheet = new SheetScaffold(setup, new QWidget, status, new QWidget, &holder);
         (void)sheet;
         return Ink{status->palette().color(QPalette::Active, QPalette::WindowText), sheetGround(&holder)};
       }},
      {"sheet note",
       [&](QWidget &holder) {
         auto *note = new SheetStatus(std::nullopt, QStringLiteral("Files with the same name are kept"), &holder);
         const QWidget *text = nullptr;
         // The note's text has no accessor used here, so it is found among the children by its
         // placeholder role. isVisibleTo asks whether the child would show if the note did;
         // isVisible would be false for everything, as the holder stays hidden. If nothing
         // matches, the empty Ink fails the validity assertion.
         for (const QWidget *child : note->findChildren<QWidget *>())
           if (child->isVisibleTo(note) && child->foregroundRole() == QPalette::PlaceholderText)
             text = child;
         return text ? Ink{labelInk(text), sheetGround(&holder)} : Ink{};
       }},
      {"path placeholder (a hint)",
       [&](QWidget &holder) {
         auto *path = new PathText(QString(), QStringLiteral("No folder chosen"), &holder);
         return Ink{labelInk(path), sheetGround(&holder)};
       }},
      {"section detail (a label)",
       [&](QWidget &holder) {
         auto *title = new PageSectionTitle(QStringLiteral("Photos"), QStringLiteral("12 new"), nullptr, &holder);
         return Ink{labelInk(title->detailLabel()), holder.palette().color(QPalette::Window)};
       }},
      {"empty folder's message",
       [&](QWidget &holder) {
         auto *empty = new EmptyStateView(QStringLiteral("Empty"), QStringLiteral("Drop files here"),
                                          QStringLiteral("folder"), Theme::systemRed(), nullptr, &holder);
         return Ink{labelInk(empty->messageLabel()), holder.palette().color(QPalette::Window)};
       }},
      {"search placeholder",
       [&](QWidget &holder) {
         auto *search = new QLineEdit(&holder);
         search->setPlaceholderText(QStringLiteral("Search this folder"));
         Theme::keepSecondary(search);
         // A line edit paints its placeholder on its own Base colour and not on the window, so
         // that is the ground to measure against.
         return Ink{search->palette().color(QPalette::Active, QPalette::PlaceholderText),
                    search->palette().color(QPalette::Base)};
       }},
      {"secondary glyph tint",
       [&](QWidget &holder) {
         return Ink{Theme::secondaryLabelColor().resolve(&holder), holder.palette().color(QPalette::Window)};
       }},
  };

  for (const Desktop &desktop : desktops) {
    // Set before any widget of this desktop is made, so each one starts out from this palette. It
    // is put back at the end of the loop body, after the appearance has been reset.
    ApplicationPalette palette(desktop.palette);
    desktop.apply();
    for (const Role &role : roles) {
      // Owns what the role makes, so the widgets go away with it and none of them meets the next
      // desktop's palette.
      QWidget holder;
      const Ink ink = role.make(holder);
      // An invalid colour would still give some number as a ratio, so the test stops here and
      // names the desktop and role.
      ASSERT_TRUE(ink.text.isValid()) << desktop.name << ": " << role.name;
      const double ratio = Theme::contrast(ink.text, ink.ground);
      EXPECT_GE(ratio, 4.5) << desktop.name << ": " << role.name << " draws "
                            << ink.text.name(QColor::HexArgb).toStdString() << " on "
                            << ink.ground.name().toStdString();
      // Still secondary: softer than the primary text.
      EXPECT_LT(ratio, Theme::contrast(holder.palette().color(QPalette::WindowText), ink.ground))
          << desktop.name << ": " << role.name;
    }
    Theme::setAppearance(Appearance::system);
  }
}

TEST(SecondaryContrast, ASecondaryLabelFollowsThePaletteWhenTheDesktopTurnsDark) {
  AppearanceGuard guard;
  // Its destructor also undoes the dark palette set directly below, because it restores what was
  // there before the light one.
  ApplicationPalette light(desktopPalette(QColor(0xEF, 0xF0, 0xF1), QColor(0x23, 0x26, 0x29), QColor(0xFC, 0xFC, 0xFC),
                                          QColor(0xFC, 0xFC, 0xFC), QColor(0x3D, 0xAE, 0xE9)));
  QWidget holder;
  auto *label = new QLabel(QStringLiteral("12 items"), &holder);
  // Called once, under the light palette, and not again after the switch. The label has to pick up
  // the dark colours by itself; keeping the ink computed here would leave dark text on a dark
  // window.
  makeSecondary(label);
  const QPalette dark = desktopPalette(QColor(0x20, 0x23, 0x26), QColor(0xFC, 0xFC, 0xFC), QColor(0x14, 0x16, 0x18),
                                       QColor(0x29, 0x2C, 0x30), QColor(0x3D, 0xAE, 0xE9));
  QApplication::setPalette(dark);
  // Windows are told of the desktop's new palette through the event loop.
  QCoreApplication::processEvents();
  const QColor ink = label->palette().color(QPalette::Active, label->foregroundRole());
  EXPECT_GE(Theme::contrast(ink, dark.color(QPalette::Window)), 4.5) << ink.name(QColor::HexArgb).toStdString();
}

TEST(SecondaryContrast, TheRatioIsTheWebRulesOne) {
  struct Case {
    QColor ink;
    QColor ground;
    double ratio;
  };
  // The ratio is (L1 + 0.05) / (L2 + 0.05) with the lighter luminance on top: black on white gives
  // 1.05 / 0.05 = 21, and #767676, with a luminance near 0.181, gives 1.05 / 0.231 = 4.54. The
  // last case needs the ink blended with its ground first. Half-transparent black on #31363B
  // becomes about #181B1D, for 0.086 / 0.061 = 1.42, whereas counting it as solid black would give
  // about 1.72.
  const Case cases[] = {
      {Qt::black, Qt::white, 21.0},
      {Qt::white, Qt::white, 1.0},
      {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
      {QColor::fromRgbF(0, 0, 0, 0.5f), QColor(0x31, 0x36, 0x3B), 1.42}, // the light grey on Breeze Dark
  };
  for (const Case &c : cases)
    EXPECT_NEAR(Theme::contrast(c.ink, c.ground), c.ratio, 0.06) << c.ink.name(QColor::HexArgb).toStdString();
}

} // namespace
} // namespace vantorell
