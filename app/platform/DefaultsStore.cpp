/*
 * Keeps settings as one JSON object in a file that several instances may share. Reads go through
 * values(), which loads the file again when its identity has changed. Setters change m_values and
 * note the change in m_pending; save() then locks the folder, reads the file afresh, lays
 * m_pending over it and replaces it. A Transaction puts that write off until the outermost one
 * ends. A file that isn't valid is moved aside rather than written over, and changes that can't be
 * written stay pending.
 */
#include "platform/DefaultsStore.h"

#include "platform/SetAside.h"
#include "platform/StateFile.h"
#include "task/Clock.h"
#include "task/Observable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace vantorell {

Q_LOGGING_CATEGORY(lcDefaults, "vantorell.defaults")

namespace {

const QString kType = QStringLiteral("type");
const QString kData = QStringLiteral("data");
const QString kBase64 = QStringLiteral("base64");
const QString kUrl = QStringLiteral("url");

DefaultsStore *installed = nullptr;

// Another instance holds the lock only while it reads and writes the file,
// but its write waits for the disk, which on a busy machine takes seconds.
// Writing without the lock would lose what that instance just set, so only a
// holder stuck far longer than any write is given up on.
constexpr auto kLockPatience = std::chrono::seconds(15);

bool defaultsSameTime(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// `values` with the pending changes on top.
QJsonObject defaultsWithPending(QJsonObject values, const QHash<QString, QJsonValue> &pending) {
  // An undefined value marks a removed key. With {a: 1, b: 2} and pending {a: undefined, c: 3} the
  // result is {b: 2, c: 3}.
  for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
    if (it.value().isUndefined())
      values.remove(it.key());
    else
      values.insert(it.key(), it.value());
  }
  return values;
}

// The file's content as a JSON object, or why it is none.
std::optional<QJsonObject> defaultsParse(const QByteArray &bytes, QString *problem) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    *problem = error.errorString();
    return std::nullopt;
  }
  // Valid JSON such as [1, 2] also ends here, as settings need keys.
  if (!document.isObject()) {
    *problem = QStringLiteral("not a JSON object");
    return std::nullopt;
  }
  return document.object();
}

} // namespace

// An exclusive lock on the folder of the file, held while the file is read
// and written again. A folder that cannot be opened is not locked; a lock
// that another instance holds for too long is given up with a warning.
class DefaultsStore::FolderLock {
public:
  explicit FolderLock(const QString &filePath) {
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath).absolutePath());
    // The folder is locked, not the file: each save renames a new file into place, and a lock on
    // the old one would guard nothing. O_CLOEXEC keeps a started program from inheriting the
    // descriptor and with it the lock.
    m_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
      return;
    const auto until = std::chrono::steady_clock::now() + kLockPatience;
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
      // A lock held elsewhere or an interrupted call is tried again until the time is up; other
      // errors, such as a file system without locks, end the wait at once.
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
        qCWarning(lcDefaults, "%s: the settings lock could not be taken; writing without it", folder.constData());
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~FolderLock() {
    if (m_fd >= 0)
      ::close(m_fd); // releases the lock
  }
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

private:
  int m_fd = -1;
};

bool DefaultsStore::Identity::operator==(const Identity &other) const {
  // A file replaced by rename shows in the inode, one edited in place in its times. The change
  // time also catches an edit whose modification time was set back.
  return device == other.device && inode == other.inode && size == other.size &&
         defaultsSameTime(modified, other.modified) && defaultsSameTime(changed, other.changed);
}

DefaultsStore::DefaultsStore(const QString &filePath) : m_filePath(filePath) {
  load();
  m_loadProblemUntold = m_loadProblem;
}

QString DefaultsStore::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Vantorell/defaults.json");
}

DefaultsStore &DefaultsStore::shared() {
  // While a store is installed, the default one is not even created, so the user's own file isn't
  // touched. Installed stores are not owned.
  if (installed)
    return *installed;
  static DefaultsStore own(defaultFilePath());
  return own;
}

