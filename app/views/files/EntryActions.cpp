/*
 * Turns entries of the phone into menus, and key presses in a file view into calls on the window's
 * model. A menu is filled by one of two builders, depending on whether there are entries, and each
 * item carries a closure that reaches the model through a weak pointer. A key press works on the
 * selection, narrowed to the view's own list when one is given; a key that no case uses is offered
 * to type-ahead last. Menu and keys share open() and preview(), which send folders to the model
 * and files to one opener held for the whole process. That opener has to be installed before a
 * file can open.
 */
#include "views/files/EntryActions.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "model/media/MediaFacts.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "task/Observable.h"
#include "views/design/Symbols.h"
#include "views/files/ClosureMenuItem.h"
#include "views/files/DestructiveMenuStyle.h"
#include "views/files/KeyFlags.h"
#include "views/files/PhoneFolderChooser.h"
#include "views/files/TypeAhead.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace vantorell {

Q_LOGGING_CATEGORY(lcEntryActions, "vantorell.views.files")

namespace {

// Built on first use, so setOpener() works however early it is called. Until then it holds an
// empty function, which tests false.
EntryActions::Opener &installedOpener() {
  static EntryActions::Opener opener;
  return opener;
}

// Adds an item that runs `action` on the model while it still exists.
ClosureMenuItem *addModelItem(QMenu *menu, const QString &title, const QString &symbol, BrowserModel &model,
                              std::function<void(BrowserModel &)> action) {
  // The menu stays up after the code that built it has returned, so the model can be destroyed
  // before an item is chosen. The item then does nothing.
  const QPointer<BrowserModel> weak(&model);
  auto *item = new ClosureMenuItem(
      title,
      [weak, action = std::move(action)] {
        if (weak)
          action(*weak);
      },
      menu);
  if (!symbol.isEmpty())
    item->setIcon(Symbols::icon(symbol, menu->palette().color(QPalette::Text)));
  // Set on each item because Qt otherwise follows an application-wide setting for icons in menus.
  // Items with an empty symbol reserve no icon.
  item->setIconVisibleInMenu(!symbol.isEmpty());
  menu->addAction(item);
  return item;
}

Location folderLocationOf(const Entry &entry) { return Location::folder(entry.storageId, entry.path); }

// Each optional section adds its own closing separator, so a section left out leaves no stray line
// behind. The location item's zero timer has the model as its context and does not fire once the
// model is gone, which is what lets its inner lambda hold a plain reference.
void buildEmptyAreaMenu(QMenu *menu, BrowserModel &model) {
  const std::optional<Location> &location = model.location();
  // Both items need a folder to put things into, so a shortcut, or no location at all, gets
  // neither.
  if (location && location->isFolder()) {
    addModelItem(menu, QStringLiteral("New Folder"), QStringLiteral("folder.badge.plus"), model,
                 [](BrowserModel &m) { m.newFolderHere(); });
    addModelItem(menu, QStringLiteral("Copy to Phone\u2026"), QStringLiteral("arrow.up.to.line"), model,
                 [](BrowserModel &m) { m.edits().chooseFilesForPhone(std::nullopt); });
    menu->addSeparator();
  }
  const std::optional<std::vector<EntryGroup>> groups = model.rows().groups();
  if (groups && !groups->empty()) {
    addModelItem(menu, QStringLiteral("Collapse All Months"), QStringLiteral("chevron.right"), model,
                 [](BrowserModel &m) { m.arrangement().setAllGroups(true); });
    // The model keeps the groups that are collapsed, so an empty set expands them all.
    addModelItem(menu, QStringLiteral("Expand All Months"), QStringLiteral("chevron.down"), model,
                 [](BrowserModel &m) { m.arrangement().setCollapsedGroups({}); });
    menu->addSeparator();
  }
  // The shared counts are dropped before the listing is asked for again, so that the new rows are
  // not paired with counts taken earlier.
  addModelItem(menu, QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"), model, [](BrowserModel &m) {
    MediaFacts::shared().forgetCounts();
    m.listing().refresh();
  });
  // The alert runs modally once the menu is done with its key or click: run
  // from inside the menu's choice, it would turn the event loop while the
  // menu that is still choosing is deleted under it (and a screen reader's
  // bridge still reads it).
  if (location)
    addModelItem(
        menu, location->isShortcut() ? QStringLiteral("Show Folders Included\u2026") : QStringLiteral("Storage Info"),
        QStringLiteral("info.circle"), model,
        [](BrowserModel &m) { QTimer::singleShot(0, &m, [&m] { m.sheets().showLocationInfo(); }); });
  menu->addSeparator();
  addModelItem(menu, QStringLiteral("Back Up Phone\u2026"), QStringLiteral("clock.arrow.circlepath"), model,
               [](BrowserModel &m) { m.sheets().setSheet(BrowserSheet::backup()); });
}

