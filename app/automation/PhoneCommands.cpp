// The commands that wait, drive the phone, browse the front window and print
// what it shows: wait, mock, wait-state, wait-listed, disconnect, connect, go, view, query,
// select, filter, sort, search-whole, rename, type-rename, print-state,
// print-sidebar and print-actions.
#include "automation/PhoneCommands.h"

#include "automation/AutomationCommands.h"
#include "automation/AutomationWindows.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/phone/PhoneCenter.h"
#include "model/transfer/TransferCenter.h"
#include "views/browser/ShortcutRow.h"
#include "views/browser/SidebarLine.h"
#include "views/browser/SidebarView.h"
#include "views/browser/StorageRow.h"
#include "views/files/EntryActions.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace vantorell::automation {

QString stateName(const PhoneState &state) {
  switch (state.kind()) {
  case PhoneState::Kind::closed: return QStringLiteral("closed");
  case PhoneState::Kind::chargingOnly: return QStringLiteral("charging");
  case PhoneState::Kind::locked: return QStringLiteral("locked");
  case PhoneState::Kind::busy: return QStringLiteral("busy");
  case PhoneState::Kind::failed: return QStringLiteral("failed");
  case PhoneState::Kind::starting: return QStringLiteral("starting");
  case PhoneState::Kind::noPhone: return QStringLiteral("none");
  case PhoneState::Kind::cableTrouble: return QStringLiteral("cable");
  case PhoneState::Kind::ready: return QStringLiteral("ready");
  }
  // Reached only when the kind matches none of the cases above.
  return QStringLiteral("starting");
}

QString shortestNumber(double value) {
  // The shortest form of a double takes at most 24 characters, so the buffer has room to spare.
  char buffer[64];
  const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
  QString text = QString::fromLatin1(buffer, written.ptr - buffer);
  // 180 is written as "180" and becomes "180.0"; 28.5 has its point already. A text with an
  // exponent, an infinity or a NaN stays as it is, since ".0" after it would not read as a number.
  if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
    text += QStringLiteral(".0");
  return text;
}

QString rectText(const QRectF &rect) {
  return QLatin1Char('(') + shortestNumber(rect.x()) + QStringLiteral(", ") + shortestNumber(rect.y()) +
         QStringLiteral(", ") + shortestNumber(rect.width()) + QStringLiteral(", ") + shortestNumber(rect.height()) +
         QLatin1Char(')');
}

