/*
 * Builds the updates page as a status card over a group of two check boxes, and keeps both in step
 * with an updater object. The card is never edited in place: a change of phase, last check or
 * location makes rebuildStatus discard it and put in a new one from buildStatus. The check boxes
 * live as long as the page and refreshSwitches only sets their values. Clicks call the updater or
 * open the update window, and the page changes when the updater's signals come back. The updater
 * is held by QPointer, so it may be null or go away before the page does.
 */
#include "update/UpdatesSettings.h"
#include "model/text/DateText.h"

#include "task/Task.h"
#include "update/DownloadLink.h"
#include "update/UpdateConfig.h"
#include "update/UpdateWindow.h"
#include "update/Updater.h"
#include "views/design/AccessibleWords.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/RaisedSurface.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"
#include "views/design/WrapAnywhereLabel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// The machine's architecture as people write it ("x86-64", "ARM64").
QString updatesArchitecture() {
  const QString cpu = QSysInfo::currentCpuArchitecture();
  if (cpu == QLatin1String("x86_64"))
    return QStringLiteral("x86-64");
  if (cpu == QLatin1String("arm64"))
    return QStringLiteral("ARM64");
  // Other names pass through as Qt reports them, so "i386" stays "i386".
  return cpu;
}

// Built on first call and kept until the program ends, so the returned reference stays valid for
// callers that hold on to it.
const DynamicColor &updatesSettingsOrange() {
  static const DynamicColor orange(QColor(255, 149, 0), QColor(255, 159, 10));
  return orange;
}

const DynamicColor &updatesSettingsGreen() {
  static const DynamicColor green(QColor(52, 199, 89), QColor(48, 209, 88));
  return green;
}

// A group of rows on a raised card.
class UpdatesSettingsCard final : public QWidget {
public:
  explicit UpdatesSettingsCard(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
  }

protected:
  // Children paint after their parent, so the surface ends up behind the rows.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    raisedSurface(painter, QRectF(rect()), 8, this);
  }
};

QLabel *updatesSettingsHeader(const QString &text, QWidget *parent) {
  QLabel *label = plainLabel(text, TextStyle::headline, parent);
  label->setFont(Theme::font(TextStyle::headline));
  return label;
}

QLabel *updatesSettingsSecondary(const QString &text, TextStyle style, QWidget *parent) {
  auto *label = new WrapAnywhereLabel(text, parent);
  label->setFont(Theme::font(style));
  makeSecondary(label);
  return label;
}

QWidget *updatesSettingsSymbolLabel(const QString &symbol, const QString &text, const DynamicColor &tint,
                                    TextStyle style, QWidget *parent) {
  auto *line = new QWidget(parent);
  auto *layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  // Top alignment keeps the symbol beside the first line when a long text, such as a location
  // problem, wraps onto several.
  layout->addWidget(new SymbolView(symbol, 13, tint, line), 0, Qt::AlignTop);
  auto *label = new WrapAnywhereLabel(text, line);
  label->setFont(Theme::font(style));
  // The color is worked out in a callback against the label itself, not fixed once. The tint is
  // captured by copy, so the callback doesn't depend on the caller's reference.
  keepColors(label, [label, tint] { return OwnColors{{QPalette::WindowText, tint.resolve(label)}}; });
  layout->addWidget(label, 1);
  return line;
}

QWidget *updatesSettingsSpinner(const QString &text, QWidget *parent) {
  auto *line = new QWidget(parent);
  auto *layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto *bar = new QProgressBar(line);
  // A range of 0 to 0 makes QProgressBar show a moving busy indicator instead of a share done;
  // downloads use it too, so no percentage appears.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(48, 8);
  layout->addWidget(bar, 0, Qt::AlignVCenter);
  layout->addWidget(updatesSettingsSecondary(text, TextStyle::body, line), 0, Qt::AlignVCenter);
  return line;
}

QPushButton *updatesSettingsProminent(const QString &text, QWidget *parent) {
  auto *button = new QPushButton(text, parent);
  // Inside a QDialog push buttons are auto-default, and Enter pressed elsewhere could trigger one.
  // The other push buttons here turn this off as well.
  button->setAutoDefault(false);
  button->setProperty("prominent", true);
  keepColors(button, [button] {
    return OwnColors{{QPalette::Button, Theme::accent(button)}, {QPalette::ButtonText, QColor(Qt::white)}};
  });
  return button;
}

