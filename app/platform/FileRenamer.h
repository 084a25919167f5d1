#pragma once
// Renames within one folder, behind an interface so that tests can refuse
// one of them. Paths are file-system paths; answers are 0 or the errno.

#include <QString>

namespace vantorell {

class FileRenamer {
public:
  virtual ~FileRenamer() = default;

  // Moves `from` to `to`, replacing what lies there as rename(2) does.
  virtual int rename(const QString &from, const QString &to) = 0;
  // Swaps the two items atomically (renameat2 with RENAME_EXCHANGE); file
  // systems without the swap answer EINVAL.
  virtual int exchange(const QString &first, const QString &second) = 0;

  // The system's calls.
  static FileRenamer &system();
};

} // namespace vantorell
