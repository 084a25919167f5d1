// The screens a browser window shows while the phone is not ready.
#include "model/phone/PhoneCenterSupport.h"

#include "bridge/Owner.h"
#include "model/browser/BrowserModel.h"
#include "model/text/OwnerText.h"
#include "views/browser/PhoneStateView.h"
#include "views/browser/ShowMePopover.h"
#include "views/design/AccessibleElement.h"
#include "views/design/SpokenNotice.h"

#include "support/FakeRunningApplications.h"
#include "support/ScopedLocale.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

QStringList phoneStateButtonTexts(const PhoneStateView &view) {
  QStringList texts;
  for (const QPushButton *button : view.buttons())
    texts << button->text();
  return texts;
}

Owner phoneStateOwner(std::optional<std::int64_t> pid, const QString &process, std::optional<QString> command = {},
                      std::optional<QStringList> apps = {}) {
  return Owner{pid,
               process,
               QStringLiteral("Camera Sync"),
               QStringLiteral("Quit it from its menu."),
               std::move(command),
               std::move(apps)};
}

// A window's screen over a phone center that is never started, so every
// state is set by the test.
class PhoneStateScreens : public ::testing::Test {
protected:
  void TearDown() override {
    for (int round = 0; round < 10; ++round) {
      PhoneIO::pool()->waitForDone();
      QCoreApplication::processEvents();
    }
  }

  ScopedLocale english;
  FakeClock clock;
  ScopedDefaults defaults;
  PhoneCenter center;
  BrowserModel model{center};
  FakeRunningApplications running;
  PhoneStateView view{&model, center, running};
};

} // namespace

