#include "views/browser/BrowserContent.h"
#include "model/browser/ColumnListings.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "views/design/PlainText.h"

#include "model/backup/BackupCenter.h"
#include "model/browser/PendingDrop.h"
#include "model/browser/Shortcut.h"
#include "model/browser/SpaceTrim.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/ImportRecord.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/DateText.h"
#include "model/text/Formatting.h"
#include "platform/ReducedMotion.h"
#include "task/Task.h"
#include "views/browser/FileManagerDrop.h"
#include "views/design/AccessibleElement.h"
#include "views/design/DropOverlay.h"
#include "views/design/EmptyStateView.h"
#include "views/design/SpokenNotice.h"
#include "views/files/EntryActions.h"
#include "views/files/TileGridAccessible.h"
#include "views/transfers/ToastStack.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

namespace {

QString browserContentShortcutSymbol(Shortcut shortcut) {
  switch (shortcut) {
  case Shortcut::photos: return QStringLiteral("photo.on.rectangle");
  case Shortcut::screenshots: return QStringLiteral("camera.viewfinder");
  case Shortcut::downloads: return QStringLiteral("arrow.down.circle");
  case Shortcut::documents: return QStringLiteral("doc");
  }
  return QStringLiteral("folder");
}

// How long a search's outcome stays the same before it is told.
constexpr int kSayOutcomeMilliseconds = 700;

// Tells a screen reader that the current item of `items` has the focus.
void tellCurrentItem(QAbstractItemView *items) {
  if (!AccessibleElement::listening() || !items->hasFocus() || !items->currentIndex().isValid())
    return;
  QAccessibleInterface *view = QAccessible::queryAccessibleInterface(items);
  QAccessibleInterface *item = nullptr;
  if (auto *grid = dynamic_cast<TileGridAccessible *>(view))
    item = grid->tile(items->currentIndex());
  else if (QAccessibleTableInterface *table = view ? view->tableInterface() : nullptr)
    item = table->cellAt(items->currentIndex().row(), items->currentIndex().column());
  if (item) {
    QAccessibleEvent focus(item, QAccessible::Focus);
    AccessibleElement::tell(focus);
  }
}

} // namespace

