/*
 * Builds the one list of rows that the menus are made from and answers questions about it. A row
 * pairs a rule, which reads a CommandFacts snapshot, with a run function, which is handed the
 * CommandEnvironment and looks up the focused model for itself. The snapshot can be older than the
 * moment a command is chosen, so run functions that pick entries out of the selection read it
 * again and check its size first. Rows are added in menu order, and a separator is a row with a
 * menu and nothing else.
 */
#include "shell/CommandTable.h"

#include "model/Prefs.h"
#include "model/backup/BackupCenter.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/WindowSheets.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/phone/PhoneCenter.h"
#include "shell/CommandEnvironment.h"
#include "shell/ImportCommand.h"
#include "update/InstalledApp.h"
#include "views/files/EntryActions.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace vantorell {

namespace {

using CommandMenu = MenuCommand::Menu;
using CommandRule = std::function<bool(const CommandFacts &)>;
using CommandRun = std::function<void(const CommandEnvironment &)>;

// The keys come from CommandKeys, by the row's id.
MenuCommand commandRow(CommandMenu menu, const char *id, const char *title, CommandRule enabled, CommandRun run) {
  // An empty `enabled` means the row has no rule and is never disabled. `visible`, `checked` and
  // `choice` keep their defaults here; a caller that needs them sets them on the returned row
  // before adding it to the table.
  MenuCommand command;
  command.menu = menu;
  command.id = QString::fromUtf8(id);
  command.title = QString::fromUtf8(title);
  command.enabled = std::move(enabled);
  command.run = std::move(run);
  return command;
}

// Only the menu is set, so the id stays empty. Code that walks the table has to test isSeparator()
// before relying on an id or a run function, as find() does.
MenuCommand commandSeparator(CommandMenu menu) {
  MenuCommand separator;
  separator.menu = menu;
  return separator;
}

// Runs `act` with the active model; nothing without one.
CommandRun withCommandModel(std::function<void(BrowserModel &)> act) {
  // The model is looked up at each run instead of being captured, because the table lives as long
  // as the program while browser windows come and go. `act` is moved into the closure, so the row
  // owns it.
  return [act = std::move(act)](const CommandEnvironment &environment) {
    if (BrowserModel *model = environment.focused())
      act(*model);
  };
}

// Counts only selected entries that are shown: with three selected and two of them hidden by a
// search, this still holds.
bool commandOneSelected(const CommandFacts &facts) { return facts.model && facts.selectedCount == 1; }
// Selected and shown: a search can hide the selected items, and then there is
// nothing to act on.
bool commandSomeSelected(const CommandFacts &facts) { return facts.model && facts.selectedCount > 0; }
// Any selection, shown or not (Copy Path keeps the clipboard when none shows).
bool commandAnySelected(const CommandFacts &facts) { return facts.model && !facts.selectionEmpty; }
// Stricter than commandAtPlace: the location must also be a folder, since files can be copied into
// a folder but not into every kind of place.
bool commandInFolder(const CommandFacts &facts) { return facts.model && facts.folderLocation(); }
bool commandAtPlace(const CommandFacts &facts) { return facts.model && facts.location; }
bool commandPhoneReady(const CommandFacts &facts) { return facts.phoneReady; }
// Items that act on a browser window are off where there is none (the
// Transfers window), rather than on and doing nothing.
bool commandHasModel(const CommandFacts &facts) { return facts.model; }
// For rows whose work needs both a window to act in and a phone to read from; either one missing
// turns them off.
bool commandModelAndPhone(const CommandFacts &facts) { return facts.model && facts.phoneReady; }

// `direction` is +1 or -1. The size is already limited when it reaches the model, so at either end
// of the range the command just sets the same size again.
void commandStepTiles(BrowserModel &model, int direction) {
  model.setTileSize(CommandTable::steppedTileSize(model.tileSize(), direction));
}

// Called once, by commands(). The order of the add and separator calls is the order of the menus,
// so moving a call moves its item.
std::vector<MenuCommand> makeCommandTable() {
  std::vector<MenuCommand> table;
  const auto add = [&](MenuCommand command) { table.push_back(std::move(command)); };
  const auto separator = [&](CommandMenu menu) { table.push_back(commandSeparator(menu)); };

  // ---- File ----------------------------------------------------------------
  constexpr CommandMenu file = CommandMenu::file;
  add(commandRow(file, "newWindow", "New Window", {},
                 [](const CommandEnvironment &environment) { environment.openWindow(QStringLiteral("browser")); }));
  // Offered wherever the window shows a place: where no folder can be made
  // there, the command says why.
  add(commandRow(file, "newFolder", "New Folder", commandAtPlace,
                 withCommandModel([](BrowserModel &model) { model.newFolderHere(); })));
  separator(file);
  // The selection may have changed since the rule was last applied, so the run function counts
  // again. If it is now empty or holds two entries, nothing opens, and front() is not reached on
  // an empty list.
  add(commandRow(file, "open", "Open", commandOneSelected, withCommandModel([](BrowserModel &model) {
                   const std::vector<Entry> selected = model.selection().selectedEntries();
                   if (selected.size() == 1)
                     EntryActions::open(selected.front(), model);
                 })));
  // Rule and action both look at the first selected entry alone. With a photo first and a folder
  // second the item is on and previews the photo; with the folder first it is off.
  add(commandRow(
      file, "preview", "Preview",
      [](const CommandFacts &facts) { return facts.model && facts.firstSelected && !facts.firstSelected->isFolder; },
      withCommandModel([](BrowserModel &model) {
        const std::vector<Entry> selected = model.selection().selectedEntries();
        if (!selected.empty())
          EntryActions::preview(selected.front(), model);
      })));
  {
    // Kept in a local row, not added at once, because its `visible` rule has to be set as well.
    MenuCommand show = commandRow(file, "showInFolder", "Show in Folder", commandOneSelected,
                                  withCommandModel([](BrowserModel &model) {
                                    const std::vector<Entry> selected = model.selection().selectedEntries();
                                    if (selected.size() == 1)
                                      model.showInFolder(selected.front());
                                  }));
    // Outside a whole-phone search the item is absent, not merely disabled. `visible` and
    // `enabled` are separate rules: during such a search with two entries selected it is present
    // but off.
    show.visible = [](const CommandFacts &facts) { return facts.model && facts.wholePhoneSearch; };
    add(std::move(show));
  }
  add(commandRow(file, "copyToComputer", "Copy to Computer…", commandSomeSelected,
                 withCommandModel([](BrowserModel &model) {
                   // A local copy of the selection is moved on to the sheet, so the sheet is given
                   // the entries as they were when the command was chosen. An empty list opens no
                   // sheet.
                   std::vector<Entry> selected = model.selection().selectedEntries();
                   if (!selected.empty())
                     model.sheets().setSheet(BrowserSheet::copyToComputer(std::move(selected)));
                 })));
  add(commandRow(file, "copyToPhone", "Copy to Phone…", commandInFolder,
                 withCommandModel([](BrowserModel &model) { model.edits().chooseFilesForPhone(std::nullopt); })));
  // Doesn't go through withCommandModel, because ImportCommand::run accepts a null model and
  // checks the phone itself.
  add(commandRow(file, "import", "Import New Photos and Videos…", commandModelAndPhone,
                 [](const CommandEnvironment &environment) { ImportCommand::run(environment.focused()); }));
  // Never disabled: without a phone the sheet shows its own no-phone and
  // waiting screens, and is the way to the list of saved backups.
  add(commandRow(file, "backUp", "Back Up Phone…", {}, [](const CommandEnvironment &environment) {
    // With a browser window in front the sheet opens there, and the return keeps the pending flag
    // unset; otherwise the next window would show the sheet a second time.
    if (BrowserModel *model = environment.focused()) {
      model->sheets().setSheet(BrowserSheet::backup());
      return;
    }
    // The next browser window to come on screen shows the sheet.
    BackupCenter::shared().setPendingSheet(true);
    // Comes after the flag is set, so that the flag is already there when the new window looks for
    // it.
    environment.openWindow(QStringLiteral("browser"));
  }));
  separator(file);
  add(commandRow(
      file, "getInfo", "Properties",
      [](const CommandFacts &facts) {
        // None selected: on when the window shows a place. One selected: on, with or without a
        // place. Two or more: off.
        return facts.model && facts.selectedCount < 2 && (facts.selectedCount == 1 || facts.location);
      },
      withCommandModel([](BrowserModel &model) {
        const std::vector<Entry> selected = model.selection().selectedEntries();
        if (selected.size() >= 2)
          return;
        // One entry gets its own properties; none falls back to the place shown. The model is the
        // timer's context object, so if it is destroyed before the timer fires, the call is
        // dropped and the captured reference is not used.
        if (!selected.empty())
          model.sheets().setInfoEntry(selected.front());
        else if (model.location())
          // A modal alert, run once the menu that chose it is done.
          QTimer::singleShot(0, &model, [&model] { model.sheets().showLocationInfo(); });
      })));
  add(commandRow(file, "rename", "Rename", commandOneSelected, withCommandModel([](BrowserModel &model) {
                   const std::vector<Entry> selected = model.selection().selectedEntries();
                   if (selected.size() == 1)
                     model.edits().startRename(selected.front());
                 })));
  // The selection may hold only entries the search hides: then there is no
  // path to copy, and the clipboard keeps what it has.
  add(commandRow(file, "copyPath", "Copy Path", commandAnySelected, withCommandModel([](BrowserModel &model) {
                   const std::vector<Entry> selected = model.selection().selectedEntries();
                   if (!selected.empty())
                     model.edits().copyPath(selected);
                 })));
  add(commandRow(file, "delete", "Delete from Phone…", commandSomeSelected, withCommandModel([](BrowserModel &model) {
                   model.edits().confirmDelete(model.selection().selectedEntries());
                 })));
  separator(file);
  add(commandRow(file, "disconnect", "Disconnect", commandPhoneReady,
                 [](const CommandEnvironment &environment) { environment.center->disconnect(); }));
  separator(file);
  // Acts on whichever window of the application is active, a Transfers or Help window included, so
  // it asks Qt and not the environment's model. When no window is active, nothing happens.
  add(commandRow(file, "closeWindow", "Close Window", {}, [](const CommandEnvironment &) {
    if (QWidget *window = QApplication::activeWindow())
      window->close();
  }));
  separator(file);
  add(commandRow(file, "settings", "Settings…", {},
                 [](const CommandEnvironment &environment) { environment.openSettings(); }));
  separator(file);
  add(commandRow(file, "quit", "Quit", {}, [](const CommandEnvironment &environment) { environment.quit(); }));

  // ---- View ----------------------------------------------------------------
  constexpr CommandMenu view = CommandMenu::view;
  // Runs in parallel with modeIds: index 1 gives "asList", "List" and ViewMode::list. A further
  // view needs an entry in both arrays and a higher loop bound.
  const std::pair<const char *, ViewMode> modes[] = {
      {"Icons", ViewMode::icons}, {"List", ViewMode::list}, {"Columns", ViewMode::columns}};
  const char *modeIds[] = {"asIcons", "asList", "asColumns"};
  for (int i = 0; i < 3; ++i) {
    // A copy for the lambdas to capture by value; they outlive both the loop and the array.
    const ViewMode mode = modes[i].second;
    MenuCommand row = commandRow(view, modeIds[i], modes[i].first, commandHasModel,
                                 withCommandModel([mode](BrowserModel &model) { model.setViewMode(mode); }));
    // The window's current view is checked.
    row.checked = [mode](const CommandFacts &facts) { return facts.viewMode == mode; };
    // The three rows share this name, and their `checked` rules compare one view mode with three
    // different values, so at most one of them is checked at a time.
    row.choice = QStringLiteral("viewMode");
    add(std::move(row));
  }
  separator(view);
  add(commandRow(view, "biggerTiles", "Bigger Tiles", commandHasModel,
                 withCommandModel([](BrowserModel &model) { commandStepTiles(model, +1); })));
  add(commandRow(view, "smallerTiles", "Smaller Tiles", commandHasModel,
                 withCommandModel([](BrowserModel &model) { commandStepTiles(model, -1); })));
  separator(view);
  // One rule copied into both rows, so collapsing and expanding are on and off together, whatever
  // the groups' present state.
  const CommandRule months = [](const CommandFacts &facts) { return facts.model && facts.hasGroups; };
  add(commandRow(view, "collapseMonths", "Collapse All Months", months,
                 withCommandModel([](BrowserModel &model) { model.arrangement().setAllGroups(true); })));
  // Expanding needs no list of months: an empty set of collapsed groups leaves them all open.
  add(commandRow(view, "expandMonths", "Expand All Months", months,
                 withCommandModel([](BrowserModel &model) { model.arrangement().setCollapsedGroups({}); })));
  separator(view);
  // The counts are dropped before the listing is read again, so the refreshed listing does not
  // meet the old ones.
  add(commandRow(view, "refresh", "Refresh", commandHasModel, withCommandModel([](BrowserModel &model) {
                   MediaFacts::shared().forgetCounts();
                   model.listing().refresh();
                 })));
  // Thumbnails and listings are forgotten before the revision goes up, so whatever reads again
  // because of the new revision finds the old data gone. These steps need no browser window; only
  // the last one, refreshing the focused window's listing, is skipped without a model.
  add(commandRow(view, "refreshWholePhone", "Refresh Whole Phone", {}, [](const CommandEnvironment &environment) {
    environment.thumbnails().forgetAll();
    environment.center->forgetListings();
    environment.center->setRevision(environment.center->revision() + 1);
    if (BrowserModel *model = environment.focused())
      model->listing().refresh();
  }));

  // ---- Go ------------------------------------------------------------------
  constexpr CommandMenu go = CommandMenu::go;
  // The move comes first and movedByPerson() after it. Forward, Parent Folder and the shortcut
  // rows keep the same order, and a new row that navigates should too.
  add(commandRow(
      go, "back", "Back", [](const CommandFacts &facts) { return facts.model && !facts.backEmpty; },
      withCommandModel([](BrowserModel &model) {
        model.goBack();
        model.movedByPerson();
      })));
  add(commandRow(
      go, "forward", "Forward", [](const CommandFacts &facts) { return facts.model && !facts.forwardEmpty; },
      withCommandModel([](BrowserModel &model) {
        model.goForward();
        model.movedByPerson();
      })));
  // The order of the tests matters: folderLocation() is asked before `location` is dereferenced,
  // and && stops there when the window shows no folder. At a root folder the item is off.
  add(commandRow(
      go, "enclosingFolder", "Parent Folder",
      [](const CommandFacts &facts) { return facts.model && facts.folderLocation() && !facts.location->isRoot(); },
      withCommandModel([](BrowserModel &model) {
        model.goUp();
        model.movedByPerson();
      })));
  separator(go);
  // These ids are matched to allShortcuts() by position, and index++ is not checked against the
  // end of the array. The two must stay the same length and in the same order, so a new shortcut
  // needs its id here as well.
  const char *shortcutIds[] = {"goPhotos", "goScreenshots", "goDownloads", "goDocuments"};
  int index = 0;
  for (Shortcut shortcut : allShortcuts()) {
    MenuCommand row = commandRow(go, shortcutIds[index++], "", commandModelAndPhone,
                                 withCommandModel([shortcut](BrowserModel &model) {
                                   model.go(Location::shortcut(shortcut), true);
                                   model.movedByPerson();
                                 }));
    // Set afterwards because commandRow takes a plain character string, while this title is
    // computed for the shortcut.
    row.title = title(shortcut);
    add(std::move(row));
  }

  // ---- Window and Help -----------------------------------------------------
  add(commandRow(CommandMenu::window, "transfers", "Transfers", {}, [](const CommandEnvironment &environment) {
    // In a browser window the command is a toggle, so choosing it twice leaves the window as it
    // was. Elsewhere it asks for the separate Transfers window and does not toggle.
    if (BrowserModel *model = environment.focused())
      model->setShowTransfers(!model->showTransfers());
    else
      environment.openWindow(QStringLiteral("transfers"));
  }));
  add(commandRow(CommandMenu::help, "help", "Vantorell Help", {},
                 [](const CommandEnvironment &environment) { environment.openWindow(QStringLiteral("help")); }));
  separator(CommandMenu::help);
  add(commandRow(CommandMenu::help, "about", "About Vantorell", {},
                 [](const CommandEnvironment &) { CommandTable::showAbout(QApplication::activeWindow()); }));
  return table;
}

} // namespace

