/*
 * Copies a folder tree and removes one, going down through open folder descriptors and single
 * names so that links inside the tree are handled as links and not followed. Copying stops at the
 * first problem: the helpers throw a BundleCopyFailure, which copy turns into an UpdateError, and
 * what was copied so far stays on disk. Removing reports by errno value instead, 0 for success,
 * and carries on past an entry that fails to keep the first error. removeInside and linkOnTheWay
 * share a walk that opens each folder below a base in turn.
 */
#include "update/BundleCopier.h"

#include "update/UpdateError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantorell {

namespace {

// A failure inside the copy: the path concerned and the system's text.
struct BundleCopyFailure {
  // In the file system's own encoding; copy decodes it for the message.
  std::string path;
  std::string reason;
};

// Takes the error by value, so callers that clean up first must save errno before doing so.
[[noreturn]] void failBundleCopy(const std::string &path, int error) {
  throw BundleCopyFailure{path, std::strerror(error)};
}

// Owns one descriptor, -1 meaning none. It can't be copied, since two owners would close the same
// number twice; swap hands it on.
class CopierFd {
public:
  explicit CopierFd(int fd = -1) : m_fd(fd) {}
  ~CopierFd() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  CopierFd(const CopierFd &) = delete;
  CopierFd &operator=(const CopierFd &) = delete;
  int get() const { return m_fd; }
  void swap(CopierFd &other) noexcept { std::swap(m_fd, other.m_fd); }

private:
  int m_fd;
};

// Must come after the last write or new entry, which would change the modification time again. The
// result is not checked: refused times don't fail the copy.
void bundleCopyTimes(int fd, const struct stat &info) {
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ::futimens(fd, times);
}

void bundleCopyFileContent(int from, int to, const std::string &path) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      failBundleCopy(path, errno);
    if (got == 0)
      return;
    ssize_t done = 0;
    // A write may take less than asked: of 1000 bytes it may take 600, and the next round offers
    // the other 400.
    while (done < got) {
      const ssize_t wrote = ::write(to, buffer.data() + done, size_t(got - done));
      if (wrote < 0 && errno == EINTR)
        continue;
      if (wrote < 0)
        failBundleCopy(path, errno);
      done += wrote;
    }
  }
}

// Declared ahead because it and bundleCopyEntry call each other.
void bundleCopyFolderContent(int from, int to, const std::string &fromPath, const std::string &toPath, int depth);