// A row: what it is on the leading side, its value on the trailing side.
QWidget *updatesSettingsRow(QWidget *label, QWidget *value, QWidget *parent) {
  auto *row = new QWidget(parent);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // The label takes all the spare width, which pushes the value to the trailing edge. With a null
  // value the label has the row to itself.
  layout->addWidget(label, 1);
  if (value)
    layout->addWidget(value, 0, Qt::AlignVCenter | Qt::AlignRight);
  return row;
}

} // namespace

UpdatesSettings::UpdatesSettings(QWidget *parent) : UpdatesSettings(&Updater::shared(), parent) {}

// Lays out the page, connects the boxes and the updater, then fills both parts. A null updater is
// accepted: the card stays empty and the automatic group hidden.
UpdatesSettings::UpdatesSettings(Updater *updater, QWidget *parent) : QWidget(parent), updater_(updater) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(8);

  layout->addWidget(updatesSettingsHeader(QStringLiteral("Vantorell"), this));
  // An own layout for the card alone keeps its place between the header and the automatic group
  // each time it is replaced.
  statusHolder_ = new QVBoxLayout;
  statusHolder_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(statusHolder_);

  // The automatic updates, shown only where the build updates itself:
  // elsewhere ticked boxes would promise what never happens.
  automatic_ = new QWidget(this);
  auto *automatic = new QVBoxLayout(automatic_);
  automatic->setContentsMargins(0, 12, 0, 0);
  automatic->setSpacing(8);
  automatic->addWidget(updatesSettingsHeader(QStringLiteral("Automatic Updates"), automatic_));
  auto *card = new UpdatesSettingsCard(automatic_);
  check_ = new QCheckBox(QStringLiteral("Check for updates automatically"), card);
  install_ = new QCheckBox(QStringLiteral("Download and install updates automatically"), card);
  card->layout()->addWidget(check_);
  card->layout()->addWidget(install_);
  automatic->addWidget(card);
  automatic->addWidget(updatesSettingsSecondary(
      QStringLiteral("Updates come from ") + UpdateConfig::siteHost() +
          QStringLiteral(" and are installed only with a correct checksum and release signature, never while files "
                         "are being copied."),
      TextStyle::caption, automatic_));
  layout->addWidget(automatic_);
  layout->addStretch(1);

  // Fires for clicks and also when refreshSwitches calls setChecked. The comparison stops the
  // echo: if the updater says true and the box is still off, setChecked(true) emits toggled(true),
  // the values already match and nothing is written back.
  connect(check_, &QCheckBox::toggled, this, [this](bool on) {
    if (updater_ && updater_->checkAutomatically() != on)
      updater_->setCheckAutomatically(on);
  });
  connect(install_, &QCheckBox::toggled, this, [this](bool on) {
    if (updater_ && updater_->installAutomatically() != on)
      updater_->setInstallAutomatically(on);
  });
  if (updater_) {
    // The member pointers in one braced list must share a type for the loop to compile, so a
    // signal with other parameters needs its own connect.
    for (auto signal : {&Updater::phaseChanged, &Updater::lastCheckChanged, &Updater::locationChanged})
      connect(updater_, signal, this, &UpdatesSettings::rebuildStatus);
    for (auto signal : {&Updater::checkAutomaticallyChanged, &Updater::installAutomaticallyChanged})
      connect(updater_, signal, this, &UpdatesSettings::refreshSwitches);
  }
  // The signals report only later changes, so the first state is filled in by hand. Both calls
  // need the widgets and layouts created above.
  rebuildStatus();
  refreshSwitches();
}

void UpdatesSettings::refreshSwitches() {
  // rebuildStatus sets the same visibility, because a change of phase or location runs that method
  // and not this one.
  automatic_->setHidden(!updater_ || !updater_->isSupported());
  if (!updater_)
    return;
  const bool checks = updater_->checkAutomatically();
  check_->setChecked(checks);
  install_->setChecked(updater_->installAutomatically());
  // Installing depends on checking, so the box is grayed while checks are off but keeps showing
  // the stored choice: checks off and install on gives a ticked, disabled box.
  install_->setEnabled(checks);
  install_->setToolTip(checks ? QStringLiteral("Install new versions without asking first")
                              : QStringLiteral("Turn on automatic checks first"));
}

void UpdatesSettings::rebuildStatus() {
  // The old card may hold the very button whose click led here, so deleting it at once could
  // destroy a sender still emitting. It is hidden and detached now, which also takes it out of the
  // layout and of findChild lookups, and is freed once control is back in the event loop.
  if (status_) {
    status_->hide();
    status_->setParent(nullptr);
    status_->deleteLater();
  }
  status_ = buildStatus();
  statusHolder_->addWidget(status_);
  if (automatic_)
    automatic_->setHidden(!updater_ || !updater_->isSupported());
}

