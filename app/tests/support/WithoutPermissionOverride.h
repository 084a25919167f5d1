#pragma once
// Takes away, for the calling thread, root's override of file permissions.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantorell::testing {

// Root reads every file whatever its mode: this takes the override of file
// permissions away from the calling thread for the helper's lifetime, so a
// mode of 000 refuses reading as it does for anyone else.
class WithoutPermissionOverride {
public:
  WithoutPermissionOverride() {
    ::syscall(SYS_capget, &m_header, m_saved);
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &m_header, reduced);
  }
  ~WithoutPermissionOverride() { ::syscall(SYS_capset, &m_header, m_saved); }

private:
  __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct m_saved[2]{};
};

} // namespace vantorell::testing