void buildEntriesMenu(QMenu *menu, const std::vector<Entry> &entries, BrowserModel &model) {
  const bool one = entries.size() == 1;
  // Points into the caller's vector and is good only while the menu is being built. The closures
  // therefore copy the entry or the whole vector and never capture this pointer.
  const Entry *only = one ? &entries.front() : nullptr;

  // Results of a search over the whole phone can come from different folders, so only there does
  // an entry need a way to its own folder.
  if (one && model.search().isWholePhoneSearch()) {
    addModelItem(menu, QStringLiteral("Show in Folder"), QStringLiteral("folder"), model,
                 [entry = *only](BrowserModel &m) { m.showInFolder(entry); });
    menu->addSeparator();
  }
  if (one)
    addModelItem(menu, QStringLiteral("Open"), QString(), model,
                 [entry = *only](BrowserModel &m) { EntryActions::open(entry, m); });
  // preview() returns at once for a folder, so the item would do nothing there.
  if (one && !only->isFolder)
    addModelItem(menu, QStringLiteral("Preview"), QStringLiteral("eye"), model,
                 [entry = *only](BrowserModel &m) { EntryActions::preview(entry, m); });
  addModelItem(menu, QStringLiteral("Copy to Computer\u2026"), QStringLiteral("arrow.down.to.line"), model,
               [entries](BrowserModel &m) { m.sheets().setSheet(BrowserSheet::copyToComputer(entries)); });
  // The drag onto a folder of the phone, by the keys: the folder is chosen
  // in a dialog over the window.
  const QPointer<QWidget> window = menu->parentWidget() ? menu->parentWidget()->window() : nullptr;
  // Two passes, Move first and then Copy, each closure keeping its own mode. The window is held
  // weakly: if it is gone by the time of the choice, or the menu never had a parent, the dialog
  // goes over the active window.
  for (const auto mode : {PhoneFolderChooser::Mode::move, PhoneFolderChooser::Mode::copy})
    addModelItem(
        menu,
        mode == PhoneFolderChooser::Mode::move ? QStringLiteral("Move to\u2026") : QStringLiteral("Copy to\u2026"),
        QString(), model, [entries, mode, window](BrowserModel &m) {
          (new PhoneFolderChooser(m, entries, mode, window ? window.data() : QApplication::activeWindow()))->open();
        });
  if (one && only->isFolder)
    addModelItem(menu, QStringLiteral("New Folder Inside"), QStringLiteral("folder.badge.plus"), model,
                 [entry = *only](BrowserModel &m) {
                   // newFolder() is given no folder, so the model has to enter this one first.
                   m.go(folderLocationOf(entry), true);
                   m.edits().newFolder();
                 });
  addModelItem(menu, QStringLiteral("Copy Path"), QString(), model,
               [entries](BrowserModel &m) { m.edits().copyPath(entries); });
  menu->addSeparator();
  if (one) {
    addModelItem(menu, QStringLiteral("Rename"), QStringLiteral("pencil"), model,
                 [entry = *only](BrowserModel &m) { m.edits().startRename(entry); });
    addModelItem(menu, QStringLiteral("Properties"), QStringLiteral("info.circle"), model,
                 [entry = *only](BrowserModel &m) { m.sheets().setInfoEntry(entry); });
    menu->addSeparator();
  }
  // One entry gives "Delete"; three give "Delete 3 " and the plural of "Item". The cast picks one
  // overload of toString(), which an unsigned size can leave ambiguous.
  const QString title = one ? QStringLiteral("Delete")
                            : QStringLiteral("Delete ") +
                                  sentenceLocale().toString(static_cast<qint64>(entries.size())) + QLatin1Char(' ') +
                                  plural(QStringLiteral("Item"));
  ClosureMenuItem *remove = addModelItem(menu, title, QStringLiteral("trash"), model,
                                         [entries](BrowserModel &m) { m.edits().confirmDelete(entries); });
  // The property marks this one item, and the style set on the whole menu goes with it; both are
  // needed. QWidget::setStyle() takes no ownership, so the shared style outlives the menu.
  remove->setProperty(DestructiveMenuStyle::property, true);
  menu->setStyle(DestructiveMenuStyle::shared());
}

