/*
 * Shows the backup dialog as one of three screens, waiting, no phone or ready, chosen from the
 * phone center's state and the phone bound to the model. The first showEvent makes the model and
 * connects its signals; bind() loads the phone into it, rebuild() swaps the whole screen when its
 * key changes, and refreshReady() updates the ready screen in place. Screen parts are deleted with
 * their screen, so methods check m_screen or the pointers before using them. The clean-up and
 * failure dialogs follow values in the model, and closing one resets its value.
 */
#include "views/backup/BackupSheet.h"

#include "model/Dialogs.h"
#include "model/backup/BackupCenter.h"
#include "model/backup/BackupStore.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "model/jobs/TransferJob.h"
#include "model/notices/RevealNotice.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/CopyProgressText.h"
#include "model/text/Formatting.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "views/backup/BackupCleanupSheet.h"
#include "views/backup/BackupRunFailures.h"
#include "views/backup/ChecklistRow.h"
#include "views/backup/SavedBackups.h"
#include "views/design/BusySpinner.h"
#include "views/design/EmptyStateView.h"
#include "views/design/Environment.h"
#include "views/design/FormSection.h"
#include "views/design/MoreMenu.h"
#include "views/design/PlainText.h"
#include "views/design/ScreenFit.h"
#include "views/design/SheetStatus.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

// Holds what setModelEnvironment stores. showEvent reads it once, when it makes a sheet's model,
// so a later change reaches only sheets that have no model yet.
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
  // The keys go to the controls inside; the area is no stop of its own (a
  // screen reader would land on an element without a name).
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(content);
  // setWidget fills the content with the window colour; the sheet's own
  // background shows through instead.
  content->setAutoFillBackground(false);
  // Unless a minimum is given, short content gets its own height and tall content the limit: with
  // a limit of 470, a height hint of 200 gives a minimum of 200, and a hint of 900 gives 470 and
  // scrolling.
  scroll->setMaximumHeight(maxHeight);
  if (minHeight)
    scroll->setMinimumHeight(*minHeight);
  else
    scroll->setMinimumHeight(std::min(maxHeight, content->sizeHint().height()));
  return scroll;
}

QString backupNumber(std::int64_t number) { return sentenceLocale().toString(qlonglong(number)); }

} // namespace

// Builds the frame and a first screen, but no model: that waits for showEvent. Until then a ready
// phone counts as unbound, so screenFor gives the no-phone screen for it.
BackupSheet::BackupSheet(BrowserModel *model, BrowserSheet sheet, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent), m_body(new QWidget), m_bodyLayout(new QVBoxLayout(m_body)),
      m_statusBox(new QWidget), m_statusLayout(new QVBoxLayout(m_statusBox)) {
  m_bodyLayout->setContentsMargins(0, 0, 0, 0);
  m_bodyLayout->setSpacing(0);
  m_statusLayout->setContentsMargins(0, 0, 0, 0);
  m_statusLayout->setSpacing(0);
  // Narrower on a screen with less room than its usual width.
  const int width = std::min(kBackupSheetWidth, screenRoom(*this).width());
  m_body->setFixedWidth(width - 2 * kBackupSheetPadding);

  Setup setup;
  setup.title = QStringLiteral("Back Up Phone");
  setup.symbol = QStringLiteral("clock.arrow.circlepath");
  setup.width = width;
  setup.maxContentHeight = 600;
  build(setup, m_body, m_statusBox);
  Environment::setDomainTint(this, amber());
  Environment::setDomainFill(this, amberFill());

  // Queued, so that a state change raised by tryAgain() can't delete the Try Again button while
  // its click is still being handled: the rebuild it leads to deletes the footer's buttons.
  connect(&center(), &PhoneCenter::stateChanged, this, &BackupSheet::stateChanged, Qt::QueuedConnection);
  // Only the no-phone screen lists saved backups, so the others ignore changed records; rebuild()
  // notices the change through the revision in its key.
  connect(&BackupCenter::shared(), &BackupCenter::revisionChanged, this, [this] {
    if (m_screen == Screen::noPhone)
      rebuild();
  });
  rebuild(true);
}

