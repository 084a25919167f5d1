/*
 * Checks the path from a textual USB registry listing to the sentence shown when another program
 * holds the phone. parse_ioreg turns the listing into Claim records; parse_creator, parse_int and
 * push are tested separately for owner texts, numbers and duplicates. owner_of then picks the
 * claim that blocks one interface at one location, and describe_owner_with and busy_error turn
 * that owner into names, advice and a message. The tests share no mutable state, so their order is
 * free, and the last one joins the stages. Messages are compared byte for byte, so rewording one
 * means changing it here too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "usb/owners.hpp"

namespace qx::usb::owners {
namespace {

// The folder is derived from __FILE__, so the sources must still be reachable at their
// compile-time path when the test runs. Binary mode keeps carriage returns as they are stored. A
// file that can't be opened gives an empty string rather than an error, and the test then fails on
// its expected claims or message.
std::string fixture(const std::string& name) {
    std::filesystem::path p = std::filesystem::path(__FILE__).parent_path() / "fixtures" / "usb" / name;
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Location ids of the two phones in the fixture listing. A claim is tied to its phone only by this
// number, so both constants must agree with the locations in the fixture files.
constexpr uint32_t kPixel = 0x01100000;
constexpr uint32_t kGalaxy = 0x02200000;

TEST(UsbOwnersRegistry, ReadsClaimsOfDevicesAndInterfaces) {
    std::vector<Claim> claims = parse_ioreg(fixture("ioreg_busy.txt"));
    std::vector<Claim> expected{
        {"ptpcamerad", 512, kPixel, std::nullopt},
        {"ptpcamerad", 512, kPixel, 0}, // exclusive owner and user client creator listed once
        {"Android File Transfer Agent", 777, kPixel, 0},
        {"SmartSwitchAgent", 4242, kGalaxy, 0},            // 0x100 cut to its low 8 bits
        {"MacDroid", std::nullopt, kGalaxy, std::nullopt}, // unreadable interface number
    };
    // The comparison covers order as well as content. Order matters to the lookup: processes 512
    // and 777 both claim interface 0 of kPixel, and the end-to-end test at the bottom expects the
    // earlier one as the answer.
    EXPECT_EQ(claims, expected);
}

// A carriage return left at the end of a line would become part of the last value on it, so a
// location or a quoted owner would no longer match what the same listing gives with plain
// newlines.
TEST(UsbOwnersRegistry, CarriageReturnsAreDropped) {
    std::vector<Claim> claims = parse_ioreg(fixture("ioreg_crlf.txt"));
    std::vector<Claim> expected{{"openmtp", 12, kPixel, std::nullopt}};
    EXPECT_EQ(claims, expected);
}

TEST(UsbOwnersRegistry, OddInputGivesNoClaims) {
    // Malformed or incomplete listings must end in an empty result, not in a guessed claim. The
    // fifth text, for example, has a location of 99999999999, which is above the 32-bit maximum of
    // 4294967295; cutting it to 32 bits would blame a program for holding some other device.
    for (std::string_view text : {
             std::string_view(""),
             std::string_view("\n\n\n"),
             std::string_view("  \"locationID\" = 5\n  \"UsbExclusiveOwner\" = \"pid 1, x\"\n"), // no node yet
             std::string_view("+-o Dev  <class IOUSBHostDevice\n  \"UsbExclusiveOwner\" = \"pid 1, x\"\n"),
             std::string_view("+-o Dev  <class IOUSBHostDevice>\n  \"locationID\" = 99999999999\n"
                              "  \"UsbExclusiveOwner\" = \"pid 1, x\"\n"),
             std::string_view("+-o Dev  <class IOUSBHostDeviceX, id 1>\n  | \"locationID\" =5\n"),
             std::string_view("+-o\n+-o \n+-o <class \n\" = \n|||| \"\" = \n"),
         }) {
        EXPECT_TRUE(parse_ioreg(text).empty()) << text;
    }
}

TEST(UsbOwnersRegistry, NestedDevicesKeepTheirOwnInterfaces) {
    // A hub's interface claim stays with the hub; the phone below it keeps its own.
    std::string text = "+-o Hub@01000000  <class IOUSBHostDevice, id 1>\n"
                       "  |   \"locationID\" = 0x1000000\n"
                       "  +-o Hub@0  <class IOUSBHostInterface, id 2>\n"
                       "  | |   \"bInterfaceNumber\" = 0\n"
                       "  | |   \"UsbExclusiveOwner\" = \"pid 3, hubd\"\n"
                       "  +-o Phone@01100000  <class IOUSBHostDevice, id 3>\n"
                       "    |   \"locationID\" = 0x1100000\n"
                       "    +-o MTP@0  <class IOUSBHostInterface, id 4>\n"
                       "          \"bInterfaceNumber\" = 0\n"
                       "          \"UsbExclusiveOwner\" = \"pid 4, openmtp\"\n";
    // Both devices have an interface 0, so only the location tells the claims apart. Each claim
    // must take it from the device it is nested under: process 3 gets 0x01000000 and process 4
    // gets 0x01100000. Mixing them up would report the phone as busy because of the hub's holder.
    std::vector<Claim> expected{{"hubd", 3, 0x01000000, 0}, {"openmtp", 4, 0x01100000, 0}};
    EXPECT_EQ(parse_ioreg(text), expected);
}

TEST(UsbOwnersRegistry, HexAndDecimalLocationsAgree) {
    // Builds a single device whose owner text has no pid, so the spelling of the location is the
    // only thing that differs between two calls.
    auto read = [](std::string_view loc) {
        std::string text = "+-o D  <class IOUSBDevice>\n  \"locationID\" = " + std::string(loc) +
                           "\n  \"UsbExclusiveOwner\" = \"x\"\n";
        return parse_ioreg(text);
    };
    // 0x14200000 is 322 * 1048576 = 337641472. Equality alone would also hold if both spellings
    // were rejected and gave empty vectors, so the size and the value are checked as well; the
    // fatal size check also keeps the [0] below within bounds.
    EXPECT_EQ(read("0x14200000"), read("337641472"));
    ASSERT_EQ(read("0x14200000").size(), 1u);
    EXPECT_EQ(read("0x14200000")[0].location, 0x14200000u);
}

// The pid and the process name fail independently. With a lower-case "pid " prefix and a comma,
// the name after the comma survives even if the number is bad, as with 4294967296, which is one
// more than 32 bits can hold. Without the comma or with an upper-case prefix the whole trimmed
// text is the name, so "pid 5" names a process and gives no number.
TEST(UsbOwnersParsing, CreatorTexts) {
    struct Case {
        std::string_view text;
        std::optional<uint32_t> pid;
        std::string process;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"pid 512, ptpcamerad", 512, "ptpcamerad"},
             {"  pid 7 ,  Android File Transfer  ", 7, "Android File Transfer"},
             {"pid +9, x", 9, "x"},
             {"pid abc, OpenMTP", std::nullopt, "OpenMTP"},
             {"pid 4294967296, big", std::nullopt, "big"},
             {"pid -1, neg", std::nullopt, "neg"},
             {"pid 5", std::nullopt, "pid 5"},
             {"  ptpcamerad  ", std::nullopt, "ptpcamerad"},
             {"PID 5, upper", std::nullopt, "PID 5, upper"},
             {"", std::nullopt, ""},
         }) {
        auto [pid, process] = parse_creator(c.text);
        EXPECT_EQ(pid, c.pid) << c.text;
        EXPECT_EQ(process, c.process) << c.text;
    }
}

// Outer spaces and one leading plus are accepted, also after "0x", while the prefix itself must be
// lower case. The paired limits pin the overflow check: 18446744073709551615 is the largest 64-bit
// value and one more gives nullopt instead of wrapping to 0. Trailing characters reject the whole
// text, so "12a" is not read as 12.
TEST(UsbOwnersParsing, Numbers) {
    struct Case {
        std::string_view text;
        std::optional<uint64_t> value;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"0", 0},
             {" 42 ", 42},
             {"+42", 42},
             {"0x1F", 0x1F},
             {"0xabcDEF", 0xABCDEF},
             {"0x+10", 0x10},
             {"18446744073709551615", UINT64_MAX},
             {"0xFFFFFFFFFFFFFFFF", UINT64_MAX},
             {"18446744073709551616", std::nullopt},
             {"0x10000000000000000", std::nullopt},
             {"", std::nullopt},
             {"   ", std::nullopt},
             {"0x", std::nullopt},
             {"+", std::nullopt},
             {"-1", std::nullopt},
             {"12a", std::nullopt},
             {"0X10", std::nullopt},
             {"1 2", std::nullopt},
         }) {
        EXPECT_EQ(parse_int(c.text), c.value) << c.text;
    }
}

// Equality is judged after parsing, not on the raw text: " pid 5 , a " gives the same process and
// pid as "pid 5, a" and is dropped. A difference in location, interface or pid alone, including an
// absent one, makes a separate claim, so five pushes leave four entries in the order they arrived.
TEST(UsbOwnersParsing, PushSkipsEqualClaims) {
    std::vector<Claim> claims;
    push(claims, 1, 0, "pid 5, a");
    push(claims, 1, 0, " pid 5 , a ");
    push(claims, 1, std::nullopt, "pid 5, a");
    push(claims, 2, 0, "pid 5, a");
    push(claims, 1, 0, "a");
    std::vector<Claim> expected{{"a", 5, 1, 0}, {"a", 5, 1, std::nullopt}, {"a", 5, 2, 0}, {"a", std::nullopt, 1, 0}};
    EXPECT_EQ(claims, expected);
}

// Stands for the pid of the running program, which the lookup gets as an argument; that lets the
// tests decide which claims count as its own.
constexpr uint32_t kOwnersSelf = 1000;

// Makes a reader that answers a fixed list. The names are copied into the closure, so the reader
// can outlive the argument, but `calls` is kept as a pointer and its counter must live as long as
// the reader is used.
AppsReader apps(std::vector<std::string> names, int* calls = nullptr) {
    return [names, calls] {
        if (calls) ++*calls;
        return names;
    };
}

TEST(UsbOwnersLookup, InterfaceClaimsBeforeWholeDeviceClaims) {
    std::vector<Claim> claims{
        {"openmtp", 20, 0x100, std::nullopt},
        {"MacDroid", 21, 0x100, 1},
        {"HandShaker", 22, 0x200, 0},
    };
    // A claim on interface 1 does not make interface 0 busy, but the whole-device claim does.
    auto o0 = owner_of(claims, 0x100, 0, kOwnersSelf, apps({}));
    ASSERT_TRUE(o0);
    EXPECT_EQ(o0->process, "openmtp");
    // The whole-device claim comes first in the vector, yet interface 1 answers with its own
    // claim. An exact interface match therefore beats list position, and the claim without a
    // number is only the fallback.
    auto o1 = owner_of(claims, 0x100, 1, kOwnersSelf, apps({}));
    ASSERT_TRUE(o1);
    EXPECT_EQ(o1->process, "MacDroid");
    // Location 0x200 has a claim on interface 0 only and 0x300 has none, so neither lookup has
    // anything to fall back on and the result is empty.
    EXPECT_FALSE(owner_of(claims, 0x200, 1, kOwnersSelf, apps({})));
    EXPECT_FALSE(owner_of(claims, 0x300, 0, kOwnersSelf, apps({})));
}

// The program's own exclusive claim matches interface 0 exactly, but must be passed over before
// the fallback is chosen; otherwise the user would be told to quit the very program showing the
// message. A claim with an unknown pid can't be recognised as its own and still counts.
TEST(UsbOwnersLookup, OwnClaimsNeverCount) {
    std::vector<Claim> claims{{"vantorell", kOwnersSelf, 0x100, 0}, {"other", std::nullopt, 0x100, std::nullopt}};
    auto o = owner_of(claims, 0x100, 0, kOwnersSelf, apps({}));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->process, "other");
    EXPECT_EQ(o->pid, std::nullopt);
    EXPECT_FALSE(owner_of({{"vantorell", kOwnersSelf, 0x100, 0}}, 0x100, 0, kOwnersSelf, apps({})));
}

// The counter proves that the running programs are not read for other holders. The import agent is
// matched without regard to case, since "PTPCameraD" triggers the one read, but the program names
// are matched exactly: "photos" is ignored. The result order is fixed too, with "Preview" first
// although the reader lists it later.
TEST(UsbOwnersLookup, RunningAppsAreReadOnlyForThePhotoImportAgent) {
    int calls = 0;
    auto reader = apps({"Finder", "Photos", "Preview", "photos"}, &calls);
    auto o = owner_of({{"openmtp", 1, 0x100, 0}}, 0x100, 0, kOwnersSelf, reader);
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->apps.empty());

    o = owner_of({{"PTPCameraD", 512, 0x100, 0}}, 0x100, 0, kOwnersSelf, reader);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->apps, (std::vector<std::string>{"Preview", "Photos"}));
    EXPECT_EQ(o->display_name, "Preview and Photos");
}

// The output follows the function's own order rather than the input's, and the repeated "Photos"
// appears once. Names must match exactly, so a trailing space, a lower-case initial or a missing
// space drops them.
TEST(UsbOwnersNames, PhotoImportClientsInFixedOrder) {
    EXPECT_EQ(photo_import_clients({"Image Capture", "Photos", "Preview", "Photos"}),
              (std::vector<std::string>{"Preview", "Photos", "Image Capture"}));
    EXPECT_TRUE(photo_import_clients({"preview", "Photos ", "ImageCapture"}).empty());
}

TEST(UsbOwnersNames, ListNames) {
    EXPECT_EQ(list_names({}), "");
    EXPECT_EQ(list_names({"Preview"}), "Preview");
    EXPECT_EQ(list_names({"Preview", "Photos"}), "Preview and Photos");
    EXPECT_EQ(list_names({"Preview", "Photos", "Image Capture"}), "Preview, Photos and Image Capture");
}

// One row per kind of holder, pinning which names share advice and which only look related. Case
// is ignored for "PHOTOS", some longer names map to their main program, and "gphoto2-helper" falls
// through to the general advice instead of that of "gphoto2". Running programs are kept only for
// the import agent; for other processes the passed list must come out empty.
TEST(UsbOwnersTable, EveryRowByteExact) {
    struct Case {
        std::string process;
        std::vector<std::string> apps;
        std::string display_name;
        std::string fix;
        std::optional<std::string> command;
        std::vector<std::string> kept_apps;
    };
    // Begins with a comma because it is appended directly to "Quit " and a name in the expected
    // texts.
    const std::string replug = ", then unplug the phone and plug it in again.";
    const std::string eject = "Eject the phone in the file manager's sidebar (Files), then try again.";
    const std::string dolphin = "Close the phone's folder in Dolphin, then unplug the phone and plug it in again.";
    const std::string fuse = "Unmount the phone's folder (fusermount -u followed by the folder), then try again.";
    for (const Case& c : std::vector<Case>{
             {"ptpcamerad",
              {"Preview", "Image Capture"},
              "Preview and Image Capture",
              "Quit Preview and Image Capture, then unplug the phone and plug it in again.",
              std::nullopt,
              {"Preview", "Image Capture"}},
             {"ptpcamerad",
              {},
              "The camera import service (ptpcamerad)",
              "Quit Preview, Photos and Image Capture if they're open, then unplug the phone and plug it in "
              "again. If it stays busy, set the phone's USB mode to File transfer instead of Photo transfer "
              "(PTP).",
              std::nullopt,
              {}},
             {"Android File Transfer Agent",
              {"Photos"},
              "Android File Transfer",
              "Quit Android File Transfer, including its helper (Android File Transfer Agent). To stop "
              "it from starting again, remove it from the desktop's startup applications.",
              std::string("killall \"Android File Transfer Agent\" \"Android File Transfer\""),
              {}},
             {"OpenMTP Helper", {}, "OpenMTP", "Quit OpenMTP, then try again.", std::nullopt, {}},
             {"MacDroid", {}, "MacDroid", "Quit MacDroid, then try again.", std::nullopt, {}},
             {"Smart Switch", {}, "Samsung Smart Switch", "Quit Smart Switch, then try again.", std::nullopt, {}},
             {"SmartSwitchAgent", {}, "Samsung Smart Switch", "Quit Smart Switch, then try again.", std::nullopt, {}},
             {"HandShaker", {}, "HandShaker", "Quit HandShaker, then try again.", std::nullopt, {}},
             {"Commander One", {}, "Commander One", "Quit Commander One, then try again.", std::nullopt, {}},
             {"PHOTOS", {}, "Photos", "Quit Photos, then unplug the phone and plug it in again.", std::nullopt, {}},
             {"photolibraryd",
              {},
              "Photos",
              "Quit Photos, then unplug the phone and plug it in again.",
              std::nullopt,
              {}},
             {"Image Capture Extension",
              {},
              "Image Capture",
              "Quit Image Capture, then unplug the phone and plug it in again.",
              std::nullopt,
              {}},
             {"Photos Library Upgrader",
              {"Preview"},
              "Photos Library Upgrader",
              "Quit Photos Library Upgrader" + replug,
              std::nullopt,
              {}},
             // The holders of a phone on Linux.
             {"gvfsd-mtp",
              {"Photos"},
              "The desktop's phone access (gvfsd-mtp)",
              eject,
              std::string("gio mount -s mtp"),
              {}},
             {"gvfsd-gphoto2",
              {},
              "The desktop's camera access (gvfsd-gphoto2)",
              eject,
              std::string("gio mount -s gphoto2"),
              {}},
             {"kiod5", {}, "Dolphin's phone access (kiod5)", dolphin, std::nullopt, {}},
             {"kiod6", {}, "Dolphin's phone access (kiod6)", dolphin, std::nullopt, {}},
             {"shotwell", {}, "Shotwell", "Quit Shotwell, then try again.", std::nullopt, {}},
             {"digikam", {}, "digiKam", "Quit digiKam, then try again.", std::nullopt, {}},
             {"gthumb", {}, "gThumb", "Quit gThumb, then try again.", std::nullopt, {}},
             // The command name is cut to 15 bytes.
             {"rapid-photo-dow",
              {},
              "Rapid Photo Downloader",
              "Quit Rapid Photo Downloader, then try again.",
              std::nullopt,
              {}},
             {"gphoto2", {}, "gphoto2", "Wait for gphoto2 to finish or stop it, then try again.", std::nullopt, {}},
             {"gphoto2-helper", {}, "gphoto2-helper", "Quit gphoto2-helper" + replug, std::nullopt, {}},
             {"jmtpfs", {}, "jmtpfs", fuse, std::nullopt, {}},
             {"simple-mtpfs", {}, "simple-mtpfs", fuse, std::nullopt, {}},
             {"go-mtpfs", {}, "go-mtpfs", fuse, std::nullopt, {}},
             {"aft-mtp-mount", {}, "aft-mtp-mount", fuse, std::nullopt, {}},
             {"android-file-tr",
              {},
              "Android File Transfer for Linux",
              "Quit Android File Transfer for Linux, then try again.",
              std::nullopt,
              {}},
             {"gmtp", {}, "gMTP", "Quit gMTP, then try again.", std::nullopt, {}},
             {"adb", {}, "adb", "Quit adb" + replug, std::nullopt, {}},
             {"", {}, "", "Quit " + replug, std::nullopt, {}},
         }) {
        error::Owner o = describe_owner_with(77, c.process, c.apps);
        EXPECT_EQ(o.pid, 77u) << c.process;
        // The raw process name must survive unchanged beside the friendly display name, since
        // "kiod5" and "PHOTOS" are shown differently from how they were reported.
        EXPECT_EQ(o.process, c.process);
        EXPECT_EQ(o.display_name, c.display_name) << c.process;
        EXPECT_EQ(o.fix, c.fix) << c.process;
        EXPECT_EQ(o.command, c.command) << c.process;
        EXPECT_EQ(o.apps, c.kept_apps) << c.process;
    }
}

// Covers the choice of sentence: no known owner gives general advice, the import agent with known
// clients names those clients, and another owner is named by its display name. The verb follows
// the number of clients, so two of them "are using" the phone and one "is using" it.
TEST(UsbOwnersBusy, MessagesByteExact) {
    struct Case {
        std::optional<error::Owner> owner;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt,
              "Another app is using the phone. Quit apps that import photos or transfer files (Files, Shotwell, "
              "digiKam, gMTP), then unplug the phone and plug it in again."},
             {describe_owner_with(512, "ptpcamerad", {"Preview", "Photos"}),
              "Preview and Photos are using the phone through the desktop's photo import. Quit Preview and Photos, "
              "then "
              "unplug the phone and plug it in again."},
             {describe_owner_with(512, "ptpcamerad", {"Preview"}),
              "Preview is using the phone through the desktop's photo import. Quit Preview, then unplug the phone and "
              "plug it in again."},
             {describe_owner_with(512, "ptpcamerad", {}),
              "The camera import service (ptpcamerad) is using the phone. Quit Preview, Photos and Image Capture if "
              "they're open, then unplug the phone and plug it in again. If it stays busy, set the phone's USB "
              "mode to File transfer instead of Photo transfer (PTP)."},
             {describe_owner_with(std::nullopt, "OpenMTP", {}),
              "OpenMTP is using the phone. Quit OpenMTP, then try again."},
             {describe_owner_with(512, "gvfsd-mtp", {}),
              "The desktop's phone access (gvfsd-mtp) is using the phone. Eject the phone in the file manager's "
              "sidebar (Files), then try again."},
         }) {
        error::Error e = busy_error(c.owner);
        EXPECT_TRUE(e.is(error::Error::Variant::Busy));
        EXPECT_EQ(e.message(), c.message);
        // The error must carry the structured owner along with the text, and a null pointer when
        // the holder is unknown, so a caller has to test the pointer before using it.
        if (c.owner) {
            ASSERT_NE(e.owner(), nullptr);
            EXPECT_EQ(*e.owner(), *c.owner);
        } else {
            EXPECT_EQ(e.owner(), nullptr);
        }
    }
}

// Runs fixture, lookup and message together. Interface 0 of kPixel has two claims, and the first
// in the listing wins; of the three running programs "Dock" is filtered out and the other two are
// put in the fixed order.
TEST(UsbOwnersBusy, PhotoImportClaimFromRegistryToMessage) {
    std::vector<Claim> claims = parse_ioreg(fixture("ioreg_busy.txt"));
    auto owner = owner_of(claims, kPixel, 0, kOwnersSelf, apps({"Dock", "Photos", "Preview"}));
    EXPECT_EQ(
        busy_error(owner).message(),
        "Preview and Photos are using the phone through the desktop's photo import. Quit Preview and Photos, then "
        "unplug the phone and plug it in again.");
    // Interface 1 has no claim of its own: the whole-device claim answers.
    owner = owner_of(claims, kPixel, 1, kOwnersSelf, apps({}));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->display_name, "The camera import service (ptpcamerad)");
    // Interface 0 of the Galaxy belongs to Smart Switch; interface 5 falls back to the unnumbered claim.
    EXPECT_EQ(busy_error(owner_of(claims, kGalaxy, 0, kOwnersSelf, apps({}))).message(),
              "Samsung Smart Switch is using the phone. Quit Smart Switch, then try again.");
    // The claim found here has neither an interface number nor a pid. A missing pid must not stop
    // a claim from being reported, or the user would get only the general advice.
    EXPECT_EQ(busy_error(owner_of(claims, kGalaxy, 5, kOwnersSelf, apps({}))).message(),
              "MacDroid is using the phone. Quit MacDroid, then try again.");
}

} // namespace
} // namespace qx::usb::owners
