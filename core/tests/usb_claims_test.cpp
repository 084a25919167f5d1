/*
 * Checks how holders of USB interfaces are found on Linux, using a small copy of /sys and /proc
 * stored beside the tests. ClaimsReader joins the two trees: sys tells which interfaces are bound
 * to usbfs, proc tells which processes have the device node open. owner_of then picks one claim,
 * and busy_error turns it into the message shown to the user. The sysfs tests cover the naming and
 * string lookups on the same tree.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "usb/claims.hpp"
#include "usb/sysfs.hpp"

namespace qx::usb {
namespace {

// Resolved from the path of this source file, so the tests do not depend on the working directory
// but do need the source tree at run time.
std::filesystem::path root() { return std::filesystem::path(__FILE__).parent_path() / "fixtures" / "usb" / "linux"; }

TEST(UsbClaimsLinux, UsbfsInterfacesHeldByProcesses) {
    owners::ClaimsReader reader(root() / "sys", root() / "proc");
    std::vector<owners::Claim> expected{
        // 1-2 (bus 1, port 2): interface 0 bound to usbfs, node 001/005 held by 100 (twice),
        // 200 and 400 (which has no name left: gone).
        {"openmtp", 100, 0x01200000, 0},
        {"vantorell", 200, 0x01200000, 0},
        // 1-3: bound to usbfs but nobody visible holds it; 2-1.4: held, but by a kernel driver.
    };
    // The comparison is exact in order and count: process 100 has the node open twice yet gives
    // one claim.
    EXPECT_EQ(reader.current_claims(), expected);
}

TEST(UsbClaimsLinux, ClaimsNameTheOwner) {
    owners::ClaimsReader reader(root() / "sys", root() / "proc");
    auto claims = reader.current_claims();
    // 200 is also the process id of the second claim, and the expected owner is the other holder,
    // process 100.
    auto owner = owners::owner_of(claims, 0x01200000, 0, 200, [&] { return reader.running_apps(); });
    ASSERT_TRUE(owner);
    EXPECT_EQ(owners::busy_error(owner).message(), "OpenMTP is using the phone. Quit OpenMTP, then try again.");
    EXPECT_FALSE(owners::owner_of(claims, 0x01200000, 1, 200, {})) << "interface 1 is free";
}

TEST(UsbClaimsLinux, RunningAppsByProcessId) {
    owners::ClaimsReader reader(root() / "sys", root() / "proc");
    // minicom is listed here although it has no claim above, so a process need not hold an
    // interface to count as running.
    EXPECT_EQ(reader.running_apps(), (std::vector<std::string>{"openmtp", "vantorell", "minicom"}));
}

TEST(UsbClaimsLinux, MissingRootsGiveNothing) {
    owners::ClaimsReader reader(root() / "no-sys", root() / "no-proc");
    EXPECT_TRUE(reader.current_claims().empty());
    EXPECT_TRUE(reader.running_apps().empty());
    // Usbfs interfaces with no /proc to look in: no holder, no claim.
    EXPECT_TRUE(owners::ClaimsReader(root() / "sys", root() / "no-proc").current_claims().empty());
}

TEST(UsbSysfs, DeviceNames) {
    struct Case {
        std::string_view name;
        std::optional<unsigned> bus;
        std::vector<uint8_t> ports;
    };
    for (const Case& c : std::vector<Case>{
             {"1-2", 1, {2}},
             {"3-1.4.2", 3, {1, 4, 2}},
             {"usb2", 2, {}},
             {"1-2:1.0", std::nullopt, {}},
             {"1-", std::nullopt, {}},
             {"1-2.", std::nullopt, {}},
             {"-2", std::nullopt, {}},
             {"1-256", std::nullopt, {}},
             {"usb", std::nullopt, {}},
             {"usbx", std::nullopt, {}},
             {"1-2..3", std::nullopt, {}},
             {"99999999999-1", std::nullopt, {}},
         }) {
        auto parsed = sysfs::parse_device_name(c.name);
        // Must stop the test on a mismatch: the checks below dereference c.bus relying on parsed
        // alone.
        ASSERT_EQ(parsed.has_value(), c.bus.has_value()) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->bus, *c.bus) << c.name;
            EXPECT_EQ(parsed->ports, c.ports) << c.name;
            // Accepted names must survive the round trip, including the root hub form: bus 2 with
            // no ports gives "usb2" again.
            EXPECT_EQ(sysfs::device_dir_name(parsed->bus, parsed->ports), c.name);
        }
    }
}

TEST(UsbSysfs, StringsTheKernelCached) {
    sysfs::Reader reader(root() / "sys");
    sysfs::DeviceStrings s = reader.device_strings(1, {2});
    EXPECT_EQ(s.manufacturer, "Google");
    EXPECT_EQ(s.product, "Pixel 7");
    EXPECT_EQ(s.serial, "29061FDH2000RS");
    sysfs::DeviceStrings none = reader.device_strings(1, {3});
    EXPECT_EQ(none.manufacturer, std::nullopt);
    EXPECT_EQ(none.serial, std::nullopt);
    EXPECT_EQ(reader.interface_name(1, {2}, 1, 0), "MTP");
    EXPECT_EQ(reader.interface_name(1, {2}, 1, 1), "ADB Interface");
    EXPECT_EQ(reader.interface_name(1, {2}, 2, 0), std::nullopt);
    EXPECT_EQ(reader.interface_name(1, {3}, 1, 0), std::nullopt);
}

TEST(UsbSysfs, SnapshotListsDevicesOnly) {
    sysfs::Reader reader(root() / "sys");
    // Each entry is name, bus and device number, so "1-2 1 5" is node 001/005. A device plugged in
    // again under a new number therefore gives a different entry.
    EXPECT_EQ(reader.snapshot(), (std::vector<std::string>{"1-2 1 5", "1-3 1 7", "2-1.4 2 3", "usb1 1 1"}));
    EXPECT_TRUE(sysfs::Reader(root() / "none").snapshot().empty());
}

} // namespace
} // namespace qx::usb
