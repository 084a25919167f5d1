#pragma once
// The rows of the icon, list and column views: the window model's visible
// entries, in the order shown, with a map from entry id to row. It follows the
// model: when the shown entries keep their ids and order, only the rows whose
// entry changed (a rename, a new size) send dataChanged; when the same entries
// only move (another sort), the layout changes and persistent indexes follow
// them; only a different set of entries resets the model. A change of the
// model's selection sends dataChanged for the rows whose selected state
// changed. Main thread.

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

  explicit EntryListModel(BrowserModel &model, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The shown entries, in order: the window model's own list, not a copy.
  const std::vector<Entry> &entries() const { return *m_entries; }
  const Entry &entry(int row) const { return (*m_entries)[static_cast<size_t>(row)]; }
  // The row of the entry with `id`, or -1.
  int row(std::uint64_t id) const { return m_rows.value(id, -1); }
  QModelIndex indexOf(std::uint64_t id) const;

  // Reads the model's visible entries again (the model's signals call it).
  void refresh();

private:
  void rebuildRows();
  void selectionChanged();

  QPointer<BrowserModel> m_model;
  std::shared_ptr<const std::vector<Entry>> m_entries;
  QHash<std::uint64_t, int> m_rows;
  QSet<std::uint64_t> m_selected;
};

} // namespace vantorell
