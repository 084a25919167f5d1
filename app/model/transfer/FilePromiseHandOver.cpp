#include "model/transfer/FilePromiseHandOver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {

namespace {

QString handOverError(const QString &path, int error) {
  return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Copies `source` into the new file `stage` and flushes it; errno on failure
// (the partial stage removed).
int handOverCopy(const QByteArray &source, const QByteArray &stage) {
  const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return errno;
  const int out = ::open(stage.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      error = errno;
      break;
    }
    if (got == 0)
      break;
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out, buffer + written, size_t(got - written));
      if (put < 0) {
        if (errno == EINTR)
          continue;
        error = errno;
        break;
      }
      written += put;
    }
    if (error)
      break;
  }
  if (!error && ::fsync(out) != 0)
    error = errno;
  if (::close(out) != 0 && !error)
    error = errno;
  ::close(in);
  if (error)
    ::unlink(stage.constData());
  return error;
}

// Copies the folder `source` with everything inside it into the new folder
// `stage`, each file flushed; errno on failure (the stage then removed).
// Links are not followed: a link inside the tree is left out.
int handOverCopyTree(const QByteArray &source, const QByteArray &stage) {
  struct stat facts {};
  if (::lstat(source.constData(), &facts) != 0)
    return errno;
  if (::mkdir(stage.constData(), 0755) != 0)
    return errno;
  DIR *folder = ::opendir(source.constData());
  if (!folder) {
    const int error = errno;
    ::rmdir(stage.constData());
    return error;
  }
  int error = 0;
  while (dirent *item = ::readdir(folder)) {
    const QByteArray name(item->d_name);
    if (name == "." || name == "..")
      continue;
    const QByteArray from = source + '/' + name;
    const QByteArray to = stage + '/' + name;
    struct stat inner {};
    if (::lstat(from.constData(), &inner) != 0) {
      error = errno;
      break;
    }
    if (S_ISDIR(inner.st_mode))
      error = handOverCopyTree(from, to);
    else if (S_ISREG(inner.st_mode))
      error = handOverCopy(from, to);
    if (error)
      break;
  }
  ::closedir(folder);
  if (error)
    QDir(QFile::decodeName(stage)).removeRecursively();
  return error;
}

// Renames the folder `stage` to `to`. Something already at `to` is first
// set aside and removed only once the folder is in its place; it is put back
// when the rename fails.
int handOverPlaceTree(const QByteArray &stage, const QByteArray &to) {
  struct stat facts {};
  if (::lstat(to.constData(), &facts) != 0)
    return ::rename(stage.constData(), to.constData()) == 0 ? 0 : errno;
  const QByteArray aside = stage + ".old";
  if (::rename(to.constData(), aside.constData()) != 0)
    return errno;
  if (::rename(stage.constData(), to.constData()) != 0) {
    const int error = errno;
    ::rename(aside.constData(), to.constData());
    return error;
  }
  if (S_ISDIR(facts.st_mode))
    QDir(QFile::decodeName(aside)).removeRecursively();
  else
    ::unlink(aside.constData());
  return 0;
}

} // namespace

std::optional<QString> FilePromiseHandOver::move(const QString &source, const QString &target) {
  const QFileInfo targetInfo(target);
  const QString stageName = targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
                            QStringLiteral(".vantorell-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QByteArray from = QFile::encodeName(source);
  const QByteArray stage = QFile::encodeName(stageName);
  const QByteArray to = QFile::encodeName(target);

  struct stat facts {};
  const bool tree = ::lstat(from.constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
  bool copied = false;
  if (::rename(from.constData(), stage.constData()) != 0) {
    const int error = errno;
    if (error != EXDEV)
      return handOverError(error == ENOENT ? source : target, error);
    if (const int error = tree ? handOverCopyTree(from, stage) : handOverCopy(from, stage))
      return handOverError(target, error);
    copied = true;
  }
  const int placed =
      tree ? handOverPlaceTree(stage, to) : (::rename(stage.constData(), to.constData()) == 0 ? 0 : errno);
  if (placed != 0) {
    // Put the copy back where it was, so nothing is lost.
    if (copied || ::rename(stage.constData(), from.constData()) != 0) {
      if (tree)
        QDir(QFile::decodeName(stage)).removeRecursively();
      else
        ::unlink(stage.constData());
    }
    return handOverError(target, placed);
  }
  if (copied) {
    if (tree)
      QDir(source).removeRecursively();
    else
      ::unlink(from.constData());
  }
  return std::nullopt;
}

} // namespace vantorell
