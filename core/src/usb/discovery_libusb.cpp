/*
 * Lists, opens and claims USB devices through libusb behind the DiscoveryIo interface. A listing
 * gets its context from ContextProvider, copies the descriptors, and takes strings from sysfs or,
 * for a device not found there, from the device itself, with a cache carried from one listing to
 * the next. Each DeviceInfo it returns holds a LibusbRef, which keeps the libusb device and its
 * context alive; open and claim reach the device through it and refuse a DeviceInfo without one.
 */
#include "usb/discovery_libusb.hpp"

#include <libusb.h>

#include "usb/transport.hpp"
#include "usb/usb_io.hpp"

namespace qx::usb::discovery {
namespace {

// A listed libusb device with a reference held, and the context it lives in.
class LibusbRef final : public DeviceRef {
  public:
    // Takes a reference of its own, because list_devices drops the list's references before it
    // returns.
    LibusbRef(std::shared_ptr<Context> context, libusb_device* device) : context(std::move(context)), device(device) {
        libusb_ref_device(device);
    }
    // The body runs before the members are destroyed, so the device is released while its context
    // still exists.
    ~LibusbRef() override { libusb_unref_device(device); }

    // A copy would release a reference it had never taken.
    LibusbRef(const LibusbRef&) = delete;
    LibusbRef& operator=(const LibusbRef&) = delete;

    std::shared_ptr<Context> context;
    libusb_device* device;
};

// Yields neither Timeout nor Stall; those come from the transfer status in control_in.
IoErrorKind kind_of(io::ErrorKind k) {
    switch (k) {
    case io::ErrorKind::NoDevice: return IoErrorKind::Disconnected;
    case io::ErrorKind::Busy: return IoErrorKind::Busy;
    case io::ErrorKind::Access: return IoErrorKind::Access;
    case io::ErrorKind::Other: break;
    }
    return IoErrorKind::Other;
}

IoError from_libusb(int code) {
    io::LibError e = io::lib_error_from_libusb(code);
    return IoError{kind_of(e.kind), e.text};
}

// Keeps just the difference between a vanished device and the rest; the text is carried along
// either way.
IoError from_context_error(const error::Error& e) {
    if (e.is(error::Error::Variant::Disconnected)) return IoError{IoErrorKind::Disconnected, e.text()};
    return IoError{IoErrorKind::Other, e.text()};
}

class LibusbOpenDevice final : public OpenDevice {
  public:
    explicit LibusbOpenDevice(std::shared_ptr<io::Device> device) : device_(std::move(device)) {}

    IoResult<std::vector<uint8_t>> control_in(const ControlSetup& s, std::chrono::milliseconds timeout) override {
        std::vector<uint8_t> buf(s.length);
        // The direction bit is forced on, so that the transfer always reads into buf: a request
        // type of 0x40 goes out as 0xC0.
        io::Completion c =
            device_->control(static_cast<uint8_t>(s.request_type | 0x80), s.request, s.value, s.index, buf, timeout);
        switch (c.status) {
        // Shrinks the buffer to what arrived, since callers check bounds by its size: 18 bytes
        // received for a request of 255 give a vector of 18.
        case io::TransferStatus::Completed: buf.resize(std::min(c.length, buf.size())); return buf;
        // A cancelled transfer counts as a time-out, so the OS descriptor probe does not take it
        // for the device's answer.
        case io::TransferStatus::Cancelled:
        case io::TransferStatus::TimedOut: return std::unexpected(IoError{IoErrorKind::Timeout, "timed out"});
        case io::TransferStatus::Stall: return std::unexpected(IoError{IoErrorKind::Stall, "stalled"});
        case io::TransferStatus::NoDevice: return std::unexpected(IoError{IoErrorKind::Disconnected, "no device"});
        case io::TransferStatus::Error: break;
        }
        return std::unexpected(IoError{IoErrorKind::Other, c.text});
    }