void DefaultsStore::setShared(DefaultsStore *store) { installed = store; }

std::optional<DefaultsStore::Identity> DefaultsStore::identityOnDisk() const {
  struct stat info {};
  if (::stat(QFile::encodeName(m_filePath).constData(), &info) != 0)
    return std::nullopt;
  return Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

QString DefaultsStore::setAside() {
  // exists() follows links and answers false for a dangling one, so isSymLink() is asked too;
  // otherwise the rename could replace that link.
  const QString aside = setAsideName(m_filePath, Clock::shared().wallNow(), [](const QString &name) {
    return QFileInfo::exists(name) || QFileInfo(name).isSymLink();
  });
  // A link is renamed itself, never what it points to.
  if (::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(aside).constData()) != 0)
    return {};
  return aside;
}

void DefaultsStore::load() {
  FolderLock lock(m_filePath);
  // Taken before the read. If the file changes in between, m_seen is out of date and the next
  // refresh() reads again, instead of taking old values for current.
  const std::optional<Identity> before = identityOnDisk();
  const StateFileRead disk = readStateFile(m_filePath, kLargestFile);
  QString problem = disk.problem;
  switch (disk.status) {
  // m_seen stays empty, which equals the identity of a missing file, so refresh() does nothing
  // until one appears.
  case StateFileRead::Status::missing: return;
  case StateFileRead::Status::ok:
    if (const std::optional<QJsonObject> values = defaultsParse(disk.bytes, &problem)) {
      m_values = *values;
      m_seen = before;
      return;
    }
    break;
  case StateFileRead::Status::denied:
    m_blocked = true;
    m_seen = before;
    m_loadProblem = LoadProblem{LoadProblem::Kind::denied, m_filePath, {}, problem};
    qCWarning(lcDefaults, "%s can't be read (%s); it is left as it is and settings will not be saved",
              qUtf8Printable(m_filePath), qUtf8Printable(problem));
    return;
  case StateFileRead::Status::damaged: break;
  }

  const QString aside = setAside();
  if (!aside.isEmpty()) {
    m_loadProblem = LoadProblem{LoadProblem::Kind::setAside, m_filePath, aside, problem};
    qCWarning(lcDefaults, "%s could not be read (%s); it was moved to %s", qUtf8Printable(m_filePath),
              qUtf8Printable(problem), qUtf8Printable(aside));
  } else {
    // Keep the file as it is: nothing is saved over it in this run.
    m_blocked = true;
    m_seen = before;
    m_loadProblem = LoadProblem{LoadProblem::Kind::keptInPlace, m_filePath, {}, problem};
    qCWarning(lcDefaults, "%s could not be read (%s) nor moved aside; settings will not be saved",
              qUtf8Printable(m_filePath), qUtf8Printable(problem));
  }
}

void DefaultsStore::refresh() const {
  const std::optional<Identity> now = identityOnDisk();
  // The usual case costs one stat() and no read.
  if (now == m_seen)
    return;
  m_seen = now;
  const StateFileRead disk = readStateFile(m_filePath, kLargestFile);
  QString problem;
  if (disk.status == StateFileRead::Status::missing) {
    // A deleted file drops the settings that came from it, but changes not yet written are kept.
    m_values = defaultsWithPending({}, m_pending);
    m_blocked = false;
  } else if (disk.status == StateFileRead::Status::ok) {
    if (const std::optional<QJsonObject> values = defaultsParse(disk.bytes, &problem)) {
      m_values = defaultsWithPending(*values, m_pending);
      m_blocked = false;
    }
  }
  // A file that can't be read now leaves the values as they were; the next
  // write decides what to do about it.
}

const QJsonObject &DefaultsStore::values() const {
  refresh();
  return m_values;
}

std::optional<bool> DefaultsStore::boolValue(const QString &key) const {
  const QJsonValue value = values().value(key);
  if (!value.isBool())
    return std::nullopt;
  return value.toBool();
}

