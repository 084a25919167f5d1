/*
 * Builds the pane's four rows from the stored settings and connects the handlers last, so that
 * seeding writes nothing. The view, hidden files and reminder handlers each store their value
 * directly, and the last two also raise a revision count. The plug-in toggle is different, because
 * switching the agent can fail: its handler then shows the failure and sets the toggle back to
 * what the agent reports. The status line is read afresh at construction, at each show and after
 * each switch.
 */
#include "views/settings/GeneralSettings.h"

#include "model/Prefs.h"
#include "model/backup/BackupCenter.h"
#include "model/phone/PhoneCenter.h"
#include "platform/DefaultsStore.h"
#include "views/design/AccessibleElement.h"
#include "views/design/ChoiceGroup.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"
#include "views/settings/SettingsCard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>
#include <exception>

namespace vantorell {

namespace {

// The segments appear in this order.
constexpr std::array<ViewMode, 3> kGeneralViewModes{ViewMode::icons, ViewMode::list, ViewMode::columns};

struct GeneralReminderOption {
  const char *label;
  int days;
};
// The picker's rows match these by index, which reminderChanged() uses to find the days. Zero days
// stands for "Never".
constexpr std::array<GeneralReminderOption, 4> kGeneralReminderOptions{{
    {"Never", 0},
    {"After 7 days", 7},
    {"After 14 days", 14},
    {"After 30 days", 30},
}};

QString generalViewLabel(ViewMode mode) {
  // Turns a raw value such as "list" into "List". The raw value must not be empty, as its first
  // character is accessed unchecked.
  QString label = rawValue(mode);
  label[0] = label[0].toUpper();
  return label;
}

} // namespace

QString GeneralSettings::statusText(bool available, UsbAgentSwitch::Status status) {
  // Availability is tested first, so the agent's status makes no difference while the agent is
  // unavailable.
  if (!available)
    return QStringLiteral("Available once Vantorell is installed, not in this copy.");
  if (status == UsbAgentSwitch::Status::requiresApproval)
    return QStringLiteral("Allow it in the desktop's startup applications settings.");
  return QStringLiteral("Starts quietly when you log in; a phone plugged in then opens this app, never a dialog.");
}

GeneralSettings::GeneralSettings(QWidget *parent)
    : QWidget(parent), m_openOnPlug(new QCheckBox(QStringLiteral("Open when a phone is plugged in"))),
      m_status(plainLabel(QString(), TextStyle::caption)), m_problem(plainLabel(QString(), TextStyle::caption)),
      m_views(new QButtonGroup(this)), m_hidden(new QCheckBox(QStringLiteral("Show hidden files"))),
      m_reminder(new QComboBox) {
  // At least this tall; taller where a bigger font needs it.
  setMinimumHeight(kHeight);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  auto *card = new SettingsCard;
  layout->addWidget(card);
  layout->addStretch(1);

  // Row 1: the agent, its status and the last failure.
  const UsbAgentSwitch &agent = UsbAgentSwitch::shared();
  m_openOnPlug->setChecked(agent.inForce());
  m_openOnPlug->setEnabled(agent.available());
  makeSecondary(m_status);
  m_status->setWordWrap(true);
  m_problem->setWordWrap(true);
  keepColors(m_problem, [this] { return OwnColors{{QPalette::WindowText, Theme::red(this)}}; });
  m_problem->hide();
  auto *agentBlock = new QWidget;
  auto *agentStack = new QVBoxLayout(agentBlock);
  agentStack->setContentsMargins(0, 0, 0, 0);
  agentStack->setSpacing(4);
  agentStack->addWidget(m_openOnPlug);
  agentStack->addWidget(m_status);
  agentStack->addWidget(m_problem);
  card->addRow(agentBlock);
  refreshStatus();

  // Row 2: the default view, as segments.
  // Read as a group of radio buttons named by the row.
  auto *segments = new QWidget;
  AccessibleElement::setRole(segments, QAccessible::Grouping, true);
  segments->setAccessibleName(QStringLiteral("Default view"));
  auto *segmentLine = new QHBoxLayout(segments);
  segmentLine->setContentsMargins(0, 0, 0, 0);
  segmentLine->setSpacing(0);
  const ViewMode seedView = Prefs::viewMode();
  for (ViewMode mode : kGeneralViewModes) {
    auto *segment = new QPushButton;
    AccessibleElement::setRole(segment, QAccessible::RadioButton);
    AccessibleElement::setPress(segment, [segment] { segment->click(); });
    segment->setText(generalViewLabel(mode));
    segment->setAccessibleName(generalViewLabel(mode));
    segment->setCheckable(true);
    segment->setAutoDefault(false);
    segment->setChecked(mode == seedView);
    AccessibleElement::setChecked(segment, mode == seedView ? Qt::Checked : Qt::Unchecked);
    // Keeps the state read by assistive tools in step with the button. The segment losing the
    // choice emits toggled as well, so both ends of a switch are updated.
    connect(segment, &QPushButton::toggled, segment,
            [segment](bool on) { AccessibleElement::setChecked(segment, on ? Qt::Checked : Qt::Unchecked); });
    // The mode's number is the button's id; viewButton() finds the button by it and the idToggled
    // handler casts it back to a mode.
    m_views->addButton(segment, int(mode));
    segmentLine->addWidget(segment);
  }
  m_views->setExclusive(true);
  tabToChosen(m_views);
  card->addRow(QStringLiteral("Default view"), segments);

  // Row 3: hidden files.
  m_hidden->setChecked(Prefs::showHidden());
  m_hidden->setToolTip(plainToolTip(QStringLiteral("Names starting with “.”")));
  card->addRow(m_hidden);

  // Row 4: the backup reminder. A stored interval that is none of the
  // options selects none.
  const int seedDays = BackupCenter::reminderDays();
  // With 14 days stored this ends as 2, the third row; with 10 it stays -1.
  int seedIndex = -1;
  for (const GeneralReminderOption &option : kGeneralReminderOptions) {
    m_reminder->addItem(QString::fromUtf8(option.label), option.days);
    if (option.days == seedDays)
      seedIndex = m_reminder->count() - 1;
  }
  // Needed even for -1: adding the first item to an empty combo box selects it, so an interval
  // that isn't offered would otherwise show as "Never".
  m_reminder->setCurrentIndex(seedIndex);
  card->addRow(QStringLiteral("Remind me to back up"), m_reminder);

  // Only changes the user makes run the handlers, never the seeds.
  connect(m_openOnPlug, &QCheckBox::toggled, this, &GeneralSettings::openOnPlugChanged);
  // One switch emits this twice, for the segment turned off and for the one turned on; only the
  // latter is stored.
  connect(m_views, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked)
      viewChanged(ViewMode(id));
  });
  connect(m_hidden, &QCheckBox::toggled, this, &GeneralSettings::hiddenChanged);
  connect(m_reminder, &QComboBox::currentIndexChanged, this, &GeneralSettings::reminderChanged);
}

