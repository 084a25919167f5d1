#pragma once
// The rows of the icon and list views: the window's rows (EntryList), as
// the rows of an owner follow its changes (EntryListRows), with the roles
// those views draw. A change of the model's selection sends dataChanged for
// the rows whose selected state changed. Main thread.

#include "bridge/Entry.h"
#include "model/browser/EntryList.h"
#include "views/files/EntryListRows.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <cstdint>

namespace vantorell {

class BrowserModel;

class EntryListModel final : public EntryListRows {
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

  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  // Where a result of a whole-phone search is ("In DCIM › Camera"); empty
  // for the entries of the shown folder. Its rows' accessible description.
  QString whereFound(const Entry &shown) const;
  QHash<int, QByteArray> roleNames() const override;

private:
  void selectionChanged();

  QPointer<BrowserModel> m_model;
  QSet<std::uint64_t> m_selected;
};

} // namespace vantorell