std::optional<double> DefaultsStore::doubleValue(const QString &key) const {
  const QJsonValue value = values().value(key);
  if (!value.isDouble())
    return std::nullopt;
  return value.toDouble();
}

std::optional<QString> DefaultsStore::stringValue(const QString &key) const {
  const QJsonValue value = values().value(key);
  if (!value.isString())
    return std::nullopt;
  return value.toString();
}

std::optional<QByteArray> DefaultsStore::dataValue(const QString &key) const {
  const QJsonValue value = values().value(key);
  if (!value.isObject())
    return std::nullopt;
  const QJsonObject tagged = value.toObject();
  // Bytes have no JSON type, so they are stored as a tagged object: "hi" is {"type": "data",
  // "base64": "aGk="}. A plain string or another tag is no data value.
  if (tagged.value(kType) != kData || !tagged.value(kBase64).isString())
    return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(tagged.value(kBase64).toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded)
    return std::nullopt;
  return decoded.decoded;
}

std::optional<QUrl> DefaultsStore::urlValue(const QString &key) const {
  const QJsonValue value = values().value(key);
  if (!value.isObject())
    return std::nullopt;
  const QJsonObject tagged = value.toObject();
  // Here "url" is both the tag and the key of the address.
  if (tagged.value(kType) != kUrl || !tagged.value(kUrl).isString())
    return std::nullopt;
  const QUrl url(tagged.value(kUrl).toString(), QUrl::StrictMode);
  if (!url.isValid() || url.isEmpty())
    return std::nullopt;
  return url;
}

bool DefaultsStore::contains(const QString &key) const { return values().contains(key); }

void DefaultsStore::set(const QString &key, bool value) { store(key, QJsonValue(value)); }

void DefaultsStore::set(const QString &key, double value) {
  if (!std::isfinite(value)) {
    qCWarning(lcDefaults, "%s: %f has no stored form; the old value stays", qUtf8Printable(key), value);
    return;
  }
  store(key, QJsonValue(value));
}

void DefaultsStore::set(const QString &key, const QString &value) { store(key, QJsonValue(value)); }

void DefaultsStore::set(const QString &key, const QByteArray &value) {
  store(key, QJsonObject{{kType, kData}, {kBase64, QString::fromLatin1(value.toBase64())}});
}

void DefaultsStore::set(const QString &key, const QUrl &value) {
  store(key, QJsonObject{{kType, kUrl}, {kUrl, value.toString(QUrl::FullyEncoded)}});
}

void DefaultsStore::remove(const QString &key) {
  assertMainThread();
  if (!values().contains(key))
    return;
  m_values.remove(key);
  // The mark is needed because save() starts from the file, which still has the key; without it
  // the key would come back.
  m_pending.insert(key, QJsonValue(QJsonValue::Undefined));
  save();
}

void DefaultsStore::rename(const QString &from, const QString &to) {
  assertMainThread();
  // Makes the insertion and the removal one write, so no other instance reads both names or
  // neither.
  Transaction transaction(*this);
  // Renaming a key to itself must stop here, or the removal below would delete it. An existing
  // value under `to` is replaced.
  if (!values().contains(from) || from == to)
    return;
  const QJsonValue value = m_values.value(from);
  m_values.insert(to, value);
  m_values.remove(from);
  m_pending.insert(to, value);
  m_pending.insert(from, QJsonValue(QJsonValue::Undefined));
}

void DefaultsStore::store(const QString &key, const QJsonValue &value) {
  assertMainThread();
  // Called for its refresh: the change then goes on top of the file's latest values.
  values();
  m_values.insert(key, value);
  m_pending.insert(key, value);
  save();
}

DefaultsStore::Transaction::Transaction(DefaultsStore &store) : m_store(store) {
  assertMainThread();
  // Just the outermost transaction locks and refreshes; inner ones only count.
  if (m_store.m_updating++ > 0)
    return;
  if (QFileInfo(QFileInfo(m_store.m_filePath).absolutePath()).isDir())
    m_lock = std::make_unique<FolderLock>(m_store.m_filePath);
  m_store.refresh();
}