BrowserContent::BrowserContent(BrowserModel &model, PhoneCenter &center, QWidget *parent)
    : QWidget(parent), m_model(model), m_center(center) {
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_splitter = new QSplitter(Qt::Horizontal, this);
  m_splitter->setChildrenCollapsible(false);
  outer->addWidget(m_splitter);

  QWidget *sidebar = makeSidebar();
  m_splitter->addWidget(sidebar);

  m_detail = new QStackedWidget;
  m_detail->setObjectName(QStringLiteral("detail"));
  // The two stacks only choose which page shows: a screen reader reads
  // them as plain holders (said by no one), not as panes without a name
  // at every return to the window.
  AccessibleElement::setRole(m_detail, QAccessible::Client, true);
  m_splitter->addWidget(m_detail);
  m_splitter->setStretchFactor(0, 0);
  m_splitter->setStretchFactor(1, 1);
  // The sidebar starts at its ideal width, or wider where the desktop's font
  // needs it to show its titles whole.
  const int sidebarWidth = sidebar->sizeHint().width();
  m_splitter->setSizes({sidebarWidth, 1040 - sidebarWidth});

  // The screen of a phone state that keeps the files from showing.
  m_stateHolder = new QWidget;
  m_stateLayout = new QVBoxLayout(m_stateHolder);
  m_stateLayout->setContentsMargins(0, 0, 0, 0);
  m_detail->addWidget(m_stateHolder);

  // The files of a ready phone.
  m_readyPage = new QWidget;
  auto *rows = new QVBoxLayout(m_readyPage);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  m_readErrorBar = makeReadErrorBar();
  rows->addWidget(m_readErrorBar);
  if (QWidget *reminder = makeReminderBar())
    rows->addWidget(reminder);
  rows->addWidget(makeHeader());
  m_fileHolder = new QWidget;
  auto *fileLayout = new QVBoxLayout(m_fileHolder);
  fileLayout->setContentsMargins(0, 0, 0, 0);
  m_fileStack = new QStackedWidget;
  AccessibleElement::setRole(m_fileStack, QAccessible::Client, true);
  fileLayout->addWidget(m_fileStack);
  m_skeleton = makeSkeleton();
  m_fileStack->addWidget(m_skeleton);
  m_emptyPage = new QWidget;
  m_emptyPage->setObjectName(QStringLiteral("emptyState"));
  m_emptyLayout = new QVBoxLayout(m_emptyPage);
  m_emptyLayout->setContentsMargins(0, 0, 0, 0);
  m_fileStack->addWidget(m_emptyPage);
  rebuildFileView();
  rows->addWidget(m_fileHolder, 1);
  rows->addWidget(makeStatusBar());
  m_detail->addWidget(m_readyPage);

  // The empty folder takes files from the file manager into the window's
  // current folder.
  m_emptyDrop = std::make_unique<FileManagerDrop>(m_model);
  m_emptyPage->setAcceptDrops(true);
  m_emptyPage->installEventFilter(this);

  m_overlay = new DropOverlay(m_fileHolder);
  m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_overlay->hide();
  m_fileHolder->installEventFilter(this);
  // The file views' keys also work where no file view has the focus: an
  // empty folder's page or button, the placeholder, the read-error bar.
  m_readErrorBar->installEventFilter(this);
  watchButtonKeys(m_readErrorBar);

  // The notices sit in the file area's bottom corner, above the status bar
  // (on a phone-state screen, in its corner); routeDetail() moves them.
  m_toasts = makeToastStack();
  if (m_toasts) {
    // In the page holder, which both corners lie in: the stack moves
    // between them without being shown anew.
    m_toasts->setParent(m_detail);
    if (auto *stack = qobject_cast<ToastStack *>(m_toasts))
      stack->setCorner(m_fileHolder);
    // An empty folder's or a search's words stay clear of the notices.
    m_toasts->installEventFilter(this);
  }

  // The search's outcome, told to a screen reader once the typing pauses.
  m_searchNews = new SpokenNotice(m_fileHolder);
  m_searchNews->setObjectName(QStringLiteral("searchNews"));
  m_phoneNews = new SpokenNotice(m_readyPage);
  m_phoneNews->setObjectName(QStringLiteral("phoneNews"));
  m_sayTimer = new QTimer(this);
  m_sayTimer->setSingleShot(true);
  m_sayTimer->setInterval(kSayOutcomeMilliseconds);
  connect(m_sayTimer, &QTimer::timeout, this, &BrowserContent::sayOutcome);

  setMinimumSize(720, 440);

  // The hooks, in order, after the model's own. Each runs after the change
  // that triggers it.
  connect(
      &m_center, &PhoneCenter::stateChanged, this, [this] { offerPendingDrop(); }, Qt::QueuedConnection);
  connect(
      &m_model, &BrowserModel::viewModeChanged, this,
      [this] {
        rebuildFileView();
        routeFileArea();
        if (m_model.viewMode() == ViewMode::columns)
          if (auto phone = m_center.phone())
            startDetached(m_model.columnListings().loadColumns(phone), "read the columns");
      },
      Qt::QueuedConnection);
  // A window offers waiting files again when its sheet closes.
  connect(
      &m_model.sheets(), &WindowSheets::sheetChanged, this,
      [this] {
        if (!m_model.sheets().sheet())
          offerPendingDrop();
      },
      Qt::QueuedConnection);

  // What the content shows follows the state at once.
  connect(&m_center, &PhoneCenter::stateChanged, this, [this] {
    routeDetail(true);
    Q_EMIT titleChanged();
  });
  connect(&m_center, &PhoneCenter::phoneChanged, this, &BrowserContent::titleChanged);
  connect(&m_model, &BrowserModel::locationChanged, this, &BrowserContent::titleChanged);
  connect(&m_model, &BrowserModel::locationChanged, this, &BrowserContent::routeFileArea);
  // The rows, and what the texts over them say (a load, the query, the
  // photo filter, a whole-phone search running).
  connect(&m_model.rows(), &EntryList::changed, this, &BrowserContent::routeFileArea);
  for (auto signal :
       {&FolderListing::loadingChanged, &FolderListing::firstLoadChanged, &FolderListing::showReadingChanged})
    connect(&m_model.listing(), signal, this, &BrowserContent::routeFileArea);
  for (auto signal : {&EntryArrangement::queryTextChanged, &EntryArrangement::photoFilterChanged})
    connect(&m_model.arrangement(), signal, this, &BrowserContent::routeFileArea);
  connect(&m_model.search(), &PhoneSearch::searchingWholeChanged, this, &BrowserContent::routeFileArea);
  connect(&m_center, &PhoneCenter::newCountChanged, this, &BrowserContent::routeFileArea);
  connect(&m_model.sheets(), &WindowSheets::dropHintChanged, this, &BrowserContent::updateOverlay);
  connect(&m_model, &BrowserModel::personMoved, this, &BrowserContent::personMoved);

  routeDetail(false);
  routeFileArea();
}