  private:
    std::shared_ptr<io::Device> device_;
};

// Null when the device has no ref or one of another DeviceRef type, so callers must check before
// use.
LibusbRef* ref_of(const DeviceInfo& device) { return dynamic_cast<LibusbRef*>(device.ref.get()); }

// Applies to each control request, not to all the strings of a device together.
constexpr auto kStringTimeout = std::chrono::milliseconds(500);

// Bus 1, ports 2 and 4, address 7 and ids 18D1:4EE1 give "1-2.4. 7 6353:20193", with the ids in
// decimal. The address helps to tell a device plugged in again from the one that was on the same
// port before.
std::string strings_key(const DeviceInfo& info, uint8_t address) {
    std::string key = std::to_string(info.bus) + "-";
    for (uint8_t p : info.ports) key += std::to_string(p) + ".";
    key += " " + std::to_string(address) + " " + std::to_string(info.vendor_id) + ":" + std::to_string(info.product_id);
    return key;
}

} // namespace

Result<std::shared_ptr<Context>> ContextProvider::shared() {
    // The lock covers creation too, so that threads calling at the same time get one context, not
    // two.
    std::lock_guard<std::mutex> guard(lock_);
    if (!shared_) shared_ = QX_TRY(Context::create());
    return shared_;
}

bool ContextProvider::events_available() {
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return false;
    std::error_code ec;
    // With an error_code, a path that cannot be examined counts as missing instead of throwing.
    return std::filesystem::exists(udev_control_, ec);
}

// A libusb context with hot-plug support keeps its device list current through events. Where those
// cannot arrive, a new context for each listing scans the devices afresh; it lives on for as long
// as the returned devices refer to it.
Result<std::shared_ptr<Context>> ContextProvider::for_listing() {
    if (events_available()) return shared();
    return Context::create();
}

IoResult<std::vector<DeviceInfo>> LibusbDiscovery::list_devices() {
    auto context = contexts_->for_listing();
    if (!context) return std::unexpected(from_context_error(context.error()));

    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list((*context)->raw(), &list);
    // A negative count is a libusb error code, and there is no list to free.
    if (count < 0) return std::unexpected(from_libusb(static_cast<int>(count)));

    std::vector<DeviceInfo> out;
    std::vector<std::pair<std::string, DeviceStrings>> read;
    for (ssize_t n = 0; n < count; ++n) {
        libusb_device* dev = list[n];
        DeviceInfo info;
        info.bus = libusb_get_bus_number(dev);
        uint8_t ports[8];
        int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
        // Depth is 0 for a root hub and negative on failure; both leave ports empty.
        if (depth > 0) info.ports.assign(ports, ports + depth);

        libusb_device_descriptor desc{};
        // An unreadable device is left out of the result; its list reference still goes with the
        // others at the end.
        if (libusb_get_device_descriptor(dev, &desc) != 0) continue;
        info.vendor_id = desc.idVendor;
        info.product_id = desc.idProduct;

        const bool in_sysfs = sysfs_.has_device(info.bus, info.ports);
        if (in_sysfs) {
            sysfs::DeviceStrings strings = sysfs_.device_strings(info.bus, info.ports);
            info.manufacturer = std::move(strings.manufacturer);
            info.product = std::move(strings.product);
            info.serial = std::move(strings.serial);
        }

        libusb_config_descriptor* config = nullptr;
        // Without an active configuration the device is still listed, with no interfaces.
        if (libusb_get_active_config_descriptor(dev, &config) == 0 && config != nullptr) {
            for (int i = 0; i < config->bNumInterfaces; ++i) {
                const libusb_interface& itf = config->interface[i];
                for (int a = 0; a < itf.num_altsetting; ++a) {
                    const libusb_interface_descriptor& alt = itf.altsetting[a];
                    InterfaceInfo ii;
                    ii.number = alt.bInterfaceNumber;
                    ii.alt_setting = alt.bAlternateSetting;
                    ii.class_ = alt.bInterfaceClass;
                    ii.subclass = alt.bInterfaceSubClass;
                    ii.protocol = alt.bInterfaceProtocol;
                    ii.string_index = alt.iInterface;
                    // The lookup does not include the alternate setting, so settings of one
                    // interface that name a string are looked up alike.
                    if (alt.iInterface != 0 && in_sysfs)
                        ii.name = sysfs_.interface_name(info.bus, info.ports, config->bConfigurationValue,
                                                        alt.bInterfaceNumber);
                    info.interfaces.push_back(std::move(ii));
                }
            }
            libusb_free_config_descriptor(config);
        }
        // Must be set before the call to open below, which finds the device through it.
        info.ref = std::make_shared<LibusbRef>(*context, dev);

        // A device the kernel does not show (libusb reaches it some other
        // way): its strings come from the device itself, once.
        if (!in_sysfs) {
            std::string key = strings_key(info, libusb_get_device_address(dev));
            std::optional<DeviceStrings> strings = cached_strings(key);
            if (!strings) {
                // If opening fails, strings stays absent and is not kept, so the next listing
                // tries again. Once opened, even a device that gave no strings is remembered and
                // not asked again while it stays listed.
                if (auto opened = open(info)) {
                    StringIndexes indexes{desc.iManufacturer, desc.iProduct, desc.iSerialNumber};
                    strings = read_device_strings(**opened, indexes, info.interfaces, kStringTimeout);
                }
            }
            if (strings) {
                apply_device_strings(info, *strings);
                // Strings found in the cache are added again as well, because keep_strings
                // replaces the whole cache.
                read.emplace_back(std::move(key), std::move(*strings));
            }
        }
        out.push_back(std::move(info));
    }
    // The 1 drops the list's reference to each device; those in out survive through their
    // LibusbRef.
    libusb_free_device_list(list, 1);
    keep_strings(std::move(read));
    return out;
}

std::optional<DeviceStrings> LibusbDiscovery::cached_strings(const std::string& key) {
    std::lock_guard<std::mutex> guard(strings_lock_);
    auto it = strings_.find(key);
    if (it == strings_.end()) return std::nullopt;
    // Returns a copy, which stays valid when another listing replaces the cache after the lock is
    // released.
    return it->second;
}

void LibusbDiscovery::keep_strings(std::vector<std::pair<std::string, DeviceStrings>> listed) {
    std::lock_guard<std::mutex> guard(strings_lock_);
    // Clearing first forgets devices that were not in this listing, which keeps the cache from
    // growing as devices come and go.
    strings_.clear();
    for (auto& [key, strings] : listed) strings_[key] = std::move(strings);
}

IoResult<std::unique_ptr<OpenDevice>> LibusbDiscovery::open(const DeviceInfo& device) {
    LibusbRef* ref = ref_of(device);
    if (ref == nullptr) return std::unexpected(IoError{IoErrorKind::Disconnected, "not a listed device"});
    auto opened = io::open_libusb_device(ref->context, ref->device);
    if (!opened) return std::unexpected(IoError{kind_of(opened.error().kind), opened.error().text});
    return std::make_unique<LibusbOpenDevice>(std::move(*opened));
}

// Opens the device anew rather than taking an OpenDevice, and hands the handle over to the
// transport. Failures are given as the core's errors, not as IoError.
Result<std::unique_ptr<::qx::transport::Transport>> LibusbDiscovery::claim(const DeviceInfo& device,
                                                                           uint8_t interface) {
    LibusbRef* ref = ref_of(device);
    if (ref == nullptr) return fail(error::Error::disconnected());
    auto opened = io::open_libusb_device(ref->context, ref->device);
    if (!opened) return fail(transport::library_error(opened.error()));
    auto claimed = transport::UsbTransport::claim(std::move(*opened), interface);
    if (!claimed) return fail(std::move(claimed).error());
    return std::unique_ptr<::qx::transport::Transport>(std::move(*claimed));
}

} // namespace qx::usb::discovery
