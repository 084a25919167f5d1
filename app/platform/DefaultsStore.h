#pragma once
// The user defaults: a typed store in "$XDG_CONFIG_HOME/Vantorell/defaults.json".
//
// The file is one JSON object. Values keep their types: a Bool is a JSON
// boolean, a number a JSON number, a string a JSON string, data and URLs
// tagged objects ({"type": "data", "base64": ...}, {"type": "url", "url":
// ...}). Reading a key as another type than the one stored reads as absent;
// a Bool is never a number and a number never a Bool.
//
// More than one instance of the application may use the file at once (a
// scripted run beside the user's, a start on another display). Each change
// is written at once as a read-modify-write under a lock on the file's
// folder: the file as it is on disk now, with only the keys this store
// changed replaced (through a sibling temporary file), so no writer loses
// another's keys. Reads see what another instance wrote since. A
// Transaction makes one read-modify-write of several reads and changes.
//
// Only a regular file is read, without blocking and up to a size limit. A
// file that cannot be read or parsed is renamed aside with the date
// ("defaults.json.unreadable-20240501-120000") and the store starts empty; it
// never overwrites such a file. A file whose permissions forbid reading it
// is left where it is and never written: the settings of the run then live
// in memory only. loadProblem() tells what happened at the first read.
//
// Main thread only.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <sys/types.h>
#include <time.h>

namespace vantorell {

class DefaultsStore {
  class FolderLock;

public:
  // What went wrong when the file was first read.
  struct LoadProblem {
    enum class Kind {
      setAside,   // unreadable or damaged; moved to `aside`, the store started empty
      denied,     // its permissions forbid reading it; left in place, not written
      keptInPlace // damaged but could not be moved aside; left in place, not written
    };
    Kind kind = Kind::setAside;
    QString path;   // the settings file
    QString aside;  // setAside: where the damaged copy is kept
    QString reason; // the system's or the parser's words
    friend bool operator==(const LoadProblem &, const LoadProblem &) = default;
  };

  // A store over `filePath`, read at once.
  explicit DefaultsStore(const QString &filePath);

  // The application's store: the file in the XDG config folder unless a test
  // installed another.
  static DefaultsStore &shared();
  // Installs `store` (not owned) as the shared store; nullptr goes back to
  // the application's own.
  static void setShared(DefaultsStore *store);
  // "$XDG_CONFIG_HOME/Vantorell/defaults.json" (~/.config when unset).
  static QString defaultFilePath();

  QString filePath() const { return m_filePath; }
  const std::optional<LoadProblem> &loadProblem() const { return m_loadProblem; }
  // The problem once, for telling the user; nothing after that.
  std::optional<LoadProblem> takeLoadProblemToTell() { return std::exchange(m_loadProblemUntold, std::nullopt); }

  std::optional<bool> boolValue(const QString &key) const;
  std::optional<double> doubleValue(const QString &key) const;
  std::optional<QString> stringValue(const QString &key) const;
  std::optional<QByteArray> dataValue(const QString &key) const;
  std::optional<QUrl> urlValue(const QString &key) const;
  // Whether anything is stored under `key`, of whatever type.
  bool contains(const QString &key) const;

  void set(const QString &key, bool value);
  // A number that is not finite has no JSON form: the old value stays.
  void set(const QString &key, double value);
  void set(const QString &key, int value) { set(key, double(value)); }
  void set(const QString &key, qint64 value) { set(key, double(value)); }
  void set(const QString &key, const QString &value);
  void set(const QString &key, const char *value) { set(key, QString::fromUtf8(value)); }
  void set(const QString &key, const QByteArray &value);
  void set(const QString &key, const QUrl &value);
  void remove(const QString &key);
  // Moves whatever is stored under `from` to `to` (replacing it), unchanged.
  void rename(const QString &from, const QString &to);

  // While one lives, the reads and sets of the store are one
  // read-modify-write: another instance's write cannot come between them.
  // The changes reach the disk when the outermost one ends.
  class Transaction {
  public:
    explicit Transaction(DefaultsStore &store);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

  private:
    DefaultsStore &m_store;
    std::unique_ptr<FolderLock> m_lock;
  };

  // Whether the last write reached the disk.
  bool lastWriteSucceeded() const { return m_lastWriteOk; }

  // Told with the file and the system's words when a change can't be
  // written (a read-only folder, a full disk): the first time, and again
  // only after a later write reached the disk. The change lives in memory.
  using WriteProblemHandler = std::function<void(const QString &path, const QString &reason)>;
  void setWriteProblemHandler(WriteProblemHandler handler) { m_onWriteProblem = std::move(handler); }

  // A larger file is damage: no real settings file comes near it.
  static constexpr qint64 kLargestFile = 16 * 1024 * 1024;

private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Identity &other) const;
  };
  void load();
  // The values, read again first when the file changed on disk.
  const QJsonObject &values() const;
  void refresh() const;
  std::optional<Identity> identityOnDisk() const;
  void store(const QString &key, const QJsonValue &value);
  // Writes the pending changes; `locked`: the caller holds the lock.
  void save(bool locked = false);
  QString setAside();

  QString m_filePath;
  mutable QJsonObject m_values;
  // The keys changed here and not yet written (an undefined value: removed).
  QHash<QString, QJsonValue> m_pending;
  // The file as last read or written; none when there was none.
  mutable std::optional<Identity> m_seen;
  // The file on disk must not be written: its permissions forbid reading
  // it, or it is damaged and could not be moved aside.
  mutable bool m_blocked = false;
  std::optional<LoadProblem> m_loadProblem;
  std::optional<LoadProblem> m_loadProblemUntold;
  int m_updating = 0;
  bool m_lastWriteOk = true;
  WriteProblemHandler m_onWriteProblem;
  bool m_writeProblemTold = false;
};

} // namespace vantorell