BrowserContent::~BrowserContent() = default;

QString BrowserContent::phoneName() const {
  const auto &phone = m_center.phone();
  return phone ? phone->shownName() : QStringLiteral("the phone");
}

void BrowserContent::appeared() {
  if (m_appeared)
    return;
  m_appeared = true;
  Q_EMIT firstAppeared();
  m_model.listing().phoneChanged();
  offerPendingDrop();
  BackupCenter &backups = BackupCenter::shared();
  if (backups.pendingSheet()) {
    backups.setPendingSheet(false);
    m_model.sheets().setSheet(BrowserSheet::backup());
  }
  // Not the toolbar's first control: the window opens with the focus on
  // its files.
  focusDetail();
}

bool BrowserContent::focusInDetail() const {
  const QWidget *focus = window()->focusWidget();
  return !focus || focus == m_detail || m_detail->isAncestorOf(focus);
}

void BrowserContent::focusDetail() {
  QWidget *target = m_stateHolder;
  if (m_detail->currentWidget() == m_readyPage)
    target = m_fileView && m_fileStack->currentWidget() == m_fileView ? m_fileView : m_fileHolder;
  const QWidget *focus = window()->focusWidget();
  if (focus && (focus == target || target->isAncestorOf(focus)))
    return;
  target->setFocus(Qt::OtherFocusReason);
}

void BrowserContent::personMoved() {
  if (!m_appeared)
    return;
  m_filesWanted = true;
  focusDetail();
  settleMoveFocus();
}

void BrowserContent::settleMoveFocus() {
  if (!m_filesWanted)
    return;
  // A field or control the person chose while the folder loads keeps the
  // focus.
  if (!focusInDetail()) {
    m_filesWanted = false;
    return;
  }
  if (m_model.listing().loading())
    return;
  m_filesWanted = false;
  // The views take the new rows from the same signals: they have them once
  // this turn of the event loop ends.
  QTimer::singleShot(0, this, [this] {
    if (focusInDetail())
      focusFiles();
  });
}

bool BrowserContent::focusFiles() {
  // A key typed right after the query lands on the rows that query shows.
  m_model.rows().arrangeNow();
  if (!m_fileView || m_fileStack->currentWidget() != m_fileView || m_detail->currentWidget() != m_readyPage) {
    m_resultsWanted = m_model.search().isWholePhoneSearch();
    focusDetail();
    return false;
  }
  m_resultsWanted = false;
  // Inside the files already (a column of the column view): it stays there.
  const QWidget *focus = window()->focusWidget();
  if (!focus || (focus != m_fileView && !m_fileView->isAncestorOf(focus)))
    m_fileView->setFocus(Qt::OtherFocusReason);
  // The list and icon views; the column view keeps its own current column.
  auto *items = qobject_cast<QAbstractItemView *>(m_fileView);
  if (items && items->model() && items->selectionModel() && items->model()->rowCount() > 0) {
    // The selected item, else the first, selected: Return, Space and F2
    // act on it at once.
    const QModelIndexList selected = items->selectionModel()->selectedIndexes();
    QModelIndex current = items->currentIndex();
    if (!selected.isEmpty() && !selected.contains(current))
      current = selected.front();
    if (!current.isValid())
      current = items->model()->index(0, 0);
    items->selectionModel()->setCurrentIndex(current, selected.isEmpty() ? QItemSelectionModel::ClearAndSelect |
                                                                               QItemSelectionModel::Rows
                                                                         : QItemSelectionModel::NoUpdate);
    items->scrollTo(current);
    // A view tells a screen reader of its current item as it changes, and
    // not of one that was current already (the one result of a folder's
    // search): the item is told here, after the view's own focus.
    QMetaObject::invokeMethod(
        items, [items] { tellCurrentItem(items); }, Qt::QueuedConnection);
  }
  return true;
}

