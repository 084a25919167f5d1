#include "views/settings/GeneralSettings.h"

#include "model/PhoneCenter.h"
#include "model/Prefs.h"
#include "model/backup/BackupCenter.h"
#include "platform/DefaultsStore.h"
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

constexpr std::array<ViewMode, 3> kGeneralViewModes{ViewMode::icons, ViewMode::list, ViewMode::columns};

struct GeneralReminderOption {
  const char *label;
  int days;
};
constexpr std::array<GeneralReminderOption, 4> kGeneralReminderOptions{{
    {"Never", 0},
    {"After 7 days", 7},
    {"After 14 days", 14},
    {"After 30 days", 30},
}};

QString generalViewLabel(ViewMode mode) {
  QString label = rawValue(mode);
  label[0] = label[0].toUpper();
  return label;
}

} // namespace

QString GeneralSettings::statusText(bool available, UsbAgentSwitch::Status status) {
  if (!available)
    return QStringLiteral("Available once Vantorell is installed, not in this copy.");
  if (status == UsbAgentSwitch::Status::requiresApproval)
    return QStringLiteral("Allow it in the desktop's startup applications settings.");
  return QStringLiteral("Starts quietly when you log in; a phone plugged in then opens this app, never a dialog.");
}

GeneralSettings::GeneralSettings(QWidget *parent)
    : QWidget(parent), openOnPlug_(new QCheckBox(QStringLiteral("Open when a phone is plugged in"))),
      status_(plainLabel(QString(), TextStyle::caption)), problem_(plainLabel(QString(), TextStyle::caption)),
      views_(new QButtonGroup(this)), hidden_(new QCheckBox(QStringLiteral("Show hidden files"))),
      reminder_(new QComboBox) {
  setFixedHeight(kHeight);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  auto *card = new SettingsCard;
  layout->addWidget(card);
  layout->addStretch(1);

  // Row 1: the agent, its status and the last failure.
  const UsbAgentSwitch &agent = UsbAgentSwitch::shared();
  openOnPlug_->setChecked(agent.inForce());
  openOnPlug_->setEnabled(agent.available());
  makeSecondary(status_);
  status_->setWordWrap(true);
  problem_->setWordWrap(true);
  keepColors(problem_, [this] { return OwnColors{{QPalette::WindowText, Theme::red(this)}}; });
  problem_->hide();
  auto *agentBlock = new QWidget;
  auto *agentStack = new QVBoxLayout(agentBlock);
  agentStack->setContentsMargins(0, 0, 0, 0);
  agentStack->setSpacing(4);
  agentStack->addWidget(openOnPlug_);
  agentStack->addWidget(status_);
  agentStack->addWidget(problem_);
  card->addRow(agentBlock);
  refreshStatus();

  // Row 2: the default view, as segments.
  auto *segments = new QWidget;
  auto *segmentLine = new QHBoxLayout(segments);
  segmentLine->setContentsMargins(0, 0, 0, 0);
  segmentLine->setSpacing(0);
  const ViewMode seedView = Prefs::viewMode();
  for (ViewMode mode : kGeneralViewModes) {
    auto *segment = new QPushButton(generalViewLabel(mode));
    segment->setCheckable(true);
    segment->setAutoDefault(false);
    segment->setChecked(mode == seedView);
    views_->addButton(segment, int(mode));
    segmentLine->addWidget(segment);
  }
  views_->setExclusive(true);
  card->addRow(QStringLiteral("Default view"), segments);

  // Row 3: hidden files.
  hidden_->setChecked(Prefs::showHidden());
  hidden_->setToolTip(plainToolTip(QStringLiteral("Names starting with “.”")));
  card->addRow(hidden_);

  // Row 4: the backup reminder. A stored interval that is none of the
  // options selects none.
  const int seedDays = BackupCenter::reminderDays();
  int seedIndex = -1;
  for (const GeneralReminderOption &option : kGeneralReminderOptions) {
    reminder_->addItem(QString::fromUtf8(option.label), option.days);
    if (option.days == seedDays)
      seedIndex = reminder_->count() - 1;
  }
  reminder_->setCurrentIndex(seedIndex);
  card->addRow(QStringLiteral("Remind me to back up"), reminder_);

  // Only changes the user makes run the handlers, never the seeds.
  connect(openOnPlug_, &QCheckBox::toggled, this, &GeneralSettings::openOnPlugChanged);
  connect(views_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked)
      viewChanged(ViewMode(id));
  });
  connect(hidden_, &QCheckBox::toggled, this, &GeneralSettings::hiddenChanged);
  connect(reminder_, &QComboBox::currentIndexChanged, this, &GeneralSettings::reminderChanged);
}

QAbstractButton *GeneralSettings::viewButton(ViewMode mode) const { return views_->button(int(mode)); }

void GeneralSettings::showEvent(QShowEvent *event) {
  refreshStatus();
  QWidget::showEvent(event);
}

void GeneralSettings::openOnPlugChanged(bool on) {
  UsbAgentSwitch &agent = UsbAgentSwitch::shared();
  try {
    agent.set(on);
    setProblem(std::nullopt);
  } catch (const std::exception &failure) {
    setProblem(QString::fromLocal8Bit(failure.what()));
    // Back to what the system holds now. Putting the toggle back is not a
    // change of the user's: it must not switch the agent again, which would
    // clear the failure just shown.
    const bool inForce = agent.inForce();
    if (openOnPlug_->isChecked() != inForce) {
      const QSignalBlocker quiet(openOnPlug_);
      openOnPlug_->setChecked(inForce);
    }
  }
  refreshStatus();
}

void GeneralSettings::viewChanged(ViewMode mode) { Prefs::setViewMode(mode); }

void GeneralSettings::hiddenChanged(bool hidden) {
  Prefs::setShowHidden(hidden);
  PhoneCenter &center = PhoneCenter::shared();
  center.setRevision(center.revision() + 1);
}

void GeneralSettings::reminderChanged(int index) {
  if (index < 0 || index >= int(kGeneralReminderOptions.size()))
    return;
  DefaultsStore::shared().set(BackupCenter::kReminderDaysKey, kGeneralReminderOptions[std::size_t(index)].days);
  BackupCenter::shared().bumpRevision();
}

void GeneralSettings::setProblem(const std::optional<QString> &problem) {
  problemText_ = problem;
  problem_->setText(problem.value_or(QString()));
  problem_->setVisible(problem.has_value());
}

void GeneralSettings::refreshStatus() {
  const UsbAgentSwitch &agent = UsbAgentSwitch::shared();
  status_->setText(statusText(agent.available(), agent.status()));
}

} // namespace vantorell
