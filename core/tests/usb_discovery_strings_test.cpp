/*
 * Checks reading a device's strings over control transfers when the system has none cached.
 * read_device_strings takes the string indexes of the device and its interfaces and reads each
 * distinct one. apply_device_strings then copies the results into a DeviceInfo, finding interface
 * names by their string index. The last test covers has_device, which tells whether the kernel
 * lists the device at all.
 */
#include <gtest/gtest.h>

#include "fixtures/usb/fake_discovery.hpp"
#include "usb/sysfs.hpp"

namespace qx::usb {
namespace {

using discovery::StringIndexes;
using testing::FakeDevice;
using testing::FakeOpenDevice;
using testing::iface;

constexpr auto kTimeout = std::chrono::milliseconds(500);

std::filesystem::path fixtures() {
    return std::filesystem::path(__FILE__).parent_path() / "fixtures" / "usb" / "linux";
}

// A device the system keeps no strings of: they are asked of the device.
TEST(UsbDeviceStrings, ReadFromTheDeviceItself) {
    auto device = std::make_shared<FakeDevice>();
    device->string(1, u"Vantorell Test");
    device->string(2, u"Virtual Phone \u00e9");
    device->string(3, u"E2E0001");
    device->string(5, u"MTP");
    device->string(6, u"ADB Interface");
    std::vector<discovery::InterfaceInfo> interfaces{
        iface(0, 0xFF, 0xFF, 0, std::nullopt), iface(0, 0xFF, 0xFF, 0, std::nullopt),
        iface(1, 0xFF, 0x42, 1, std::nullopt), iface(2, 0xFF, 0x42, 1, std::nullopt)};
    // Indexes are set by hand and the names left empty, so a name found later can have come only
    // from the device.
    interfaces[0].string_index = 5;
    interfaces[1].string_index = 5; // an alternate setting naming the same string
    interfaces[2].string_index = 6;
    interfaces[3].string_index = 0; // no string

    FakeOpenDevice opened(device);
    discovery::DeviceStrings s = discovery::read_device_strings(opened, StringIndexes{1, 2, 3}, interfaces, kTimeout);
    EXPECT_EQ(s.manufacturer, "Vantorell Test");
    EXPECT_EQ(s.product, "Virtual Phone \xC3\xA9");
    EXPECT_EQ(s.serial, "E2E0001");
    // Four interfaces but two names: index 5 is shared and index 0 is skipped, which leaves 5 and
    // 6.
    ASSERT_EQ(s.interface_names.size(), 2u);
    size_t asked_for_5 = 0;
    // A string request carries type 3 in the high byte and the index in the low one, so 0x0305 is
    // string 5. Each comparison adds 0 or 1.
    for (const discovery::ControlSetup& r : device->requests) asked_for_5 += r.value == 0x0305;
    EXPECT_EQ(asked_for_5, 1u) << "a string named twice is read once";

    discovery::DeviceInfo info;
    info.interfaces = interfaces;
    // One stored name must reach both interfaces that point at index 5, while the interface with
    // index 0 stays without a name.
    discovery::apply_device_strings(info, s);
    EXPECT_EQ(info.manufacturer, "Vantorell Test");
    EXPECT_EQ(info.serial, "E2E0001");
    EXPECT_EQ(info.interfaces[0].name, "MTP");
    EXPECT_EQ(info.interfaces[1].name, "MTP");
    EXPECT_EQ(info.interfaces[2].name, "ADB Interface");
    EXPECT_EQ(info.interfaces[3].name, std::nullopt);
}

TEST(UsbDeviceStrings, MissingOrRefusedStringsStayAbsent) {
    auto device = std::make_shared<FakeDevice>();
    device->string(2, u"Only a product");
    // Index 3 is named but the device stalls it; index 0 means no string.
    std::vector<discovery::InterfaceInfo> interfaces{iface(0, 6, 1, 1, std::nullopt)};
    interfaces[0].string_index = 4;
    FakeOpenDevice opened(device);
    // The indexes are manufacturer, product and serial, in that order. A failed read must not end
    // the others: product is still found although the serial and interface string 4 are not.
    discovery::DeviceStrings s = discovery::read_device_strings(opened, StringIndexes{0, 2, 3}, interfaces, kTimeout);
    EXPECT_EQ(s.manufacturer, std::nullopt);
    EXPECT_EQ(s.product, "Only a product");
    EXPECT_EQ(s.serial, std::nullopt);
    // A name that could not be read leaves no entry, not an empty one.
    EXPECT_TRUE(s.interface_names.empty());

    // A device that answers nothing at all.
    auto silent = std::make_shared<FakeDevice>();
    FakeOpenDevice quiet(silent);
    discovery::DeviceStrings none = discovery::read_device_strings(quiet, StringIndexes{1, 2, 3}, interfaces, kTimeout);
    EXPECT_EQ(none.manufacturer, std::nullopt);
    EXPECT_EQ(none.product, std::nullopt);
    EXPECT_TRUE(none.interface_names.empty());
}

TEST(UsbSysfs, KnowsWhichDevicesTheKernelShows) {
    sysfs::Reader reader(fixtures() / "sys");
    EXPECT_TRUE(reader.has_device(1, {2}));
    // Ports 1 and 4 on bus 2 correspond to the directory "2-1.4".
    EXPECT_TRUE(reader.has_device(2, {1, 4}));
    EXPECT_FALSE(reader.has_device(1, {9}));
    EXPECT_FALSE(sysfs::Reader(fixtures() / "none").has_device(1, {2}));
}

} // namespace
} // namespace qx::usb
