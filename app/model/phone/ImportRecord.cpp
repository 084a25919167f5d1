/*
 * Reads the import history defensively, counts and removes a phone's entries, and words the
 * message for a history that can't be read. Counting and removing both go through readHistory,
 * which turns every read or parse failure into an empty object, so they need only check for
 * "devices". Removal edits the parsed tree in memory and then replaces the file as a whole. No
 * state is kept between calls, so each one works on the file as it then is.
 */
#include "model/phone/ImportRecord.h"

#include "model/AppPaths.h"
#include "model/UnicodeText.h"
#include "model/text/Formatting.h"

#include "bridge/PhoneError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>

namespace vantorell {

Q_LOGGING_CATEGORY(lcImportRecord, "vantorell.imports")

namespace {

// Keeps the members in their order, so a rewrite changes only what it must.
using OrderedJson = nlohmann::ordered_json;

// The history's top-level object; an empty object when the file is missing,
// unreadable, malformed or not an object.
OrderedJson readHistory(const QString &path) {
  const std::optional<QByteArray> read = ImportRecord::readBytes(path);
  if (!read)
    return OrderedJson::object();
  const QByteArray &bytes = *read;
  OrderedJson history = OrderedJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (history.is_discarded() || !history.is_object())
    return OrderedJson::object();
  return history;
}

bool sameKey(const std::string &member, const QString &key) { return sameText(QString::fromStdString(member), key); }

} // namespace

std::optional<QByteArray> ImportRecord::readBytes(const QString &path) {
  const QByteArray name = QFile::encodeName(path);
  // Looked at before it is opened: opening a pipe waits for a writer.
  struct stat before {};
  if (::stat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size > kSizeLimit)
    return std::nullopt;
  // The path may have come to name something else since the stat, so the open itself must not wait
  // on a pipe, and the fstat below checks the type of what was really opened.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return std::nullopt;
  const auto closing = qScopeGuard([fd] { ::close(fd); });
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
    return std::nullopt;
  QByteArray bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt a read before any data arrives; that is no failure, so the read is
    // repeated.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      return bytes;
    // The earlier size check does not cover a file that grows while it is read. Exactly kSizeLimit
    // bytes still pass; one more gives none.
    if (bytes.size() + n > kSizeLimit)
      return std::nullopt;
    bytes.append(buffer, n);
  }
}

// The exception's type can only be learned by throwing it again, so it is rethrown and sorted by
// the handlers; a null pointer means no failure and gives no text.
std::optional<QString> ImportRecord::unreadableText(const std::exception_ptr &failure, const QString &path) {
  QString message;
  try {
    if (failure)
      std::rethrow_exception(failure);
    return std::nullopt;
  } catch (const PhoneError &error) {
    // The history is the only local file a new-photo query reads.
    if (!error.is(StatusCode::io))
      return std::nullopt;
    message = error.message;
  } catch (...) {
    return std::nullopt;
  }
  const QString shown = homeAbbreviated(QDir::cleanPath(path));
  // The core names a file it cannot make sense of (damaged, or no regular
  // file); other failures are the system's own words.
  if (message.startsWith(QStringLiteral("The import history at ")))
    return QStringLiteral("The import history can't be read, so new photos and videos aren't counted. "
                          "The damaged file is kept at ") +
           shown + QStringLiteral("; move it away to start over.");
  // Cuts the trailing error number: "Permission denied (os error 13)" becomes "Permission denied".
  static const QRegularExpression osError(QStringLiteral(" \\(os error \\d+\\)$"));
  message.remove(osError);
  return QStringLiteral("The import history at ") + shown + QStringLiteral(" can't be read (") + message +
         QStringLiteral("), so new photos and videos aren't counted.");
}

QString ImportRecord::historyPath() { return QDir(AppPaths::data()).filePath(QStringLiteral("imports.json")); }

std::optional<QDateTime> ImportRecord::lastImport() {
  const QFileInfo info(historyPath());
  if (!info.exists())
    return std::nullopt;
  const QDateTime modified = info.lastModified();
  if (!modified.isValid())
    return std::nullopt;
  return modified;
}

// Parses the whole file on each call. The first matching member decides, and one that is not an
// array counts as 0.
qsizetype ImportRecord::count(const QString &key) {
  const OrderedJson history = readHistory(historyPath());
  const auto devices = history.find("devices");
  if (devices == history.end() || !devices->is_object())
    return 0;
  for (const auto &[member, items] : devices->items())
    if (sameKey(member, key))
      return items.is_array() ? qsizetype(items.size()) : 0;
  return 0;
}

void ImportRecord::remove(const QString &key) {
  const QString path = historyPath();
  OrderedJson history = readHistory(path);
  const auto devices = history.find("devices");
  // This also protects a damaged file: readHistory made it an empty object, so the method returns
  // here and never writes that emptiness over it.
  if (devices == history.end() || !devices->is_object())
    return;
  // Goes on after a match, since more than one member may compare equal to the key; erase hands
  // back the next position, as the erased iterator can't be advanced.
  for (auto member = devices->begin(); member != devices->end();) {
    if (sameKey(member.key(), key))
      member = devices->erase(member);
    else
      ++member;
  }
  std::string text;
  try {
    // dump throws when a string is not valid UTF-8. The file has not been opened for writing yet,
    // so it stays as it was.
    text = history.dump(2);
  } catch (const std::exception &e) {
    qCWarning(lcImportRecord, "the import history cannot be written: %s", e.what());
    return;
  }
  text += '\n';
  // A crash mid-write leaves the old file whole.
  QSaveFile file(path);
  // The steps run in order and stop at the first failure; without a successful commit the old
  // history stays in place.
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0 || !file.commit())
    qCWarning(lcImportRecord, "%s cannot be written: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
}

} // namespace vantorell
