#pragma once
// The rows of one column of the column view: a view of the owner of the
// column's folder (EntryList): the window's own rows for the folder shown,
// the column's owner (ColumnListings) for an earlier one. It holds no order
// of its own: it shows the owner's rows as last told and follows each change
// the owner tells as its row ranges (EntryListRows), so the views keep their
// selection and scroll; highlight changes repaint only the rows they touch.
// Main thread.
//
// Given another owner, the column shows its rows at once when they are
// told; while a big folder's owner still arranges them on a worker, the
// column keeps the rows it shows (and their folder's path), and the owner's
// rows replace them in one step when they land (arrived()). An owner asked
// for again before its rows land is left for the newer one.

#include "bridge/Entry.h"
#include "model/browser/EntryList.h"
#include "views/files/EntryListRows.h"

#include <QMetaObject>
#include <QPointer>
#include <QSet>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class ColumnBrowserRows final : public EntryListRows {
  Q_OBJECT
public:
  enum Role {
    IdRole = Qt::UserRole + 1, // qulonglong
    IsFolderRole,              // bool
    HighlightedRole,           // bool
    LastColumnRole,            // bool
    SymbolRole,                // QString, the kind glyph
  };

  explicit ColumnBrowserRows(QObject *parent = nullptr);
  ~ColumnBrowserRows() override;

  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

  // Shows the rows of `owner` as the folder `path`, and follows its changes:
  // at once when the owner's rows are told, else once they land. Answers
  // whether the rows shown changed now.
  bool show(const QString &path, const EntryList *owner);
  // The highlighted rows: the selected entries, and in any column but the
  // last the folder on the way to `locationPath`.
  void setHighlight(bool last, const QString &locationPath, const QSet<std::uint64_t> &selection);

  const QString &path() const { return m_path; }
  bool isLast() const { return m_last; }
  // The rows, in order, as shown.
  const std::vector<Entry> &sorted() const { return entries(); }
  // The owner followed (or whose rows are on their way).
  const EntryList *owner() const { return m_owner; }
  // The first row drawn highlighted (the chosen one); -1 when none.
  int firstHighlightedRow() const;
  bool highlighted(int row) const;
  // Whether the owner's rows are still on their way.
  bool pending() const { return m_pending.has_value(); }

  // Whether `entry` is a folder on the way to `locationPath`.
  static bool onPath(const Entry &entry, const QString &locationPath);

Q_SIGNALS:
  // The owner's rows, on their way when it was given, took the place of
  // the rows shown.
  void arrived();
  // The rows followed one change of the owner's.
  void followed();

private:
  // One change the owner tells: the rows on their way land, or the rows
  // shown follow it.
  void take(const EntryList::Change &change);
  void findOnPath();
  void repaint(const QSet<std::uint64_t> &before, const QSet<std::uint64_t> &after);

  QString m_path;
  QPointer<const EntryList> m_owner;
  QMetaObject::Connection m_following;
  // The path of the folder whose rows are on their way.
  std::optional<QString> m_pending;
  bool m_last = false;
  QString m_locationPath;
  QSet<std::uint64_t> m_onPath;      // folders on the way among the rows
  QSet<std::uint64_t> m_highlighted; // what is drawn highlighted now
};

} // namespace vantorell