// The clean-up sheet works on the model that m_holder owns. Left as a child, it would be deleted
// by the QWidget base only after the members, and so the model, were gone.
BackupSheet::~BackupSheet() {
  delete m_cleanup.data();
  delete m_failures.data();
}

void BackupSheet::setModelEnvironment(std::optional<BackupSheetModel::Environment> environment) {
  backupSheetEnvironment() = std::move(environment);
}

PhoneCenter &BackupSheet::center() const { return model() ? model()->phoneCenter() : PhoneCenter::shared(); }

// A ready phone that the model hasn't taken shows as no phone, because the ready screen's sections
// read the model. The three blocked states share the waiting screen and are told apart in
// buildWaiting().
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

// Only the first character is raised, so that a name like "your phone" can start the sentence:
// "Your phone is charging, not sharing files". An empty name is left alone, as at(0) needs a
// character.
QString BackupSheet::chargingTitle(const QString &name) {
  QString title = name;
  if (!title.isEmpty())
    title.replace(0, 1, title.at(0).toUpper());
  return title + QStringLiteral(" is charging, not sharing files");
}

// In the scanning phase filesTotal is shown as the number checked so far, and no percentage is
// given.
QString BackupSheet::progressText(const TransferProgress &progress) {
  if (progress.phase == QLatin1String("scanning"))
    return QStringLiteral("Looking for new files… ") + backupNumber(progress.filesTotal) + QStringLiteral(" checked");
  // Bytes give the fraction when their total is known, files stand in otherwise, and with neither
  // it stays 0, which also avoids a division by zero.
  double fraction = 0;
  if (progress.bytesTotal >= 1)
    fraction = double(progress.bytesDone) / double(progress.bytesTotal);
  else if (progress.filesTotal >= 1)
    fraction = double(progress.filesDone) / double(progress.filesTotal);
  // The cast cuts instead of rounding: 199 of 200 bytes give 99 %, not 100.
  const auto percent = static_cast<std::int64_t>(fraction * 100);
  return backupNumber(progress.filesDone) + QStringLiteral(" of ") + backupNumber(progress.filesTotal) +
         (progress.filesTotal == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + QStringLiteral(" · ") +
         QString::number(percent) + QStringLiteral(" %");
}

// ---- lifecycle --------------------------------------------------------------

void BackupSheet::showEvent(QShowEvent *event) {
  // The model is made once, at the first show; later shows only bind again, which takes up what
  // hideEvent closed.
  if (!m_holder) {
    const std::optional<BackupSheetModel::Environment> &environment = backupSheetEnvironment();
    m_holder = environment ? std::make_unique<ModelHolder<BackupSheetModel>>(*environment)
                           : std::make_unique<ModelHolder<BackupSheetModel>>();
    BackupSheetModel *sheet = &m_holder->value();
    // The automation's backup commands act on the sheet of their window.
    BackupCenter::shared().setWindowSheet(model(), sheet);
    connect(sheet, &BackupSheetModel::phoneChanged, this, [this] { rebuild(); });
    // A refused start is told until what it was refused for changes.
    for (auto signal : {&BackupSheetModel::untickedChanged, &BackupSheetModel::folderChanged,
                        &BackupSheetModel::factsChanged, &BackupSheetModel::scanChanged})
      connect(sheet, signal, this, [this] { m_problem.reset(); });
    // These connections must come after the ones that reset m_problem. Slots run in the order they
    // were connected, so an outdated refusal is gone before refreshReady() chooses the status
    // line.
    for (auto signal :
         {&BackupSheetModel::untickedChanged, &BackupSheetModel::scanChanged, &BackupSheetModel::factsChanged,
          &BackupSheetModel::listedChanged, &BackupSheetModel::recordChanged, &BackupSheetModel::folderChanged,
          &BackupSheetModel::freeChanged, &BackupSheetModel::volumeChanged, &BackupSheetModel::backupJobsChanged})
      connect(sheet, signal, this, &BackupSheet::refreshReady);
    connect(sheet, &BackupSheetModel::manifestChanged, this, [this] {
      refreshEarlier();
      refreshReady();
    });
    // A count that ends may hold the folder's runs as this phone's.
    connect(sheet, &BackupSheetModel::scanChanged, this, &BackupSheet::refreshEarlier);
    connect(sheet, &BackupSheetModel::showCleanupChanged, this, &BackupSheet::showCleanupChanged);
    connect(sheet, &BackupSheetModel::failuresRunChanged, this, &BackupSheet::failuresRunChanged);
    refreshReady();
  }
  // Bound before the base class handles the show, so the right screen is already built and sized
  // by then.
  bind();
  SheetDialog::showEvent(event);
}

void BackupSheet::hideEvent(QHideEvent *event) {
  SheetDialog::hideEvent(event);
  // A hide the window system makes (the window minimised, the desktop
  // switched) is no close: the count and the mount watch go on.
  if (m_holder && !event->spontaneous())
    m_holder->value().close();
}

// bind() returns without rebuilding while the sheet is hidden or has no model, hence the second
// call. When both rebuild, the second normally finds an equal key and only refreshes.
void BackupSheet::stateChanged() {
  bind();
  rebuild();
}

void BackupSheet::bind() {
  // A closed sheet binds again when it is shown again, not before: nothing
  // counts for a sheet that is not there.
  if (!m_holder || isHidden())
    return;
  PhoneCenter &phones = center();
  m_holder->value().load(phones.state().is(PhoneState::Kind::ready) ? phones.phone() : nullptr);
  rebuild();
}

// ---- screens ------------------------------------------------------------------

void BackupSheet::rebuild(bool force) {
  const PhoneState &state = center().state();
  const BackupSheetModel *sheet = sheetModel();
  // The key holds just what a screen depends on. The phone state is left out for the no-phone
  // screen and the record revision is filled in only there, so unrelated changes don't throw away
  // the widgets with their scroll position and focus.
  ScreenKey key;
  key.screen = screenFor(state, sheet && sheet->phone());
  key.state = key.screen == Screen::noPhone ? PhoneState() : state;
  if (key.screen == Screen::noPhone)
    key.records = BackupCenter::shared().revision();
  // The constructor forces its build, so the first screen doesn't depend on what m_key starts as.
  if (!force && m_key == key) {
    refreshReady();
    return;
  }
  m_key = key;
  clearScreen();
  m_screen = key.screen;
  switch (m_screen) {
  case Screen::waiting: buildWaiting(state); break;
  case Screen::noPhone: buildNoPhone(); break;
  case Screen::ready: buildReady(); break;
  }
  // The layout would show new pages only on a later turn of the event loop, and hidden widgets
  // would take no room in the adjustSize() below.
  if (m_page)
    m_page->show();
  if (m_statusPage)
    m_statusPage->show();
  fitStatus();
  adjustSize();
}

// The default and cancel actions are unset first, so that neither is left pointing at a deleted
// button. Deletion is immediate, so old buttons don't share the row with the new screen's, and the
// two pages take their child widgets with them.
void BackupSheet::clearScreen() {
  setDefaultAction(nullptr);
  setCancelAction(nullptr);
  for (const QPointer<QWidget> &button : std::as_const(m_actions))
    delete button.data();
  m_actions.clear();
  delete m_page.data();
  delete m_statusPage.data();
}

// The button is recorded in m_actions, from which clearScreen() deletes it and actionButtons()
// finds it. One added to the footer without that would stay behind on the next screen.
QPushButton *BackupSheet::action(const QString &text) {
  QPushButton *button = addAction(buttonText(text));
  // Shown now, not on the layout's later turn, so the row is whole at once.
  button->show();
  m_actions << button;
  return button;
}

void BackupSheet::buildWaiting(const PhoneState &state) {
  setHeader(titleFor(state, center().title()), std::nullopt);
  QString title, message, symbol;
  QWidget *below = nullptr;
  switch (state.kind()) {
  case PhoneState::Kind::chargingOnly:
    title = chargingTitle(state.shownName());
    message =
        QStringLiteral("On the phone, pull down the notifications, tap “Charging this device via USB”, then choose "
                       "File transfer.");
    symbol = QStringLiteral("iphone.gen3.badge.exclamationmark");
    break;
  case PhoneState::Kind::locked: {
    title = QStringLiteral("Unlock ") + state.shownName();
    message =
        QStringLiteral("Your phone shows its files only while it's unlocked. Unlock it and the backup can start.");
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
  // Only busy gets here, since screenFor() lets just three states onto this screen. A known owner
  // gets its own message; otherwise the general advice stands.
  default:
    title = QStringLiteral("Another app is using ") + state.shownName();
    message = state.owner() ? PhoneCenter::ownerMessage(*state.owner(), center().devices())
                            : QStringLiteral("Quit other phone transfer apps, or unplug and plug the phone in again.");
    symbol = QStringLiteral("exclamationmark.triangle");
    break;
  }
  m_emptyState = new EmptyStateView(title, message, symbol, amber(), below, m_body);
  m_emptyState->setFixedHeight(kBackupStateHeight);
  m_page = m_emptyState.data();
  m_bodyLayout->addWidget(m_page);

  QPushButton *cancel = action(QStringLiteral("Cancel"));
  setCancelAction(cancel);
  connect(cancel, &QPushButton::clicked, this, &SheetDialog::dismiss);
  if (state.is(PhoneState::Kind::busy)) {
    QPushButton *retry = action(QStringLiteral("Try Again"));
    setDefaultAction(retry);
    connect(retry, &QPushButton::clicked, this, [this] { center().tryAgain(); });
  }
}

// Reads the records from the store at each build. With none, a single empty state of fixed height
// fills the body, and the header has no subtitle because the empty state's title already says it.
// With some, the page is a scrolling list and the advice to plug in a phone moves to the status
// line.
void BackupSheet::buildNoPhone() {
  const std::vector<BackupRecord> records = SavedBackups::ordered(BackupStore::all());
  setHeader(QStringLiteral("Back Up Phone"),
            records.empty() ? std::nullopt : std::optional<QString>(QStringLiteral("No phone connected")));
  if (records.empty()) {
    m_emptyState =
        new EmptyStateView(QStringLiteral("No phone connected"),
                           QStringLiteral("Plug your Android phone into this computer with a USB cable, then "
                                          "choose Back Up."),
                           QStringLiteral("cable.connector"), amber(), nullptr, m_body);
    m_emptyState->setFixedHeight(kBackupStateHeight);
    m_page = m_emptyState.data();
  } else {
    auto *section = new FormSection(QStringLiteral("Backups on this computer"), QStringLiteral("externaldrive"));
    Environment::setDomainTint(section, amber());
    Environment::setDomainFill(section, amberFill());
    m_saved = new SavedBackups(records, section);
    section->setContent(m_saved);
    m_page = backupScroller(section, kBackupReadyHeight, std::nullopt, m_body);
    m_plainStatus = plainLabel(QStringLiteral("Plug in a phone to back it up."), TextStyle::callout, m_statusBox);
    m_statusPage = m_plainStatus.data();
    m_statusLayout->addWidget(m_statusPage);
  }
  m_bodyLayout->addWidget(m_page);
  QPushButton *done = action(QStringLiteral("Done"));
  setDefaultAction(done);
  // Escape closes it as Done does: there is nothing to cancel.
  setCancelAction(done);
  connect(done, &QPushButton::clicked, this, &SheetDialog::dismiss);
}

// Makes all three status forms and the footer's buttons in one go, also those that don't apply
// yet; refreshReady() then fills them and shows or hides them. The sections take the model
// directly, which is why this screen needs a bound phone.
void BackupSheet::buildReady() {
  BackupSheetModel *sheet = sheetModel();
  auto *content = new QWidget;
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);
  Environment::setDomainTint(content, amber());
  Environment::setDomainFill(content, amberFill());
  m_where = new WhereSection(sheet, content);
  m_what = new WhatSection(sheet, content);
  stack->addWidget(m_where);
  stack->addWidget(m_what);
  // The stretch has to stay last: refreshEarlier() inserts its section at index 2, between the
  // second section and this stretch.
  stack->addStretch(1);
  m_form = content;
  m_formLayout = stack;
  m_page = backupScroller(content, kBackupReadyHeight, std::nullopt, m_body);
  m_bodyLayout->addWidget(m_page);
  refreshEarlier();

  // The status line's three forms; refreshReady shows one.
  auto *status = new QWidget(m_statusBox);
  auto *lines = new QVBoxLayout(status);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(2);
  m_runningStatus = plainLabel(QString(), TextStyle::callout, status);
  m_errorStatus = new SheetStatus(std::nullopt, std::nullopt, status);
  auto *statusRow = new QHBoxLayout;
  statusRow->setSpacing(6);
  m_readySpinner = new BusySpinner(ControlSize::small, status);
  m_readyStatus = plainLabel(QString(), TextStyle::callout, status);
  statusRow->addWidget(m_readySpinner, 0, Qt::AlignVCenter);
  statusRow->addWidget(m_readyStatus, 1, Qt::AlignVCenter);
  m_readyNote = plainLabel(QString(), TextStyle::callout, status);
  for (QLabel *label : {m_runningStatus.data(), m_readyStatus.data(), m_readyNote.data()})
    label->setWordWrap(true);
  lines->addWidget(m_runningStatus);
  lines->addWidget(m_errorStatus);
  lines->addLayout(statusRow);
  lines->addWidget(m_readyNote);
  m_statusPage = status;
  m_statusLayout->addWidget(status);

  // The footer's buttons, in order; refreshReady shows those that apply.
  m_fileManager = action(QStringLiteral("Show in File Manager"));
  m_cancel = action(QStringLiteral("Cancel"));
  m_primary = action(QString());
  // The More menu leads the row.
  m_more = new MoreMenu(QStringLiteral("More"), m_fileManager->parentWidget());
  Theme::applyControlSize(m_more, Theme::footerControls);
  m_actions << m_more.data();
  if (auto *row = qobject_cast<QHBoxLayout *>(m_fileManager->parentWidget()->layout()))
    row->insertWidget(0, m_more);
  m_moreShow =
      m_more->items()->addAction(QStringLiteral("Show in File Manager"), this, &BackupSheet::showInFileManager);
  m_moreCopyBack = m_more->items()->addAction(QStringLiteral("Copy Back to Phone…"), this, [this] {
    startDetached(copyBackToPhone(), "open the chooser in the backup folder");
  });
  m_more->items()->addSeparator();
  m_moreForget = m_more->items()->addAction(QStringLiteral("Forget This Backup…"), this,
                                            [this] { startDetached(confirmForget(), "forget a backup"); });
  m_done = action(QStringLiteral("Done"));
  m_showTransfers = action(QStringLiteral("Show Transfers"));
  connect(m_fileManager, &QPushButton::clicked, this, &BackupSheet::showInFileManager);
  connect(m_cancel, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(m_done, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(m_primary, &QPushButton::clicked, this, &BackupSheet::primary);
  connect(m_showTransfers, &QPushButton::clicked, this, [this] {
    // The window is taken before dismiss(), so that nothing after it reads from this sheet, and
    // the guarded pointer covers a window that goes away meanwhile.
    const QPointer<BrowserModel> window = model();
    dismiss();
    if (window)
      window->setShowTransfers(true);
  });
  refreshReady();
}

// Called on manifest and scan changes whatever screen shows, so it leaves early unless the form
// exists. A section already there gets the new runs in place; it is deleted when there is nothing
// to list and made again when runs come back.
void BackupSheet::refreshEarlier() {
  if (m_screen != Screen::ready || !m_form || !m_formLayout)
    return;
  const BackupSheetModel *sheet = sheetModel();
  // Runs that may be another phone's of this serial are not listed.
  const bool wanted = sheet && sheet->runsHeld() && sheet->manifest() && !sheet->manifest()->runs.empty();
  if (!wanted) {
    delete m_earlier.data();
    return;
  }
  if (m_earlier) {
    m_earlier->setRuns(sheet->manifest()->runs);
    return;
  }
  m_earlier = new EarlierBackups(sheetModel(), sheet->manifest()->runs, m_form);
  m_formLayout->insertWidget(2, m_earlier);
}

void BackupSheet::orderForm() {
  if (m_screen != Screen::ready)
    return;
  // Each section keeps its own order; sections made later (the earlier
  // backups, rows that come with a scan) would otherwise follow the footer.
  QList<QWidget *> sections;
  for (QWidget *section : {static_cast<QWidget *>(m_where.data()), static_cast<QWidget *>(m_what.data()),
                           static_cast<QWidget *>(m_earlier.data())})
    if (section)
      sections.append(section);
  // The wanted order is by section first, then by the place each widget already has in the focus
  // chain. The chain is a ring, so each walk ends when it comes back to the sheet.
  QList<QWidget *> order;
  for (QWidget *section : std::as_const(sections))
    for (QWidget *widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain())
      if ((widget->focusPolicy() & Qt::TabFocus) && section->isAncestorOf(widget))
        order.append(widget);
  // Neighbours already in place are left alone. With a chain of A, B, Cancel, C and sections
  // holding A, B and C, only the pair B and C is linked anew, which moves C ahead of Cancel.
  for (qsizetype k = 1; k < order.size(); ++k)
    if (order[k - 1]->nextInFocusChain() != order[k])
      QWidget::setTabOrder(order[k - 1], order[k]);
  keepActionsLast();
}

// Rows and sections can come at any time, so the order is put right just before Tab or Shift+Tab
// uses it.
bool BackupSheet::focusNextPrevChild(bool next) {
  orderForm();
  return SheetDialog::focusNextPrevChild(next);
}

// Takes effect once. While there are no rows or the sheet isn't visible, it returns without
// setting the flag, and the next refreshReady() schedules another try.
void BackupSheet::settleFirstFocus() {
  if (m_firstFocusSettled || m_screen != Screen::ready || !m_what || !isVisible())
    return;
  const QList<ChecklistRow *> rows = m_what->rows();
  if (rows.isEmpty())
    return;
  m_firstFocusSettled = true;
  orderForm();
  // Choose… is where the dialog put it: the folder to back up to is shown
  // and kept from run to run, what to back up is what a person checks.
  QWidget *focus = focusWidget();
  // Focus on any other visible control is left where it is, so a person already working in the
  // sheet isn't pulled away.
  if (focus && focus != this && !(m_where && focus == m_where->chooseButton()) && focus->isVisible())
    return;
  rows.front()->setFocus(Qt::OtherFocusReason);
}

// Turns the model's state into what the ready screen shows. It may run at any time and repeatedly,
// because it sets texts, visibility and enabled states outright from the current footer, record
// and running job instead of adjusting the last ones.
void BackupSheet::refreshReady() {
  const BackupSheetModel *sheet = sheetModel();
  if (m_screen != Screen::ready || !sheet || !m_primary)
    return;
  // After the section's own rows follow the same change.
  if (!m_firstFocusSettled)
    QTimer::singleShot(0, this, &BackupSheet::settleFirstFocus);
  const BackupRules::Footer footer = sheet->footer();
  const std::shared_ptr<TransferJob> running = sheet->running();
  setHeader(titleFor(center().state(), center().title()), sheet->subtitle());

  m_form->setEnabled(!running);
  m_form->setToolTip(running ? QStringLiteral("Wait for the backup to finish") : QString());

  // The status line: the backup under way, a refusal or an error, or the
  // footer's status and note.
  const std::optional<QString> error = m_problem ? m_problem : footer.error;
  m_runningStatus->setVisible(bool(running));
  if (running)
    m_runningStatus->setText(progressText(running->snapshot().progress));
  m_errorStatus->setVisible(!running && error.has_value());
  m_errorStatus->set(running ? std::nullopt : error, std::nullopt);
  const bool plain = !running && !error;
  m_readySpinner->setVisible(plain && footer.counting);
  m_readyStatus->setVisible(plain && footer.status.has_value());
  m_readyStatus->setText(footer.status.value_or(QString()));
  m_readyNote->setVisible(plain && footer.note.has_value());
  m_readyNote->setText(footer.note.value_or(QString()));

  // The actions.
  const bool hasManifest = sheet->manifest().has_value();
  m_more->setVisible(!running);
  // Named for what it holds; why its items are off is its tooltip.
  m_more->setToolTip(plainToolTip(hasManifest ? QStringLiteral("More") : QStringLiteral("There is no backup yet")));
  setPlainAccessibleName(m_more, QStringLiteral("More"));
  m_moreShow->setEnabled(hasManifest);
  // The files go into the window's folder: a shortcut has none.
  m_moreCopyBack->setEnabled(hasManifest && model() && model()->location() && model()->location()->isFolder());
  m_moreForget->setEnabled(sheet->record().has_value());
  // Show in File Manager and Cancel exclude each other: with nothing new there is nothing to
  // cancel, so the folder is offered instead. During a backup both hide along with the primary,
  // and Done and Show Transfers take their place.
  m_fileManager->setVisible(!running && footer.nothingNew);
  m_cancel->setVisible(!running && !footer.nothingNew);
  m_primary->setVisible(!running);
  m_primary->setText(buttonText(footer.primary));
  m_primary->setEnabled(footer.enabled);
  m_primary->setToolTip(footer.enabled ? QString() : plainToolTip(footer.help.value_or(QString())));
  m_done->setVisible(bool(running));
  m_showTransfers->setVisible(bool(running));
  if (running) {
    setDefaultAction(m_showTransfers);
    setCancelAction(m_done);
  } else {
    setDefaultAction(m_primary);
    // With nothing new the primary is "Done", which only closes: Escape
    // gives it too.
    setCancelAction(footer.nothingNew ? m_primary.data() : m_cancel.data());
  }
  fitStatus();
}

// ---- what the sheet reads --------------------------------------------------

QString BackupSheet::statusText() const {
  // Reads from the widgets in the precedence that refreshReady() sets: running, error, then status
  // and note on separate lines. The plain line exists only on the no-phone screen. isHidden() is
  // used instead of isVisible(), so the answer also holds while the sheet itself isn't on screen.
  if (m_plainStatus)
    return m_plainStatus->text();
  if (m_screen != Screen::ready || !m_runningStatus)
    return QString();
  if (!m_runningStatus->isHidden())
    return m_runningStatus->text();
  if (!m_errorStatus->isHidden())
    return m_errorStatus->shownText();
  QStringList lines;
  if (!m_readyStatus->isHidden())
    lines << m_readyStatus->text();
  if (!m_readyNote->isHidden())
    lines << m_readyNote->text();
  return lines.join(QLatin1Char('\n'));
}

bool BackupSheet::statusIsError() const { return m_errorStatus && !m_errorStatus->isHidden(); }

bool BackupSheet::statusSpins() const { return m_readySpinner && !m_readySpinner->isHidden(); }

QList<QPushButton *> BackupSheet::actionButtons() const {
  QList<QPushButton *> shown;
  for (const QPointer<QWidget> &widget : m_actions)
    if (auto *button = qobject_cast<QPushButton *>(widget.data()); button && !button->isHidden())
      shown << button;
  return shown;
}

// The searched text goes through buttonText() because the buttons got theirs through it; comparing
// the raw text could miss them.
QPushButton *BackupSheet::actionButton(const QString &text) const {
  for (QPushButton *button : actionButtons())
    if (button->text() == buttonText(text))
      return button;
  return nullptr;
}

QAction *BackupSheet::menuItem(const QString &text) const {
  if (!m_more)
    return nullptr;
  for (QAction *item : m_more->items()->actions())
    if (item->text() == text)
      return item;
  return nullptr;
}

// ---- actions -------------------------------------------------------------------

void BackupSheet::showInFileManager() {
  if (const BackupSheetModel *sheet = sheetModel())
    RevealNotice::openFolder(QUrl::fromLocalFile(sheet->folder()));
}

QCoro::Task<void> BackupSheet::copyBackToPhone() {
  const BackupSheetModel *sheet = sheetModel();
  if (!sheet)
    co_return;
  // The folder and the window are copied out before dismiss(), because the sheet and its model may
  // be gone when the wait ends. What follows the wait uses only these locals.
  const QUrl folder = QUrl::fromLocalFile(sheet->folder());
  const QPointer<BrowserModel> window = model();
  dismiss();
  // The window's chooser opens once the sheet has gone; nothing cancels the
  // wait, and an interrupted wait goes on at once.
  QCoro::Task<bool> wait = Clock::shared().sleepFor(copyBackDelay);
  co_await wait;
  if (window)
    window->edits().chooseFilesForPhone(folder);
}

QCoro::Task<void> BackupSheet::confirmForget() {
  BackupSheetModel *sheet = sheetModel();
  if (!sheet)
    co_return;
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.message = QStringLiteral("Forget the backup of ") +
                  (sheet->phone() ? sheet->phone()->shownName() : QStringLiteral("your phone")) + QStringLiteral("?");
  alert.informativeText = QStringLiteral("The files stay in ") +
                          CopyProgressText::computerLabel(QUrl::fromLocalFile(sheet->folder())) +
                          QStringLiteral(". The next backup of this phone starts in a folder you choose.");
  alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Forget")};
  // The sheet may be destroyed while the alert is open, so it is reached through a guarded pointer
  // afterwards, and the model is asked for again instead of reusing the earlier one.
  const QPointer<BackupSheet> self(this);
  QCoro::Task<AlertAnswer> asked = Dialogs::shared().alert(alert, this);
  const AlertAnswer answer = co_await asked;
  // Buttons count from 0 in the order given, so 1 is Forget; Cancel, at 0, and any other answer
  // change nothing.
  if (!self || answer.button != 1)
    co_return;
  if (BackupSheetModel *still = self->sheetModel())
    still->forget();
}

// What the button does follows the footer's label: Done closes, Try Again rescans, and any other
// label starts a backup. The labels compared here must stay equal to the ones the footer gives, or
// a reworded Done would start a backup.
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
  // start() returns its reason when it refuses. The sheet then stays open with that reason in the
  // status line; it closes only when nothing was refused.
  if (const std::optional<QString> refused = sheet->start()) {
    m_problem = refused;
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
    // m_cleanup is cleared before close(), which can emit finished: the handler below then sees
    // that the dialog is no longer the current one and leaves the model's flag alone.
    if (QDialog *open = m_cleanup) {
      // Deleted later: the flag may have been cleared from inside it.
      m_cleanup = nullptr;
      open->close();
      open->deleteLater();
    }
    return;
  }
  if (m_cleanup)
    return;
  auto *dialog = new BackupCleanupSheet(sheet, this);
  m_cleanup = dialog;
  dialog->setWindowModality(Qt::WindowModal);
  // When the dialog closes by itself, the flag is cleared so that the next request counts as a
  // change and opens it again. m_cleanup is already null by then, so the showCleanupChanged() this
  // raises finds nothing to close.
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (m_cleanup != dialog)
      return;
    m_cleanup = nullptr;
    dialog->deleteLater();
    if (BackupSheetModel *model = sheetModel())
      model->setShowCleanup(false);
  });
  dialog->open();
}

// The run can change from one to another while a dialog is open, and a dialog keeps the texts it
// was built with, so each change closes the old dialog and builds a new one if there is a run.
void BackupSheet::failuresRunChanged() {
  BackupSheetModel *sheet = sheetModel();
  if (!sheet)
    return;
  if (QDialog *open = m_failures) {
    // Another run replaces the one shown; none closes it.
    m_failures = nullptr;
    open->close();
    open->deleteLater();
  }
  if (!sheet->failuresRun())
    return;
  auto *dialog = new BackupRunFailures(*sheet->failuresRun(), this);
  m_failures = dialog;
  dialog->setWindowModality(Qt::WindowModal);
  // Only the dialog still held in m_failures resets the run. One that was replaced is already
  // detached here; without the check it would clear the run that replaced it.
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (m_failures != dialog)
      return;
    m_failures = nullptr;
    dialog->deleteLater();
    if (BackupSheetModel *model = sheetModel())
      model->setFailuresRun(std::nullopt);
  });
  dialog->open();
}

} // namespace vantorell
