#pragma once
// The one place that decides what can be done to phone entries from a file
// view: the context menu for a set of entries (or for the empty area of the
// shown folder), shared by every file view and the header's actions button,
// and the keys of the file views. Nothing here talks to the phone:
// every item and key calls the window's model, or opens a file on this
// computer through the opener the application installs.
//
// Menus are built anew each time and hold no disabled items: what does not
// apply is left out. Keys: Ctrl stands for the Mac's Command.

#include "bridge/Entry.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <vector>

class QAbstractItemView;
class QKeyEvent;
class QMenu;
class QModelIndex;
class QWidget;

namespace vantorell {

class BrowserModel;

class EntryActions {
public:
  EntryActions() = delete;

  // Files up to this size are previewed; larger ones show their info.
  static constexpr std::int64_t kPreviewLimit = 50'000'000;

  // Copies a phone file to this computer and opens it with its default
  // application, or previews it (`asPreview`).
  using Opener = std::function<void(const Entry &entry, bool asPreview)>;
  // Installs the opener (the transfer center's open on this computer); an
  // empty one restores the stand-in, which logs and does nothing.
  static void setOpener(Opener opener);
  static void openOnComputer(const Entry &entry, bool asPreview);

  // A new menu for `entries` (empty: the empty area of the shown location).
  // The caller owns it; its items' closures hold the model weakly and copies
  // of the entries.
  static QMenu *menu(const std::vector<Entry> &entries, BrowserModel &model, QWidget *parent = nullptr);
  // Builds the menu and pops it up at `globalPos`; it deletes itself when it
  // closes.
  static void popup(const std::vector<Entry> &entries, BrowserModel &model, const QPoint &globalPos,
                    QWidget *parent = nullptr);
  // Where a menu opened from the keys shows over `view` (global): below the
  // start of the item `at` (a tile: at its centre), scrolled into view
  // first; without one (nothing selected, or not shown), near the view's
  // top left corner.
  enum class KeyMenuAt { belowRow, centre };
  static QPoint keyMenuPos(QAbstractItemView &view, const QModelIndex &at, KeyMenuAt place = KeyMenuAt::belowRow);

  // Handles a key press of a file view (or of the file area around it):
  // true when the key was used; false leaves it to the view's standard
  // handling. `shown`, when the view holds them, are the model's visible
  // entries in the order shown.
  static bool key(const QKeyEvent &event, BrowserModel &model, const std::vector<Entry> *shown = nullptr);
  // The type-ahead of `key` alone: true when the key's text went into the
  // name being typed.
  static bool typeAhead(const QKeyEvent &event, BrowserModel &model, const std::vector<Entry> *shown = nullptr);
  // Whether the key's text would go into the name being typed.
  static bool typesAheadKey(const QKeyEvent &event);

  // "Open": enters a folder (remembering history), opens a file on this
  // computer.
  static void open(const Entry &entry, BrowserModel &model);
  // "Preview": previews a file of at most kPreviewLimit bytes, shows the
  // info of a larger one; a folder does nothing.
  static void preview(const Entry &entry, BrowserModel &model);
};

} // namespace vantorell