// Makes a complete new card from the updater's present state and leaves placing it to
// rebuildStatus. Without an updater the card has no rows.
QWidget *UpdatesSettings::buildStatus() {
  auto *card = new UpdatesSettingsCard(this);
  if (!updater_)
    return card;
  Updater *updater = updater_;
  // The raw pointer serves only while the card is being built. Click handlers run later and
  // capture this one, which turns null when the updater is destroyed, so a late click does
  // nothing.
  QPointer<Updater> target = updater_;
  QLayout *rows = card->layout();

  // Installed.
  QLabel *installed =
      plainLabel(updater->versionLabel() + QStringLiteral(" · ") + updatesArchitecture(), TextStyle::body, card);
  installed->setTextInteractionFlags(Qt::TextSelectableByMouse);
  installed->setObjectName(QStringLiteral("installed"));
  rows->addWidget(updatesSettingsRow(plainLabel(QStringLiteral("Installed"), TextStyle::body, card), installed, card));

  // Status, with the time of the last check under it.
  auto *statusLabel = new QWidget(card);
  auto *statusLines = new QVBoxLayout(statusLabel);
  statusLines->setContentsMargins(0, 0, 0, 0);
  statusLines->setSpacing(2);
  statusLines->addWidget(plainLabel(QStringLiteral("Status"), TextStyle::body, statusLabel));
  const std::optional<QDateTime> last = updater->lastCheck();
  // Without a check that reached the site, a failed one is not "not
  // checked": it says that none has succeeded yet.
  const bool failedNow = updater->phase().kind == Updater::Phase::Kind::failed;
  // A known time wins even when the latest check failed: the row then says "Check failed" with
  // "Last checked …" under its label. The failed wording is used only when no time is recorded.
  const QString when = last        ? QStringLiteral("Last checked ") + DateText::InSentence::dateAndTime(*last)
                       : failedNow ? QStringLiteral("No check has succeeded yet")
                                   : QStringLiteral("Not checked yet");
  QLabel *whenLabel = updatesSettingsSecondary(when, TextStyle::callout, statusLabel);
  whenLabel->setObjectName(QStringLiteral("lastCheck"));
  statusLines->addWidget(whenLabel);

  auto *value = new QWidget(card);
  auto *valueRow = new QHBoxLayout(value);
  valueRow->setContentsMargins(0, 0, 0, 0);
  valueRow->setSpacing(8);
  // One copy serves the visible row, the spoken description and the failure sentence, so the three
  // agree.
  const Updater::Phase phase = updater->phase();
  using Kind = Updater::Phase::Kind;
  auto startCheck = [target] {
    if (target)
      startDetached(target->check(true), "check for updates");
  };
  // Captures by reference, which holds because it is called only within this method. The click
  // handler it connects is copied into the connection and outlives the call.
  auto checkNowOrLink = [&] {
    if (updater->isSupported()) {
      auto *button = new QPushButton(QStringLiteral("Check Now"), value);
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, startCheck);
      valueRow->addWidget(button);
    } else {
      // A build that can't update itself gets a download link in place of the check button.
      valueRow->addWidget(new DownloadLink(updater, {}, value));
    }
  };
  switch (phase.kind) {
  // A supported build shows just the button here; the sentence is added only when there is no
  // updating to offer.
  case Kind::idle:
    if (!updater->isSupported())
      valueRow->addWidget(
          updatesSettingsSecondary(QStringLiteral("This build doesn’t update itself"), TextStyle::body, value));
    checkNowOrLink();
    break;
  case Kind::checking: valueRow->addWidget(updatesSettingsSpinner(QStringLiteral("Checking…"), value)); break;
  case Kind::upToDate:
    valueRow->addWidget(updatesSettingsSymbolLabel(QStringLiteral("checkmark.circle.fill"),
                                                   QStringLiteral("Up to date"), updatesSettingsGreen(),
                                                   TextStyle::body, value));
    checkNowOrLink();
    break;
  // The release is read without a test here and under downloading and ready, so the updater must
  // set it in those three phases.
  case Kind::available: {
    valueRow->addWidget(plainLabel(phase.release->version + QStringLiteral(" is available"), TextStyle::body, value));
    QPushButton *install = updatesSettingsProminent(QStringLiteral("Install Update…"), value);
    // Nothing is installed by this click; it opens the update window, which takes over from there.
    connect(install, &QPushButton::clicked, this, [] { UpdateWindow::show(true, false); });
    valueRow->addWidget(install);
    break;
  }
  case Kind::downloading:
    valueRow->addWidget(
        updatesSettingsSpinner(QStringLiteral("Downloading ") + phase.release->version + QStringLiteral("…"), value));
    break;
  case Kind::ready: {
    QLabel *ready = plainLabel(phase.release->version + QStringLiteral(" is ready"), TextStyle::body, value);
    ready->setFont(Theme::font(TextStyle::body, QFont::Medium));
    valueRow->addWidget(ready);
    QPushButton *restart = updatesSettingsProminent(QStringLiteral("Restart to Update"), value);
    connect(restart, &QPushButton::clicked, this, [target] {
      if (target)
        target->restartToUpdate();
    });
    valueRow->addWidget(restart);
    break;
  }
  // Offers two ways on: the same check again, or fetching the newest version by hand.
  case Kind::failed: {
    QWidget *failed =
        updatesSettingsSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Check failed"),
                                   updatesSettingsOrange(), TextStyle::body, value);
    failed->setToolTip(plainToolTip(phase.message));
    valueRow->addWidget(failed);
    auto *again = new QPushButton(QStringLiteral("Try Again"), value);
    again->setAutoDefault(false);
    connect(again, &QPushButton::clicked, this, startCheck);
    valueRow->addWidget(again);
    auto *download = new DownloadLink(updater, QStringLiteral("Download"), value);
    download->setToolTip(plainToolTip(QStringLiteral("Download the newest version from ") + UpdateConfig::siteHost()));
    valueRow->addWidget(download);
    break;
  }
  }
  rows->addWidget(updatesSettingsRow(statusLabel, value, card));
  // The keys reach only the row's buttons: each is read with what the card
  // says around it, the version installed and the status.
  QString status;
  // Repeats in words what the row shows. The supported idle phase leaves the text empty, and the
  // description then skips that part.
  switch (phase.kind) {
  case Kind::idle:
    if (!updater->isSupported())
      status = QStringLiteral("This build doesn’t update itself");
    break;
  case Kind::checking: status = QStringLiteral("Checking…"); break;
  case Kind::upToDate: status = QStringLiteral("Up to date"); break;
  case Kind::available: status = phase.release->version + QStringLiteral(" is available"); break;
  case Kind::downloading: status = QStringLiteral("Downloading ") + phase.release->version + QStringLiteral("…"); break;
  case Kind::ready: status = phase.release->version + QStringLiteral(" is ready"); break;
  case Kind::failed: status = QStringLiteral("Check failed. ") + phase.message; break;
  }
  // With a version label of "1.2" on ARM64, up to date, this reads "Installed 1.2 · ARM64. Up to
  // date. Last checked …"; idle and never checked, it reads "Installed 1.2 · ARM64. Not checked
  // yet".
  const QString around = QStringLiteral("Installed ") + installed->text() + QStringLiteral(". ") +
                         (status.isEmpty() ? QString() : status + QStringLiteral(". ")) + when;
  // Runs after the switch, when the row's buttons exist. A tooltip goes first in the text, since
  // an explicit description replaces the tooltip that Qt would otherwise report.
  for (QAbstractButton *button : value->findChildren<QAbstractButton *>())
    button->setAccessibleDescription(button->toolTip().isEmpty() ? around
                                                                 : AccessibleWords::plainWords(button->toolTip()) +
                                                                       QStringLiteral(". ") + around);

  // The row itself says only "Check failed"; the reason gets its own line so that it can be read
  // without hovering.
  if (phase.kind == Kind::failed) {
    QLabel *sentence = updatesSettingsSecondary(phase.message, TextStyle::callout, card);
    sentence->setObjectName(QStringLiteral("failure"));
    rows->addWidget(sentence);
  }

  // Only a copy that may be moved gets the move row.
  if (const auto problem = updater->location().problem(); problem && updater->canMove()) {
    // The problem's own text is the warning. A location change rebuilds the card, so this row goes
    // once the problem is gone.
    QWidget *warning = updatesSettingsSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), *problem,
                                                  updatesSettingsOrange(), TextStyle::callout, card);
    auto *move = new QPushButton(QStringLiteral("Move to Applications…"), card);
    move->setAutoDefault(false);
    connect(move, &QPushButton::clicked, this, [target] {
      if (target)
        target->offerMove(false);
    });
    rows->addWidget(updatesSettingsRow(warning, move, card));
  }
  return card;
}

} // namespace vantorell
