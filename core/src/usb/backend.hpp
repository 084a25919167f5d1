// The USB phone source: lists Android phones (and cameras) on USB, tells MTP
// from PTP and charging-only, claims a phone's interface for a session and
// watches for plug events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "backend/backend.hpp"
#include "usb/classify.hpp"
#include "usb/discovery_io.hpp"
#include "usb/owners.hpp"

namespace qx::usb {

namespace hotplug {
class Source;
}

// How the backend finds the process holding an interface.
struct OwnerLookup {
    std::function<std::vector<owners::Claim>()> current_claims;
    owners::AppsReader running_apps;
    uint32_t self_pid = 0;

    // The claims and applications of this machine, this process excluded.
    static OwnerLookup system();
};

class UsbBackend final : public backend::Backend {
  public:
    // A backend over libusb with an empty verdict cache.
    static std::shared_ptr<UsbBackend> new_();

    UsbBackend(std::shared_ptr<discovery::DiscoveryIo> io, OwnerLookup owners,
               std::shared_ptr<hotplug::Source> hotplug);

    Result<std::vector<backend::Candidate>> scan() override;
    Result<std::unique_ptr<::qx::transport::Transport>> open(const backend::Candidate& candidate) override;
    Result<std::unique_ptr<backend::Watch>> watch(backend::Signal signal) override;

  private:
    std::shared_ptr<discovery::DiscoveryIo> io_;
    OwnerLookup owners_;
    std::shared_ptr<hotplug::Source> hotplug_;
    classify::VerdictCache verdicts_;
};

// The interfaces of a device as classification sees them: one per interface
// number (the first alternate setting listed wins). `ask_name` is asked for
// the string of an unnamed vendor-specific interface of a known maker.
std::vector<classify::InterfaceDesc>
interface_list(const discovery::DeviceInfo& device,
               const std::function<std::optional<std::string>(const discovery::InterfaceInfo&)>& ask_name);

// The phone id of a listed device.
std::string phone_id_of(const discovery::DeviceInfo& device);

// "Some(Owner { ... })" or "None", for the log.
std::string debug_owner(const std::optional<error::Owner>& owner);

} // namespace qx::usb
