#pragma once
// Files dropped on the application's icon or opened with it (also those a
// second start forwards): they go to the most recently active browser window
// on screen, or wait for the next browser window. Main thread only.
//
// With such a window: while the phone is not ready the files wait, and the
// window offers them in its copy-to-phone sheet once it is. When it shows a
// phone folder of the ready phone, the files are copied there at once;
// otherwise the window's copy-to-phone sheet opens with them, unless a sheet
// (or a same-name question) is already open there, in which case they wait
// and the window offers them when its sheet closes. Without such a window (none, or all hidden or minimised) they
// wait, replacing any batch already waiting, and a browser window is asked
// for.

#include <QList>
#include <QStringList>
#include <QUrl>

namespace vantorell {

class PhoneCenter;

class LauncherDrop {
public:
  static void receive(const QList<QUrl> &urls);
  // The same, reading the phone state from `center`.
  static void receive(const QList<QUrl> &urls, const PhoneCenter &center);

  // The local files and folders among `arguments` that exist, as file URLs,
  // in order: absolute paths, paths relative to `workingFolder` and "file:"
  // URLs; everything else (switches, other schemes, missing paths) is left
  // out.
  static QList<QUrl> existingFiles(const QStringList &arguments, const QString &workingFolder);
};

} // namespace vantorell
