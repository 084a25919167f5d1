#pragma once
// The "already running" marker: the running application holds a lock file in
// $XDG_RUNTIME_DIR that names its process. The USB watcher agent reads it and
// opens nothing while a live process other than itself holds it.

#include <QString>

#include <memory>
#include <optional>

class QLockFile;

namespace vantorell {

class RunningMarker {
public:
  // The marker at `path`; by default "com.kelvra.vantorell.lock" in the
  // runtime folder.
  explicit RunningMarker(QString path = defaultPath());
  ~RunningMarker();
  RunningMarker(const RunningMarker &) = delete;
  RunningMarker &operator=(const RunningMarker &) = delete;

  static QString defaultPath();
  const QString &path() const { return m_path; }

  // Takes the marker for this process, for as long as this object lives. A
  // marker left behind by a process that is gone (or whose id now belongs to
  // another program) is taken over. False when a live process holds it or
  // the file cannot be made. The marker records the application name, which
  // is checked against the holder's executable: take it while the name is
  // still the executable's file name (Qt's default).
  bool take();
  bool isTaken() const;
  // Gives a taken marker back: its file is removed.
  void release();

  // The id of the live process that holds the marker, if any.
  std::optional<qint64> holder() const;
  // True when the marker names a live process other than `self`.
  bool heldByOtherThan(qint64 self) const;

private:
  QString m_path;
  std::unique_ptr<QLockFile> m_lock;
};

} // namespace vantorell
