#pragma once
// A folder of the self-test in the shared temporary folder. Its name is
// guessable ("vantorell-selftest-" and the process id), so it is made afresh
// with mode 0700; when that name is already taken (a folder or a link left
// by someone else) a fresh folder with the same prefix is made instead
// (mkdtemp), and what lies at the name is left alone. Only a folder this
// object made is removed.

#include <QString>

namespace vantorell {

class SelfTestFolder {
public:
  SelfTestFolder() = default;
  ~SelfTestFolder();
  SelfTestFolder(const SelfTestFolder &) = delete;
  SelfTestFolder &operator=(const SelfTestFolder &) = delete;
  SelfTestFolder(SelfTestFolder &&other) noexcept;
  SelfTestFolder &operator=(SelfTestFolder &&other) noexcept;

  // Makes "<temporary folder>/<name>"; failures leave the path named but
  // not made (the checks that need it then fail).
  static SelfTestFolder make(const QString &name);

  const QString &path() const { return m_path; }
  bool made() const { return m_made; }
  // Removes the folder with everything in it when this object made it.
  void remove();

private:
  QString m_path;
  bool m_made = false;
};

} // namespace vantorell
