// Colours a widget sets on itself follow a change of appearance while it is
// shown: a tinted label, a sheet's status line, the download link, and
// every role the widget does not set stays the palette's, in a window made
// under a forced appearance too.

#include "views/design/PaletteFollower.h"
#include "update/DownloadLink.h"
#include "views/design/SheetScaffold.h"
#include "views/design/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

class PaletteFollowerTest : public ::testing::Test {
protected:
  // The appearance belongs to the whole application, so it is put back even when a test fails, or
  // later tests would start in a forced one.
  void TearDown() override { Theme::setAppearance(Appearance::system); }
  static QColor appColor(QPalette::ColorRole role) { return QApplication::palette().color(QPalette::Active, role); }
};

TEST_F(PaletteFollowerTest, OwnColoursFollowDarkToLightAndTheRestStaysInherited) {
  Theme::setAppearance(Appearance::dark);
  QWidget window;
  auto *column = new QVBoxLayout(&window);
  auto *tinted = new QLabel(QStringLiteral("Secondary"));
  column->addWidget(tinted);
  // A function is handed over instead of a finished colour, so that the colour can be worked out
  // again when the appearance changes.
  keepColors(tinted, [tinted] { return OwnColors{{QPalette::WindowText, Theme::secondaryLabel(tinted)}}; });
  auto *status = new QLabel(QStringLiteral("3 items"));
  SheetScaffold::Setup setup;
  setup.title = QStringLiteral("Copy");
  auto *sheet = new SheetScaffold(setup, new QWidget, status, new QWidget);
  column->addWidget(sheet);
  auto *link = new DownloadLink(nullptr, QStringLiteral("Download"));
  column->addWidget(link);
  window.show();

  // Kept from the dark start for the comparison at the very end.
  const QColor darkText = Theme::secondaryLabel(tinted);
  EXPECT_EQ(tinted->palette().color(QPalette::WindowText), darkText);
  EXPECT_EQ(status->palette().color(QPalette::WindowText), Theme::secondaryLabel(QApplication::palette()));

  // The window starts dark, so each of the three steps is a real change, and both directions are
  // covered.
  for (const Appearance appearance : {Appearance::light, Appearance::dark, Appearance::light}) {
    SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
    Theme::setAppearance(appearance);
    EXPECT_EQ(Theme::isDark(tinted), appearance == Appearance::dark);
    EXPECT_EQ(window.palette().color(QPalette::Window), appColor(QPalette::Window));
    EXPECT_EQ(tinted->palette().color(QPalette::WindowText), Theme::secondaryLabel(tinted));
    EXPECT_EQ(status->palette().color(QPalette::WindowText), Theme::secondaryLabel(QApplication::palette()));
    EXPECT_EQ(link->palette().color(QPalette::ButtonText), Theme::accent(link));
    // These widgets have a text colour of their own only. A widget that had stored a whole palette
    // would keep the old backgrounds and fail here.
    for (const QWidget *widget : std::initializer_list<const QWidget *>{tinted, status, link})
      for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        EXPECT_EQ(widget->palette().color(role), appColor(role)) << widget->metaObject()->className() << " " << role;
  }
  // The loop ends in light. If both appearances had the same secondary colour, the checks above
  // would pass without anything having followed the change.
  EXPECT_NE(tinted->palette().color(QPalette::WindowText), darkText);
}

} // namespace
