/*
 * Covers how a USB device is judged to be a phone, from pure rules up to a probe of the device
 * itself. classify looks at the vendor and the interface list, and may answer that the OS
 * descriptor has to be asked. settle_os_descriptor then opens the device, reads the OS string for
 * a vendor code, uses that code to fetch the compat id, and keeps a definite verdict in
 * VerdictCache under the phone id. The remaining tests pin the ids, locations and string decoding
 * those steps use. FakeDiscovery supplies scripted devices and records the requests made.
 */
#include <gtest/gtest.h>

#include "fixtures/usb/fake_discovery.hpp"
#include "usb/classify.hpp"
#include "usb/location.hpp"

namespace qx::usb::classify {
namespace {

using testing::FakeDiscovery;
using testing::IoError;
using testing::IoErrorKind;

InterfaceDesc desc(uint8_t number, uint8_t cls, uint8_t sub, uint8_t proto,
                   std::optional<std::string> name = std::nullopt, std::optional<bool> compat = std::nullopt) {
    // The initialiser is positional and its order differs from the parameters. The last four
    // values are all uint8_t, so a swap among them would still compile.
    return InterfaceDesc{std::move(name), compat, number, cls, sub, proto};
}

constexpr uint16_t kGoogle = 0x18D1;
constexpr uint16_t kCanon = 0x04A9; // a camera maker, not in the phone table

TEST(UsbClassifyVendors, KnownMakersOnly) {
    EXPECT_EQ(vendor_name(0x18D1), "Google");
    EXPECT_EQ(vendor_name(0x04E8), "Samsung");
    EXPECT_EQ(vendor_name(0x2E04), "HMD (Nokia)");
    EXPECT_EQ(vendor_name(0x1BBB), "TCL / Alcatel");
    EXPECT_EQ(vendor_name(0x1949), "Amazon");
    EXPECT_EQ(vendor_name(0x0000), std::nullopt);
    EXPECT_EQ(vendor_name(0x05AC), std::nullopt);
    EXPECT_EQ(vendor_name(kCanon), std::nullopt);
}

TEST(UsbClassifyRules, FirstMatchingRuleDecides) {
    struct Case {
        const char* what;
        uint16_t vendor;
        std::vector<InterfaceDesc> interfaces;
        Outcome expected;
    };
    // Rule order matters more than interface order. With still-image interface 0 and an MTP name
    // on interface 3, the result is mtp(3), so names are searched across the whole list first. The
    // still-image rule follows, then the vendor table, then the OS descriptor question. The flag
    // of charging_only tells whether an 0xFF/0x42/1 interface was present.
    const std::vector<Case> cases{
        {"named MTP in lower case, any vendor", kCanon, {desc(0, 0xFF, 0xFF, 0, "mtp")}, Outcome::mtp(0)},
        {"MTP name wins over an earlier still-image interface",
         kGoogle,
         {desc(0, 6, 1, 1, "PTP"), desc(3, 0xFF, 0xFF, 0, "Samsung MTP Device")},
         Outcome::mtp(3)},
        {"MTP name on a non-vendor class does not count", kCanon, {desc(0, 8, 6, 80, "MTP")}, Outcome::not_phone()},
        {"still image with PTP name", kCanon, {desc(1, 6, 1, 1, "Digital Camera PTP")}, Outcome::ptp(1)},
        {"still image without name is MTP", kCanon, {desc(2, 6, 1, 1)}, Outcome::mtp(2)},
        {"still image with other name is MTP", kGoogle, {desc(0, 6, 1, 1, "Camera")}, Outcome::mtp(0)},
        {"still image needs subclass and protocol 1", kCanon, {desc(0, 6, 1, 2, "PTP")}, Outcome::not_phone()},
        {"vendor outside the table, vendor interfaces only",
         kCanon,
         {desc(0, 0xFF, 0xFF, 0), desc(1, 0xFF, 0x42, 1)},
         Outcome::not_phone()},
        {"vendor outside the table, no interfaces", kCanon, {}, Outcome::not_phone()},
        {"known vendor, no interfaces", kGoogle, {}, Outcome::charging_only(false)},
        {"unnamed 0xFF/0xFF asks the OS descriptor",
         kGoogle,
         {desc(1, 0xFF, 0x42, 1), desc(0, 0xFF, 0xFF, 0)},
         Outcome::ask_os_descriptor(0)},
        {"named 0xFF/0xFF is not asked",
         kGoogle,
         {desc(0, 0xFF, 0xFF, 0, "ADB"), desc(1, 0xFF, 0x42, 1)},
         Outcome::charging_only(true)},
        {"a known false verdict is not asked again",
         kGoogle,
         {desc(0, 0xFF, 0xFF, 0, std::nullopt, false)},
         Outcome::charging_only(false)},
        {"a known true verdict still asks",
         kGoogle,
         {desc(0, 0xFF, 0xFF, 0, std::nullopt, true)},
         Outcome::ask_os_descriptor(0)},
        {"adb only", kGoogle, {desc(0, 0xFF, 0x42, 1, "ADB Interface")}, Outcome::charging_only(true)},
        {"adb needs protocol 1", kGoogle, {desc(0, 0xFF, 0x42, 3)}, Outcome::charging_only(false)},
        {"mass storage of a phone maker", kGoogle, {desc(0, 8, 6, 80)}, Outcome::charging_only(false)},
    };
    for (const Case& c : cases) EXPECT_EQ(classify(c.vendor, c.interfaces), c.expected) << c.what;
}

// Builds a compat id answer with a 16 byte header, the section count at byte 8, and 24 bytes per
// section: interface number first, id text from the third byte. The count and the size are given
// separately from the sections so that they can contradict each other.
std::vector<uint8_t> compat_answer(size_t size, uint8_t count, std::vector<std::pair<uint8_t, std::string>> sections) {
    std::vector<uint8_t> a(size, 0);
    if (size > 8) a[8] = count;
    for (size_t i = 0; i < sections.size(); ++i) {
        // Section 0 starts at 16 and section 1 at 40, so one whole section needs 40 bytes and two
        // need 64. Writes past the size are dropped, which is how a cut answer is made.
        size_t at = 16 + 24 * i;
        if (at < size) a[at] = sections[i].first;
        for (size_t j = 0; j < sections[i].second.size(); ++j)
            if (at + 2 + j < size) a[at + 2 + j] = static_cast<uint8_t>(sections[i].second[j]);
    }
    return a;
}

TEST(UsbClassifyCompatId, OnlyWholeSectionsNamingTheInterface) {
    struct Case {
        const char* what;
        std::vector<uint8_t> answer;
        uint8_t interface;
        bool expected;
    };
    // A section counts when it lies wholly inside the bytes received, whatever the count says. At
    // 63 bytes the second section, bytes 40 to 63, lacks its last byte and is ignored even though
    // its id is readable. A count of 255 over 40 bytes must end the search at the first section
    // instead of reading on.
    const std::vector<Case> cases{
        {"one section naming the interface", compat_answer(40, 1, {{0, "MTP"}}), 0, true},
        {"only three letters are compared", compat_answer(40, 1, {{0, "MTPX"}}), 0, true},
        {"other interface", compat_answer(40, 1, {{1, "MTP"}}), 0, false},
        {"other id", compat_answer(40, 1, {{0, "WINUSB"}}), 0, false},
        {"39 bytes never hold a section", compat_answer(39, 1, {{0, "MTP"}}), 0, false},
        {"count 0", compat_answer(40, 0, {{0, "MTP"}}), 0, false},
        {"second section", compat_answer(64, 2, {{0, "ADB"}, {1, "MTP"}}), 1, true},
        {"second section cut short", compat_answer(63, 2, {{0, "ADB"}, {1, "MTP"}}), 1, false},
        {"count lies beyond the bytes", compat_answer(40, 255, {{0, "ADB"}}), 0, false},
        {"shorter than a header", std::vector<uint8_t>(15, 0), 0, false},
        {"empty", {}, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(compat_id_says_mtp(c.answer, c.interface), c.expected) << c.what;
}

TEST(UsbClassifyIds, PhoneIdsAreZeroPaddedLowerCaseHex) {
    // The id is also the key of the verdict cache, so its padding and letter case have to stay
    // stable.
    EXPECT_EQ(phone_id(0x01100000, 0x18D1, 0x4EE1), "usb-01100000-18d1-4ee1");
    EXPECT_EQ(phone_id(0, 0, 0), "usb-00000000-0000-0000");
    EXPECT_EQ(phone_id(0xFFFFFFFF, 0xFFFF, 0xABCD), "usb-ffffffff-ffff-abcd");
    EXPECT_EQ(phone_id(0x00A5C3F0, 0x0BB4, 0x0C02), "usb-00a5c3f0-0bb4-0c02");
}

TEST(UsbClassifyIds, LocationFromBusAndPorts) {
    struct Case {
        unsigned bus;
        std::vector<uint8_t> ports;
        uint32_t expected;
    };
    // The bus fills the top byte and each port takes one hex digit from the left. Bus 3 with ports
    // 1, 4, 2 gives 03, then 142, then zeros: 0x03142000. Bus 20 is 0x14, and six ports fill the
    // value completely.
    for (const Case& c : std::vector<Case>{
             {1, {}, 0x01000000},
             {1, {2}, 0x01200000},
             {3, {1, 4, 2}, 0x03142000},
             {0xFF, {15, 15, 15, 15, 15, 15}, 0xFFFFFFFF},
             {20, {1, 2, 3, 4, 5, 6}, 0x14123456},
         }) {
        EXPECT_EQ(location_id(c.bus, c.ports), c.expected) << c.bus;
    }
}

TEST(UsbClassifyIds, LocationsThatDoNotFitAreHashedApart) {
    // Each pair breaks one limit of the packed form: a port above 15, a port of 0, bus 0, a bus
    // above 255, or more than six ports. Port 0 cannot be packed because it would look the same as
    // no port.
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> odd{
        {1, {16}}, {1, {17}}, {1, {0}}, {0, {1}}, {256, {1}}, {1, {1, 2, 3, 4, 5, 6, 7}}, {1, {1, 2, 3, 4, 5, 6, 8}},
    };
    std::vector<uint32_t> ids;
    for (const auto& [bus, ports] : odd) {
        uint32_t id = location_id(bus, ports);
        // A packed id has a bus of at least 1 in its top byte, so a zero there keeps the two kinds
        // from colliding.
        EXPECT_EQ(id >> 24, 0u) << "hashed ids never look packed";
        EXPECT_EQ(id, location_id(bus, ports)) << "stable";
        // Compares with the ids gathered so far, which covers each pair once by the end of the
        // loop.
        for (uint32_t other : ids) EXPECT_NE(id, other);
        ids.push_back(id);
    }
}

TEST(UsbClassifyStrings, StringDescriptorsAreCheckedBeforeDecoding) {
    using discovery::string_descriptor_units;
    EXPECT_EQ(string_descriptor_units({4, 3, 'A', 0}), u"A");
    EXPECT_EQ(string_descriptor_units({4, 3, 'A', 0, 'B', 0}), u"A") << "bLength bounds the text";
    EXPECT_EQ(string_descriptor_units({5, 3, 'A', 0, 'B'}), u"A") << "an odd byte is dropped";
    EXPECT_EQ(string_descriptor_units({2, 3}), u"");
    EXPECT_EQ(string_descriptor_units({6, 3, 'A', 0}), std::nullopt) << "bLength beyond the bytes";
    EXPECT_EQ(string_descriptor_units({1, 3}), std::nullopt);
    EXPECT_EQ(string_descriptor_units({4, 2, 'A', 0}), std::nullopt) << "not a string descriptor";
    EXPECT_EQ(string_descriptor_units({4}), std::nullopt);
    EXPECT_EQ(string_descriptor_units({}), std::nullopt);
}

TEST(UsbClassifyStrings, ReadStringInFirstLanguage) {
    FakeDiscovery io;
    auto dev = io.add(1, {1}, kGoogle, 1);
    // The three characters after the space need two, three and four bytes in UTF-8. The last is a
    // surrogate pair in UTF-16, so the units have to be joined before they are encoded.
    dev->string(5, u"Pixel \u00e9\u20ac\U0001F4F1");
    auto list = io.list_devices();
    auto opened = io.open(list->at(0));
    ASSERT_TRUE(opened);
    EXPECT_EQ(discovery::read_string(**opened, 5, std::chrono::milliseconds(500)),
              "Pixel \xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB1");
    EXPECT_EQ(discovery::read_string(**opened, 6, std::chrono::milliseconds(500)), std::nullopt);
    size_t asked = dev->requests.size();
    EXPECT_EQ(discovery::read_string(**opened, 0, std::chrono::milliseconds(500)), std::nullopt);
    EXPECT_EQ(dev->requests.size(), asked) << "index 0 means no string: nothing asked";

    // 0x0307 is descriptor type 3 with index 7. The two text bytes are little endian and form
    // 0xD800, a high surrogate without its partner, which must come out as the replacement
    // character U+FFFD.
    dev->answer(0x80, 0x06, 0x0307, 0x0409, std::vector<uint8_t>{4, 3, 0x00, 0xD8});
    EXPECT_EQ(discovery::read_string(**opened, 7, std::chrono::milliseconds(500)), "\xEF\xBF\xBD");
}

// The OS descriptor probe against scripted devices.
class UsbClassifyProbe : public ::testing::Test {
  protected:
    FakeDiscovery io;
    // Held by pointer so that the table tests can start each case with an empty cache.
    std::unique_ptr<VerdictCache> cache = std::make_unique<VerdictCache>();
    // Has to match device(): bus 1 and port 1 pack to 01100000, followed by the vendor and product
    // given there.
    const std::string id = "usb-01100000-18d1-4ee2";

    std::shared_ptr<testing::FakeDevice> device() { return io.add(1, {1}, kGoogle, 0x4EE2); }
    // Lists the devices anew on each call, as a scan would, and probes the first one. A test must
    // therefore keep a single device in io.
    bool settle(uint8_t interface = 0) {
        auto list = io.list_devices();
        return settle_os_descriptor(*cache, io, list->at(0), id, interface);
    }
};

TEST_F(UsbClassifyProbe, MtpCompatIdIsRememberedForTheId) {
    auto dev = device();
    dev->os_string(0x21);
    dev->compat_id(0x21, 0, "MTP");
    EXPECT_TRUE(settle());
    // Stops here on a wrong count, since the checks below index into the requests.
    ASSERT_EQ(dev->requests.size(), 2u);
    EXPECT_EQ(dev->requests[0].value, 0x03EE);
    EXPECT_EQ(dev->requests[0].index, 0);
    EXPECT_EQ(dev->requests[1].request_type, 0xC0);
    EXPECT_EQ(dev->requests[1].request, 0x21) << "the vendor code from the OS string";
    EXPECT_EQ(dev->requests[1].index, 4);
    // Room for the 16 byte header and one 24 byte section.
    EXPECT_EQ(dev->requests[1].length, 40);

    EXPECT_TRUE(settle());
    EXPECT_EQ(dev->opens, 1) << "probed once";
    // The lookup has three results: true, false, and nullopt for not known. The tests below depend
    // on telling false from nullopt.
    EXPECT_EQ(cache->find(id), true);
}

TEST_F(UsbClassifyProbe, DefiniteAnswersAreRemembered) {
    struct Case {
        const char* what;
        std::function<void(testing::FakeDevice&)> script;
    };
    // In each case the device answered or stalled, so asking again would bring nothing new and the
    // verdict false is kept. A full OS string has 18 bytes: 2 of header, 14 of text, then the
    // vendor code and one more. The 0x10 case ends right before the code, and the 0x40 case claims
    // 64 bytes but sends 4.
    const std::vector<Case> cases{
        {"no OS string (stall)", [](testing::FakeDevice&) {}},
        {"OS string of another kind",
         [](testing::FakeDevice& d) {
             d.answer(0x80, 0x06, 0x03EE, 0,
                      std::vector<uint8_t>{0x12, 3, 'M', 0, 'S', 0, 'F', 0, 'T', 0, '2', 0, '0', 0, '0', 0, 1, 0});
         }},
        {"OS string cut before the vendor code",
         [](testing::FakeDevice& d) {
             d.answer(0x80, 0x06, 0x03EE, 0,
                      std::vector<uint8_t>{0x10, 3, 'M', 0, 'S', 0, 'F', 0, 'T', 0, '1', 0, '0', 0, '0', 0});
         }},
        {"OS string whose length lies",
         [](testing::FakeDevice& d) {
             d.answer(0x80, 0x06, 0x03EE, 0, std::vector<uint8_t>{0x40, 3, 'M', 0});
         }},
        {"compat id stalls", [](testing::FakeDevice& d) { d.os_string(0x21); }},
        {"compat id names another interface",
         [](testing::FakeDevice& d) {
             d.os_string(0x21);
             d.compat_id(0x21, 1, "MTP");
         }},
        {"compat id cut short",
         [](testing::FakeDevice& d) {
             d.os_string(0x21);
             // The answer announces 40 bytes and one section but ends after 9, before the header
             // is complete.
             d.answer(0xC0, 0x21, 0, 4, std::vector<uint8_t>{40, 0, 0, 0, 0, 1, 4, 0, 1});
         }},
    };
    for (const Case& c : cases) {
        // Without this the device of the previous case would stay first in the list and be probed
        // again.
        io.devices.clear();
        cache = std::make_unique<VerdictCache>();
        auto dev = device();
        c.script(*dev);
        EXPECT_FALSE(settle()) << c.what;
        EXPECT_EQ(cache->find(id), false) << c.what;
        // The second call must be answered from the cache, which the open count of 1 confirms.
        EXPECT_FALSE(settle()) << c.what;
        EXPECT_EQ(dev->opens, 1) << c.what;
    }
}

TEST_F(UsbClassifyProbe, PassingTroubleIsNotRemembered) {
    struct Case {
        const char* what;
        std::function<void(testing::FakeDevice&)> script;
    };
    // These failures say nothing about what the device is: it could not be opened, or a transfer
    // broke off. Storing false for them would leave a real phone listed as charging only after the
    // trouble had passed.
    const std::vector<Case> cases{
        {"permission denied at open",
         [](testing::FakeDevice& d) {
             d.open_error = IoError{IoErrorKind::Access, "Access denied"};
         }},
        {"busy at open",
         [](testing::FakeDevice& d) {
             d.open_error = IoError{IoErrorKind::Busy, "Resource busy"};
         }},
        {"OS string times out",
         [](testing::FakeDevice& d) {
             d.answer(0x80, 0x06, 0x03EE, 0, std::unexpected(IoError{IoErrorKind::Timeout, "Operation timed out"}));
         }},
        {"compat id times out",
         [](testing::FakeDevice& d) {
             d.os_string(0x21);
             d.answer(0xC0, 0x21, 0, 4, std::unexpected(IoError{IoErrorKind::Timeout, "Operation timed out"}));
         }},
        {"compat id input/output error",
         [](testing::FakeDevice& d) {
             d.os_string(0x21);
             d.answer(0xC0, 0x21, 0, 4, std::unexpected(IoError{IoErrorKind::Other, "Input/Output Error"}));
         }},
    };
    for (const Case& c : cases) {
        io.devices.clear();
        cache = std::make_unique<VerdictCache>();
        auto dev = device();
        c.script(*dev);
        EXPECT_FALSE(settle()) << c.what;
        // settle() also returns false here, so the caller sees no difference from a definite no.
        // The absent cache entry is what lets the next scan try again.
        EXPECT_EQ(cache->find(id), std::nullopt) << c.what;
        // Once the trouble is gone, the next scan asks again and gets the real answer.
        dev->open_error.reset();
        // These answers have to take the place of the failures scripted for the same requests.
        dev->os_string(0x21);
        dev->compat_id(0x21, 0, "MTP");
        EXPECT_TRUE(settle()) << c.what;
        // One open for the failed attempt and one for the retry. The count is the same in the
        // cases refused at open, so refused attempts are counted as well.
        EXPECT_EQ(dev->opens, 2) << c.what;
        EXPECT_EQ(cache->find(id), true) << c.what;
    }
}

} // namespace
} // namespace qx::usb::classify
