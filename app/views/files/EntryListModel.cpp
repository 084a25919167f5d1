/*
 * Serves a window's rows to item views and tells them which rows to repaint when the selection
 * changes. Row changes go from the list's signal straight to the inherited follow(), while data()
 * reads the entries that the base class holds. Selection is kept apart from the entries, in
 * m_selected, a set of ids that answers SelectedRole. selectionChanged() compares that set with
 * the model's current ids, replaces it and sends dataChanged for the difference.
 */
#include "views/files/EntryListModel.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"
#include "views/files/KindGlyph.h"

#include <algorithm>

namespace vantorell {

EntryListModel::EntryListModel(BrowserModel &model, QObject *parent) : EntryListRows(parent), m_model(&model) {
  connect(&model.rows(), &EntryList::changed, this, &EntryListModel::follow);
  connect(&model.selection(), &EntrySelection::selectionChanged, this, &EntryListModel::selectionChanged);
  // The snapshot is the list that follow() compares with a change's `before`; when they are the
  // same, the change arrives as ranges instead of a reset.
  showRows(model.rows().snapshot());
  m_selected = model.selection().ids();
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
    return {};
  const Entry &shown = entry(index.row());
  switch (role) {
  // The name goes through ShownText for display, while EditRole hands out the name as it is
  // stored.
  case Qt::DisplayRole: return ShownText::name(shown.name);
  case Qt::EditRole: return shown.name;
  case IdRole: return QVariant::fromValue<qulonglong>(shown.id());
  case PathRole: return shown.path;
  case IsFolderRole: return shown.isFolder;
  case SizeRole: return QVariant::fromValue<qlonglong>(shown.size);
  case ModifiedRole: return shown.modified ? QVariant::fromValue<qlonglong>(*shown.modified) : QVariant();
  case KindRole: return shown.kind;
  case SymbolRole: return KindGlyph::symbol(shown);
  case SelectedRole: return m_selected.contains(shown.id());
  case Qt::AccessibleDescriptionRole: return whereFound(shown);
  default: return {};
  }
}

QString EntryListModel::whereFound(const Entry &shown) const {
  // The results of a whole-phone search come from any folder: each says
  // which, as the folders of its path.
  if (!m_model || !m_model->search().isWholePhoneSearch())
    return {};
  const QStringList parts = shown.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QStringList folders;
  // Stops before the last part, the entry's own name: "/DCIM/Camera/a.jpg" gives DCIM and Camera,
  // and "/a.jpg" gives no folder at all.
  for (qsizetype at = 0; at + 1 < parts.size(); ++at)
    folders << ShownText::name(parts[at]);
  if (folders.isEmpty())
    return QStringLiteral("In the top folder");
  return QStringLiteral("In ") + folders.join(QStringLiteral(" › "));
}

QHash<int, QByteArray> EntryListModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(IdRole, "id");
  names.insert(PathRole, "path");
  names.insert(IsFolderRole, "isFolder");
  names.insert(SizeRole, "size");
  names.insert(ModifiedRole, "modified");
  names.insert(KindRole, "kind");
  names.insert(SymbolRole, "symbol");
  names.insert(SelectedRole, "selected");
  return names;
}

void EntryListModel::selectionChanged() {
  if (!m_model)
    return;
  const QSet<std::uint64_t> now = m_model->selection().ids();
  if (now == m_selected)
    return;
  // A change of most rows (Select All, or clearing it) is one signal for
  // them all: finding and sorting 100,000 rows one by one would hold up the
  // window for what the views repaint anyway.
  const int count = rowCount();
  // The sizes of both sets are added, which is at least the number of ids that differ. With 1000
  // rows the limit is 1000 / 4 + 64 = 314.
  if (count > 0 && static_cast<qint64>(now.size()) + m_selected.size() >= count / 4 + 64) {
    m_selected = now;
    Q_EMIT dataChanged(index(0), index(count - 1), {SelectedRole});
    return;
  }
  std::vector<int> rows;
  // Newly selected ids first, then those no longer selected. An id without a row answers -1 and is
  // skipped.
  for (std::uint64_t id : now)
    if (!m_selected.contains(id))
      if (const int at = row(id); at >= 0)
        rows.push_back(at);
  for (std::uint64_t id : m_selected)
    if (!now.contains(id))
      if (const int at = row(id); at >= 0)
        rows.push_back(at);
  // Replaced before the signals go out, since a view may ask for SelectedRole while it handles
  // dataChanged.
  m_selected = now;
  std::sort(rows.begin(), rows.end());
  // One signal per run of neighbouring rows.
  for (size_t k = 0; k < rows.size();) {
    // Sorted rows 3, 4, 5, 9 give two signals, 3 to 5 and 9 to 9.
    size_t end = k;
    while (end + 1 < rows.size() && rows[end + 1] <= rows[end] + 1)
      ++end;
    Q_EMIT dataChanged(index(rows[k]), index(rows[end]), {SelectedRole});
    k = end + 1;
  }
}

} // namespace vantorell
