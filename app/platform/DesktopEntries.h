#pragma once
// The applications the desktop knows: the desktop entries (".desktop" files)
// of the XDG application folders. A running program counts as an application
// when one of these entries starts it, and is then called by that entry's
// name.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vantorell {

class DesktopEntries {
public:
  // Reads the application entries of `dirs` (searched in order, with their
  // subfolders). Hidden entries and entries without a name are left out.
  explicit DesktopEntries(const QStringList &dirs = applicationDirs());

  // The application folders, the user's own first: $XDG_DATA_HOME (else
  // ~/.local/share), then each folder of $XDG_DATA_DIRS (else /usr/local/share
  // and /usr/share), each with "/applications" appended.
  static QStringList applicationDirs();

  // The name of the first entry that starts one of `programs` (paths or bare
  // program names, compared by file name; a kernel command name, cut to 15
  // bytes, matches the start of a longer program name): the entry's Name in
  // the user's language where it has one, else its Name. None when no entry
  // starts them.
  std::optional<QString> nameFor(const QStringList &programs) const;

  // The program an entry's Exec line starts: its first word, after any "env"
  // and VAR=value words, quotes removed; empty when there is none.
  static QString execProgram(const QString &exec);

private:
  struct Known {
    QString program; // file name of the program
    QString name;
  };
  std::vector<Known> m_known;
};

} // namespace vantorell
