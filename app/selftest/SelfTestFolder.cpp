#include "selftest/SelfTestFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace vantorell {

SelfTestFolder::~SelfTestFolder() { remove(); }

SelfTestFolder::SelfTestFolder(SelfTestFolder &&other) noexcept
    : m_path(std::move(other.m_path)), m_made(std::exchange(other.m_made, false)) {}

SelfTestFolder &SelfTestFolder::operator=(SelfTestFolder &&other) noexcept {
  if (this != &other) {
    remove();
    m_path = std::move(other.m_path);
    m_made = std::exchange(other.m_made, false);
  }
  return *this;
}

SelfTestFolder SelfTestFolder::make(const QString &name) {
  SelfTestFolder folder;
  folder.m_path = QDir(QDir::tempPath()).filePath(name);
  const QByteArray wanted = QFile::encodeName(folder.m_path);
  if (::mkdir(wanted.constData(), 0700) == 0) {
    folder.m_made = true;
    return folder;
  }
  if (errno != EEXIST)
    return folder;
  // Someone else's folder or link: never used, never removed.
  QByteArray pattern = wanted + "-XXXXXX";
  if (::mkdtemp(pattern.data())) {
    folder.m_path = QFile::decodeName(pattern);
    folder.m_made = true;
  }
  return folder;
}

void SelfTestFolder::remove() {
  if (!m_made)
    return;
  m_made = false;
  // Everything below was made by this process in a folder only it can
  // enter; links inside are removed, never followed.
  QDir(m_path).removeRecursively();
}

} // namespace vantorell
