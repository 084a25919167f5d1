#pragma once
// Files dragged from the file manager onto a drop target of a browser
// window: whether the target takes them, the hint over the file area while
// the drag hovers, and the copy to the phone on release. Without a folder the
// target is the window's current folder. Only local file URLs are taken, in
// their drag order, and only as a copy: the drag's source never deletes its
// files because of a drop here.
//
// Phone items dragged from this application take the drop rules' road
// instead (a move on the same storage, a copy across storages or with the
// copy key), and their file list is never asked for: that would copy them
// from the phone while the drag hovers.
//
// A widget forwards its drag events to handle() (from an event filter or
// its own event handlers).

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

class QEvent;
class QMimeData;

namespace vantorell {

class BrowserModel;
struct DropHint;

class FileManagerDrop {
public:
  explicit FileManagerDrop(BrowserModel &model, std::optional<std::uint32_t> storage = std::nullopt,
                           std::optional<QString> folder = std::nullopt);

  // The drag carries a local file and the target is a folder.
  bool validate(const QMimeData *data) const;
  // Sets the model's drop hint for this target.
  void entered();
  // The hint this target shows.
  DropHint hint() const;
  // Clears the hint.
  void exited();
  // Clears the hint and copies the drag's local files into the target;
  // always answers true (the drop is taken; unreadable items are skipped).
  bool perform(const QMimeData *data);

  // Drag-enter, drag-move, drag-leave and drop events; true when `event` was
  // one of them.
  bool handle(QEvent *event);

  // The local file URLs of `data`, in order; none for a drag of phone items.
  static QList<QUrl> fileUrls(const QMimeData *data);

private:
  bool allowed() const;
  QString targetName() const;
  // Drag events of phone items from this application.
  bool handlePhoneItems(QEvent *event);

  BrowserModel &m_model;
  std::optional<std::uint32_t> m_storage;
  std::optional<QString> m_folder;
};

} // namespace vantorell
