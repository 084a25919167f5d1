#pragma once
// The user defaults: a typed store in "$XDG_CONFIG_HOME/Vantorell/defaults.json".
//
// The file is one JSON object, loaded once and written whole (through a
// sibling temporary file) on every change. Values keep their types: a Bool
// is a JSON boolean, a number a JSON number, a string a JSON string, data and
// URLs tagged objects ({"type": "data", "base64": ...},
// {"type": "url", "url": ...}). Reading a key as another type than the one
// stored reads as absent; a Bool is never a number and a number never a Bool.
//
// A file that cannot be read or parsed is renamed aside with the date
// ("defaults.json.unreadable-20240501-120000") and the store starts empty; it
// never overwrites such a file.
//
// Main thread only.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantorell {

class DefaultsStore {
public:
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

  // Whether the last write reached the disk.
  bool lastWriteSucceeded() const { return m_lastWriteOk; }

private:
  void load();
  void store(const QString &key, const QJsonValue &value);
  void save();

  QString m_filePath;
  QJsonObject m_values;
  bool m_writable = true; // false when an unreadable file could not be moved aside
  bool m_lastWriteOk = true;
};

} // namespace vantorell
