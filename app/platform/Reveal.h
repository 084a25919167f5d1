#pragma once
// Shows files and folders of this computer in the desktop's file manager:
// the items selected by the file manager over the session bus (activation
// starts it when it is not running), else their folder opened when that call
// fails. Nothing waits for the file manager. A folder that no file manager
// opens is reported to the caller, who tells the user. Tests install a
// recording fake. Main thread only.

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

namespace vantorell {

class Reveal {
public:
  // The most items handed to the file manager at once.
  static constexpr int kMaxItems = 200;

  virtual ~Reveal() = default;

  // Called, later, with the folder that was to be opened instead of
  // selecting the items when no file manager opened it either.
  using Unopened = std::function<void(const QUrl &folder)>;

  // Selects `items` (file URLs, the first kMaxItems) in a file manager window.
  virtual void showItems(const QList<QUrl> &items, Unopened unopened) = 0;
  // Opens `folder` in the file manager; false when no file manager opened it.
  [[nodiscard]] virtual bool openFolder(const QUrl &folder) = 0;

  // The installed implementation, else the desktop's.
  static Reveal &shared();
  // Installs `reveal` (not owned); nullptr restores the desktop's.
  static void setShared(Reveal *reveal);
  // The desktop's, with `open` in place of the desktop's URL opener.
  static std::unique_ptr<Reveal> desktop(std::function<bool(const QUrl &)> open);
};

} // namespace vantorell
