#pragma once
// Showing files and folders of this computer in the file manager, with the
// notice that tells the user when no file manager opened a folder. Main
// thread only.

#include <QList>
#include <QUrl>

namespace vantorell {

class RevealNotice {
public:
  RevealNotice() = delete;

  // Selects `items` in a file manager window through Reveal::shared(); when
  // the folder opened instead does not open either, a notice says so.
  static void showItems(const QList<QUrl> &items);
  // Opens `folder` through Reveal::shared(); when no file manager opens it,
  // a notice says so.
  static void openFolder(const QUrl &folder);
  // The notice that no file manager could open `folder`.
  static void post(const QUrl &folder);
};

} // namespace vantorell