void BrowserContent::offerPendingDrop() {
  if (!m_center.state().is(PhoneState::Kind::ready) || PendingDrop::urls().isEmpty() || m_model.sheets().sheet() ||
      !m_model.sheets().questions().pending.empty())
    return;
  m_model.sheets().setSheet(BrowserSheet::copyToPhone(PendingDrop::take()));
}

bool BrowserContent::fading() const { return !m_fade.isNull(); }

void BrowserContent::routeDetail(bool animate) {
  // Once the window is on screen the focus follows the column when it was
  // in it, not what Qt picks as the shown page hides.
  const bool keepFocus = m_appeared && focusInDetail();
  const bool ready = m_center.state().is(PhoneState::Kind::ready);
  if (!ready) {
    // The screen is made anew for each state.
    if (m_stateScreen) {
      m_stateScreen->hide();
      m_stateLayout->removeWidget(m_stateScreen);
      m_stateScreen->deleteLater();
    }
    m_stateScreen = makePhoneStateView();
    m_stateLayout->addWidget(m_stateScreen);
    // The focus given to the column lands on the screen, which says the
    // phone's state.
    m_stateHolder->setFocusProxy(m_stateScreen);
  }
  QWidget *target = ready ? m_readyPage : m_stateHolder;
  const bool changed = m_detail->currentWidget() != target;
  m_detail->setCurrentWidget(target);
  if (keepFocus)
    focusDetail();
  if (m_toasts) {
    if (auto *stack = qobject_cast<ToastStack *>(m_toasts))
      stack->setCorner(ready ? m_fileHolder : m_stateHolder);
    m_toasts->raise();
    placeNoticesLast();
  }
  if (!changed)
    return;
  // The phone came back (or came): its files show where its state was, and
  // what the focus lands on doesn't say so.
  if (ready && m_appeared && m_phoneNews)
    m_phoneNews->sayWhenHeard(phoneName() + QStringLiteral(" is connected."));
  // A fade still running ends where it is.
  if (auto *running = qobject_cast<QPropertyAnimation *>(m_fade.data())) {
    m_fade = nullptr;
    running->stop();
    m_detail->setGraphicsEffect(nullptr);
  }
  if (!animate || ReducedMotion::reduce())
    return;
  auto *effect = new QGraphicsOpacityEffect(m_detail);
  m_detail->setGraphicsEffect(effect);
  auto *fade = new QPropertyAnimation(effect, "opacity", this);
  fade->setDuration(kFadeMilliseconds);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  connect(fade, &QPropertyAnimation::finished, this, [this] { m_detail->setGraphicsEffect(nullptr); });
  m_fade = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

BrowserContent::FileArea BrowserContent::fileArea() const {
  // The placeholder shows while a new location's first load has brought
  // nothing yet. Until then the entries are still the last location's: they
  // stay in sight for a quick load, but a slow one (a shortcut's walk of a big
  // phone) must not show them under the new location's name once "Reading…"
  // shows.
  // In the column view a folder below the root loads in its own column
  // beside its parent's, which stay in sight with the keys' focus: the
  // placeholder would take the columns, and the focus, away at each arrow.
  const auto &shownAt = m_model.location();
  const bool ownColumn = m_model.viewMode() == ViewMode::columns && m_fileView && shownAt && shownAt->isFolder() &&
                         !shownAt->isRoot() && m_fileStack->currentWidget() == m_fileView;
  if (m_model.listing().firstLoad() && m_model.listing().loading() && !ownColumn &&
      (m_model.rows().items()->empty() || m_model.listing().showReading()))
    return FileArea::skeleton;
  if (!m_model.rows().snapshot()->empty() || m_model.listing().loading())
    return FileArea::files;
  // In the column view an empty folder below the root is an empty column
  // beside its parent's, so the arrows walk on through it; a search that
  // finds nothing still says so.
  const auto &location = m_model.location();
  if (m_model.viewMode() == ViewMode::columns && location && location->isFolder() && !location->isRoot() &&
      trimSpaces(m_model.arrangement().query()).isEmpty())
    return FileArea::files;
  return FileArea::empty;
}

BrowserContent::EmptyState BrowserContent::emptyState() const {
  const QString search = trimSpaces(m_model.arrangement().query());
  EmptyState state;
  // A whole-phone search that waits out its delay has found nothing yet:
  // it reads as running, not as finding nothing.
  if (!search.isEmpty() && (m_model.search().searchingWhole() ||
                            (m_model.search().waitingWhole() && m_model.search().isWholePhoneSearch()))) {
    state.searching = true;
    state.progress = QStringLiteral("Searching ") + phoneName() + QStringLiteral("…");
    return state;
  }
  if (!search.isEmpty()) {
    state.title = QStringLiteral("No files named “") + search + QStringLiteral("”");
    state.symbol = QStringLiteral("magnifyingglass");
    if (m_model.search().isWholePhoneSearch()) {
      state.message = QStringLiteral("Searching all of ") + phoneName() + QStringLiteral(".");
      state.action = QStringLiteral("Search ") + m_model.locationTitle() + QStringLiteral(" Only");
    } else {
      // A folder's search looks in that folder only, not in the storage
      // whose name its root carries.
      const auto &shown = m_model.location();
      if (shown && !shown->isShortcut() && shown->isRoot())
        state.message = QStringLiteral("Searching the top folder of ") + m_model.locationTitle() + QStringLiteral(".");
      else if (shown && !shown->isShortcut())
        state.message = QStringLiteral("Searching the folder “") + m_model.locationTitle() + QStringLiteral("”.");
      else
        state.message = QStringLiteral("Searching ") + m_model.locationTitle() + QStringLiteral(".");
      state.action = QStringLiteral("Search Whole Phone");
    }
    return state;
  }
  const auto &location = m_model.location();
  if (location && location->is(Shortcut::photos) &&
      m_model.arrangement().photoFilter() == EntryArrangement::PhotoFilter::new_ && !m_center.newCount()) {
    // Nothing is known to be new, and nothing may be claimed imported.
    state.title = QStringLiteral("New photos and videos can't be counted");
    state.message = m_center.historyProblem().value_or(
        QStringLiteral("The phone didn't say which photos and videos are new. Refresh to ask again."));
    state.symbol = QStringLiteral("exclamationmark.triangle");
    state.action = QStringLiteral("Show All");
    return state;
  }
  if (location && location->is(Shortcut::photos) &&
      m_model.arrangement().photoFilter() == EntryArrangement::PhotoFilter::new_) {
    const auto last = ImportRecord::lastImport();
    const qsizetype count = qsizetype(m_model.rows().items()->size());
    const QString noun = QStringLiteral("photo and video");
    state.title = QStringLiteral("Nothing new since ") +
                  (last ? DateText::InSentence::dayAndMonth(*last) : QStringLiteral("the last import"));
    state.message = QStringLiteral("All ") + sentenceLocale().toString(qlonglong(count)) + QLatin1Char(' ') +
                    (count == 1 ? noun : plural(noun)) + QStringLiteral(" are already imported.");
    state.symbol = QStringLiteral("checkmark.circle");
    state.action = QStringLiteral("Show All");
    return state;
  }
  if (location && location->isShortcut()) {
    const Shortcut shortcut = *location->shortcutCase();
    QStringList folders;
    for (const ShortcutRoot &root : roots(shortcut))
      folders << root.path;
    state.title = QStringLiteral("No ") + title(shortcut).toLower() + QStringLiteral(" on the phone");
    state.message =
        QStringLiteral("This shortcut gathers files from ") + folders.join(QStringLiteral(", ")) + QStringLiteral(".");
    state.symbol = browserContentShortcutSymbol(shortcut);
    return state;
  }
  if (m_model.listing().readFailed()) {
    // Nothing was listed because the folder could not be read: it is not
    // known to be empty.
    state.title = QStringLiteral("This folder couldn't be read");
    state.message = QStringLiteral("Its files show here once it can be read.");
    state.symbol = QStringLiteral("exclamationmark.triangle");
    state.action = QStringLiteral("Try Again");
    return state;
  }
  state.title = QStringLiteral("This folder is empty");
  state.message = QStringLiteral("Drag files here from your file manager to put them on the phone.");
  state.symbol = QStringLiteral("folder");
  state.action = QStringLiteral("New Folder");
  return state;
}

void BrowserContent::runEmptyAction() {
  const EmptyState state = emptyState();
  if (state.action.isEmpty())
    return;
  if (state.action == QLatin1String("Search Whole Phone"))
    m_model.search().searchWhole(true);
  else if (state.action == QLatin1String("Show All"))
    m_model.arrangement().setPhotoFilter(EntryArrangement::PhotoFilter::all);
  else if (state.action == QLatin1String("New Folder"))
    m_model.newFolderHere();
  else if (state.action == QLatin1String("Try Again"))
    m_model.listing().reload();
  else
    m_model.search().searchWhole(false);
}

void BrowserContent::routeFileArea() {
  const bool keepFocus = m_appeared && focusInDetail();
  routeFileStack();
  if (m_fileView && m_fileView->accessibleName() != fileViewName())
    m_fileView->setAccessibleName(fileViewName());
  // A search that finds nothing leaves the focus on the file area, which
  // reads what it found and where it looked.
  const bool foundNothing = fileArea() == FileArea::empty && !trimSpaces(m_model.arrangement().query()).isEmpty();
  if (foundNothing && !m_holderNamed) {
    m_holderName = m_fileHolder->accessibleName();
    m_holderNamed = true;
  }
  if (m_holderNamed) {
    const QString name = foundNothing ? searchOutcome() : m_holderName;
    if (m_fileHolder->accessibleName() != name)
      m_fileHolder->setAccessibleName(name);
    m_holderNamed = foundNothing;
  }
  if (keepFocus)
    focusDetail();
  settleMoveFocus();
  if (m_resultsWanted) {
    if (!keepFocus || !m_model.search().isWholePhoneSearch()) {
      m_resultsWanted = false;
    } else if (fileArea() == FileArea::files && !m_model.search().searchingWhole()) {
      m_resultsWanted = false;
      focusFiles();
    }
  }
  sayOutcomeSoon();
}

QString BrowserContent::fileViewName() const {
  if (trimSpaces(m_model.arrangement().query()).isEmpty())
    return QStringLiteral("Files");
  if (m_model.search().isWholePhoneSearch())
    return QStringLiteral("Search results on ") + phoneName();
  return QStringLiteral("Search results in ") + m_model.locationTitle();
}

QString BrowserContent::searchOutcome() const {
  if (trimSpaces(m_model.arrangement().query()).isEmpty() || !m_center.state().is(PhoneState::Kind::ready))
    return QString();
  // Nothing is told while the folder is read.
  if (fileArea() == FileArea::skeleton)
    return QString();
  if (fileArea() == FileArea::empty) {
    const EmptyState state = emptyState();
    if (state.searching)
      return state.progress;
    return state.title + QStringLiteral(". ") + state.message;
  }
  const auto count = static_cast<qint64>(m_model.rows().snapshot()->size());
  const QString results = countPhrase(count, QStringLiteral("result"));
  if (m_model.search().isWholePhoneSearch())
    return results + QStringLiteral(" on ") + phoneName();
  return results + QStringLiteral(" in ") + m_model.locationTitle();
}

QWidget *BrowserContent::searchNews() const { return m_searchNews; }

void BrowserContent::sayOutcomeSoon() {
  if (!m_sayTimer)
    return;
  if (searchOutcome().isEmpty()) {
    // Said again when the next search comes to the same.
    m_sayTimer->stop();
    m_saidOutcome.clear();
    return;
  }
  m_sayTimer->start();
}

void BrowserContent::sayOutcome() {
  // A whole-phone search not yet answered shows the results of the last
  // query: its own count comes when it answers.
  if (m_model.search().isWholePhoneSearch() && fileArea() == FileArea::files &&
      (m_model.search().waitingWhole() || m_model.search().searchingWhole()))
    return;
  const QString outcome = searchOutcome();
  // Told again for another search that comes to the same words (as many
  // results as the last one), not for the same search told again.
  const QString said = m_model.arrangement().query() + QLatin1Char('\n') + outcome;
  if (outcome.isEmpty() || said == m_saidOutcome)
    return;
  m_saidOutcome = said;
  m_searchNews->say(outcome);
}

void BrowserContent::routeFileStack() {
  switch (fileArea()) {
  case FileArea::skeleton: m_fileStack->setCurrentWidget(m_skeleton); break;
  case FileArea::files: m_fileStack->setCurrentWidget(m_fileView); break;
  case FileArea::empty:
    rebuildEmptyState();
    m_fileStack->setCurrentWidget(m_emptyPage);
    break;
  }
}

void BrowserContent::rebuildEmptyState() {
  const EmptyState state = emptyState();
  if (m_shownEmpty && m_emptyView && m_shownEmpty->title == state.title && m_shownEmpty->message == state.message &&
      m_shownEmpty->action == state.action && m_shownEmpty->progress == state.progress)
    return;
  m_shownEmpty = state;
  if (m_emptyView) {
    m_emptyView->hide();
    m_emptyLayout->removeWidget(m_emptyView);
    m_emptyView->deleteLater();
  }
  if (state.searching) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->addStretch();
    auto *spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    spinner->setTextVisible(false);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *label = new QLabel(state.progress);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch();
    m_emptyView = box;
  } else {
    QWidget *actions = nullptr;
    if (!state.action.isEmpty()) {
      actions = new QWidget;
      auto *row = new QHBoxLayout(actions);
      row->setContentsMargins(0, 0, 0, 0);
      auto *button = new QPushButton(plainActionText(state.action));
      // The keyboard lands on the button as the folder opens: it is read
      // with what the page says of the folder (that it is empty).
      button->setAccessibleDescription(state.message.isEmpty() ? state.title
                                                               : state.title + QStringLiteral(". ") + state.message);
      connect(button, &QPushButton::clicked, this, &BrowserContent::runEmptyAction);
      row->addWidget(button);
    }
    m_emptyView = new EmptyStateView(state.title, state.message, state.symbol, DropOverlay::defaultTint(), actions);
  }
  m_emptyLayout->addWidget(m_emptyView);
  watchButtonKeys(m_emptyView);
}

