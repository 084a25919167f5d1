#pragma once
// Opens files of this computer in the application the desktop opens their
// kind of file with. It tells when no application here opens a file's kind,
// rather than handing the file to a launcher that then shows nothing: the
// desktop's associations are its application entries (".desktop" files
// naming the MIME types they open) and the "mimeapps.list" files that add
// or set defaults. Tests install a fake. Main thread only.

#include <QStringList>
#include <QUrl>

namespace vantorell {

class FileOpener {
public:
  virtual ~FileOpener() = default;

  // Opens `file` in its kind's application; false, with nothing started,
  // when no application here opens that kind of file, or none started.
  virtual bool open(const QUrl &file) = 0;
  // Whether an application here may open a file named `name`, told before
  // the file is here (a phone's file is copied first, perhaps for minutes):
  // false only when the name tells the kind of file (by its extension) and
  // no application here opens that kind; true when the name tells nothing,
  // the copy's content then decides.
  virtual bool mayOpen(const QString &name) {
    (void)name;
    return true;
  }

  // Whether an application of the desktop opens files of MIME type `type`
  // or of one of its broader types (as an application for "text/plain"
  // opens a source file): an application entry of `applicationDirs` lists
  // one of them, or a "mimeapps.list" of `listFiles` associates one with an
  // entry that exists.
  static bool opens(const QString &type, const QStringList &applicationDirs, const QStringList &listFiles);
  // mayOpen() with those entries and lists: the kind by the name's
  // extension, opens() of it; true when the name tells no kind.
  static bool mayOpenNamed(const QString &name, const QStringList &applicationDirs, const QStringList &listFiles);
  // The "mimeapps.list" files the desktop reads, the user's first:
  // $XDG_CONFIG_HOME, each of $XDG_CONFIG_DIRS, then "applications" of
  // $XDG_DATA_HOME and each of $XDG_DATA_DIRS.
  static QStringList listFiles();

  // The installed one, else the desktop's.
  static FileOpener &shared();
  // Installs `opener` (not owned); nullptr restores the desktop's.
  static void setShared(FileOpener *opener);
};

} // namespace vantorell
