#pragma once
// Opening a file of this computer in the application the desktop opens its
// kind of file with, and the notice that tells the user when no application
// here opens it: its button shows the file in the file manager, where "Open
// With" offers a choice. Main thread only.

#include <QString>
#include <QUrl>

namespace vantorell {

class FileOpenNotice {
public:
  FileOpenNotice() = delete;

  // Opens `file` through FileOpener::shared(); when nothing opens it, posts
  // the notice.
  static void open(const QUrl &file);
  // The notice that no application opens `file`.
  static void post(const QUrl &file);
  // Its title, for a file of name `name` (shown as outside text is).
  static QString title(const QString &name);
};

} // namespace vantorell
