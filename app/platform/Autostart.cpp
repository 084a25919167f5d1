/*
 * Writes and removes desktop entries in the user's autostart folder. write() builds the text, with
 * execValue() quoting the command, and puts it in a temporary sibling that is renamed over the
 * target, so a reader sees the old entry or the new one, not half of one. Failures travel as errno
 * values and end in an exception.
 */
#include "platform/Autostart.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vantorell {

namespace {

[[noreturn]] void throwErrno(int error) { throw std::system_error(error, std::generic_category()); }

// Characters that make an Exec argument need quotes.
bool isReserved(QChar c) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  return reserved.contains(c);
}

QString quoteArgument(const QString &argument) {
  // An empty argument must become "" or it would vanish from the command line.
  bool needsQuotes = argument.isEmpty();
  for (QChar c : argument)
    needsQuotes = needsQuotes || isReserved(c);
  if (!needsQuotes)
    return argument;
  QString quoted = QStringLiteral("\"");
  for (QChar c : argument) {
    // Inside double quotes these four still need a backslash: $5 becomes "\$5".
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += c;
  }
  quoted += QLatin1Char('"');
  return quoted;
}

// The escapes of a desktop-entry string value, applied after the quoting.
QString escapeString(const QString &value) {
  QString escaped;
  for (QChar c : value) {
    switch (c.unicode()) {
    case '\\': escaped += QStringLiteral("\\\\"); break;
    case '\n': escaped += QStringLiteral("\\n"); break;
    case '\t': escaped += QStringLiteral("\\t"); break;
    case '\r': escaped += QStringLiteral("\\r"); break;
    default: escaped += c;
    }
  }
  // Readers skip blanks after the "=", so a leading space survives just as \s. Later spaces stay
  // as they are.
  if (escaped.startsWith(QLatin1Char(' ')))
    escaped.replace(0, 1, QStringLiteral("\\s"));
  return escaped;
}

// Answers 0, or the errno of the failed write.
int writeAll(int fd, const QByteArray &bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t wrote = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (wrote < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    done += wrote;
  }
  return 0;
}

} // namespace

QString Autostart::path(const QString &fileName) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
         fileName;
}

QString Autostart::execValue(const QStringList &command) {
  QStringList arguments;
  // Quoting comes first and string escaping last, as a reader undoes them in reverse. The argument
  // 100% $x becomes "100% \$x", then "100%% \$x", and in the file "100%% \\$x".
  for (const QString &argument : command)
    arguments << quoteArgument(argument).replace(QLatin1Char('%'), QStringLiteral("%%"));
  return escapeString(arguments.join(QLatin1Char(' ')));
}

void Autostart::write(const QString &fileName, const QString &name, const QStringList &command) {
  // Both values go into one arg() call: with two chained calls a "%2" within the name would be
  // replaced too.
  const QByteArray content = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=%1\n"
                                            "Exec=%2\n"
                                            "Terminal=false\n"
                                            "NoDisplay=true\n")
                                 .arg(escapeString(name), execValue(command))
                                 .toUtf8();

  const std::filesystem::path target(QFile::encodeName(path(fileName)).toStdString());
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error)
    throw std::system_error(error);

  // The temporary file is in the target's folder because rename() can't cross file systems.
  std::string temporary = target.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    throwErrno(errno);
  int failure = writeAll(fd, content);
  // mkstemp() creates the file with mode 0600, hence the fchmod(). The flush comes before the
  // rename so that a crash can't leave the name on unwritten content.
  if (failure == 0 && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0))
    failure = errno;
  if (::close(fd) != 0 && failure == 0)
    failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
    failure = errno;
  // `failure` holds the first error, since unlink() may change errno.
  if (failure != 0) {
    ::unlink(temporary.c_str());
    throwErrno(failure);
  }
}

void Autostart::remove(const QString &fileName) {
  const QByteArray target = QFile::encodeName(path(fileName));
  if (::unlink(target.constData()) != 0 && errno != ENOENT)
    throwErrno(errno);
}

} // namespace vantorell
