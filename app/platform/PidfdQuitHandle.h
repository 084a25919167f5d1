#pragma once
// A quit handle over a Linux process file descriptor (pidfd). The descriptor
// is opened when the handle is made and refers to that one process for its
// whole life: once the process has ended and been reaped, a later process
// with the same number is out of reach, and the request simply fails.

#include "platform/QuitHandle.h"

#include <memory>

#include <sys/types.h>

namespace vantorell {

class PidfdQuitHandle final : public QuitHandle {
public:
  // A handle on `pid`, or none when the process is gone or the kernel offers
  // no process descriptors.
  static std::shared_ptr<PidfdQuitHandle> open(pid_t pid);

  ~PidfdQuitHandle() override;
  PidfdQuitHandle(const PidfdQuitHandle &) = delete;
  PidfdQuitHandle &operator=(const PidfdQuitHandle &) = delete;

  pid_t pid() const { return m_pid; }
  // The process has not ended yet (the null signal still reaches it).
  bool alive() const;
  // Sends SIGTERM through the descriptor.
  bool requestQuit() override;

private:
  PidfdQuitHandle(pid_t pid, int fd) : m_pid(pid), m_fd(fd) {}

  pid_t m_pid;
  int m_fd;
};

} // namespace vantorell