void BrowserContent::rebuildFileView() {
  QWidget *view = makeFileView(m_model.viewMode());
  const bool showing = m_fileView && m_fileStack->currentWidget() == m_fileView;
  // A view switched from the keyboard hands its focus to the new view, not
  // to whatever comes next in the window.
  QWidget *focus = QApplication::focusWidget();
  const bool focused = m_fileView && focus && (focus == m_fileView || m_fileView->isAncestorOf(focus));
  // The new view takes the old one's place in the Tab order (a widget made
  // now would come last in the window, after its toolbar): after what
  // comes before the files.
  QWidget *before = nullptr;
  if (m_fileView)
    for (QWidget *at = m_fileView->previousInFocusChain(); at && at != m_fileView && at != window();
         at = at->previousInFocusChain())
      if (!m_fileView->isAncestorOf(at) && at->focusPolicy() != Qt::NoFocus) {
        before = at;
        break;
      }
  if (m_fileView) {
    m_fileStack->removeWidget(m_fileView);
    m_fileView->deleteLater();
  }
  m_fileView = view;
  m_fileStack->addWidget(m_fileView);
  if (before && before->window() == m_fileView->window())
    QWidget::setTabOrder(before, m_fileView);
  if (showing)
    m_fileStack->setCurrentWidget(m_fileView);
  if (focused && showing)
    m_fileView->setFocus(Qt::OtherFocusReason);
  placeNoticesLast();
}