// Letters, marks and digits only, at least one; while a name is being typed
// also a space, punctuation and symbols, which are part of names ("PXL_",
// "CV - A"), but start none.
bool typesAhead(const QString &text) {
  // Keys such as the arrows or F2 carry no text and end here.
  if (text.isEmpty())
    return false;
  // Read before the key is added to the name, so the answer is about the characters typed earlier.
  const bool typing = TypeAhead::shared().typing();
  // Goes by whole code points. Taken as UTF-16 units, a letter outside the basic plane would be
  // two surrogates and fall to the default case.
  for (const char32_t scalar : text.toUcs4()) {
    switch (QChar::category(scalar)) {
    case QChar::Separator_Space:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
      // "_" as the first key is refused, but after "PXL" it continues the name.
      if (!typing)
        return false;
      break;
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: break;
    // Control characters land here, such as the "\r" of Return or the escape character, so those
    // keys never become part of a name.
    default: return false;
    }
  }
  return true;
}

// With `shown`, the result follows the view's order and leaves out selected entries the view
// doesn't hold: ids {7, 3} over rows 3, 5, 7 give 3, then 7. The result is a copy, so callers can
// navigate or change the selection while they use it.
std::vector<Entry> selectedAmong(const BrowserModel &model, const std::vector<Entry> *shown) {
  if (!shown)
    return model.selection().selectedEntries();
  std::vector<Entry> selected;
  const QSet<std::uint64_t> &ids = model.selection().ids();
  if (ids.isEmpty())
    return selected;
  for (const Entry &entry : *shown)
    if (ids.contains(entry.id()))
      selected.push_back(entry);
  return selected;
}

} // namespace

void EntryActions::setOpener(Opener opener) { installedOpener() = std::move(opener); }

void EntryActions::openOnComputer(const Entry &entry, bool asPreview) {
  // Calling an empty std::function would throw, so it is tested first.
  if (const Opener &opener = installedOpener())
    return opener(entry, asPreview);
  qCWarning(lcEntryActions, "no opener installed to open %s", qPrintable(entry.name));
}

QMenu *EntryActions::menu(const std::vector<Entry> &entries, BrowserModel &model, QWidget *parent) {
  assertMainThread();
  auto *menu = new QMenu(parent);
  if (entries.empty())
    buildEmptyAreaMenu(menu, model);
  else
    buildEntriesMenu(menu, entries, model);
  // A screen reader says which item the menu is for as it opens.
  menu->setAccessibleName(entries.size() == 1 ? ShownText::name(entries.front().name)
                          : entries.empty()   ? model.locationTitle()
                                              : sentenceLocale().toString(static_cast<qint64>(entries.size())) +
                                                  QLatin1Char(' ') + plural(QStringLiteral("item")));
  return menu;
}

void EntryActions::popup(const std::vector<Entry> &entries, BrowserModel &model, const QPoint &globalPos,
                         QWidget *parent) {
  QMenu *shown = menu(entries, model, parent);
  // popup() returns while the menu is still open, so the menu has to delete itself. Qt can hide a
  // menu before it triggers the chosen item, so the deletion waits for the event loop; a direct
  // delete would take the item away first.
  QObject::connect(shown, &QMenu::aboutToHide, shown, &QObject::deleteLater);
  shown->popup(globalPos);
}

QPoint EntryActions::keyMenuPos(QAbstractItemView &view, const QModelIndex &at, KeyMenuAt place) {
  QPoint point(16, 16);
  if (at.isValid()) {
    // Scrolling comes first because visualRect() depends on the scroll position.
    view.scrollTo(at);
    const QRect item = view.visualRect(at);
    // A row at left 0, top 40 and 24 high gives (16, 63), as QRect::bottom() is top + height - 1.
    point = place == KeyMenuAt::centre ? item.center() : QPoint(item.left() + 16, item.bottom());
  }
  // Item rectangles are relative to the viewport, not to the view, whose frame or header would
  // shift the point.
  return view.viewport()->mapToGlobal(point);
}

void EntryActions::open(const Entry &entry, BrowserModel &model) {
  if (entry.isFolder) {
    model.go(folderLocationOf(entry), true);
    model.movedByPerson();
  } else
    openOnComputer(entry, false);
}

void EntryActions::preview(const Entry &entry, BrowserModel &model) {
  if (entry.isFolder)
    return;
  // The limit is inclusive: 50,000,000 bytes are previewed, one byte more shows the info.
  if (entry.size <= kPreviewLimit)
    openOnComputer(entry, true);
  else
    model.sheets().setInfoEntry(entry);
}