namespace {

// Polls and pauses of these commands, in seconds.
constexpr double kMockPause = 0.3;
// 50 polls 0.2 s apart: wait-state gives up after about ten seconds.
constexpr int kStatePolls = 50;
constexpr double kStatePoll = 0.2;
constexpr double kStateSettle = 0.4;
constexpr double kConnectPause = 1.0;
// 50 checks 0.1 s apart: about five seconds for a listing to load.
constexpr int kLoadingChecks = 50;
constexpr double kLoadingPoll = 0.1;
constexpr double kSettlePause = 0.6;
constexpr double kListedWait = 60;
// 30 polls of 0.1 s: about three seconds for a search of the whole phone.
constexpr int kSearchPolls = 30;
constexpr double kSearchPoll = 0.1;
constexpr double kSearchSettle = 0.5;
constexpr double kRenamePause = 0.5;
constexpr double kTypeRenamePause = 0.3;

bool isPhoneWord(const QString &word, const char16_t *name) { return same(word, QString::fromUtf16(name)); }

// Waits until the model has read its listing (at most 50 checks 0.1 s
// apart), then lets the window catch up.
Task<void> settleModel(QPointer<BrowserModel> model) {
  // The window can close during a poll, which empties the QPointer. A model that is gone counts as
  // loaded, so the wait ends at once.
  const auto loaded = [model] { return !model || !model->listing().loading(); };
  Task<void> loading = pollUntil(kLoadingChecks, kLoadingPoll, loaded);
  co_await loading;
  co_await pause(kSettlePause);
}

// One second is the default, as 60 is for wait-listed.
Task<void> waitCommand(Line line) { co_await pause(seconds(number(line.argument), 1.0)); }

Task<void> mockCommand(Line line) {
  // Taken from the model before the first pause, because the model may be gone after it. The
  // QPointer then tells whether the center itself still exists.
  QPointer<PhoneCenter> center(&line.model->phoneCenter());
  center->mock(line.argument);
  co_await pause(kMockPause);
  if (!center)
    co_return;
  Task<void> refresh = center->refresh();
  co_await refresh;
}

// Running out of polls is not reported: the script goes on after the settling pause whether or not
// the state was reached, so a script that depends on it has to print the state.
Task<void> waitStateCommand(Line line) {
  QPointer<PhoneCenter> center(&line.model->phoneCenter());
  const QString wanted = line.argument;
  // Compares the words that stateName gives, so the argument has to be one of those, such as
  // "ready" or "cable". A center that is gone ends the wait.
  const auto reached = [center, wanted] { return !center || same(stateName(center->state()), wanted); };
  Task<void> polling = pollUntil(kStatePolls, kStatePoll, reached);
  co_await polling;
  co_await pause(kStateSettle);
}

// "wait-listed [SECONDS]": waits until the window's folder is read whole and
// its rows arranged, as "go" does but as long as SECONDS (60 unless given),
// for a folder too big for the wait of "go"; prints the read error the
// window then shows, if any.
Task<void> waitListedCommand(Line line) {
  const QPointer<BrowserModel> model = line.model;
  const double limit = seconds(number(line.argument), kListedWait);
  const auto loaded = [model] {
    if (!model)
      return true;
    // Asked for at each check, because rows that arrive between two checks need arranging again.
    // The wait ends only when the listing is read and the rows are current; either one alone could
    // leave the next command an incomplete list.
    model->rows().arrangeNow();
    return !model->listing().loading() && model->rows().current();
  };
  // The limit is turned into a number of checks, rounded up: 60 s gives 600, and 0.25 s gives 3
  // rather than 2.
  Task<void> loading = pollUntil(static_cast<int>(std::ceil(limit / kLoadingPoll)), kLoadingPoll, loaded);
  co_await loading;
  co_await pause(kSettlePause);
  // The model is tested again, since it may have gone during the waits above.
  if (model && model->listing().readError())
    print(QStringLiteral("read error ") + *model->listing().readError());
}

// Returns without a pause, unlike connect; a script that needs the new state follows it with a
// wait.
Task<void> disconnectCommand(Line line) {
  line.model->phoneCenter().disconnect();
  co_return;
}

Task<void> connectCommand(Line line) {
  line.model->phoneCenter().connectAgain();
  co_await pause(kConnectPause);
}

Task<void> goCommand(Line line) {
  BrowserModel &model = *line.model;
  std::optional<Shortcut> shortcut;
  for (Shortcut candidate : allShortcuts())
    if (same(line.argument, rawValue(candidate)))
      shortcut = candidate;
  // A shortcut's word wins over a path. Anything else is taken as a folder path on the phone's
  // first storage, with "/" for an empty argument. With no shortcut matched and no phone or
  // storage there, the window stays where it is, but the wait below still runs.
  if (shortcut) {
    model.go(Location::shortcut(*shortcut), true);
  } else if (const std::shared_ptr<ConnectedPhone> &phone = model.phoneCenter().phone();
             phone && !phone->storages.empty()) {
    const QString path = line.argument.isEmpty() ? QStringLiteral("/") : line.argument;
    model.go(Location::folder(phone->storages.front().id, path), true);
  }
  Task<void> settling = settleModel(line.model);
  co_await settling;
}

Task<void> viewCommand(Line line) {
  // A word that names no view mode gives icons.
  ViewMode mode = ViewMode::icons;
  for (ViewMode candidate : {ViewMode::icons, ViewMode::list, ViewMode::columns})
    if (same(line.argument, rawValue(candidate)))
      mode = candidate;
  line.model->setViewMode(mode);
  Task<void> settling = settleModel(line.model);
  co_await settling;
}

// The commands that set how the rows are arranged leave them arranged (a
// long list's on the worker), for the next command to read.
Task<void> queryCommand(Line line) {
  line.model->arrangement().setQuery(line.argument);
  line.model->rows().arrangeNow();
  co_return;
}

// A count of entries to select when the argument is a whole number; a
// negative count selects nothing.
std::optional<std::size_t> selectCount(const QString &argument) {
  const std::optional<double> value = number(argument);
  // "3" is a count, but "2.5" is not and is looked up as a name. The finite test comes first,
  // since an infinity equals its own trunc and would pass as whole.
  if (!value || !std::isfinite(*value) || std::trunc(*value) != *value)
    return std::nullopt;
  if (*value <= 0)
    return 0;
  // The cap keeps the conversion to an integer within range; the caller cuts the count down to the
  // visible rows anyway.
  return *value >= 1e15 ? std::size_t(1e15) : std::size_t(*value);
}

Task<void> selectCommand(Line line) {
  BrowserModel &model = *line.model;
  // The snapshot is shared, so the rows read here stay alive and unchanged in number while the ids
  // are collected.
  const std::shared_ptr<const std::vector<Entry>> visible = model.rows().snapshot();
  QSet<std::uint64_t> chosen;
  if (const std::optional<std::size_t> count = selectCount(line.argument)) {
    // Takes the first rows in their arranged order, so what gets selected depends on the sort,
    // filter and query set before.
    for (std::size_t i = 0; i < std::min(*count, visible->size()); ++i)
      chosen.insert((*visible)[i].id());
  } else {
    // Every visible entry with the name is chosen, not just the first. An argument that reads as a
    // whole number never gets here, so a folder named "2024" can't be selected by name.
    for (const Entry &entry : *visible)
      if (same(entry.name, line.argument))
        chosen.insert(entry.id());
  }
  // Called even with an empty set, which is what a name without a match or a count of zero gives.
  model.selection().setIds(chosen);
  co_return;
}

Task<void> filterCommand(Line line) {
  // Any argument but "new", an empty one included, goes back to all photos.
  line.model->arrangement().setPhotoFilter(same(line.argument, QStringLiteral("new"))
                                               ? EntryArrangement::PhotoFilter::new_
                                               : EntryArrangement::PhotoFilter::all);
  line.model->rows().arrangeNow();
  co_return;
}

Task<void> sortCommand(Line line) {
  const QStringList parts = words(line.argument);
  // The first word picks the key and the last one the direction. "size desc" sorts by size,
  // descending; "desc" alone matches no key and sorts by name, descending. An empty argument sorts
  // by name, ascending.
  SortKey key = SortKey::name;
  if (!parts.isEmpty())
    for (SortKey candidate : {SortKey::name, SortKey::modified, SortKey::size, SortKey::kind})
      if (same(parts.front(), rawValue(candidate)))
        key = candidate;
  line.model->arrangement().setSortKey(key);
  line.model->arrangement().setAscending(parts.isEmpty() || !same(parts.back(), QStringLiteral("desc")));
  line.model->rows().arrangeNow();
  co_return;
}

Task<void> searchWholeCommand(Line line) {
  // Only "off" turns the search off; an empty argument turns it on.
  line.model->search().searchWhole(!same(line.argument, QStringLiteral("off")));
  // A poll first, then a check after each; the search started here waits a
  // moment before it begins, so the first check usually ends the wait.
  for (int poll = 1;; ++poll) {
    co_await pause(kSearchPoll);
    // The model is tested before it is asked, because it may have gone during the pause.
    if (poll == kSearchPolls || !line.model || !line.model->search().searchingWhole())
      break;
  }
  co_await pause(kSearchSettle);
}

Task<void> renameCommand(Line line) {
  BrowserModel &model = *line.model;
  std::optional<Entry> entry;
  const std::shared_ptr<const std::vector<Entry>> visible = model.rows().snapshot();
  // The first visible entry with the name is taken. If none has it, the first selected entry is
  // renamed instead, so a mistyped name can start a rename on the selection. With nothing selected
  // either, the command only pauses.
  for (const Entry &candidate : *visible)
    if (same(candidate.name, line.argument)) {
      entry = candidate;
      break;
    }
  if (!entry) {
    const std::vector<Entry> selected = model.selection().selectedEntries();
    if (!selected.empty())
      entry = selected.front();
  }
  if (entry)
    model.edits().startRename(*entry);
  co_await pause(kRenamePause);
}

Task<void> typeRenameCommand(Line line) {
  BrowserModel &model = *line.model;
  QWidget *window = mainWindow();
  // The rename field is found by focus: it has to be the line edit that has the focus in the main
  // window, so this command comes after a rename has put it there.
  auto *field = window ? qobject_cast<QLineEdit *>(window->focusWidget()) : nullptr;
  std::optional<Entry> entry;
  const std::shared_ptr<const std::vector<Entry>> visible = model.rows().snapshot();
  // The model knows only the id of the entry being renamed. The entry itself is looked up among
  // the visible rows, so one that is filtered out is not found.
  if (const std::optional<std::uint64_t> &renaming = model.edits().renaming())
    for (const Entry &candidate : *visible)
      if (candidate.id() == *renaming) {
        entry = candidate;
        break;
      }
  // Without both the field and the entry nothing is typed, and nothing is printed about it.
  if (field && entry) {
    field->setText(line.argument);
    // setText does not emit textEdited as typing does, so the check of the new name is called here
    // with the same text.
    model.edits().checkRename(*entry, line.argument);
  }
  co_await pause(kTypeRenamePause);
}

Task<void> printStateCommand(Line line) {
  const BrowserModel &model = *line.model;
  const PhoneCenter &center = model.phoneCenter();
  QStringList jobs;
  // Each job is written as id:state:title. The title comes last, so a colon inside it does not
  // disturb the two parts before it.
  for (const TransferCenter::JobPtr &job : TransferCenter::shared().jobs())
    jobs << QString::number(job->id()) + QLatin1Char(':') + jobStateWord(job->snapshot().state) + QLatin1Char(':') +
                TransferJobTexts::title(*job);
  const std::optional<std::int64_t> newCount = center.newCount();
  // The count of new items is -1 when it isn't known, which keeps it apart from a real 0.
  print(QStringLiteral("state=") + stateName(center.state()) + QStringLiteral(" title=") + center.title() +
        QStringLiteral(" location=") + model.subtitle() + QStringLiteral(" items=") +
        QString::number(model.rows().snapshot()->size()) + QStringLiteral(" new=") +
        QString::number(newCount ? *newCount : -1) + QStringLiteral(" jobs=") + stringList(jobs));
  co_return;
}

// The rows of a sidebar, top to bottom: the section headers, the storages
// with their open folders, and the shortcuts. Disconnect is a button below
// them, not a row.
QList<QWidget *> sidebarRows(const SidebarView &sidebar) {
  QWidget *content = sidebar.widget();
  QList<QWidget *> rows;
  if (!content)
    return rows;
  // Headers have no list of their own to ask for, so they are found by their object name; renaming
  // that object would drop them from the output.
  for (QLabel *header : content->findChildren<QLabel *>(QStringLiteral("sidebarSection")))
    rows << header;
  for (StorageRow *storage : sidebar.storageRows()) {
    rows << storage->storageLine();
    for (SidebarLine *folder : storage->folderLines())
      rows << folder;
  }
  for (ShortcutRow *shortcut : sidebar.shortcutRows())
    rows << shortcut->line();
  // isVisibleTo asks whether a row would show if the content did, so rows count even while the
  // window is hidden, and only those hidden within the sidebar go. Null rows go here too, which
  // the sort below needs, as it calls each row.
  rows.removeIf([content](QWidget *row) { return !row || !row->isVisibleTo(content); });
  // Rows have different parents, so their own y values can't be compared; each is mapped to the
  // content first. Rows at equal heights keep the order in which they were collected.
  std::stable_sort(rows.begin(), rows.end(), [content](QWidget *a, QWidget *b) {
    return a->mapTo(content, QPoint()).y() < b->mapTo(content, QPoint()).y();
  });
  return rows;
}

Task<void> printSidebarCommand(Line) {
  QWidget *window = mainWindow();
  if (!window)
    co_return;
  QList<SidebarView *> sidebars;
  // findChildren leaves out the widget it is called on, so a window that is itself a sidebar is
  // added by hand.
  if (auto *itself = qobject_cast<SidebarView *>(window))
    sidebars << itself;
  sidebars << window->findChildren<SidebarView *>();
  for (SidebarView *sidebar : std::as_const(sidebars)) {
    QWidget *content = sidebar->widget();
    const QList<QWidget *> rows = sidebarRows(*sidebar);
    // The part of the rows' area that the scroll area shows, in the rows'
    // own coordinates.
    QRect visible;
    // A scrolled content widget has a negative position in the viewport. At y = -120 in a viewport
    // 400 high, the visible part starts at 120 and is 400 high, cut off where the content ends.
    // Without content the rectangle stays all zeros.
    if (content)
      visible = QRect(-content->pos(), sidebar->viewport()->size()).intersected(content->rect());
    // The frame is in the coordinates of the sidebar's parent, while the visible part and the rows
    // are in those of the content; only the last two can be compared directly.
    print(QStringLiteral("outline rows=") + QString::number(rows.size()) + QStringLiteral(" frame=") +
          rectText(sidebar->geometry()) + QStringLiteral(" visible=") + rectText(visible));
    for (qsizetype r = 0; r < rows.size(); ++r)
      print(QStringLiteral("  row ") + QString::number(r) + QLatin1Char(' ') +
            rectText(QRect(rows[r]->mapTo(content, QPoint()), rows[r]->size())));
  }
}

Task<void> printActionsCommand(Line line) {
  // The menu is built only to be read and is never shown; the unique_ptr deletes it when the
  // command ends.
  const std::unique_ptr<QMenu> menu(EntryActions::menu(line.model->selection().selectedEntries(), *line.model));
  QStringList titles;
  for (const QAction *action : menu->actions())
    titles << (action->isSeparator() ? QStringLiteral("\u2014") : action->text());
  print(QStringLiteral("actions ") + stringList(titles));
  co_return;
}

struct PhoneCommandEntry {
  const char16_t *word;
  Task<void> (*run)(Line);
};

// Searched from the top, and the first match runs. A new command needs its line here, or its word
// is reported as unknown.
constexpr PhoneCommandEntry kPhoneCommands[] = {
    {u"wait", waitCommand},
    {u"mock", mockCommand},
    {u"wait-state", waitStateCommand},
    {u"wait-listed", waitListedCommand},
    {u"disconnect", disconnectCommand},
    {u"connect", connectCommand},
    {u"go", goCommand},
    {u"view", viewCommand},
    {u"query", queryCommand},
    {u"select", selectCommand},
    {u"filter", filterCommand},
    {u"sort", sortCommand},
    {u"search-whole", searchWholeCommand},
    {u"rename", renameCommand},
    {u"type-rename", typeRenameCommand},
    {u"print-state", printStateCommand},
    {u"print-sidebar", printSidebarCommand},
    {u"print-actions", printActionsCommand},
};

} // namespace

// The result tells whether the word belongs to these commands, not whether the command achieved
// anything.
Task<bool> phoneCommand(const Line &given) {
  // The line is copied into each command's frame: the caller's may not
  // outlive a pause.
  for (const PhoneCommandEntry &entry : kPhoneCommands) {
    if (!isPhoneWord(given.word, entry.word))
      continue;
    // The commands use line.model without a test when they start, so they rely on this one.
    // Without a model a known word counts as handled and does nothing.
    if (!given.model)
      co_return true;
    Task<void> command = entry.run(given);
    co_await command;
    co_return true;
  }
  co_return false;
}

} // namespace vantorell::automation
