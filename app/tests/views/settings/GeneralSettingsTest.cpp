// The General pane: the USB agent's toggle and status, a failure to switch
// it, and the settings written by the other controls.
#include "views/settings/GeneralSettings.h"

#include "model/Prefs.h"
#include "model/backup/BackupCenter.h"
#include "model/browser/BrowserModel.h"
#include "model/phone/PhoneCenter.h"
#include "platform/Autostart.h"
#include "platform/DefaultsStore.h"
#include "platform/UsbAgent.h"
#include "support/ScopedDefaults.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace vantorell::testing {

namespace {

// The agent as a test sets it up; records every switch asked for.
class GeneralTestAgent final : public UsbAgentSwitch {
public:
  // Registers itself as the shared switch, so it has to exist before the pane that reads it is
  // built.
  GeneralTestAgent() { UsbAgentSwitch::setShared(this); }
  // Clears the registration, so that shared() does not lead to a destroyed object. Being declared
  // before the pane, the agent is also destroyed after it.
  ~GeneralTestAgent() override { UsbAgentSwitch::setShared(nullptr); }

  bool available() const override { return isAvailable; }
  Status status() const override { return current; }
  // The request is noted before a failure is thrown, so failed attempts count in `asked` too.
  // After a throw `current` is unchanged, as with a real agent that could not be switched.
  void set(bool on) override {
    asked.push_back(on);
    if (failWith)
      throw std::system_error(failWith, std::generic_category());
    current = on ? Status::enabled : Status::other;
  }