// m_lock is a member and so outlives this body: the lock covers everything from the first refresh
// to the write. If the folder did not exist at the start there is no lock, and save() takes its
// own.
DefaultsStore::Transaction::~Transaction() {
  if (--m_store.m_updating > 0 || m_store.m_pending.isEmpty())
    return;
  // Written under the lock already held.
  m_store.save(m_lock != nullptr);
}

void DefaultsStore::save(bool locked) {
  if (m_updating > 0)
    return; // the outermost transaction writes
  // Comes before the lock, which needs a folder to open.
  QDir().mkpath(QFileInfo(m_filePath).absolutePath());
  std::optional<FolderLock> lock;
  // A second flock() through another descriptor conflicts even within one process, so locking
  // again under a transaction would wait out the whole patience.
  if (!locked)
    lock.emplace(m_filePath);

  // The file as it is now, perhaps written by another instance since.
  const std::optional<Identity> before = identityOnDisk();
  const StateFileRead disk = readStateFile(m_filePath, kLargestFile);
  QString problem = disk.problem;
  QJsonObject merged;
  bool damaged = false;
  switch (disk.status) {
  // A missing file counts as empty, as in refresh(): just the pending changes are written.
  case StateFileRead::Status::missing: break;
  case StateFileRead::Status::ok:
    if (const std::optional<QJsonObject> values = defaultsParse(disk.bytes, &problem))
      merged = *values;
    else
      damaged = true;
    break;
  case StateFileRead::Status::denied:
    // Left as it is: the changes stay in memory (and pending) meanwhile.
    m_blocked = true;
    m_seen = before;
    m_lastWriteOk = false;
    return;
  case StateFileRead::Status::damaged: damaged = true; break;
  }
  if (damaged) {
    // Never written over: set aside, and this store's values take its place.
    if (m_blocked && m_seen == before) {
      // The store is already blocked on this very file, so the move and its warning aren't
      // repeated with each change.
      m_lastWriteOk = false;
      return;
    }
    const QString aside = setAside();
    if (aside.isEmpty()) {
      m_blocked = true;
      m_seen = before;
      m_lastWriteOk = false;
      qCWarning(lcDefaults, "%s could not be read (%s) nor moved aside; settings will not be saved",
                qUtf8Printable(m_filePath), qUtf8Printable(problem));
      return;
    }
    qCWarning(lcDefaults, "%s could not be read (%s); it was moved to %s", qUtf8Printable(m_filePath),
              qUtf8Printable(problem), qUtf8Printable(aside));
    // The damaged file offers nothing to merge, so the last values in memory are the base.
    merged = m_values;
  }
  m_blocked = false;
  // If another instance saved {a: 1, b: 2} and {a: 3} is pending here, {a: 3, b: 2} is written and
  // its b survives.
  merged = defaultsWithPending(merged, m_pending);

  QSaveFile file(m_filePath);
  // QSaveFile writes to a temporary file and replaces the real one in commit(), so a failure at
  // any step leaves the old settings whole.
  m_lastWriteOk = file.open(QIODevice::WriteOnly) &&
                  file.write(QJsonDocument(merged).toJson(QJsonDocument::Indented)) >= 0 && file.commit();
  if (!m_lastWriteOk) {
    const QString reason = file.errorString();
    qCWarning(lcDefaults, "%s could not be written: %s", qUtf8Printable(m_filePath), qUtf8Printable(reason));
    // The handler hears of the first failure in a row; a successful write arms it again.
    if (!m_writeProblemTold && m_onWriteProblem) {
      m_writeProblemTold = true;
      // A copy: the handler may replace itself.
      const WriteProblemHandler handler = m_onWriteProblem;
      handler(m_filePath, reason);
    }
    // m_pending is kept, so the next save() tries these changes again.
    return;
  }
  m_writeProblemTold = false;
  m_pending.clear();
  m_values = merged;
  // Noted while the lock is held, so that the next read doesn't load this store's own write again.
  m_seen = identityOnDisk();
}

} // namespace vantorell