void BrowserContent::placeNoticesLast() {
  if (!m_toasts)
    return;
  // After the files, or the phone's state: the last of them in the Tab
  // order. (Widgets made later come last in the window, after its toolbar,
  // so the order is found from the files, not from the window's end.)
  QWidget *content = m_detail->currentWidget() == m_readyPage ? m_fileView : m_stateScreen;
  if (!content || content->window() != window())
    return;
  QWidget *last = content;
  for (QWidget *at = content->nextInFocusChain(); at && at != content && content->isAncestorOf(at);
       at = at->nextInFocusChain())
    if (at->focusPolicy() != Qt::NoFocus)
      last = at;
  // The stack's controls, in their own order.
  QList<QWidget *> controls;
  QWidget *top = window();
  for (QWidget *at = top->nextInFocusChain(); at && at != top; at = at->nextInFocusChain())
    if (m_toasts->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus))
      controls.append(at);
  for (QWidget *control : std::as_const(controls)) {
    QWidget::setTabOrder(last, control);
    last = control;
  }
}

void BrowserContent::updateOverlay() {
  const auto &hint = m_model.sheets().dropHint();
  if (!hint) {
    m_overlay->hide();
    return;
  }
  m_overlay->setHint(*hint);
  m_overlay->setGeometry(m_fileHolder->rect());
  m_overlay->show();
  m_overlay->raise();
}