  bool isAvailable = true;
  Status current = Status::other;
  // An errno value for set() to throw; 0 lets it succeed.
  int failWith = 0;
  std::vector<bool> asked;
};

// Only the settings store is scoped to a test. PhoneCenter and BackupCenter are shared, so tests
// compare their revisions with a value taken just before and not with a fixed number.
class GeneralSettingsTest : public ::testing::Test {
protected:
  ScopedDefaults defaults;
};

TEST_F(GeneralSettingsTest, WithoutTheAppBundleTheToggleIsOffAndDisabled) {
  // The test program runs from no install folder: the real agent is not
  // available.
  GeneralSettings pane;
  EXPECT_FALSE(pane.openOnPlugToggle()->isEnabled());
  EXPECT_FALSE(pane.openOnPlugToggle()->isChecked());
  EXPECT_EQ(pane.statusLine()->text(), "Available once Vantorell is installed, not in this copy.");
  // Not being installed is told by the status line and does not count as a problem.
  EXPECT_FALSE(pane.problem());
}

TEST_F(GeneralSettingsTest, SeedAndStatusFollowTheAgent) {
  using Status = UsbAgentSwitch::Status;
  // Only an available agent that is enabled ticks the toggle. In the last row the status is
  // enabled, yet the toggle is off and disabled, since being unavailable outweighs it.
  const struct {
    bool available;
    Status status;
    bool on;
    const char *text;
  } generalStatusCases[] = {
      {true, Status::enabled, true,
       "Starts quietly when you log in; a phone plugged in then opens this app, never a dialog."},
      {true, Status::requiresApproval, false, "Allow it in the desktop's startup applications settings."},
      {true, Status::other, false,
       "Starts quietly when you log in; a phone plugged in then opens this app, never a dialog."},
      {false, Status::enabled, false, "Available once Vantorell is installed, not in this copy."},
  };
  for (const auto &c : generalStatusCases) {
    GeneralTestAgent agent;
    agent.isAvailable = c.available;
    agent.current = c.status;
    GeneralSettings pane;
    EXPECT_EQ(pane.openOnPlugToggle()->isChecked(), c.on) << c.text;
    EXPECT_EQ(pane.openOnPlugToggle()->isEnabled(), c.available) << c.text;
    EXPECT_EQ(pane.statusLine()->text(), QString::fromUtf8(c.text));
    EXPECT_TRUE(agent.asked.empty()) << "seeding switches nothing";
  }
}

TEST_F(GeneralSettingsTest, AFailedSwitchKeepsItsErrorAndPutsTheToggleBack) {
  GeneralTestAgent agent;
  agent.failWith = EACCES;
  GeneralSettings pane;
  // A child of a window that is not shown is never visible, so the checks on problemLabel() need
  // the pane on screen.
  pane.show();
  pane.openOnPlugToggle()->click();
  // One switch only: putting the toggle back does not switch the agent
  // off again, which would have wiped the error.
  EXPECT_EQ(agent.asked, std::vector<bool>{true});
  EXPECT_FALSE(pane.openOnPlugToggle()->isChecked());
  // Built the same way as the error thrown, so the comparison does not depend on how the system
  // words EACCES.
  const QString error = QString::fromLocal8Bit(std::system_error(EACCES, std::generic_category()).what());
  ASSERT_TRUE(pane.problem());
  EXPECT_EQ(*pane.problem(), error);
  EXPECT_TRUE(pane.problemLabel()->isVisible());
  EXPECT_EQ(pane.problemLabel()->text(), error);

  // The next change the user makes that works clears it.
  agent.failWith = 0;
  // The toggle went back to off after the failure, so this click asks for on a second time, which
  // is why `asked` holds true twice.
  pane.openOnPlugToggle()->click();
  EXPECT_EQ(agent.asked, (std::vector<bool>{true, true}));
  EXPECT_TRUE(pane.openOnPlugToggle()->isChecked());
  EXPECT_FALSE(pane.problem());
  EXPECT_FALSE(pane.problemLabel()->isVisible());
}

TEST_F(GeneralSettingsTest, AFailedSwitchOffLeavesTheToggleOnWhenTheAgentStaysInForce) {
  GeneralTestAgent agent;
  agent.current = UsbAgentSwitch::Status::enabled;
  GeneralSettings pane;
  agent.failWith = EROFS;
  // The pane was seeded as on, so the click asks for off. set() throws before it touches
  // `current`, the agent stays enabled, and the toggle has to return to on.
  pane.openOnPlugToggle()->click();
  EXPECT_EQ(agent.asked, std::vector<bool>{false});
  EXPECT_TRUE(pane.openOnPlugToggle()->isChecked());
  EXPECT_TRUE(pane.problem());
}

// "Never" in the name is the picker's first option: it is stored as 0, which is not the same as
// having no stored value. Without one, the picker shows 30 days.
TEST_F(GeneralSettingsTest, ReminderShowsThirtyDaysUntilPickedAndNeverStoresZero) {
  GeneralSettings pane;
  EXPECT_EQ(pane.reminderPicker()->currentText(), "After 30 days");
  EXPECT_FALSE(defaults.store().contains(BackupCenter::kReminderDaysKey));
  QStringList options;
  for (int i = 0; i < pane.reminderPicker()->count(); ++i)
    options << pane.reminderPicker()->itemText(i);
  EXPECT_EQ(options, QStringList({"Never", "After 7 days", "After 14 days", "After 30 days"}));

  const qint64 before = BackupCenter::shared().revision();
  pane.reminderPicker()->setCurrentIndex(0);
  EXPECT_EQ(defaults.store().doubleValue(BackupCenter::kReminderDaysKey), 0.0);
  EXPECT_EQ(BackupCenter::reminderDays(), 0);
  // One pick raises the revision exactly once.
  EXPECT_EQ(BackupCenter::shared().revision(), before + 1);
  pane.reminderPicker()->setCurrentIndex(2);
  EXPECT_EQ(BackupCenter::reminderDays(), 14);
}

TEST_F(GeneralSettingsTest, HiddenFilesAreStoredAndRaiseThePhoneRevisionWithoutAPhone) {
  GeneralSettings pane;
  // The point of the test: the revision has to rise even with no phone connected.
  ASSERT_FALSE(PhoneCenter::shared().phone());
  // The tooltip is taken as rich text, so it is reduced to its plain words before comparing.
  EXPECT_EQ(QTextDocumentFragment::fromHtml(pane.hiddenToggle()->toolTip()).toPlainText(), "Names starting with “.”");
  const std::int64_t before = PhoneCenter::shared().revision();
  pane.hiddenToggle()->click();
  EXPECT_TRUE(Prefs::showHidden());
  EXPECT_EQ(PhoneCenter::shared().revision(), before + 1);
  pane.hiddenToggle()->click();
  EXPECT_FALSE(Prefs::showHidden());
  EXPECT_EQ(PhoneCenter::shared().revision(), before + 2);
}

TEST_F(GeneralSettingsTest, DefaultViewIsStoredForNewWindowsOnly) {
  // Stands for a window that is already open. It must keep its mode after the click, while
  // `later`, built afterwards, picks up the stored one.
  BrowserModel open;
  ASSERT_EQ(open.viewMode(), ViewMode::icons);
  GeneralSettings pane;
  EXPECT_TRUE(pane.viewButton(ViewMode::icons)->isChecked());
  EXPECT_EQ(pane.viewButton(ViewMode::list)->text(), "List");
  EXPECT_EQ(pane.viewButton(ViewMode::columns)->text(), "Columns");
  EXPECT_FALSE(defaults.store().contains(Prefs::kViewMode));

  pane.viewButton(ViewMode::list)->click();
  EXPECT_EQ(defaults.store().stringValue(Prefs::kViewMode), "list");
  EXPECT_EQ(open.viewMode(), ViewMode::icons);
  // The view buttons exclude each other, so picking the list unticks the icons.
  EXPECT_FALSE(pane.viewButton(ViewMode::icons)->isChecked());
  BrowserModel later;
  EXPECT_EQ(later.viewMode(), ViewMode::list);
}

// Only the key Hidden, with the value true and inside the [Desktop Entry] group, turns an entry
// off. Spaces around the equals sign do not matter; a commented line, another group or a longer
// key such as X-Hidden has no effect.
TEST(UsbAgentSwitchTest, AnEntryMarkedHiddenIsNotInForce) {
  const struct {
    const char *entry;
    bool enabled;
  } agentEntryCases[] = {
      {"[Desktop Entry]\nType=Application\nExec=x --usb-agent\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\n# Hidden=true\n", true},
      {"[Desktop Action x]\nHidden=true\n", true},
      {"[Desktop Entry]\nX-Hidden=true\n", true},
  };
  for (const auto &c : agentEntryCases)
    EXPECT_EQ(UsbAgentSwitch::entryEnabled(c.entry), c.enabled) << c.entry;
}

} // namespace

namespace {

// No test agent is set here, so shared() gives the real switch, whose status follows the autostart
// file as it is written, changed and removed.
TEST(UsbAgentSwitchTest, TheAutostartEntryTellsWhetherTheAgentIsInForce) {
  UsbAgentSwitch &agent = UsbAgentSwitch::shared();
  const QString entry = QLatin1String(UsbAgent::kAutostartFile);
  // An entry left by an earlier run would make the first status wrong.
  Autostart::remove(entry);
  EXPECT_EQ(agent.status(), UsbAgentSwitch::Status::other);
  Autostart::write(entry, QStringLiteral("Vantorell USB agent"),
                   {QStringLiteral("/opt/v/vantorell"), QStringLiteral("--usb-agent")});
  EXPECT_EQ(agent.status(), UsbAgentSwitch::Status::enabled);
  {
    // The inner block closes the file, which writes the line out before status() reads it.
    QFile file(Autostart::path(entry));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
  }
  // The file is still there, so its mere presence does not count as enabled.
  EXPECT_EQ(agent.status(), UsbAgentSwitch::Status::other);
  // Leaves no entry behind for later tests or for the next login.
  Autostart::remove(entry);
}

} // namespace

} // namespace vantorell::testing
