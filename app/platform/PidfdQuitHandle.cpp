/*
 * Holds a process descriptor from open() until destruction, and sends both the check and the quit
 * request through it instead of by process number.
 */
#include "platform/PidfdQuitHandle.h"

#include <csignal>

#include <sys/syscall.h>
#include <unistd.h>

namespace vantorell {

namespace {

int pidfdQuitOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdQuitSignal(int fd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

} // namespace

std::shared_ptr<PidfdQuitHandle> PidfdQuitHandle::open(pid_t pid) {
  if (pid <= 0)
    return nullptr;
  const int fd = pidfdQuitOpen(pid);
  if (fd < 0)
    return nullptr;
  // The constructor is private, out of reach of std::make_shared.
  return std::shared_ptr<PidfdQuitHandle>(new PidfdQuitHandle(pid, fd));
}

PidfdQuitHandle::~PidfdQuitHandle() { ::close(m_fd); }

bool PidfdQuitHandle::alive() const { return pidfdQuitSignal(m_fd, 0) == 0; }

// True means that the signal was sent, not that the process has ended.
bool PidfdQuitHandle::requestQuit() { return pidfdQuitSignal(m_fd, SIGTERM) == 0; }

} // namespace vantorell
