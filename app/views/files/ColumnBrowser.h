#pragma once
// The column view of a browser window's file area: side by side, the last
// three folders of the path to the shown location (grandparent, parent and
// the location itself, fewer near the root), one scrolling column each, then
// a preview of the selected file. The folder that is open in the next column
// stays highlighted, so the columns read as a path. A click on a folder goes
// there; a click on a file in the last column selects it; a file in an
// earlier column does nothing. Rows drag out and have the entries' menu;
// files of this computer dropped on a column go into that column's folder.
//
// The columns come from the window's model (its ColumnListings, which it
// fills in the columns view mode): each column is a view of the owner of its
// folder's items (EntryList), the location's own column of the window's rows,
// and follows the changes its owner tells; everything the user does goes back
// to the model. At a shortcut, which has no folder path, and for the results
// of a whole-phone search, it shows the list view instead. Under a folder's
// query the location's own column lists only the matches.
//
// With the focus it takes the file views' keys (EntryActions) over the last
// column's entries, and walks the columns with the arrows: Up and Down
// choose the previous or next entry of the column the keys act in, Home and
// End its first or last (a chosen folder opens in the next column, a chosen
// file is selected), Right enters the chosen folder's column, Left goes back
// to the parent's column. The keys act in the last column until Left or a
// click moves them elsewhere; Select All selects every item of the column
// they act in and says how many; a key pressed in a rename field or on the
// preview's button stays there.
// The focus itself sits in the column the keys act in, on its chosen row, so
// that a screen reader reads each row as the arrows come to it (the view
// hands the focus on to that column, and takes the column's keys).
//
//   auto *columns = new ColumnBrowser(&model, parent);

#include "model/browser/ColumnListings.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QKeyEvent;
class QScrollArea;
class QStackedLayout;

namespace vantorell {

class BrowserModel;
class ColumnBrowserList;
class ColumnPreview;
class ListBrowser;
class MediaFacts;
class Thumbnails;
struct Entry;

class ColumnBrowser final : public QWidget {
  Q_OBJECT
public:
  // Over the application's thumbnails and media facts.
  ColumnBrowser(BrowserModel *model, QWidget *parent = nullptr);
  // Over the given caches (tests).
  ColumnBrowser(BrowserModel *model, Thumbnails &thumbnails, MediaFacts &facts, QWidget *parent = nullptr);
  ~ColumnBrowser() override;

  // The columns shown, root side first.
  const std::vector<ColumnBrowserList *> &columns() const { return m_columns; }
  ColumnPreview &preview() const { return *m_preview; }
  QScrollArea &scrollArea() const { return *m_scroll; }
  // The folder path of the column the arrow keys act in: the location's
  // own column unless Left or a click chose another.
  QString keyColumnPath() const;
  // The list shown at a shortcut, once made.
  ListBrowser *list() const { return m_list; }
  // Whether the list shows instead of the columns.
  bool showsList() const;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Select All selects every item of the column the keys act in (an
  // earlier column's folder becomes the location) and says the count:
  // true when the key was used.
  bool selectAll(const QKeyEvent &event);
  // Up, Down, Left and Right across the columns, Home and End to the first
  // and the last row of a column: true when the key was used.
  bool stepSelection(const QKeyEvent &event);
  // A name typed with the keys in an earlier column chooses its entry there:
  // true when the key was used.
  bool typeAheadInEarlierColumn(const QKeyEvent &event);
  // With the keys in an earlier column, the folder chosen there (open in the
  // next one); none in the location's own column.
  std::optional<Entry> chosenInKeyColumn() const;
  // The entries of the column showing `path`, as shown; none when no column
  // shows it.
  const std::vector<Entry> *columnEntries(const QString &path) const;
  // Chooses the first row of the folder Right went into, once it is listed.
  void chooseFirstWhenListed();
  // Makes `entry` of the column `path` the chosen one, the keys acting in
  // that column: a folder opens in the next column, a file is selected.
  // `entry` is a copy: the columns may change under it.
  void choose(const QString &path, Entry entry);
  // The keys act in the column `path` while the location is `location`.
  void steer(const QString &path, const QString &location);
  // Marks the chosen row of the column the keys act in while the view has
  // the focus.
  void syncKeyFocus(bool focusWanted = false);
  // Whether the focus is on the view or one of its columns.
  bool focusWithin() const;
  bool isColumn(const QObject *object) const;
  // Whether the list should show instead of the columns: at a shortcut,
  // and for the whole phone's results.
  bool wantsList() const;
  void locationChanged();
  void columnsChanged();
  // Makes each column a view of its folder's owner: the location's own
  // column shows the window's rows (the query's matches only).
  void fillColumns();
  void searchChanged();
  void selectionChanged();
  void revealEnd();
  void renamingChanged();
  void clicked(const Entry &entry, bool last);

  QPointer<BrowserModel> m_model;
  QPointer<Thumbnails> m_thumbnails;
  QPointer<MediaFacts> m_facts;
  QStackedLayout *m_pages;
  QWidget *m_columnsPage;
  QScrollArea *m_scroll;
  QWidget *m_strip;
  QHBoxLayout *m_row;
  std::vector<ColumnBrowserList *> m_columns;
  std::vector<QWidget *> m_dividers;
  ColumnPreview *m_preview;
  ListBrowser *m_list = nullptr;
  // Where the keys act, for the location it was set for; any other location
  // puts them back in the last column.
  struct KeyColumn {
    QString path;
    QString location;
  };
  std::optional<KeyColumn> m_keyColumn;
  // The folder Right went into before its rows were listed: its first row is
  // chosen once they are, unless another key came first.
  std::optional<QString> m_firstWhenListed;
};

} // namespace vantorell
