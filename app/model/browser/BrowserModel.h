#pragma once
// The state of one browser window: where it is on the phone and how it got
// there (the history) and the window-wide settings, with the window's
// parts: what it lists (FolderListing: the entries, the loads, the read
// errors), the rows the views show (EntryList: the one owner of the items,
// of the whole-phone search's results and of the rows, which takes the
// listing, the search's answers, each change of one object and the
// arrangement's values, and tells each change once as row ranges in
// RowDiff's terms), the
// new-photo marks (NewPhotoMarks), the column view's columns
// (ColumnListings: the earlier columns' owners, kept in the window's sort),
// the values the rows are arranged by (EntryArrangement:
// sorting, the query, filters and month groups), the whole-phone search
// (PhoneSearch), the sheets and the copies' same-name questions
// (WindowSheets), the edits it makes on the phone (EntryEdits) and the
// selection (EntrySelection). A QObject on the main thread; every observed
// value has a getter and a change signal that fires only on a real change.
// Each part is made with the window and goes with it. A part is given what
// it uses when it is made: the window's place (WindowPlace: the phone
// center, the location, the view mode and the test seam), and the other
// parts it works through (the edits: the listing, the rows, the selection,
// the search and the sheets; the search: the rows, which hold its results).
// No part holds the window; what one part tells
// another the window wires here, as it wires the rows' inputs: the listing
// tells of a folder gone, a location the phone no longer holds, a load
// begun, a refresh read and a folder left that is listed; the search of a
// failure and a new scope; the rows of their changes, which the selection
// follows. The reads that go with each load (the new-photo marks, the
// columns) follow the listing's loads as followers the window gives it.
//
// The parts follow the phone center themselves, through queued connections
// they make when they are made: the listing follows the phone's state, the
// phone itself and what it holds; the search follows the arrangement's
// query, and takes the phone's changes and every window's edits into its
// results through the rows.

#include "model/ViewMode.h"
#include "model/browser/Location.h"
#include "model/browser/WindowPlace.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vantorell {

class ColumnListings;
class ConnectedPhone;
struct Entry;
class EntryArrangement;
class EntryEdits;
class EntryList;
class EntrySelection;
class FolderListing;
class NewPhotoMarks;
class PhoneCenter;
class PhoneSearch;
class WindowSheets;

namespace testing {
struct BrowserModelAccess;
}

class BrowserModel : public QObject {
  Q_OBJECT
public:
  // Reads the phone from `center` (the application's phone center unless a
  // test gives another).
  explicit BrowserModel(PhoneCenter &center, QObject *parent = nullptr);
  explicit BrowserModel(QObject *parent = nullptr);
  ~BrowserModel() override;

  // ---- Observed state -----------------------------------------------------
  const std::optional<Location> &location() const { return m_location; }
  ViewMode viewMode() const { return m_viewMode; }
  double tileSize() const { return m_tileSize; }
  const std::optional<QString> &status() const { return m_status; }
  bool showTransfers() const { return m_showTransfers; }
  bool showMe() const { return m_showMe; }

  // Assigning the location changes only the location: no history, selection
  // or loading.
  void setLocation(const std::optional<Location> &location);
  // Saved (as given) on every set.
  void setViewMode(ViewMode mode);
  // Held as given; saved bounded to 80...200 on every set.
  void setTileSize(double size);
  void setStatus(const std::optional<QString> &status);
  void setShowTransfers(bool show);
  void setShowMe(bool show);

  // ---- Parts --------------------------------------------------------------
  // The rows the views show, and how they change: arranged from what the
  // listing or the search holds and the arrangement's values.
  EntryList &rows() { return *m_rows; }
  const EntryList &rows() const { return *m_rows; }
  // What the window lists, and its loads.
  FolderListing &listing() { return *m_listing; }
  const FolderListing &listing() const { return *m_listing; }
  // Which of the listed photos and videos are new.
  NewPhotoMarks &newPhotos() { return *m_newPhotos; }
  const NewPhotoMarks &newPhotos() const { return *m_newPhotos; }
  // The column view's folders and their listings.
  ColumnListings &columnListings() { return *m_columns; }
  const ColumnListings &columnListings() const { return *m_columns; }
  // How what it lists is sorted, filtered and grouped, and the visible
  // entries that come of it.
  EntryArrangement &arrangement() { return *m_arrangement; }
  const EntryArrangement &arrangement() const { return *m_arrangement; }
  // The whole-phone search.
  PhoneSearch &search() { return *m_search; }
  const PhoneSearch &search() const { return *m_search; }
  // The sheets and overlays, and the same-name questions of the copies.
  WindowSheets &sheets() { return *m_sheets; }
  const WindowSheets &sheets() const { return *m_sheets; }
  // Renames, new folders, deleting, moving and copying on the phone.
  EntryEdits &edits() { return *m_edits; }
  const EntryEdits &edits() const { return *m_edits; }
  // The selected items.
  EntrySelection &selection() { return *m_entrySelection; }
  const EntrySelection &selection() const { return *m_entrySelection; }

