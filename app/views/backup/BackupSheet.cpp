#include "views/backup/BackupSheet.h"

#include "model/ConnectedPhone.h"
#include "model/PhoneCenter.h"
#include "model/backup/BackupCenter.h"
#include "model/backup/BackupStore.h"
#include "model/browser/BrowserModel.h"
#include "model/transfer/TransferCenter.h"
#include "model/transfer/TransferJob.h"
#include "model/RevealNotice.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "model/Dialogs.h"
#include "views/backup/BackupCleanupSheet.h"
#include "views/backup/BackupRunFailures.h"
#include "views/backup/SavedBackups.h"
#include "views/browser/BusySpinner.h"
#include "model/text/CopyProgressText.h"
#include "views/design/EmptyStateView.h"
#include "views/design/Environment.h"
#include "views/design/FormSection.h"
#include "views/design/MoreMenu.h"
#include "views/design/PlainText.h"
#include "views/design/SheetStatus.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

std::optional<BackupSheetModel::Environment> &backupSheetEnvironment() {
  static std::optional<BackupSheetModel::Environment> environment;
  return environment;
}

constexpr int kBackupSheetWidth = 560;
constexpr int kBackupSheetPadding = 24;
constexpr int kBackupReadyHeight = 470;
constexpr int kBackupStateHeight = 300;

// Content that scrolls inside the sheet's padding, at most `maxHeight` high
// (and at least `minHeight`).
QScrollArea *backupScroller(QWidget *content, int maxHeight, std::optional<int> minHeight, QWidget *parent) {
  auto *scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  // setWidget fills the content with the window colour; the sheet's own
  // background shows through instead.
  content->setAutoFillBackground(false);
  scroll->setMaximumHeight(maxHeight);
  if (minHeight)
    scroll->setMinimumHeight(*minHeight);
  else
    scroll->setMinimumHeight(std::min(maxHeight, content->sizeHint().height()));
  return scroll;
}

QString backupNumber(std::int64_t number) { return QLocale().toString(qlonglong(number)); }

} // namespace

BackupSheet::BackupSheet(BrowserModel *model, BrowserSheet sheet, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent), body_(new QWidget), bodyLayout_(new QVBoxLayout(body_)),
      statusBox_(new QWidget), statusLayout_(new QVBoxLayout(statusBox_)) {
  const std::optional<BackupSheetModel::Environment> &environment = backupSheetEnvironment();
  transfers_ = environment && environment->transfers ? environment->transfers : &TransferCenter::shared();
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);
  statusLayout_->setContentsMargins(0, 0, 0, 0);
  statusLayout_->setSpacing(0);
  body_->setFixedWidth(kBackupSheetWidth - 2 * kBackupSheetPadding);

  Setup setup;
  setup.title = QStringLiteral("Back Up Phone");
  setup.symbol = QStringLiteral("clock.arrow.circlepath");
  setup.width = kBackupSheetWidth;
  setup.maxContentHeight = 600;
  build(setup, body_, statusBox_);
  Environment::setDomainTint(this, amber());
  Environment::setDomainFill(this, amberFill());

  connect(&center(), &PhoneCenter::stateChanged, this, &BackupSheet::stateChanged, Qt::QueuedConnection);
  connect(&BackupCenter::shared(), &BackupCenter::revisionChanged, this, [this] {
    if (screen_ == Screen::noPhone)
      rebuild();
  });
  connect(transfers_, &TransferCenter::jobsChanged, this, &BackupSheet::watchJobs);
  rebuild(true);
}

BackupSheet::~BackupSheet() {
  delete cleanup_.data();
  delete failures_.data();
}

void BackupSheet::setModelEnvironment(std::optional<BackupSheetModel::Environment> environment) {
  backupSheetEnvironment() = std::move(environment);
}

PhoneCenter &BackupSheet::center() const { return model() ? model()->phoneCenter() : PhoneCenter::shared(); }

BackupSheet::Screen BackupSheet::screenFor(const PhoneState &state, bool phoneBound) {
  switch (state.kind()) {
  case PhoneState::Kind::chargingOnly:
  case PhoneState::Kind::locked:
  case PhoneState::Kind::busy: return Screen::waiting;
  case PhoneState::Kind::ready: return phoneBound ? Screen::ready : Screen::noPhone;
  default: return Screen::noPhone;
  }
}