TEST_F(PhoneStateScreens, EachStateHasItsWordsAndActions) {
  const struct {
    PhoneState state;
    const char *title;
    const char *messageEnd;
    QStringList buttons;
  } cases[] = {
      {PhoneState::closed(QStringLiteral("your phone")),
       "your phone is disconnected",
       "connect again or plug it in again.",
       {QStringLiteral("Connect Again")}},
      {PhoneState::chargingOnly(QStringLiteral("your phone"), true),
       "Your phone is charging, not sharing files",
       "then choose File transfer. USB debugging alone doesn't share files.",
       {QStringLiteral("Show Me")}},
      {PhoneState::chargingOnly(QStringLiteral("pixel"), false),
       "Pixel is charging, not sharing files",
       "then choose File transfer.",
       {QStringLiteral("Show Me")}},
      {PhoneState::locked(QStringLiteral("Pixel 8")), "Unlock Pixel 8", "this window will fill in.", {}},
      {PhoneState::failed(QStringLiteral("ölphone"), QStringLiteral("The phone did not answer")),
       "Ölphone didn't answer",
       "The phone did not answer",
       {QStringLiteral("Try Again")}},
      {PhoneState::cableTrouble(), "The connection keeps dropping", "not into a hub.", {QStringLiteral("Try Again")}},
      {PhoneState::noPhone(), "No phone connected", "no app on the phone is needed.", {QStringLiteral("Open Help")}},
      {PhoneState::busy(QStringLiteral("Pixel"), std::nullopt),
       "Another app is using Pixel",
       "or unplug and plug the phone in again.",
       {QStringLiteral("Try Again")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    view.showState(c.state);
    EXPECT_EQ(view.title(), QString::fromUtf8(c.title));
    EXPECT_TRUE(view.message().endsWith(QString::fromUtf8(c.messageEnd))) << view.message().toStdString();
    EXPECT_EQ(phoneStateButtonTexts(view), c.buttons);
    // The screen takes the focus and reads as its words: a screen reader
    // says them where the focus lands.
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(view.accessibleName(), view.title());
    EXPECT_TRUE(view.accessibleDescription().startsWith(view.message()));
    EXPECT_TRUE(view.accessibleDescription().endsWith(view.footnote()));
  }

  view.showState(PhoneState::locked(QStringLiteral("Pixel 8")));
  EXPECT_EQ(view.footnote(), QStringLiteral("Waiting for the phone\u2026"));
  EXPECT_EQ(view.accessibleDescription(),
            QStringLiteral("Your phone shows its files only while it's unlocked. Unlock it "
                           "and this window will fill in. Waiting for the phone\u2026"));
  EXPECT_TRUE(view.showsSpinner());

  view.showState(PhoneState::starting());
  EXPECT_EQ(view.screen(), nullptr);
  EXPECT_TRUE(view.showsSpinner());
  EXPECT_TRUE(view.buttons().isEmpty());

  QSignalSpy opened(&view, &PhoneStateView::openWindow);
  view.showState(PhoneState::noPhone());
  ASSERT_TRUE(view.button(QStringLiteral("Open Help")));
  QTest::mouseClick(view.button(QStringLiteral("Open Help")), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.front().front().toString(), QStringLiteral("help"));
}

TEST_F(PhoneStateScreens, BusyNamesTheApplicationThatHoldsThePhone) {
  const std::shared_ptr<CountingQuitHandle> viewer = running.add(700, QStringLiteral("Picture Viewer"), true);
  running.add(701, QStringLiteral("gvfsd-mtp"), false);

  // A regular application: named in quotes, with a Quit button and no
  // Terminal line even though a command is known.
  view.showState(PhoneState::busy(QStringLiteral("Pixel"),
                                  phoneStateOwner(700, QStringLiteral("viewer"), QStringLiteral("pkill viewer"))));
  EXPECT_EQ(view.message(), QStringLiteral("\u201CPicture Viewer\u201D has the phone open. Quit it to continue."));
  EXPECT_EQ(phoneStateButtonTexts(view),
            (QStringList{QStringLiteral("Quit Picture Viewer"), QStringLiteral("Try Again")}));
  EXPECT_EQ(view.footnote(), QString());

  // A background process: the owner's own words and command, since it has
  // no window to quit from.
  running.add(702, QStringLiteral("camsyncd"), false);
  view.showState(PhoneState::busy(QStringLiteral("Pixel"),
                                  phoneStateOwner(702, QStringLiteral("camsyncd"), QStringLiteral("camsync --stop"))));
  EXPECT_EQ(view.message(), QStringLiteral("Camera Sync has the phone open. Quit it from its menu."));
  EXPECT_EQ(phoneStateButtonTexts(view), QStringList{QStringLiteral("Try Again")});
  EXPECT_EQ(view.footnote(), QStringLiteral("If nothing else works, in a terminal: camsync --stop"));

  // The desktop's phone access of this user can be ended from here.
  view.showState(
      PhoneState::busy(QStringLiteral("Pixel"),
                       Owner{701, QStringLiteral("gvfsd-mtp"), QStringLiteral("The desktop's phone access (gvfsd-mtp)"),
                             QStringLiteral("Eject the phone in the file manager's sidebar (Files), then try again."),
                             QStringLiteral("gio mount -s mtp"), std::nullopt}));
  EXPECT_EQ(view.message(), QStringLiteral("The desktop's phone access (gvfsd-mtp) has the phone open. Eject the "
                                           "phone in the file manager's sidebar (Files), then try again."));
  EXPECT_EQ(phoneStateButtonTexts(view),
            (QStringList{QStringLiteral("Release the Phone"), QStringLiteral("Try Again")}));
  EXPECT_EQ(view.footnote(), QStringLiteral("If nothing else works, in a terminal: gio mount -s mtp"));

  // No process with that number: the owner's own words and the command,
  // selectable, never run.
  view.showState(PhoneState::busy(QStringLiteral("Pixel"),
                                  phoneStateOwner(9999, QStringLiteral("camsync"), QStringLiteral("pkill camsync"))));
  EXPECT_EQ(view.message(), QStringLiteral("Camera Sync has the phone open. Quit it from its menu."));
  EXPECT_EQ(phoneStateButtonTexts(view), QStringList{QStringLiteral("Try Again")});
  EXPECT_EQ(view.footnote(), QStringLiteral("If nothing else works, in a terminal: pkill camsync"));
  ASSERT_TRUE(view.footnoteLabel());
  EXPECT_TRUE(view.footnoteLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_EQ(view.footnoteLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(viewer->requests, 0);
}

// A phone held by another program: as the window opens a screen reader says
// the window and the name of the focus, not the words after it. The screen
// says who holds the phone and how to free it once it shows in the active
// window, and only once; Try Again says what it does.
TEST_F(PhoneStateScreens, TheHolderAndTheRemedyAreSaidOnceTheWindowIsActive) {
  running.add(700, QStringLiteral("Picture Viewer"), true);
  QStringList said;
  AccessibleElement::setAnnounceProbe([&said](QWidget *widget) { said << widget->accessibleName(); });
  auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  const QString words = QStringLiteral("Another app is using Pixel. \u201CPicture Viewer\u201D has the phone open. "
                                       "Quit it to continue.");
  QWidget other;
  const auto activate = [](QWidget &window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
  };
  // Made before its window shows: said once the window is active.
  ASSERT_TRUE(activate(other));
  view.showState(PhoneState::busy(QStringLiteral("Pixel"), phoneStateOwner(700, QStringLiteral("viewer"))));
  EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1String(" | ")).toStdString();
  ASSERT_TRUE(activate(view));
  EXPECT_EQ(said, QStringList{words});
  // Coming back to the window says nothing again.
  ASSERT_TRUE(activate(other));
  ASSERT_TRUE(activate(view));
  EXPECT_EQ(said.size(), 1);
  const QPushButton *again = view.button(QStringLiteral("Try Again"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->accessibleDescription().isEmpty());

  // A screen that comes in the active window: at once. Another state's
  // screen says nothing of its own: its focus reads it.
  said.clear();
  view.showState(PhoneState::locked(QStringLiteral("Pixel")));
  EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1String(" | ")).toStdString();
  view.showState(PhoneState::busy(QStringLiteral("Pixel"), phoneStateOwner(700, QStringLiteral("viewer"))));
  EXPECT_EQ(said, QStringList{words});
  view.hide();
}

// With no owner, or one without a name, the screen names programs of this
// desktop and never leaves a blank where a name belongs.
TEST_F(PhoneStateScreens, AnUnknownOrNamelessOwnerGetsThisDesktopsAdvice) {
  running.add(703, QString(), true);
  const Owner blank{std::nullopt, QStringLiteral("x"), QString(), QStringLiteral("Quit , then try again."),
                    std::nullopt, std::nullopt};
  const Owner blankRegular{703, QStringLiteral("x"), QStringLiteral(" "), QString(), std::nullopt, std::nullopt};
  for (const std::optional<Owner> &owner :
       {std::optional<Owner>(), std::optional<Owner>(blank), std::optional<Owner>(blankRegular)}) {
    view.showState(PhoneState::busy(QStringLiteral("Pixel"), owner));
    const QString message = view.message();
    EXPECT_EQ(message, unknownOwnerText());
    for (const char *other : {"Android File Transfer", "OpenMTP", "Google Drive", "Quit ,", "“”"})
      EXPECT_FALSE(message.contains(QString::fromUtf8(other))) << message.toStdString();
    EXPECT_FALSE(message.startsWith(QLatin1Char(' '))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Shotwell"))) << message.toStdString();
    EXPECT_EQ(phoneStateButtonTexts(view), QStringList{QStringLiteral("Try Again")});
  }
  EXPECT_EQ(PhoneCenter::ownerMessage(blank, {}), unknownOwnerText());
}

TEST_F(PhoneStateScreens, PhotoImportNamesTheApplicationsBehindIt) {
  // None running and no names from the core: the ordinary wording.
  view.showState(
      PhoneState::busy(QStringLiteral("Pixel"), phoneStateOwner(std::nullopt, QStringLiteral("ptpcamerad"))));
  EXPECT_EQ(view.message(), QStringLiteral("Camera Sync has the phone open. Quit it from its menu."));

  // Only the core's names: "is", and no Quit button.
  view.showState(
      PhoneState::busy(QStringLiteral("Pixel"), phoneStateOwner(std::nullopt, QStringLiteral("ptpcamerad"),
                                                                std::nullopt, QStringList{QStringLiteral("Photos")})));
  EXPECT_EQ(view.message(),
            QStringLiteral("Photos is using the phone through the desktop's photo import. Quit Photos, then "
                           "unplug the phone and plug it in again."));
  EXPECT_EQ(phoneStateButtonTexts(view), QStringList{QStringLiteral("Try Again")});

  // Two running: joined, "are", and one Quit for both that does not retry.
  const auto preview = running.add(801, QStringLiteral("Preview"), true);
  const auto photos = running.add(802, QStringLiteral("Photos"), true);
  view.showState(
      PhoneState::busy(QStringLiteral("Pixel"), phoneStateOwner(std::nullopt, QStringLiteral("PTPCameraD"))));
  EXPECT_EQ(view.message(),
            QStringLiteral("Preview and Photos are using the phone through the desktop's photo import. Quit "
                           "Preview and Photos, then unplug the phone and plug it in again."));
  EXPECT_EQ(phoneStateButtonTexts(view),
            (QStringList{QStringLiteral("Quit Preview and Photos"), QStringLiteral("Try Again")}));
  ASSERT_TRUE(view.button(QStringLiteral("Quit Preview and Photos")));
  QTest::mouseClick(view.button(QStringLiteral("Quit Preview and Photos")), Qt::LeftButton);
  EXPECT_EQ(preview->requests, 1);
  EXPECT_EQ(photos->requests, 1);
  EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(PhoneStateScreens, ShowMeOpensTheGuideThroughTheWindowsFlag) {
  view.resize(600, 500);
  view.show();
  view.showState(PhoneState::chargingOnly(QStringLiteral("Pixel"), false));
  ASSERT_TRUE(view.button(QStringLiteral("Show Me")));
  QTest::mouseClick(view.button(QStringLiteral("Show Me")), Qt::LeftButton);
  EXPECT_TRUE(model.showMe());
  ASSERT_TRUE(view.showMePopover());
  EXPECT_TRUE(view.showMePopover()->isVisible());
  EXPECT_TRUE(view.showMePopover()->texts().contains(QStringLiteral("Swipe down and tap the USB notification")));

  // Dismissing the guide lowers the flag.
  view.showMePopover()->close();
  EXPECT_FALSE(model.showMe());

  // Another window in the same state shows no guide.
  BrowserModel other(center);
  PhoneStateView second(&other, center, running);
  second.showState(PhoneState::chargingOnly(QStringLiteral("Pixel"), false));
  model.setShowMe(true);
  EXPECT_FALSE(second.showMePopover());
  EXPECT_TRUE(view.showMePopover());
}

namespace {

class PhoneStateQuit : public PhoneCenterTest {
protected:
  void TearDown() override {
    window.reset();
    model.reset();
    PhoneCenterTest::TearDown();
  }
  // Starts the phone held by `process`, running as `name`; the button
  // `button` asks that very process to end, and a second later the phone is
  // tried again.
  void quitAndRetry(const char *process, const QString &name, bool regular, const QString &button) {
    start(QStringLiteral(R"({"bare":true,"model":"Test Phone","busy_process":"%1"})")
              .arg(QLatin1String(process))
              .toUtf8());
    ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::busy); }));
    settle();
    ASSERT_TRUE(center->state().owner());
    ASSERT_TRUE(center->state().owner()->pid);
    const auto handle = running.add(*center->state().owner()->pid, name, regular);
    model = std::make_unique<BrowserModel>(*center);
    window = std::make_unique<PhoneStateView>(model.get(), *center, running);
    ASSERT_TRUE(window->button(button));

    const int listed = gate.count("devices");
    QTest::mouseClick(window->button(button), Qt::LeftButton);
    EXPECT_EQ(handle->requests, 1);
    clock.advance(std::chrono::milliseconds(999));
    settle();
    EXPECT_EQ(gate.count("devices"), listed);
    clock.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(gate.count("devices"), listed + 1);
  }

  FakeRunningApplications running;
  std::unique_ptr<BrowserModel> model;
  std::unique_ptr<PhoneStateView> window;
};

} // namespace

TEST_F(PhoneStateQuit, QuitAsksTheApplicationAndTriesAgainASecondLater) {
  quitAndRetry("viewer", QStringLiteral("Picture Viewer"), true, QStringLiteral("Quit Picture Viewer"));
}

TEST_F(PhoneStateQuit, TheDesktopsPhoneAccessIsEndedAndThePhoneTriedAgain) {
  quitAndRetry("gvfsd-mtp", QStringLiteral("gvfsd-mtp"), false, QStringLiteral("Release the Phone"));
}

TEST_F(PhoneStateQuit, TryAgainSaysItChecksUntilTheReadingEnds) {
  start(R"({"bare":true,"model":"Test Phone","busy_process":"viewer"})");
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::busy); }));
  settle();
  model = std::make_unique<BrowserModel>(*center);
  window = std::make_unique<PhoneStateView>(model.get(), *center, running);
  const QPointer<QPushButton> again = window->button(QStringLiteral("Try Again"));
  ASSERT_TRUE(again);

  gate.hold("devices");
  QTest::mouseClick(again, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
  EXPECT_EQ(again->text(), QStringLiteral("Checking\u2026"));
  // It keeps the focus a person gave it.
  EXPECT_TRUE(again->isEnabled());

  // The reading ends at once: the button still says it checked, for a
  // moment.
  gate.release();
  ASSERT_TRUE(waitUntil([&] { return !center->refreshing(); }));
  settle();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text(), QStringLiteral("Checking\u2026"));
  clock.advance(PhoneStateView::kCheckingAtLeast);
  settle();
  // Still busy: the same screen, ready to try again.
  ASSERT_TRUE(center->state().is(PhoneState::Kind::busy));
  QPushButton *shown = again ? again.data() : window->button(QStringLiteral("Try Again"));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text(), QStringLiteral("Try Again"));
  EXPECT_TRUE(shown->isEnabled());
  // The screen says what the check found, not only the button, and a
  // screen reader hears it where the focus stays.
  EXPECT_TRUE(window->message().contains(QStringLiteral("Still in use when checked at")))
      << window->message().toStdString();
  EXPECT_TRUE(window->accessibleDescription().contains(QStringLiteral("Still in use when checked at")));
  const SpokenNotice *news = window->findChild<SpokenNotice *>();
  ASSERT_TRUE(news);
  EXPECT_TRUE(news->isVisibleTo(window.get()));
  EXPECT_TRUE(news->accessibleName().startsWith(QStringLiteral("Another app is using Test Phone. Still in use when "
                                                               "checked at ")))
      << news->accessibleName().toStdString();
}
