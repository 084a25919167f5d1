#pragma once
// Reading the application's own small state files (the settings, the
// updater's records): only a regular file is read, it is opened without
// blocking (a FIFO or a device put in its place never stalls the reader),
// and never more than a limit that a real file of ours stays far below.
// Anything else is damage, for the caller to set aside.

#include <QByteArray>
#include <QString>

namespace vantorell {

struct StateFileRead {
  enum class Status {
    ok,      // `bytes` holds the whole file
    missing, // nothing at the path
    denied,  // the file's or its folder's permissions forbid reading it
    damaged, // not a regular file, larger than the limit, or a read failed
  };
  Status status = Status::missing;
  QByteArray bytes;
  // denied and damaged: what is wrong, in a few words ("not a regular file").
  QString problem;
};

// Reads `path` whole when it is a regular file of at most `limit` bytes.
StateFileRead readStateFile(const QString &path, qint64 limit);

} // namespace vantorell