QString BackupSheet::titleFor(const PhoneState &state, const QString &centerTitle) {
  switch (state.kind()) {
  case PhoneState::Kind::chargingOnly:
  case PhoneState::Kind::locked:
  case PhoneState::Kind::busy:
  case PhoneState::Kind::ready: return QStringLiteral("Back Up ") + centerTitle;
  default: return QStringLiteral("Back Up Phone");
  }
}

QString BackupSheet::chargingTitle(const QString &name) {
  QString title = name;
  if (!title.isEmpty())
    title.replace(0, 1, title.at(0).toUpper());
  return title + QStringLiteral(" is charging, not sharing files");
}

QString BackupSheet::progressText(const TransferProgress &progress) {
  if (progress.phase == QLatin1String("scanning"))
    return QStringLiteral("Looking for new files… ") + backupNumber(progress.filesTotal) + QStringLiteral(" checked");
  double fraction = 0;
  if (progress.bytesTotal >= 1)
    fraction = double(progress.bytesDone) / double(progress.bytesTotal);
  else if (progress.filesTotal >= 1)
    fraction = double(progress.filesDone) / double(progress.filesTotal);
  const auto percent = static_cast<std::int64_t>(fraction * 100);
  return backupNumber(progress.filesDone) + QStringLiteral(" of ") + backupNumber(progress.filesTotal) +
         (progress.filesTotal == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + QStringLiteral(" · ") +
         QString::number(percent) + QStringLiteral(" %");
}

// ---- lifecycle --------------------------------------------------------------

void BackupSheet::showEvent(QShowEvent *event) {
  if (!holder_) {
    const std::optional<BackupSheetModel::Environment> &environment = backupSheetEnvironment();
    holder_ = environment ? std::make_unique<ModelHolder<BackupSheetModel>>(*environment)
                          : std::make_unique<ModelHolder<BackupSheetModel>>();
    BackupSheetModel *sheet = &holder_->value();
    connect(sheet, &BackupSheetModel::phoneChanged, this, [this] { rebuild(); });
    // A refused start is told until what it was refused for changes.
    for (auto signal : {&BackupSheetModel::untickedChanged, &BackupSheetModel::folderChanged,
                        &BackupSheetModel::factsChanged, &BackupSheetModel::scanChanged})
      connect(sheet, signal, this, [this] { problem_.reset(); });
    for (auto signal : {&BackupSheetModel::untickedChanged, &BackupSheetModel::scanChanged,
                        &BackupSheetModel::factsChanged, &BackupSheetModel::listedChanged,
                        &BackupSheetModel::recordChanged,
                        &BackupSheetModel::folderChanged, &BackupSheetModel::freeChanged,
                        &BackupSheetModel::volumeChanged})
      connect(sheet, signal, this, &BackupSheet::refreshReady);
    connect(sheet, &BackupSheetModel::manifestChanged, this, [this] {
      refreshEarlier();
      refreshReady();
    });
    connect(sheet, &BackupSheetModel::showCleanupChanged, this, &BackupSheet::showCleanupChanged);
    connect(sheet, &BackupSheetModel::failuresRunChanged, this, &BackupSheet::failuresRunChanged);
    watchJobs();
  }
  bind();
  SheetDialog::showEvent(event);
}

void BackupSheet::hideEvent(QHideEvent *event) {
  SheetDialog::hideEvent(event);
  // A hide the window system makes (the window minimised, the desktop
  // switched) is no close: the count and the mount watch go on.
  if (holder_ && !event->spontaneous())
    holder_->value().close();
}

void BackupSheet::stateChanged() {
  bind();
  rebuild();
}

void BackupSheet::bind() {
  // A closed sheet binds again when it is shown again, not before: nothing
  // counts for a sheet that is not there.
  if (!holder_ || isHidden())
    return;
  PhoneCenter &phones = center();
  holder_->value().load(phones.state().is(PhoneState::Kind::ready) ? phones.phone() : nullptr);
  rebuild();
}

// ---- screens ------------------------------------------------------------------

void BackupSheet::rebuild(bool force) {
  const PhoneState &state = center().state();
  const BackupSheetModel *sheet = sheetModel();
  ScreenKey key;
  key.screen = screenFor(state, sheet && sheet->phone());
  key.state = key.screen == Screen::noPhone ? PhoneState() : state;
  if (key.screen == Screen::noPhone)
    key.records = BackupCenter::shared().revision();
  if (!force && key_ == key) {
    refreshReady();
    return;
  }
  key_ = key;
  clearScreen();
  screen_ = key.screen;
  switch (screen_) {
  case Screen::waiting: buildWaiting(state); break;
  case Screen::noPhone: buildNoPhone(); break;
  case Screen::ready: buildReady(); break;
  }
  if (page_)
    page_->show();
  if (statusPage_)
    statusPage_->show();
  fitStatus();
  adjustSize();
}

void BackupSheet::clearScreen() {
  setDefaultAction(nullptr);
  setCancelAction(nullptr);
  for (const QPointer<QWidget> &button : std::as_const(actions_))
    delete button.data();
  actions_.clear();
  delete page_.data();
  delete statusPage_.data();
}

QPushButton *BackupSheet::action(const QString &text) {
  QPushButton *button = addAction(buttonText(text));
  // Shown now, not on the layout's later turn, so the row is whole at once.
  button->show();
  actions_ << button;
  return button;
}

void BackupSheet::buildWaiting(const PhoneState &state) {
  setHeader(titleFor(state, center().title()), std::nullopt);
  QString title, message, symbol;
  QWidget *below = nullptr;
  switch (state.kind()) {
  case PhoneState::Kind::chargingOnly:
    title = chargingTitle(state.name());
    message = QStringLiteral("On the phone, pull down the notifications, tap “Charging this device via USB”, then choose "
                             "File transfer.");
    symbol = QStringLiteral("iphone.gen3.badge.exclamationmark");
    break;
  case PhoneState::Kind::locked: {
    title = QStringLiteral("Unlock ") + state.name();
    message = QStringLiteral("Your phone shows its files only while it's unlocked. Unlock it and the backup can start.");
    symbol = QStringLiteral("lock.iphone");
    below = new QWidget;
    auto *row = new QHBoxLayout(below);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(new BusySpinner(ControlSize::small, below), 0, Qt::AlignVCenter);
    QLabel *waiting = plainLabel(QStringLiteral("Waiting for the phone…"), TextStyle::callout, below);
    makeSecondary(waiting);
    row->addWidget(waiting, 0, Qt::AlignVCenter);
    row->addStretch(1);
    break;
  }
  default:
    title = QStringLiteral("Another app is using ") + state.name();
    message = state.owner() ? PhoneCenter::ownerMessage(*state.owner(), center().devices())
                            : QStringLiteral("Quit other phone transfer apps, or unplug and plug the phone in again.");
    symbol = QStringLiteral("exclamationmark.triangle");
    break;
  }
  emptyState_ = new EmptyStateView(title, message, symbol, amber(), below, body_);
  emptyState_->setFixedHeight(kBackupStateHeight);
  page_ = emptyState_.data();
  bodyLayout_->addWidget(page_);

  QPushButton *cancel = action(QStringLiteral("Cancel"));
  setCancelAction(cancel);
  connect(cancel, &QPushButton::clicked, this, &SheetDialog::dismiss);
  if (state.is(PhoneState::Kind::busy)) {
    QPushButton *retry = action(QStringLiteral("Try Again"));
    setDefaultAction(retry);
    connect(retry, &QPushButton::clicked, this, [this] { center().tryAgain(); });
  }
}

void BackupSheet::buildNoPhone() {
  const std::vector<BackupRecord> records = SavedBackups::ordered(BackupStore::all());
  setHeader(QStringLiteral("Back Up Phone"),
            records.empty() ? std::nullopt : std::optional<QString>(QStringLiteral("No phone connected")));
  if (records.empty()) {
    emptyState_ = new EmptyStateView(QStringLiteral("No phone connected"),
                                     QStringLiteral("Plug your Android phone into this computer with a USB cable, then "
                                                    "choose Back Up."),
                                     QStringLiteral("cable.connector"), amber(), nullptr, body_);
    emptyState_->setFixedHeight(kBackupStateHeight);
    page_ = emptyState_.data();
  } else {
    auto *section = new FormSection(QStringLiteral("Backups on this computer"), QStringLiteral("externaldrive"));
    Environment::setDomainTint(section, amber());
    Environment::setDomainFill(section, amberFill());
    saved_ = new SavedBackups(records, section);
    section->setContent(saved_);
    page_ = backupScroller(section, kBackupReadyHeight, std::nullopt, body_);
    plainStatus_ = plainLabel(QStringLiteral("Plug in a phone to back it up."), TextStyle::callout, statusBox_);
    statusPage_ = plainStatus_.data();
    statusLayout_->addWidget(statusPage_);
  }
  bodyLayout_->addWidget(page_);
  QPushButton *done = action(QStringLiteral("Done"));
  setDefaultAction(done);
  connect(done, &QPushButton::clicked, this, &SheetDialog::dismiss);
}

void BackupSheet::buildReady() {
  BackupSheetModel *sheet = sheetModel();
  auto *content = new QWidget;
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);
  Environment::setDomainTint(content, amber());
  Environment::setDomainFill(content, amberFill());
  where_ = new WhereSection(sheet, content);
  what_ = new WhatSection(sheet, content);
  stack->addWidget(where_);
  stack->addWidget(what_);
  stack->addStretch(1);
  form_ = content;
  formLayout_ = stack;
  page_ = backupScroller(content, kBackupReadyHeight, kBackupReadyHeight, body_);
  bodyLayout_->addWidget(page_);
  refreshEarlier();

  // The status line's three forms; refreshReady shows one.
  auto *status = new QWidget(statusBox_);
  auto *lines = new QVBoxLayout(status);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(2);
  runningStatus_ = plainLabel(QString(), TextStyle::callout, status);
  errorStatus_ = new SheetStatus(std::nullopt, std::nullopt, status);
  auto *statusRow = new QHBoxLayout;
  statusRow->setSpacing(6);
  readySpinner_ = new BusySpinner(ControlSize::small, status);
  readyStatus_ = plainLabel(QString(), TextStyle::callout, status);
  statusRow->addWidget(readySpinner_, 0, Qt::AlignVCenter);
  statusRow->addWidget(readyStatus_, 1, Qt::AlignVCenter);
  readyNote_ = plainLabel(QString(), TextStyle::callout, status);
  for (QLabel *label : {runningStatus_.data(), readyStatus_.data(), readyNote_.data()})
    label->setWordWrap(true);
  lines->addWidget(runningStatus_);
  lines->addWidget(errorStatus_);
  lines->addLayout(statusRow);
  lines->addWidget(readyNote_);
  statusPage_ = status;
  statusLayout_->addWidget(status);

  // The footer's buttons, in order; refreshReady shows those that apply.
  finder_ = action(QStringLiteral("Show in File Manager"));
  cancel_ = action(QStringLiteral("Cancel"));
  primary_ = action(QString());
  // The More menu leads the row.
  more_ = new MoreMenu(QStringLiteral("More"), finder_->parentWidget());
  Theme::applyControlSize(more_, Theme::footerControls);
  actions_ << more_.data();
  if (auto *row = qobject_cast<QHBoxLayout *>(finder_->parentWidget()->layout()))
    row->insertWidget(0, more_);
  moreShow_ = more_->items()->addAction(QStringLiteral("Show in File Manager"), this, &BackupSheet::showInFinder);
  moreCopyBack_ = more_->items()->addAction(QStringLiteral("Copy Back to Phone…"), this, [this] {
    startDetached(copyBackToPhone(), "open the chooser in the backup folder");
  });
  more_->items()->addSeparator();
  moreForget_ = more_->items()->addAction(QStringLiteral("Forget This Backup…"), this, [this] {
    startDetached(confirmForget(), "forget a backup");
  });
  done_ = action(QStringLiteral("Done"));
  showTransfers_ = action(QStringLiteral("Show Transfers"));
  connect(finder_, &QPushButton::clicked, this, &BackupSheet::showInFinder);
  connect(cancel_, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(done_, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(primary_, &QPushButton::clicked, this, &BackupSheet::primary);
  connect(showTransfers_, &QPushButton::clicked, this, [this] {
    const QPointer<BrowserModel> window = model();
    dismiss();
    if (window)
      window->setShowTransfers(true);
  });
  refreshReady();
}

void BackupSheet::refreshEarlier() {
  if (screen_ != Screen::ready || !form_ || !formLayout_)
    return;
  const BackupSheetModel *sheet = sheetModel();
  const bool wanted = sheet && sheet->manifest() && !sheet->manifest()->runs.empty();
  if (!wanted) {
    delete earlier_.data();
    return;
  }
  if (earlier_) {
    earlier_->setRuns(sheet->manifest()->runs);
    return;
  }
  earlier_ = new EarlierBackups(sheetModel(), sheet->manifest()->runs, form_);
  formLayout_->insertWidget(2, earlier_);
}

void BackupSheet::refreshReady() {
  const BackupSheetModel *sheet = sheetModel();
  if (screen_ != Screen::ready || !sheet || !primary_)
    return;
  const BackupRules::Footer footer = sheet->footer();
  const std::shared_ptr<TransferJob> running = sheet->running();
  setHeader(titleFor(center().state(), center().title()), sheet->subtitle());

  form_->setEnabled(!running);
  form_->setToolTip(running ? QStringLiteral("Wait for the backup to finish") : QString());

  // The status line: the backup under way, a refusal or an error, or the
  // footer's status and note.
  const std::optional<QString> error = problem_ ? problem_ : footer.error;
  runningStatus_->setVisible(bool(running));
  if (running)
    runningStatus_->setText(progressText(running->snapshot().progress));
  errorStatus_->setVisible(!running && error.has_value());
  errorStatus_->set(running ? std::nullopt : error, std::nullopt);
  const bool plain = !running && !error;
  readySpinner_->setVisible(plain && footer.counting);
  readyStatus_->setVisible(plain && footer.status.has_value());
  readyStatus_->setText(footer.status.value_or(QString()));
  readyNote_->setVisible(plain && footer.note.has_value());
  readyNote_->setText(footer.note.value_or(QString()));

  // The actions.
  const bool hasManifest = sheet->manifest().has_value();
  more_->setVisible(!running);
  setHelp(more_, hasManifest ? QStringLiteral("More") : QStringLiteral("There is no backup yet"));
  moreShow_->setEnabled(hasManifest);
  // The files go into the window's folder: a shortcut has none.
  moreCopyBack_->setEnabled(hasManifest && model() && model()->location() && model()->location()->isFolder());
  moreForget_->setEnabled(sheet->record().has_value());
  finder_->setVisible(!running && footer.nothingNew);
  cancel_->setVisible(!running && !footer.nothingNew);
  primary_->setVisible(!running);
  primary_->setText(buttonText(footer.primary));
  primary_->setEnabled(footer.enabled);
  primary_->setToolTip(footer.enabled ? QString() : plainToolTip(footer.help.value_or(QString())));
  done_->setVisible(bool(running));
  showTransfers_->setVisible(bool(running));
  if (running) {
    setDefaultAction(showTransfers_);
    setCancelAction(done_);
  } else {
    setDefaultAction(primary_);
    setCancelAction(footer.nothingNew ? nullptr : cancel_.data());
  }
  fitStatus();
}

void BackupSheet::watchJobs() {
  delete jobWatch_.data();
  jobWatch_ = new QObject(this);
  for (const std::shared_ptr<TransferJob> &job : transfers_->jobs()) {
    if (job->direction() != TransferJob::Direction::backup)
      continue;
    const std::weak_ptr<TransferJob> watched = job;
    connect(job.get(), &TransferJob::snapshotChanged, jobWatch_, [this, watched] {
      if (BackupSheetModel *sheet = sheetModel())
        sheet->backupChanged(watched.lock());
      refreshReady();
    });
    connect(job.get(), &TransferJob::waitingChanged, jobWatch_, [this] { refreshReady(); });
  }
  refreshReady();
}

// ---- what the sheet reads --------------------------------------------------

QString BackupSheet::statusText() const {
  if (plainStatus_)
    return plainStatus_->text();
  if (screen_ != Screen::ready || !runningStatus_)
    return QString();
  if (!runningStatus_->isHidden())
    return runningStatus_->text();
  if (!errorStatus_->isHidden())
    return errorStatus_->shownText();
  QStringList lines;
  if (!readyStatus_->isHidden())
    lines << readyStatus_->text();
  if (!readyNote_->isHidden())
    lines << readyNote_->text();
  return lines.join(QLatin1Char('\n'));
}

bool BackupSheet::statusIsError() const { return errorStatus_ && !errorStatus_->isHidden(); }

bool BackupSheet::statusSpins() const { return readySpinner_ && !readySpinner_->isHidden(); }

QList<QPushButton *> BackupSheet::actionButtons() const {
  QList<QPushButton *> shown;
  for (const QPointer<QWidget> &widget : actions_)
    if (auto *button = qobject_cast<QPushButton *>(widget.data()); button && !button->isHidden())
      shown << button;
  return shown;
}

QPushButton *BackupSheet::actionButton(const QString &text) const {
  for (QPushButton *button : actionButtons())
    if (button->text() == buttonText(text))
      return button;
  return nullptr;
}

QAction *BackupSheet::menuItem(const QString &text) const {
  if (!more_)
    return nullptr;
  for (QAction *item : more_->items()->actions())
    if (item->text() == text)
      return item;
  return nullptr;
}

// ---- actions -------------------------------------------------------------------

void BackupSheet::showInFinder() {
  if (const BackupSheetModel *sheet = sheetModel())
    RevealNotice::openFolder(QUrl::fromLocalFile(sheet->folder()));
}

QCoro::Task<void> BackupSheet::copyBackToPhone() {
  const BackupSheetModel *sheet = sheetModel();
  if (!sheet)
    co_return;
  const QUrl folder = QUrl::fromLocalFile(sheet->folder());
  const QPointer<BrowserModel> window = model();
  dismiss();
  // The window's chooser opens once the sheet has gone; nothing cancels the
  // wait, and an interrupted wait goes on at once.
  QCoro::Task<bool> wait = Clock::shared().sleepFor(copyBackDelay);
  co_await wait;
  if (window)
    window->chooseFilesForPhone(folder);
}

QCoro::Task<void> BackupSheet::confirmForget() {
  BackupSheetModel *sheet = sheetModel();
  if (!sheet)
    co_return;
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.message = QStringLiteral("Forget the backup of ") +
                  (sheet->phone() ? sheet->phone()->name() : QStringLiteral("your phone")) + QStringLiteral("?");
  alert.informativeText = QStringLiteral("The files stay in ") + CopyProgressText::macLabel(QUrl::fromLocalFile(sheet->folder())) +
                          QStringLiteral(". The next backup of this phone starts in a folder you choose.");
  alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Forget")};
  const QPointer<BackupSheet> self(this);
  QCoro::Task<AlertAnswer> asked = Dialogs::shared().alert(alert, this);
  const AlertAnswer answer = co_await asked;
  if (!self || answer.button != 1)
    co_return;
  if (BackupSheetModel *still = self->sheetModel())
    still->forget();
}

void BackupSheet::primary() {
  BackupSheetModel *sheet = sheetModel();
  if (!sheet)
    return;
  const QString label = sheet->footer().primary;
  if (label == QLatin1String("Done")) {
    dismiss();
    return;
  }
  if (label == QLatin1String("Try Again")) {
    sheet->rescan();
    return;
  }
  if (const std::optional<QString> refused = sheet->start()) {
    problem_ = refused;
    refreshReady();
    return;
  }
  dismiss();
}

// ---- sub-sheets ------------------------------------------------------------------

void BackupSheet::showCleanupChanged() {
  BackupSheetModel *sheet = sheetModel();
  if (!sheet)
    return;
  if (!sheet->showCleanup()) {
    if (QDialog *open = cleanup_) {
      // Deleted later: the flag may have been cleared from inside it.
      cleanup_ = nullptr;
      open->close();
      open->deleteLater();
    }
    return;
  }
  if (cleanup_)
    return;
  auto *dialog = new BackupCleanupSheet(sheet, this);
  cleanup_ = dialog;
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (cleanup_ != dialog)
      return;
    cleanup_ = nullptr;
    dialog->deleteLater();
    if (BackupSheetModel *model = sheetModel())
      model->setShowCleanup(false);
  });
  dialog->open();
}

void BackupSheet::failuresRunChanged() {
  BackupSheetModel *sheet = sheetModel();
  if (!sheet)
    return;
  if (QDialog *open = failures_) {
    // Another run replaces the one shown; none closes it.
    failures_ = nullptr;
    open->close();
    open->deleteLater();
  }
  if (!sheet->failuresRun())
    return;
  auto *dialog = new BackupRunFailures(*sheet->failuresRun(), this);
  failures_ = dialog;
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (failures_ != dialog)
      return;
    failures_ = nullptr;
    dialog->deleteLater();
    if (BackupSheetModel *model = sheetModel())
      model->setFailuresRun(std::nullopt);
  });
  dialog->open();
}

} // namespace vantorell
