#pragma once
// The keyboard's road to dragging phone items onto a folder of the phone:
// Move to… and Copy to… choose the folder in a tree of the open phone's
// storages and folders (a folder's own folders are listed when it opens),
// and what dropping the items there would do, or why it can't be done, shows
// under the tree in the drag's own words (DropRules, the Ctrl key held for
// Copy to…), and is told to a screen reader as the choice changes. The
// button does that drop, nothing else; it is enabled only where the drag
// would be taken.
//
// The window is wide enough for its title, which names what goes (a name
// too long for a title bar shortened in its middle); the tree's current
// folder shows a focus ring while the tree has the focus.
//
// A window-modal dialog over the browser window, opened with open(): no
// nested event loop runs. It deletes itself when closed.
//
//   (new PhoneFolderChooser(model, entries, PhoneFolderChooser::Mode::move, window))->open();

#include "bridge/Entry.h"

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMimeData;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vantorell {

class BrowserModel;
class ConnectedPhone;

class PhoneFolderChooser final : public QDialog {
  Q_OBJECT
public:
  enum class Mode { move, copy };

  PhoneFolderChooser(BrowserModel &model, std::vector<Entry> entries, Mode mode, QWidget *parent = nullptr);
  ~PhoneFolderChooser() override;

  QTreeWidget *tree() const { return m_tree; }
  QLabel *hint() const { return m_hint; }
  QPushButton *actButton() const { return m_act; }
  // The folder chosen: its storage and path; none before one is.
  std::optional<std::pair<std::uint32_t, QString>> chosen() const;

Q_SIGNALS:
  // A folder's own folders were listed (or failed to be).
  void listed();

private:
  // Lists the folders inside `item`'s folder, once.
  QCoro::Task<void> list(QTreeWidgetItem *item);
  void expanded(QTreeWidgetItem *item);
  // What dropping the items on the chosen folder would do.
  void judge();
  void act();

  QPointer<BrowserModel> m_model;
  std::vector<Entry> m_entries;
  Mode m_mode;
  std::weak_ptr<ConnectedPhone> m_phone;
  std::unique_ptr<QMimeData> m_dragged; // the items, as a drag of them carries them
  QTreeWidget *m_tree;
  QLabel *m_hint;
  QPushButton *m_act;
  QPushButton *m_cancel;
};

} // namespace vantorell