void bundleCopyEntry(int fromFolder, int toFolder, const char *name, const std::string &fromPath,
                     const std::string &toPath, int depth) {
  struct stat info {};
  if (::fstatat(fromFolder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    failBundleCopy(fromPath, errno);
  if (S_ISDIR(info.st_mode)) {
    // Entries of the source folder have depth 1, so with a limit of 3 the folder a/b is copied and
    // a/b/c is refused.
    if (depth >= BundleCopier::kDeepestNesting)
      failBundleCopy(fromPath, ELOOP);
    CopierFd from(::openat(fromFolder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0)
      failBundleCopy(fromPath, errno);
    // Made open for us; its own mode is set once it is filled.
    if (::mkdirat(toFolder, name, 0700) != 0)
      failBundleCopy(toPath, errno);
    CopierFd to(::openat(toFolder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.get() < 0)
      failBundleCopy(toPath, errno);
    bundleCopyFolderContent(from.get(), to.get(), fromPath, toPath, depth + 1);
    // Only now, as a mode without write permission would have kept the entries from being created.
    if (::fchmod(to.get(), info.st_mode & 07777) != 0)
      failBundleCopy(toPath, errno);
    bundleCopyTimes(to.get(), info);
  } else if (S_ISREG(info.st_mode)) {
    CopierFd from(::openat(fromFolder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0)
      failBundleCopy(fromPath, errno);
    // O_EXCL makes an existing entry an error instead of overwriting it. The file stays private to
    // its owner until its content is complete.
    CopierFd to(::openat(toFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.get() < 0)
      failBundleCopy(toPath, errno);
    bundleCopyFileContent(from.get(), to.get(), toPath);
    if (::fchmod(to.get(), info.st_mode & 07777) != 0)
      failBundleCopy(toPath, errno);
    bundleCopyTimes(to.get(), info);
  } else if (S_ISLNK(info.st_mode)) {
    // One byte more than the target needs, so that a full buffer means a cut-off target. For a
    // size of 11 the buffer is 12; if the link has since grown to 20, readlinkat fills all 12, and
    // the retry with 24 fits. A reported size of 0 starts at 256.
    std::vector<char> target(size_t(info.st_size > 0 ? info.st_size : 255) + 1);
    ssize_t length;
    for (;;) {
      length = ::readlinkat(fromFolder, name, target.data(), target.size());
      if (length < 0)
        failBundleCopy(fromPath, errno);
      if (size_t(length) < target.size())
        break;
      target.resize(target.size() * 2); // the link changed since it was looked at
    }
    // readlinkat writes no terminator; the check above left room for it.
    target[size_t(length)] = '\0';
    // The target text is kept as it is, so a relative link resolves within the copy.
    if (::symlinkat(target.data(), toFolder, name) != 0)
      failBundleCopy(toPath, errno);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(toFolder, name, times, AT_SYMLINK_NOFOLLOW);
  } else {
    // Devices, FIFOs and sockets have no place in a bundle.
    failBundleCopy(fromPath, ENOTSUP);
  }
}

void bundleCopyFolderContent(int from, int to, const std::string &fromPath, const std::string &toPath, int depth) {
  // closedir closes the descriptor it was given, and `from` is still needed to open the entries.
  // The duplicate shares its read position, so `from` must not have been listed before.
  const int listing = ::dup(from);
  if (listing < 0)
    failBundleCopy(fromPath, errno);
  DIR *folder = ::fdopendir(listing);
  if (!folder) {
    const int error = errno;
    ::close(listing);
    // fdopendir takes the descriptor over only on success, hence the close here, with errno saved
    // before it.
    failBundleCopy(fromPath, error);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it is
  // cleared before every call.
  errno = 0;
  while (const dirent *entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  const int listingError = errno;
  ::closedir(folder);
  if (listingError != 0)
    failBundleCopy(fromPath, listingError);
  // The listing is closed by now, so going deeper holds only the two folder descriptors per level.
  for (const std::string &name : names)
    bundleCopyEntry(from, to, name.c_str(), fromPath + '/' + name, toPath + '/' + name, depth);
}

int bundleRemoveBelow(int parent, const char *name, const struct stat &info, int depth);

// Returns the first error met, or 0. Names are gathered before anything is unlinked, so the folder
// doesn't change while it is being read.
int bundleRemoveFolderContent(int folderFd, int depth) {
  const int listing = ::dup(folderFd);
  if (listing < 0)
    return errno;
  DIR *folder = ::fdopendir(listing);
  if (!folder) {
    const int error = errno;
    ::close(listing);
    return error;
  }
  std::vector<std::string> names;
  while (const dirent *entry = ::readdir(folder))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  ::closedir(folder);
  int first = 0;
  for (const std::string &name : names) {
    struct stat info {};
    int error = ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (error == 0)
      error = bundleRemoveBelow(folderFd, name.c_str(), info, depth + 1);
    if (first == 0)
      first = error;
  }
  return first;
}

// `info` must come from a stat that doesn't follow links: a link then counts as no folder and is
// unlinked itself, its target untouched.
int bundleRemoveBelow(int parent, const char *name, const struct stat &info, int depth) {
  if (!S_ISDIR(info.st_mode))
    return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
  // Twice the copying limit, so a tree that copy made is well within reach.
  if (depth > BundleCopier::kDeepestNesting * 2)
    return ELOOP;
  CopierFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0)
    return errno;
  // Entries can't be unlinked from a folder its owner may not write to: 0555 becomes 0755 first.
  // If the change fails, the unlinking below reports it.
  if ((info.st_mode & 0700) != 0700 && info.st_uid == ::geteuid())
    ::fchmod(folder.get(), (info.st_mode & 07777) | 0700);
  const int inside = bundleRemoveFolderContent(folder.get(), depth);
  // Tried even after a failure inside; the earlier error is then returned, as it says more than
  // "not empty" would.
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0)
    return inside != 0 ? inside : errno;
  return inside;
}

// Opens the folder `name` in `parent` (AT_FDCWD for a path) without following
// a link: -1 and errno ELOOP or ENOTDIR when it is a link or no folder.
int bundleOpenFolder(int parent, const char *name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOTDIR) {
    // O_NOFOLLOW with O_DIRECTORY answers ENOTDIR for a link to a folder.
    struct stat info {};
    // fstatat may itself change errno, so both branches set it anew.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
      errno = ELOOP;
    else
      errno = ENOTDIR;
  }
  return fd;
}

// The components of `relative`, empty and "." ones dropped.
std::vector<std::string> bundleComponents(const QString &relative) {
  std::vector<std::string> components;
  // "a//./b/" gives a and b. A ".." is kept, so that removeInside can see and refuse it.
  for (const QString &component : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    if (component != QLatin1String("."))
      components.push_back(QFile::encodeName(component).toStdString());
  return components;
}

// The folder `base`, then the first `count` of `components` below it,
// opened one at a time without following a link: the last one's fd, or -1
// with the path that could not be opened as a folder and why.
struct BundleWalk {
  CopierFd folder;
  QString failed;
  int error = 0;
};

// O_NOFOLLOW speaks only for the last part of a path, hence one open per component. For base /a
// with x and y, a link at x stops the walk with failed "/a/x" and error ELOOP.
void bundleWalk(BundleWalk &walk, const QString &base, const std::vector<std::string> &components, size_t count) {
  walk.failed = base;
  CopierFd folder(bundleOpenFolder(AT_FDCWD, QFile::encodeName(base).constData()));
  walk.error = folder.get() < 0 ? errno : 0;
  for (size_t i = 0; folder.get() >= 0 && i < count; ++i) {
    walk.failed += QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(components[i]));
    CopierFd next(bundleOpenFolder(folder.get(), components[i].c_str()));
    walk.error = next.get() < 0 ? errno : 0;
    // `next` now holds the parent and closes it at the end of the round. After a failed open,
    // `folder` holds -1, which ends the loop.
    folder.swap(next);
  }
  if (folder.get() >= 0)
    walk.failed.clear();
  walk.folder.swap(folder);
}

} // namespace

// `copy` must not exist yet, while its parent must. The error reads as `failure`, the path and the
// system's text, for instance "Failed: /x/y: Permission denied."
void BundleCopier::copy(const QString &source, const QString &copy, const QString &failure) {
  const std::string fromPath = QFile::encodeName(source).toStdString();
  const std::string toPath = QFile::encodeName(copy).toStdString();
  try {
    CopierFd from(::open(fromPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0)
      failBundleCopy(fromPath, errno);
    struct stat info {};
    if (::fstat(from.get(), &info) != 0)
      failBundleCopy(fromPath, errno);
    if (::mkdir(toPath.c_str(), 0700) != 0)
      failBundleCopy(toPath, errno);
    CopierFd to(::open(toPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.get() < 0)
      failBundleCopy(toPath, errno);
    bundleCopyFolderContent(from.get(), to.get(), fromPath, toPath, 1);
    if (::fchmod(to.get(), info.st_mode & 07777) != 0)
      failBundleCopy(toPath, errno);
    bundleCopyTimes(to.get(), info);
  } catch (const BundleCopyFailure &problem) {
    throw UpdateError(UpdateError::Kind::install,
                      failure + QStringLiteral(": ") + QFile::decodeName(QByteArray::fromStdString(problem.path)) +
                          QStringLiteral(": ") + QString::fromLocal8Bit(problem.reason) + QStringLiteral("."));
  }
}

// Returns 0 or an errno value. A missing path gives ENOENT, unlike in removeInside.
int BundleCopier::remove(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0)
    return errno;
  return bundleRemoveBelow(AT_FDCWD, native.constData(), info, 0);
}

int BundleCopier::removeInside(const QString &base, const QString &relative) {
  const std::vector<std::string> components = bundleComponents(relative);
  // An empty list would mean `base` itself, and ".." would climb out of it without being a link.
  if (components.empty() || std::find(components.begin(), components.end(), "..") != components.end())
    return EINVAL;
  BundleWalk walk;
  // Stops at the parent: for a/b/c it opens base, a and b, and c is then removed by name, even if
  // it is a link.
  bundleWalk(walk, base, components, components.size() - 1);
  // A missing folder on the way means there is nothing to remove, which counts as success.
  if (walk.folder.get() < 0)
    return walk.error == ENOENT ? 0 : walk.error;
  const char *name = components.back().c_str();
  struct stat info {};
  if (::fstatat(walk.folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : errno;
  return bundleRemoveBelow(walk.folder.get(), name, info, 0);
}

std::optional<QString> BundleCopier::linkOnTheWay(const QString &base, const QString &relative) {
  const std::vector<std::string> components = bundleComponents(relative);
  BundleWalk walk;
  // The last component is opened too, so a link or plain file there is also reported; a missing
  // one gives ENOENT and so no result.
  bundleWalk(walk, base, components, components.size());
  // A folder that can't be opened for another reason (no permission) is no
  // link: what goes into it fails as it would anywhere.
  if (walk.folder.get() < 0 && (walk.error == ELOOP || walk.error == ENOTDIR))
    return walk.failed;
  return std::nullopt;
}

} // namespace vantorell