// Built on the first call and constant from then on. Rows don't move or change, so a pointer to
// one, such as CommandState keeps or find() returns, holds until the program ends.
const std::vector<MenuCommand> &CommandTable::commands() {
  static const std::vector<MenuCommand> table = makeCommandTable();
  return table;
}

// The ampersand marks the letter that opens the menu with Alt. The switch has no default, which
// lets the compiler warn when a new menu lacks a title; the final return covers values outside the
// enum.
QString CommandTable::menuTitle(MenuCommand::Menu menu) {
  switch (menu) {
  case MenuCommand::Menu::file: return QStringLiteral("&File");
  case MenuCommand::Menu::view: return QStringLiteral("&View");
  case MenuCommand::Menu::go: return QStringLiteral("&Go");
  case MenuCommand::Menu::window: return QStringLiteral("&Window");
  case MenuCommand::Menu::help: return QStringLiteral("&Help");
  }
  return {};
}

// Searches from the top and returns the first match. Separators are passed over, so an empty id
// gives null and not the first separator.
const MenuCommand *CommandTable::find(const QString &id) {
  for (const MenuCommand &command : commands())
    if (command.id == id && !command.isSeparator())
      return &command;
  return nullptr;
}

QString CommandTable::aboutText() {
  const InstalledApp &app = InstalledApp::current();
  QString version = QStringLiteral("Version ") + app.version;
  // A build number of zero or less is left out: version 2.1 with build 57 reads "Version 2.1
  // (57)", with build 0 just "Version 2.1".
  if (app.build > 0)
    version += QStringLiteral(" (%1)").arg(app.build);
  return version + QStringLiteral("\n\nBrowse, copy and back up the files of an Android phone connected by USB.");
}

// Returns at once: open() shows the box without waiting for it to close. That is why the box is on
// the heap and deletes itself on closing; a local one would be gone as soon as this method
// returned.
void CommandTable::showAbout(QWidget *window) {
  auto *box = new QMessageBox(window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(QStringLiteral("About Vantorell"));
  box->setAccessibleName(QStringLiteral("About Vantorell"));
  box->setTextFormat(Qt::PlainText);
  box->setText(QStringLiteral("Vantorell"));
  box->setInformativeText(aboutText());
  box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
  box->setStandardButtons(QMessageBox::Close);
  box->setEscapeButton(QMessageBox::Close);
  box->open();
}

// From 120, +1 gives 136 and -1 gives 104, if the range allows. Near a limit the step is cut
// short, so the two directions don't always undo each other: from 10 below the maximum, +1 lands
// on the maximum, and -1 then goes to 16 below it.
double CommandTable::steppedTileSize(double size, int direction) {
  return std::clamp(size + direction * kTileStep, Prefs::kMinTileSize, Prefs::kMaxTileSize);
}

} // namespace vantorell