// A case that acts returns true. One whose conditions don't hold breaks out to the type-ahead at
// the end, which has the last word on whether the key was used.
bool EntryActions::key(const QKeyEvent &event, BrowserModel &model, const std::vector<Entry> *shown) {
  assertMainThread();
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  const bool capsLock = KeyFlags::capsLock(event);
  // Looser than the exact matches below: Ctrl+Shift+Down still counts as `command`, while
  // Ctrl+Shift+H does not match the H case.
  const bool command = modifiers.testFlag(Qt::ControlModifier);

  // The keypad's keys always carry the keypad flag; it is no modifier here.
  const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
  const bool plain = held == Qt::NoModifier;
  const bool alt = held == Qt::AltModifier;

  // While a name is being typed, a space is part of it, not the preview.
  if (event.key() == Qt::Key_Space && TypeAhead::shared().typing() && typeAhead(event, model, shown))
    return true;

  switch (event.key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter: {
    // Opens, as the desktop's file managers do: a folder goes in, a file
    // opens with its default application.
    if (plain && !capsLock) {
      const std::vector<Entry> selected = selectedAmong(model, shown);
      if (selected.size() == 1) {
        open(selected.front(), model);
        return true;
      }
      // Of several entries only the files open, since the window can enter just one folder. Two
      // folders and a file open the file; folders alone leave the key unused.
      bool opened = false;
      for (const Entry &entry : selected)
        if (!entry.isFolder) {
          open(entry, model);
          opened = true;
        }
      if (opened)
        return true;
    }
    break;
  }
  case Qt::Key_F2:
    if (plain) {
      const std::vector<Entry> selected = selectedAmong(model, shown);
      if (selected.size() == 1) {
        model.edits().startRename(selected.front());
        return true;
      }
    }
    break;
  case Qt::Key_Delete:
    if (plain) {
      const std::vector<Entry> selected = selectedAmong(model, shown);
      if (!selected.empty()) {
        model.edits().confirmDelete(selected);
        return true;
      }
    }
    break;
  // Taken even when the history has nowhere to go, so the view never sees Alt with these arrows.
  case Qt::Key_Left:
  case Qt::Key_Right:
    if (alt) {
      if (event.key() == Qt::Key_Left)
        model.goBack();
      else
        model.goForward();
      model.movedByPerson();
      return true;
    }
    break;
  case Qt::Key_F5:
    if (plain) {
      model.listing().refresh();
      return true;
    }
    break;
  // A plain "h" breaks out of here and reaches type-ahead as a letter.
  case Qt::Key_H:
    if (held == Qt::ControlModifier) {
      model.listing().toggleShowHidden();
      return true;
    }
    break;
  // Previews only the first selected entry. A selected folder still uses up the key, although
  // preview() does nothing with it.
  case Qt::Key_Space: {
    const std::vector<Entry> selected = selectedAmong(model, shown);
    if (!selected.empty()) {
      preview(selected.front(), model);
      return true;
    }
    break;
  }
  case Qt::Key_Backspace:
    if (command) {
      model.edits().confirmDelete(selectedAmong(model, shown));
      return true;
    }
    if (plain) {
      model.goUp();
      model.movedByPerson();
      return true;
    }
    break;
  case Qt::Key_Up:
    if (command || alt) {
      model.goUp();
      model.movedByPerson();
      return true;
    }
    break;
  // Unlike Return, this opens nothing when several entries are selected.
  case Qt::Key_Down:
    if (command) {
      const std::vector<Entry> selected = selectedAmong(model, shown);
      if (selected.size() == 1) {
        open(selected.front(), model);
        return true;
      }
    }
    break;
  default: break;
  }

  return typeAhead(event, model, shown);
}

bool EntryActions::typeAhead(const QKeyEvent &event, BrowserModel &model, const std::vector<Entry> *shown) {
  // Type-ahead takes plain characters of a name, with Shift at most.
  if ((event.modifiers() & ~Qt::ShiftModifier) != Qt::NoModifier || KeyFlags::capsLock(event))
    return false;
  const QString text = event.text();
  // Has to run before type(), because its answer depends on whether a name is already being typed.
  if (!typesAhead(text))
    return false;
  if (shown)
    TypeAhead::shared().type(text, model, *shown);
  else
    TypeAhead::shared().type(text, model);
  return true;
}

bool EntryActions::typesAheadKey(const QKeyEvent &event) {
  // Makes the same tests as typeAhead() without typing anything, so a change to one has to be made
  // in the other. The answer holds only for the moment, as punctuation counts only while a name is
  // being typed.
  return (event.modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier && !KeyFlags::capsLock(event) &&
         typesAhead(event.text());
}

} // namespace vantorell