void BrowserContent::watchButtonKeys(QWidget *holder) {
  for (QAbstractButton *button : holder->findChildren<QAbstractButton *>())
    button->installEventFilter(this);
}

bool BrowserContent::fileAreaKey(QKeyEvent &event) {
  // A key the focused widget left on its way up: the file view has had it
  // already, and a text field's are its own.
  QWidget *focus = QApplication::focusWidget();
  if (!focus || (m_fileView && (focus == m_fileView || m_fileView->isAncestorOf(focus))) ||
      qobject_cast<QLineEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus) || qobject_cast<QTextEdit *>(focus) ||
      qobject_cast<QPlainTextEdit *>(focus))
    return false;
  if (!EntryActions::key(event, m_model))
    return false;
  event.accept();
  return true;
}

void BrowserContent::keepEmptyStateClear() {
  // The empty state is centred in the file area less the band the notices
  // take at its bottom, so that no card covers its words or its button;
  // where the two don't fit one above the other, it keeps the whole area.
  const auto *stack = qobject_cast<const ToastStack *>(m_toasts);
  int band = stack && !stack->isHidden() && stack->corner() == m_fileHolder
                 ? std::max(0, m_fileHolder->height() - m_fileHolder->mapFrom(stack->parentWidget(), stack->pos()).y())
                 : 0;
  if (m_emptyView && m_fileHolder->height() - band < m_emptyView->sizeHint().height())
    band = 0;
  if (m_emptyLayout->contentsMargins().bottom() != band)
    m_emptyLayout->setContentsMargins(0, 0, 0, band);
}

