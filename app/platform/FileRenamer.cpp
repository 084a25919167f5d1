/*
 * Passes renames and atomic swaps straight to the system and turns each result into 0 or the
 * errno.
 */
#include "platform/FileRenamer.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace vantorell {

namespace {

class SystemFileRenamer final : public FileRenamer {
public:
  int rename(const QString &from, const QString &to) override {
    // errno is read within the same expression, before the temporary encoded names are freed, so
    // their clean-up can't change it.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
  }
  int exchange(const QString &first, const QString &second) override {
    return ::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD, QFile::encodeName(second).constData(),
                       RENAME_EXCHANGE) == 0
               ? 0
               : errno;
  }
};

} // namespace

FileRenamer &FileRenamer::system() {
  static SystemFileRenamer renamer;
  return renamer;
}

} // namespace vantorell
