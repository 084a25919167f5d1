#pragma once
// A drive that doesn't answer while asked whether it may be written to (as
// access() waits on a share whose server is gone) until let go, or for 20 s
// at most. A test installs it as the shared facts itself.

#include "platform/FileSystemFacts.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vantorell::testing {

class SilentFileSystemFacts final : public FileSystemFacts {
public:
  int writeError(const QString &) const override {
    std::unique_lock lock(mutex);
    answers.wait_for(lock, std::chrono::seconds(20), [this] { return letGo; });
    return 0;
  }
  void release() {
    {
      const std::lock_guard lock(mutex);
      letGo = true;
    }
    answers.notify_all();
  }

private:
  mutable std::mutex mutex;
  mutable std::condition_variable answers;
  bool letGo = false;
};

} // namespace vantorell::testing