bool BrowserContent::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_toasts && m_toasts &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show ||
       event->type() == QEvent::Hide || event->type() == QEvent::ParentChange))
    keepEmptyStateClear();
  if (watched == m_emptyPage && m_emptyDrop && m_emptyDrop->handle(event))
    return true;
  // An empty folder has no file view to ask: its page offers the menu of
  // the view's empty area.
  if (watched == m_emptyPage && event->type() == QEvent::ContextMenu) {
    EntryActions::popup({}, m_model, static_cast<QContextMenuEvent *>(event)->globalPos(), this);
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    auto &key = *static_cast<QKeyEvent *>(event);
    // A button takes Alt with an arrow as its own arrow, to move the focus:
    // there the window's keys come first.
    const bool altArrow = (key.modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier &&
                          (key.key() == Qt::Key_Left || key.key() == Qt::Key_Right || key.key() == Qt::Key_Up);
    if ((watched == m_fileHolder || watched == m_readErrorBar ||
         (altArrow && qobject_cast<QAbstractButton *>(watched))) &&
        fileAreaKey(key))
      return true;
  }
  if (watched == m_fileHolder && event->type() == QEvent::Resize)
    m_overlay->setGeometry(m_fileHolder->rect());
  return QWidget::eventFilter(watched, event);
}

} // namespace vantorell
