#pragma once
// Records the files handed to the desktop to open, and answers whether an
// application opened them; installed as the shared opener for its lifetime.

#include "platform/FileOpener.h"

#include <QList>

namespace vantorell::testing {

class FakeFileOpener final : public FileOpener {
public:
  FakeFileOpener() { FileOpener::setShared(this); }
  ~FakeFileOpener() override { FileOpener::setShared(nullptr); }
  FakeFileOpener(const FakeFileOpener &) = delete;
  FakeFileOpener &operator=(const FakeFileOpener &) = delete;

  bool open(const QUrl &file) override {
    opened << file;
    return opens;
  }

  QList<QUrl> opened;
  bool opens = true;
};

} // namespace vantorell::testing
