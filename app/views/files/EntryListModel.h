#pragma once
// The rows of the icon, list and column views: the window model's visible
// entries, in the order shown, with a map from entry id to row. It follows the
// model: when the shown entries keep their ids and order, only the rows whose
// entry changed (a rename, a new size) send dataChanged; when the same entries
// only move (another sort), the layout changes and persistent indexes follow
// them; when the new list keeps the order of the entries it shares with the
// one before and adds or takes out others (a page of a big folder merged in,
// a new file, a file removed, both at once), those rows are removed and
// inserted, run by run, so the views keep their selection and scroll
// position. Above kMostRuns runs, or when shared entries moved too, the views
// are told of one layout change instead, with their persistent indexes kept
// on their entries by id: a view pays for every run, whatever its length. A
// list that starts or ends empty, or shares no entry with the one before
// (another folder), resets the model. A change of the model's selection
// sends dataChanged for the rows whose selected state changed. Main thread.

#include "bridge/Entry.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorell {

class BrowserModel;

class EntryListModel final : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role {
    IdRole = Qt::UserRole + 1, // qulonglong, Entry::id()
    PathRole,                  // QString
    IsFolderRole,              // bool
    SizeRole,                  // qlonglong, bytes
    ModifiedRole,              // qlonglong seconds since 1970, or invalid
    KindRole,                  // QString, the core's kind word
    SymbolRole,                // QString, the kind glyph's symbol name
    SelectedRole,              // bool
  };

  // The most runs of rows told as insertions or removals in one change.
  static constexpr size_t kMostRuns = 32;

  explicit EntryListModel(BrowserModel &model, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  // Where a result of a whole-phone search is ("In DCIM › Camera"); empty
  // for the entries of the shown folder. Its rows' accessible description.
  QString whereFound(const Entry &shown) const;
  QHash<int, QByteArray> roleNames() const override;

  // The shown entries, in order: the window model's own list, not a copy.
  // While rows are being inserted or removed (between the signals of one
  // refresh) it is the longer of the two lists; rowCount(), entry() and
  // row() then answer for the rows told of so far.
  const std::vector<Entry> &entries() const { return *m_entries; }
  const Entry &entry(int row) const { return (*m_entries)[static_cast<size_t>(m_hidden.empty() ? row : listRow(row))]; }
  // The row of the entry with `id`, or -1.
  int row(std::uint64_t id) const {
    const int at = m_rows.value(id, -1);
    return m_hidden.empty() || at < 0 ? at : shownRow(at);
  }
  // Rows are being inserted or removed: the rows are not yet those of the
  // model's list. Views that read the model's list alongside wait for the
  // last insertion or removal, after which this is false.
  bool changingRows() const { return !m_hidden.empty(); }
  QModelIndex indexOf(std::uint64_t id) const;

  // Reads the model's visible entries again (the model's signals call it).
  void refresh();

private:
  // A run of entries of m_entries that the rows do not show (yet, or any
  // more) while insertions or removals are told one run at a time.
  struct Run {
    int at = 0; // index in m_entries
    int count = 0;
  };
  // Tells the views of the runs of entries inserted into the rows shown or
  // removed from them, then shows `fresh`; of one layout change when they
  // are more than kMostRuns. False, having changed nothing, when `fresh` is
  // not the list shown with entries only added or only taken out.
  bool insertOrRemove(std::shared_ptr<const std::vector<Entry>> &fresh);
  // `fresh` shares entries with the list shown, some added and some taken
  // out: told as removals then insertions when the shared entries keep their
  // order and the runs are few, else as one layout change. False, having
  // changed nothing, when no entry is shared.
  bool replaceSome(std::shared_ptr<const std::vector<Entry>> &fresh);
  // Shows `fresh` as one layout change: rows of entries still shown keep
  // their persistent indexes, those of entries gone lose them. `changed` are
  // rows of `fresh` whose entry changed inside.
  void relayout(std::shared_ptr<const std::vector<Entry>> &fresh, const std::vector<int> &changed);
  // Tells the views the entries of `rows` changed: one signal for many.
  void rowsChanged(const std::vector<int> &rows);
  int listRow(int row) const;
  int shownRow(int at) const;
  void rebuildRows();
  void selectionChanged();

  QPointer<BrowserModel> m_model;
  std::shared_ptr<const std::vector<Entry>> m_entries;
  QHash<std::uint64_t, int> m_rows; // id -> index in m_entries
  QSet<std::uint64_t> m_selected;
  // While rows are inserted or removed: the runs told of in one refresh, in
  // order; those from m_hiddenFrom on are not shown. Empty otherwise.
  std::vector<Run> m_hidden;
  size_t m_hiddenFrom = 0; // the runs before it are shown
  int m_hiddenCount = 0;
};

} // namespace vantorell
