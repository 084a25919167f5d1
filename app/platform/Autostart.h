#pragma once
// Login items as XDG autostart desktop entries in $XDG_CONFIG_HOME/autostart.

#include <QString>
#include <QStringList>

namespace vantorell {

class Autostart {
public:
  // "$XDG_CONFIG_HOME/autostart/<fileName>".
  static QString path(const QString &fileName);

  // Writes the entry `fileName` that starts `command` (the program, then its
  // arguments) at login, hidden from menus, replacing any entry of that name
  // at once (a sibling file is written, flushed and renamed over it). Throws
  // std::system_error with the system's error.
  static void write(const QString &fileName, const QString &name, const QStringList &command);
  // Removes the entry; one that is not there is no error. Throws
  // std::system_error with the system's error.
  static void remove(const QString &fileName);

  // The value of an Exec key that runs `command`: each argument quoted by the
  // desktop-entry rules where it needs it, "%" doubled, and the whole escaped
  // as a desktop-entry string.
  static QString execValue(const QStringList &command);
};

} // namespace vantorell
