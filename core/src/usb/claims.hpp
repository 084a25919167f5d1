// Owner detection on Linux: an interface claimed through usbfs is bound to the
// "usbfs" driver in sysfs, and the claiming process holds the device node
// /dev/bus/usb/BBB/DDD open. The claims found are those the owner functions
// take; running applications are the process names in /proc.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "usb/owners.hpp"

namespace qx::usb::owners {

class ClaimsReader {
  public:
    explicit ClaimsReader(std::filesystem::path sysfs_root = "/sys/bus/usb/devices",
                          std::filesystem::path proc_root = "/proc", std::string dev_root = "/dev/bus/usb")
        : sysfs_root_(std::move(sysfs_root)), proc_root_(std::move(proc_root)), dev_root_(std::move(dev_root)) {}

    // One claim per process holding a device node, on each interface of that
    // device bound to usbfs; empty when nothing can be read.
    std::vector<Claim> current_claims() const;

    // The names of the running processes, by process id; empty lines dropped.
    std::vector<std::string> running_apps() const;

  private:
    std::filesystem::path sysfs_root_;
    std::filesystem::path proc_root_;
    std::string dev_root_;
};

// The claims and running applications of this machine.
std::vector<Claim> current_claims();
std::vector<std::string> running_apps();

} // namespace qx::usb::owners