// Null for a mode that has no segment.
QAbstractButton *GeneralSettings::viewButton(ViewMode mode) const { return m_views->button(int(mode)); }

void GeneralSettings::showEvent(QShowEvent *event) {
  // The agent's state can change while the pane is hidden, so the line is read again before it
  // appears.
  refreshStatus();
  QWidget::showEvent(event);
}

void GeneralSettings::openOnPlugChanged(bool on) {
  UsbAgentSwitch &agent = UsbAgentSwitch::shared();
  try {
    // If set() throws, the next line is skipped, so an earlier failure is cleared only by a switch
    // that succeeds.
    agent.set(on);
    setProblem(std::nullopt);
  } catch (const std::exception &failure) {
    setProblem(QString::fromLocal8Bit(failure.what()));
    // Back to what the system holds now. Putting the toggle back is not a
    // change of the user's: it must not switch the agent again, which would
    // clear the failure just shown.
    const bool inForce = agent.inForce();
    if (m_openOnPlug->isChecked() != inForce) {
      const QSignalBlocker quiet(m_openOnPlug);
      m_openOnPlug->setChecked(inForce);
    }
  }
  // Runs after success and failure alike, as either can leave the agent with another status.
  refreshStatus();
}

void GeneralSettings::viewChanged(ViewMode mode) { Prefs::setViewMode(mode); }

void GeneralSettings::hiddenChanged(bool hidden) {
  // Stored before the revision goes up, so whatever reacts to the new revision already finds the
  // new setting.
  Prefs::setShowHidden(hidden);
  PhoneCenter &center = PhoneCenter::shared();
  center.setRevision(center.revision() + 1);
}

void GeneralSettings::reminderChanged(int index) {
  // A cleared selection arrives as -1 and must not index the options.
  if (index < 0 || index >= int(kGeneralReminderOptions.size()))
    return;
  // Row 1 stores 7 days, row 0 stores 0. The revision is raised only after the store holds the new
  // value.
  DefaultsStore::shared().set(BackupCenter::kReminderDaysKey, kGeneralReminderOptions[std::size_t(index)].days);
  BackupCenter::shared().bumpRevision();
}

void GeneralSettings::setProblem(const std::optional<QString> &problem) {
  // The optional is kept beside the label so that problem() can tell no failure from one with an
  // empty message; the label alone would show the same text for both.
  m_problemText = problem;
  m_problem->setText(problem.value_or(QString()));
  m_problem->setVisible(problem.has_value());
}

void GeneralSettings::refreshStatus() {
  const UsbAgentSwitch &agent = UsbAgentSwitch::shared();
  m_status->setText(statusText(agent.available(), agent.status()));
}

} // namespace vantorell