  // ---- Not observed -------------------------------------------------------
  // The phone center the window reads its phone from.
  PhoneCenter &phoneCenter() const { return m_center; }
  const std::vector<Location> &backList() const { return m_back; }
  const std::vector<Location> &forwardList() const { return m_forward; }
  // The test seam every part's blocking calls pass (private/CallProbe.h):
  // each part takes a copy when it starts a call.
  const std::function<void(std::string_view call)> &ioProbe() const { return m_ioProbe; }
  // The name of the open phone's storage `storage`, as shown.
  QString storageName(std::uint32_t storage) const;
  // The phone holds no longer what the window showed: the history goes and
  // the window starts over at the first storage's root of `phone`.
  void startOver(const ConnectedPhone &phone);

  // ---- Navigation ---------------------------------------------------------
  void go(const Location &location, bool remember = true);
  void goBack();
  void goForward();
  void goUp();
  // Leaves the search and shows `entry` selected in its folder, once the
  // folder's load ends (or after the longest wait).
  void showInFolder(const Entry &entry);
  // The New Folder command, wherever the window is: a new folder in the
  // folder shown (EntryEdits::newFolder), or in the one folder a shortcut's
  // files come from, which the window then shows. Where it can make none (a
  // shortcut of several folders or none, the results of a whole-phone
  // search) an alert says why; it takes the keys that follow, so a name
  // typed for the folder never reaches the files.
  void newFolderHere();
  // A move the person made (a Go command, a history key, Backspace, a
  // sidebar place): the window puts its focus on the files, with a current
  // item, once the new location shows them.
  void movedByPerson() { Q_EMIT personMoved(); }

  // ---- Texts --------------------------------------------------------------
  // The location's name and its path from the storage, as shown: the
  // phone's names in their shown form (model/text/ShownText.h).
  QString locationTitle() const;
  QString subtitle() const;
  QString countLine() const;
  QString statusLeft() const;

Q_SIGNALS:
  void locationChanged();
  void viewModeChanged();
  void tileSizeChanged();
  void statusChanged();
  void showTransfersChanged();
  void showMeChanged();
  void personMoved();

private:
  friend struct testing::BrowserModelAccess;

  // Connects the rows to the parts whose values they are arranged from.
  void wireRows();
  // Connects what one part tells to the parts that follow it.
  void wireParts();
  // Which of `ids` the rows' inputs hold: the listing or the whole-phone
  // results.
  QSet<std::uint64_t> held(const QSet<std::uint64_t> &ids) const;
  QString phoneName() const;

  PhoneCenter &m_center;
  std::optional<Location> m_location;
  ViewMode m_viewMode;
  double m_tileSize;
  std::optional<QString> m_status;
  bool m_showTransfers = false;
  bool m_showMe = false;
  std::vector<Location> m_back;
  std::vector<Location> m_forward;
  // The test seam every part's blocking calls pass (private/CallProbe.h).
  std::function<void(std::string_view call)> m_ioProbe;
  // What the parts read of the window.
  const WindowPlace m_place;

  // The rows: made first, gone last; they hear the parts through the
  // connections the window makes.
  std::unique_ptr<EntryList> m_rows;
  // Made last, gone first: a part may reach the window's state until it goes.
  std::unique_ptr<FolderListing> m_listing;
  std::unique_ptr<NewPhotoMarks> m_newPhotos;
  std::unique_ptr<ColumnListings> m_columns;
  std::unique_ptr<EntryArrangement> m_arrangement;
  std::unique_ptr<PhoneSearch> m_search;
  std::unique_ptr<WindowSheets> m_sheets;
  std::unique_ptr<EntrySelection> m_entrySelection;
  std::unique_ptr<EntryEdits> m_edits;
};

} // namespace vantorell
