/*
 * Checks how phones are found, classified and opened over USB, using a fake bus in place of real
 * hardware. A test puts devices on the bus, scans for candidates and passes one to open, which
 * looks at the bus again instead of relying on the scan. Who holds a phone comes from two lists in
 * the fixture, read through callbacks that count their calls, so tests can also check what was not
 * read. Counters on the fake devices do the same for opens. The final test runs the real backend
 * on whatever machine it is on.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "fixtures/usb/fake_discovery.hpp"
#include "logging/logging.hpp"
#include "usb/backend.hpp"

namespace qx::usb {
namespace {

using backend::Candidate;
using backend::Mode;
using testing::FakeDiscovery;
using testing::iface;
using testing::IoError;
using testing::IoErrorKind;

// The tests treat these ids differently: unnamed vendor interfaces are probed for the first two,
// while the third is not asked even when a string is available.
constexpr uint16_t kBackendGoogle = 0x18D1;
constexpr uint16_t kSamsung = 0x04E8;
constexpr uint16_t kBackendCanon = 0x04A9;
constexpr uint16_t kLogitech = 0x046D;
// Process id handed to the backend as its own. A claim carrying it must not be reported as another
// owner.
constexpr uint32_t kSelf = 999;

// Stands in for a successfully claimed interface: calls succeed and reads deliver zero bytes. Its
// packet size of 512 lets the open test recognise that it got this object back.
class NullTransport final : public ::qx::transport::Transport {
  public:
    size_t max_packet_size() const override { return 512; }
    Status write(std::span<const uint8_t>, ::qx::transport::Duration) override { return {}; }
    Result<size_t> read(std::span<uint8_t>, ::qx::transport::Duration) override { return size_t{0}; }
    Status cancel_transaction(uint32_t) override { return {}; }
    Result<uint16_t> device_status() override { return uint16_t{0x2001}; }
    Status reset_device() override { return {}; }
    Status clear_halts() override { return {}; }
    std::unique_ptr<::qx::transport::EventSource> take_event_source() override { return nullptr; }
};

class UsbBackendTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeDiscovery> io = std::make_shared<FakeDiscovery>();
    // Copied out whenever the backend asks, so a test can change the claims between a scan and an
    // open and the next read sees the change.
    std::vector<owners::Claim> claims;
    std::vector<std::string> apps;
    int claim_reads = 0;
    int app_reads = 0;
    // Declared last and so destroyed first: its callbacks point into the fixture and use the
    // members above.
    std::shared_ptr<UsbBackend> backend;

    void SetUp() override {
        OwnerLookup lookup{[this] {
                               ++claim_reads;
                               return claims;
                           },
                           [this] {
                               ++app_reads;
                               return apps;
                           },
                           kSelf};
        // The backend shares the fake bus with the fixture, so devices added after this point are
        // seen by the next scan.
        backend = std::make_shared<UsbBackend>(io, lookup, nullptr);
    }

    // Returns an empty list when the scan fails, since a fatal assertion cannot be used in a
    // function that returns a value. Callers therefore check the size before indexing, or use
    // at().
    std::vector<Candidate> scan() {
        auto r = backend->scan();
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return r ? *r : std::vector<Candidate>{};
    }

    // A Pixel on bus 1, port 2 with MTP on interface 0 and adb on 1.
    std::shared_ptr<testing::FakeDevice> pixel(uint8_t port = 2) {
        auto d = io->add(1, {port}, kBackendGoogle, 0x4EE2,
                         {iface(0, 0xFF, 0xFF, 0, "MTP"), iface(1, 0xFF, 0x42, 1, "ADB Interface")});
        d->info.manufacturer = "Google";
        d->info.product = "Pixel 7";
        d->info.serial = "29061FDH2000RS";
        return d;
    }
};

TEST_F(UsbBackendTest, ScanListsPhonesInOrderAndLeavesOthersOut) {
    pixel();
    io->add(1, {3}, kLogitech, 0xC52B, {iface(0, 3, 1, 1), iface(1, 0xFF, 0xFF, 0)}); // a receiver: not a phone
    auto camera = io->add(2, {1, 4}, kBackendCanon, 0x32B4, {iface(0, 6, 1, 1, "Canon Digital Camera PTP")});
    camera->info.product = "Canon EOS";
    io->add(3, {1}, kSamsung, 0x6860, {}); // no interfaces: charging
    auto adb = io->add(3, {2}, kSamsung, 0x6866, {iface(0, 0xFF, 0x42, 1)});

    // An id is the bus in two hex digits, one digit per port along the chain, zeros as padding,
    // then vendor and product. Bus 2, ports 1 and 4 give 02140000. The last two rows expect a
    // manufacturer although the test sets none, while the camera's stays empty. The flag in
    // charging_only tells whether an adb interface was seen.
    std::vector<Candidate> expected{
        {"usb-01200000-18d1-4ee2", "Google", "Pixel 7", "29061FDH2000RS", kBackendGoogle, 0x4EE2, Mode::mtp(0),
         std::nullopt},
        {"usb-02140000-04a9-32b4", std::nullopt, "Canon EOS", std::nullopt, kBackendCanon, 0x32B4, Mode::ptp(0),
         std::nullopt},
        {"usb-03100000-04e8-6860", "Samsung", std::nullopt, std::nullopt, kSamsung, 0x6860, Mode::charging_only(false),
         std::nullopt},
        {"usb-03200000-04e8-6866", "Samsung", std::nullopt, std::nullopt, kSamsung, 0x6866, Mode::charging_only(true),
         std::nullopt},
    };
    EXPECT_EQ(scan(), expected);
    EXPECT_EQ(claim_reads, 1) << "claims read once per scan";
    EXPECT_EQ(app_reads, 0);
    // Names, classes and the absence of interfaces settle the mode from what the listing already
    // holds, so nothing is opened.
    for (const auto& d : io->devices) EXPECT_EQ(d->opens, 0) << "no device I/O for named interfaces";
}

TEST_F(UsbBackendTest, ChargingOnlyPhonesCauseNoClaimReading) {
    io->add(1, {1}, kSamsung, 0x6860, {iface(0, 8, 6, 80)});
    // The location matches the device on bus 1, port 1, so an owner would be found if claims were
    // read. With no MTP or PTP interface there is nothing for another program to hold.
    claims = {{"someone", 1, 0x01100000, std::nullopt}};
    auto list = scan();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].owner, std::nullopt);
    EXPECT_EQ(claim_reads, 0);
}

TEST_F(UsbBackendTest, AlternateSettingsCountOnce) {
    // Alternate setting 1 of interface 0 would be MTP, but the first listed wins.
    io->add(1, {1}, kBackendCanon, 1, {iface(0, 3, 0, 0, std::nullopt, 0), iface(0, 0xFF, 0xFF, 0, "MTP", 1)});
    EXPECT_TRUE(scan().empty());
}

TEST_F(UsbBackendTest, UnnamedVendorInterfaceOfKnownMakerIsAskedForItsString) {
    // The name is missing, but the final argument gives string index 4, under which the device
    // answers "MTP" once it is opened.
    auto d =
        io->add(1, {1}, kBackendGoogle, 0x4EE1, {iface(0, 0xFF, 0xFF, 0, std::nullopt, 0, 4), iface(1, 0xFF, 0x42, 1)});
    d->string(4, u"MTP");
    auto list = scan();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].mode, Mode::mtp(0));
    EXPECT_EQ(d->opens, 1);

    // Unknown makers and interfaces without a string index are not asked.
    auto unknown = io->add(1, {2}, kBackendCanon, 1, {iface(0, 0xFF, 0xFF, 0, std::nullopt, 0, 4)});
    // The string is there to be read, so the zero opens below show that the vendor id alone
    // stopped the question.
    unknown->string(4, u"MTP");
    auto no_index = io->add(1, {3}, kBackendGoogle, 2, {iface(0, 0xFF, 0x42, 1)});
    scan();
    EXPECT_EQ(unknown->opens, 0);
    EXPECT_EQ(no_index->opens, 0);
}

TEST_F(UsbBackendTest, OsDescriptorSettlesUnnamedInterfacesOncePerId) {
    auto mtp = io->add(1, {1}, kSamsung, 0x6860, {iface(0, 0xFF, 0xFF, 0)});
    mtp->os_string(0x33);
    // The code 0x33 must be the same as in the OS string above, because the compatible id is
    // requested with the code that string announces. The 0 is the interface it describes.
    mtp->compat_id(0x33, 0, "MTP");
    auto missing = io->add(1, {2}, kBackendGoogle, 0x4EE7, {iface(0, 0xFF, 0xFF, 0), iface(1, 0xFF, 0x42, 1)});

    // The second round must give the same modes from memory. Both outcomes are kept, the MTP
    // answer and the lack of one, so each device is opened once over two scans.
    for (int round = 0; round < 2; ++round) {
        auto list = scan();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].mode, Mode::mtp(0));
        EXPECT_EQ(list[1].mode, Mode::charging_only(true));
        EXPECT_EQ(list[1].owner, std::nullopt);
    }
    EXPECT_EQ(mtp->opens, 1);
    EXPECT_EQ(missing->opens, 1) << "a phone without OS string is not asked again";
}

TEST_F(UsbBackendTest, ProbeThatCouldNotOpenIsRetriedNextScan) {
    auto d = io->add(1, {1}, kSamsung, 0x6860, {iface(0, 0xFF, 0xFF, 0)});
    // A failed open says nothing about the phone, so unlike a missing OS string it must not be
    // remembered. Otherwise the phone would stay charging only after access was granted.
    d->open_error = IoError{IoErrorKind::Access, "Access denied (insufficient permissions)"};
    auto first = scan();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].mode, Mode::charging_only(false));

    // Permission granted (a udev rule took effect): the phone turns out to be MTP.
    d->open_error.reset();
    d->os_string(0x33);
    d->compat_id(0x33, 0, "MTP");
    auto second = scan();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].mode, Mode::mtp(0));
}

TEST_F(UsbBackendTest, OwnersFromTheClaimsOfThisDevice) {
    pixel(2);
    pixel(3);
    // The three claims sit on ports 2, 3 and 4 of bus 1. The first is our own process, the second
    // matches the other phone, and the third matches no device here and must not show up.
    claims = {{"vantorell", kSelf, 0x01200000, 0},
              {"ptpcamerad", 512, 0x01300000, std::nullopt},
              {"openmtp", 7, 0x01400000, 0}};
    apps = {"Photos"};
    auto list = scan();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].owner, std::nullopt) << "our own claim is no owner";
    ASSERT_TRUE(list[1].owner);
    // The claim names ptpcamerad, but the owner shown is the running app from the app list, which
    // is why that list is read here.
    EXPECT_EQ(list[1].owner->display_name, "Photos");
    EXPECT_EQ(list[1].owner->apps, std::vector<std::string>{"Photos"});
    // Two phones are checked against one reading of the claims.
    EXPECT_EQ(claim_reads, 1);
    EXPECT_EQ(app_reads, 1);
}

TEST_F(UsbBackendTest, ListFailuresAreMapped) {
    struct Case {
        IoError error;
        error::Error::Variant variant;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{IoErrorKind::Access, "Access denied (insufficient permissions)"},
              error::Error::Variant::Usb,
              "USB error: permission denied (Access denied (insufficient permissions))"},
             {{IoErrorKind::Disconnected, "No such device"},
              error::Error::Variant::Disconnected,
              "The phone was disconnected"},
             {{IoErrorKind::Other, "Insufficient memory"},
              error::Error::Variant::Usb,
              "USB error: Insufficient memory"},
             {{IoErrorKind::Busy, "Resource busy"},
              error::Error::Variant::Busy,
              "Another app is using the phone. Quit apps that import photos or transfer files (Files, Shotwell, "
              "digiKam, gMTP), then unplug the phone and plug it in again."},
         }) {
        // The error stays set until the next case replaces it, so both scan and open meet it. Open
        // lists the devices itself and must report the failure in the same words.
        io->list_error = c.error;
        auto scanned = backend->scan();
        ASSERT_FALSE(scanned);
        EXPECT_EQ(scanned.error().variant(), c.variant);
        EXPECT_EQ(scanned.error().message(), c.message);
        // The mode has to be a usable one: a charging-only candidate is refused before the bus is
        // listed and would never reach this error.
        Candidate some{"usb-01200000-18d1-4ee2", {}, {}, {}, kBackendGoogle, 0x4EE2, Mode::mtp(0), {}};
        auto opened = backend->open(some);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), c.message);
    }
}

TEST_F(UsbBackendTest, OpenChargingOnlyTouchesNoDevice) {
    io->add(1, {1}, kSamsung, 0x6860, {});
    Candidate c{"usb-01100000-04e8-6860", "Samsung", {}, {}, kSamsung, 0x6860, Mode::charging_only(true), {}};
    auto r = backend->open(c);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::ChargingOnly));
    // The refusal rests on the candidate's mode alone, so the bus is neither listed nor claimed.
    EXPECT_EQ(io->lists, 0);
    EXPECT_TRUE(io->claims.empty());
}

TEST_F(UsbBackendTest, OpenFindsThePhoneByIdAndClaimsItsInterface) {
    pixel(2);
    pixel(3);
    io->on_claim = [](const discovery::DeviceInfo&, uint8_t) -> Result<std::unique_ptr<::qx::transport::Transport>> {
        return std::make_unique<NullTransport>();
    };
    auto list = scan();
    ASSERT_EQ(list.size(), 2u);
    auto r = backend->open(list[1]);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->max_packet_size(), 512u);
    ASSERT_EQ(io->claims.size(), 1u);
    // Both phones share vendor and product, so only the location in the id tells them apart. The
    // claim must go to port 3, interface 0.
    EXPECT_EQ(io->claims[0], (std::pair<std::vector<uint8_t>, uint8_t>{{3}, 0}));

    // Removes the phone on port 3, the last one added. The candidate is now stale, and open
    // notices because it lists the devices again.
    io->devices.pop_back(); // unplugged between scan and open
    auto gone = backend->open(list[1]);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().is(error::Error::Variant::NotFound));
    EXPECT_EQ(gone.error().message(), "The phone wasn't found");
}

TEST_F(UsbBackendTest, BusyClaimNamesTheOwnerAndLogsIt) {
    pixel(2);
    io->on_claim = [](const discovery::DeviceInfo&, uint8_t) -> Result<std::unique_ptr<::qx::transport::Transport>> {
        // The claim fails without an owner, so any owner in the final error was added by the
        // backend.
        return fail(owners::busy_error(std::nullopt));
    };
    std::mutex log_lock;
    std::vector<std::string> lines;
    logging::set_sink(logging::Sink{logging::WARN, [&](logging::Level, std::string_view m) {
                                        std::lock_guard<std::mutex> g(log_lock);
                                        lines.emplace_back(m);
                                    }});
    // Scanned while the claims are still empty, so the candidate carries no owner. The one
    // expected below can only come from claims read during open.
    Candidate c = scan().at(0);

    claims = {{"Android File Transfer Agent", 77, 0x01200000, 0}};
    auto r = backend->open(c);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Busy));
    // The claim holds the helper's process name, while the message leads with the app's display
    // name and mentions the helper in brackets.
    EXPECT_EQ(r.error().message(),
              "Android File Transfer is using the phone. Quit Android File Transfer, including its helper "
              "(Android File Transfer Agent). To stop it from starting again, remove it from the desktop's "
              "startup applications.");
    ASSERT_NE(r.error().owner(), nullptr);
    EXPECT_EQ(r.error().owner()->pid, 77u);

    // The same candidate now fails without an owner, which shows that the earlier one was not
    // kept.
    claims = {};
    r = backend->open(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().owner(), nullptr);
    // The sink refers to the local lock and list, so it has to be removed before they go out of
    // scope. After that the lines are read without taking the lock.
    logging::set_sink(std::nullopt);

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "interface 0 is busy: Some(Owner { pid: Some(77), process: \"Android File Transfer Agent\", "
              "display_name: \"Android File Transfer\", fix: \"Quit Android File Transfer, including its "
              "helper (Android File Transfer Agent). To stop it from starting again, remove it from the desktop's "
              "startup applications.\", command: Some(\"killall \\\"Android File Transfer "
              "Agent\\\" \\\"Android File Transfer\\\"\"), apps: [] })");
    EXPECT_EQ(lines[1], "interface 0 is busy: None");
}

TEST_F(UsbBackendTest, OtherClaimFailuresPassUnchanged) {
    pixel(2);
    io->on_claim = [](const discovery::DeviceInfo&, uint8_t) -> Result<std::unique_ptr<::qx::transport::Transport>> {
        return fail(error::Error::usb("permission denied (Access denied (insufficient permissions))"));
    };
    auto r = backend->open(scan().at(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "USB error: permission denied (Access denied (insufficient permissions))");
    // Owners are looked up only for a busy claim. A permission failure keeps its message and adds
    // no second reading.
    EXPECT_EQ(claim_reads, 1) << "only the scan read claims";
}

// This machine has no USB at all: the real backend finds nothing and fails
// to open what is not there.
TEST(UsbBackendReal, ScanOfAMachineWithoutPhones) {
    std::shared_ptr<UsbBackend> real = UsbBackend::new_();
    auto list = real->scan();
    ASSERT_TRUE(list) << list.error().message();
    // Where this folder exists real devices may be attached, so only the success of the scan is
    // checked there.
    if (!std::filesystem::exists("/dev/bus/usb")) {
        EXPECT_TRUE(list->empty());
        // Built by hand because the empty scan offers no candidate. Its MTP mode gets it past the
        // charging-only refusal to the search for the device.
        Candidate c{"usb-01200000-18d1-4ee2", {}, {}, {}, kBackendGoogle, 0x4EE2, Mode::mtp(0), {}};
        auto r = real->open(c);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "The phone wasn't found");
    }
}

} // namespace
} // namespace qx::usb
