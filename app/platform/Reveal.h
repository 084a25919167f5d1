#pragma once
// Shows files and folders of this computer in the desktop's file manager:
// the items selected by the file manager over the session bus (activation
// starts it when it is not running), else their folder opened when that call
// fails. Nothing waits for the file manager. Tests install a recording fake. Main thread only.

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

  // Selects `items` (file URLs, the first kMaxItems) in a file manager window.
  virtual void showItems(const QList<QUrl> &items) = 0;
  // Opens `folder` in the file manager.
  virtual void openFolder(const QUrl &folder) = 0;

  // The installed implementation, else the desktop's.
  static Reveal &shared();
  // Installs `reveal` (not owned); nullptr restores the desktop's.
  static void setShared(Reveal *reveal);
  // The desktop's, with `open` in place of the desktop's URL opener. When no
  // file manager opens the folder, a notice says so.
  static std::unique_ptr<Reveal> desktop(std::function<bool(const QUrl &)> open);
};

} // namespace vantorell
