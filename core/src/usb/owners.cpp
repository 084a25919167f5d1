/*
 * Works out which process holds a phone's USB interface and words the advice for freeing it.
 * parse_ioreg builds a tree of nodes from indented registry text and walks it for claims, each
 * naming a process, a location and perhaps an interface. owner_of picks the claim that blocks the
 * wanted interface, and describe_owner_with looks its process up in the owner table for a name, a
 * fix and sometimes a command. busy_error turns the result into an error message. The functions
 * keep no state between calls.
 */
#include "usb/owners.hpp"

#include <array>
#include <charconv>

namespace qx::usb::owners {
namespace {

constexpr std::string_view kSpace = " \t\n\r\v\f";

// Returns a view into the given text, which must outlive the result. Text of nothing but white
// space gives an empty view.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(kSpace);
    return s.substr(b, e - b + 1);
}

// Removes whole runs of quotes at both ends, paired or not, and leaves those inside alone.
std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

// Changes A to Z only, whatever the locale, so the bytes of other UTF-8 letters stay as they are.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Reads digits (after an optional "+") in `base`; none on anything else or overflow.
std::optional<uint64_t> read_digits(std::string_view s, int base) {
    // std::from_chars takes no plus sign, so one is removed here. A minus sign fails, because the
    // value is unsigned.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // The whole text must be used up: "12a" stops at the a and gives none.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<std::string_view> first_prop(const Node& node, std::string_view key) {
    for (const auto& [k, v] : node.props)
        if (k == key) return std::string_view(v);
    return std::nullopt;
}

// The prefix test also takes in longer class names that begin the same way, while the second name
// must match whole.
bool is_device_class(std::string_view c) { return c.starts_with("IOUSBHostDevice") || c == "IOUSBDevice"; }
bool is_interface_class(std::string_view c) { return c.starts_with("IOUSBHostInterface") || c == "IOUSBInterface"; }

// Which application list a row of the owner table asks for.
enum class Apps : uint8_t { Any, Given, None };

// One row of the owner table: matches when the lower-cased process name
// contains one of `contains` or equals `equals`.
struct Row {
    std::array<std::string_view, 2> contains;
    // For names that a containment test would also find inside others: "photos" is part of
    // "photoshop".
    std::string_view equals;
    Apps apps;
    std::string_view display_name; // empty: the joined application names
    std::string_view fix;          // empty: "Quit " + the joined names + kThenReplug
    std::string_view command;      // empty: none
};

constexpr std::string_view kThenReplug = ", then unplug the phone and plug it in again.";

constexpr std::string_view kEjectInFiles = "Eject the phone in the file manager's sidebar (Files), then try again.";
constexpr std::string_view kCloseInDolphin =
    "Close the phone's folder in Dolphin, then unplug the phone and plug it in again.";
constexpr std::string_view kUnmountFuse =
    "Unmount the phone's folder (fusermount -u followed by the folder), then try again.";

// The first matching row wins, so order matters wherever two rows can match one name. The two
// ptpcamera rows exclude each other through `apps`. Linux cuts a process name to 15 bytes, and
// "android-file-tr" is just that long, so it also matches a longer name that was cut.
constexpr std::array<Row, 25> kOwnerTable{{
    {{"ptpcamera", {}}, {}, Apps::Given, {}, {}, {}},
    {{"ptpcamera", {}},
     {},
     Apps::None,
     "The camera import service (ptpcamerad)",
     "Quit Preview, Photos and Image Capture if they're open, then unplug the phone and plug it in again. "
     "If it stays busy, set the phone's USB mode to File transfer instead of Photo transfer (PTP).",
     {}},
    {{"android file transfer", {}},
     {},
     Apps::Any,
     "Android File Transfer",
     "Quit Android File Transfer, including its helper (Android File Transfer Agent). To stop it "
     "from starting again, remove it from the desktop's startup applications.",
     "killall \"Android File Transfer Agent\" \"Android File Transfer\""},
    {{"openmtp", {}}, {}, Apps::Any, "OpenMTP", "Quit OpenMTP, then try again.", {}},
    {{"macdroid", {}}, {}, Apps::Any, "MacDroid", "Quit MacDroid, then try again.", {}},
    {{"smart switch", "smartswitch"}, {}, Apps::Any, "Samsung Smart Switch", "Quit Smart Switch, then try again.", {}},
    {{"handshaker", {}}, {}, Apps::Any, "HandShaker", "Quit HandShaker, then try again.", {}},
    {{"commander one", {}}, {}, Apps::Any, "Commander One", "Quit Commander One, then try again.", {}},
    {{"photolibraryd", {}},
     "photos",
     Apps::Any,
     "Photos",
     "Quit Photos, then unplug the phone and plug it in again.",
     {}},
    {{"image capture", {}},
     {},
     Apps::Any,
     "Image Capture",
     "Quit Image Capture, then unplug the phone and plug it in again.",
     {}},
    // The holders of a phone on Linux: the desktop's own phone access, which
    // takes every phone that is plugged in, photo programs on libgphoto2, the
    // FUSE mounters and other MTP clients.
    {{"gvfsd-mtp", {}}, {}, Apps::Any, "The desktop's phone access (gvfsd-mtp)", kEjectInFiles, "gio mount -s mtp"},
    {{"gvfsd-gphoto2", {}},
     {},
     Apps::Any,
     "The desktop's camera access (gvfsd-gphoto2)",
     kEjectInFiles,
     "gio mount -s gphoto2"},
    {{"kiod5", {}}, {}, Apps::Any, "Dolphin's phone access (kiod5)", kCloseInDolphin, {}},
    {{"kiod6", {}}, {}, Apps::Any, "Dolphin's phone access (kiod6)", kCloseInDolphin, {}},
    {{"shotwell", {}}, {}, Apps::Any, "Shotwell", "Quit Shotwell, then try again.", {}},
    {{"digikam", {}}, {}, Apps::Any, "digiKam", "Quit digiKam, then try again.", {}},
    {{"gthumb", {}}, {}, Apps::Any, "gThumb", "Quit gThumb, then try again.", {}},
    {{"rapid-photo", "rapid photo"},
     {},
     Apps::Any,
     "Rapid Photo Downloader",
     "Quit Rapid Photo Downloader, then try again.",
     {}},
    {{}, "gphoto2", Apps::Any, "gphoto2", "Wait for gphoto2 to finish or stop it, then try again.", {}},
    {{"simple-mtpfs", {}}, {}, Apps::Any, "simple-mtpfs", kUnmountFuse, {}},
    {{"go-mtpfs", {}}, {}, Apps::Any, "go-mtpfs", kUnmountFuse, {}},
    {{"jmtpfs", {}}, {}, Apps::Any, "jmtpfs", kUnmountFuse, {}},
    {{"aft-mtp-mount", {}}, {}, Apps::Any, "aft-mtp-mount", kUnmountFuse, {}},
    {{"android-file-tr", {}},
     {},
     Apps::Any,
     "Android File Transfer for Linux",
     "Quit Android File Transfer for Linux, then try again.",
     {}},
    {{"gmtp", {}}, {}, Apps::Any, "gMTP", "Quit gMTP, then try again.", {}},
}};

bool row_matches(const Row& row, std::string_view lower, bool have_apps) {
    if (row.apps == Apps::Given && !have_apps) return false;
    if (row.apps == Apps::None && have_apps) return false;
    // Unused fields must be skipped. An empty `equals` would match a process without a name, and
    // an empty needle is found in any text, so its row would match every process.
    if (!row.equals.empty() && lower == row.equals) return true;
    for (std::string_view c : row.contains)
        if (!c.empty() && contains(lower, c)) return true;
    return false;
}

// Compared exactly, upper and lower case included. Their order here is their order in the message.
constexpr std::array<std::string_view, 3> kPhotoImportClients{"Preview", "Photos", "Image Capture"};

constexpr std::string_view kBusyUnknown =
    "Another app is using the phone. Quit apps that import photos or transfer files (Files, Shotwell, "
    "digiKam, gMTP), then unplug the phone and plug it in again.";

} // namespace

// Only a lower-case "0x" selects hexadecimal: "0x1F" gives 31, but "0X1F" gives none, because
// decimal reading stops at the X.
std::optional<uint64_t> parse_int(std::string_view text) {
    text = trim(text);
    if (text.starts_with("0x")) return read_digits(text.substr(2), 16);
    return read_digits(text, 10);
}

// Splits "pid 412, ptpcamerad" into 412 and "ptpcamerad" at the first comma, so later commas stay
// in the name. A number that is unreadable or beyond 32 bits leaves the pid unset but still yields
// the name. Text without the prefix or the comma becomes the name as a whole.
std::pair<std::optional<uint32_t>, std::string> parse_creator(std::string_view text) {
    text = trim(text);
    if (text.starts_with("pid ")) {
        size_t comma = text.find(',', 4);
        if (comma != std::string_view::npos) {
            std::optional<uint32_t> pid;
            std::optional<uint64_t> n = read_digits(trim(text.substr(4, comma - 4)), 10);
            if (n && *n <= UINT32_MAX) pid = static_cast<uint32_t>(*n);
            return {pid, std::string(trim(text.substr(comma + 1)))};
        }
    }
    return {std::nullopt, std::string(text)};
}

// Claims keep the order in which they were found, which owner_of relies on to choose between
// claims of the same kind. A claim equal to an earlier one is dropped, as one creator can turn up
// at several nodes.
void push(std::vector<Claim>& claims, uint32_t location, std::optional<uint8_t> interface, std::string_view creator) {
    auto [pid, process] = parse_creator(creator);
    Claim claim{std::move(process), pid, location, interface};
    for (const Claim& c : claims)
        if (c == claim) return;
    claims.push_back(std::move(claim));
}

// Works in two passes. The first builds the tree in `nodes`, with children held as indices because
// the vector moves its elements as it grows. The second collects claims from each device node and
// its direct interface children. Lines that fit no pattern are skipped, so damaged input is not
// reported as an error.
std::vector<Claim> parse_ioreg(std::string_view text) {
    std::vector<Node> nodes;
    std::vector<size_t> open; // stack of open node indices

    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        size_t marker = line.find("+-o ");
        if (marker != std::string_view::npos) {
            Node node;
            // The marker's column serves as the depth. With nodes at columns 0, 2 and 4 open, a
            // new one at 2 closes those at 4 and 2 and becomes a child of the one at 0.
            node.depth = marker;
            size_t cls = line.find("<class ");
            if (cls != std::string_view::npos) {
                std::string_view rest = line.substr(cls + 7);
                node.class_ = std::string(trim(rest.substr(0, rest.find_first_of(",>"))));
            }
            while (!open.empty() && nodes[open.back()].depth >= node.depth) open.pop_back();
            size_t index = nodes.size();
            if (!open.empty()) nodes[open.back()].children.push_back(index);
            nodes.push_back(std::move(node));
            open.push_back(index);
            continue;
        }
        // A property belongs to the node opened last, so lines before the first node have no owner
        // and are dropped.
        if (open.empty()) continue;
        size_t start = line.find_first_not_of("| ");
        if (start == std::string_view::npos) continue;
        std::string_view rest = trim(line.substr(start));
        if (!rest.starts_with('"')) continue;
        size_t sep = rest.find("\" = ", 1);
        if (sep == std::string_view::npos) continue;
        // In `"locationID" = 18087936` the separator is found at 11, so the key is the 10
        // characters from 1 and the value starts at 15.
        nodes[open.back()].props.emplace_back(std::string(rest.substr(1, sep - 1)),
                                              std::string(trim_quotes(trim(rest.substr(sep + 4)))));
    }

    std::vector<Claim> claims;
    for (const Node& device : nodes) {
        if (!is_device_class(device.class_)) continue;
        std::optional<std::string_view> loc_text = first_prop(device, "locationID");
        std::optional<uint64_t> loc = loc_text ? parse_int(*loc_text) : std::nullopt;
        // Claims are matched by location, so a device without a usable one is left out together
        // with its interfaces.
        if (!loc || *loc > UINT32_MAX) continue;
        uint32_t location = static_cast<uint32_t>(*loc);

        // An unset interface marks a claim on the whole device.
        if (auto owner = first_prop(device, "UsbExclusiveOwner")) push(claims, location, std::nullopt, *owner);

        for (size_t child : device.children) {
            const Node& iface = nodes[child];
            if (!is_interface_class(iface.class_)) continue;
            // Stays unset if the property is missing or unreadable, and the claims found below
            // then count as claims on the whole device.
            std::optional<uint8_t> number;
            if (auto n = first_prop(iface, "bInterfaceNumber"))
                if (auto v = parse_int(*n)) number = static_cast<uint8_t>(*v & 0xFF);
            if (auto owner = first_prop(iface, "UsbExclusiveOwner")) push(claims, location, number, *owner);

            // Visits descendants at any depth, since a user client need not be a direct child of
            // the interface. The explicit stack takes the place of recursion, so deep nesting does
            // not use up the call stack.
            std::vector<size_t> stack(iface.children.begin(), iface.children.end());
            while (!stack.empty()) {
                const Node& below = nodes[stack.back()];
                stack.pop_back();
                if (contains(below.class_, "UserClient"))
                    if (auto creator = first_prop(below, "IOUserClientCreator"))
                        push(claims, location, number, *creator);
                stack.insert(stack.end(), below.children.begin(), below.children.end());
            }
        }
    }
    return claims;
}

// A claim on the interface itself wins over one on the whole device, wherever it stands in the
// list; among claims of one kind the first counts. Claims on other interfaces are ignored, so a
// device busy only elsewhere has no owner here.
std::optional<error::Owner> owner_of(const std::vector<Claim>& claims, uint32_t location, uint8_t interface,
                                     uint32_t self_pid, const AppsReader& running_apps) {
    const Claim* found = nullptr;
    const Claim* whole_device = nullptr;
    for (const Claim& c : claims) {
        // A claim without a pid cannot be recognised as the caller's own and stays in the running.
        if (c.pid && *c.pid == self_pid) continue;
        if (c.location != location) continue;
        if (c.interface == interface) {
            found = &c;
            break;
        }
        if (!c.interface && !whole_device) whole_device = &c;
    }
    if (!found) found = whole_device;
    if (!found) return std::nullopt;

    std::vector<std::string> apps;
    // The running applications are read only when the photo import process is the holder and a
    // reader was given, so other owners do not cost that call.
    if (is_photo_import(found->process) && running_apps) apps = photo_import_clients(running_apps());
    return describe_owner_with(found->pid, found->process, apps);
}

bool is_photo_import(std::string_view process) { return contains(ascii_lower(process), "ptpcamera"); }

// The result follows the order of kPhotoImportClients, not that of `running`, and holds each name
// once even if it runs several times.
std::vector<std::string> photo_import_clients(const std::vector<std::string>& running) {
    std::vector<std::string> out;
    for (std::string_view name : kPhotoImportClients) {
        for (const std::string& r : running) {
            if (r == name) {
                out.emplace_back(name);
                break;
            }
        }
    }
    return out;
}

// For the photo import process, a non-empty `apps` selects the first ptpcamera row and an empty
// one the second. A process that no row matches keeps its own name and gets the general advice to
// quit it and replug.
error::Owner describe_owner_with(std::optional<uint32_t> pid, std::string_view process,
                                 const std::vector<std::string>& apps) {
    error::Owner owner;
    owner.pid = pid;
    owner.process = std::string(process);
    const std::string lower = ascii_lower(process);

    for (const Row& row : kOwnerTable) {
        if (!row_matches(row, lower, !apps.empty())) continue;
        if (row.apps == Apps::Given) {
            owner.display_name = list_names(apps);
            owner.fix = "Quit " + owner.display_name + std::string(kThenReplug);
            owner.apps = apps;
        } else {
            owner.display_name = std::string(row.display_name);
            owner.fix = std::string(row.fix);
        }
        if (!row.command.empty()) owner.command = std::string(row.command);
        return owner;
    }
    owner.display_name = owner.process;
    owner.fix = "Quit " + owner.process + std::string(kThenReplug);
    return owner;
}

// One, two and three names give "Preview", "Preview and Photos" and "Preview, Photos and Image
// Capture".
std::string list_names(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    if (names.size() == 1) return names.front();
    std::string out;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    out += " and ";
    out += names.back();
    return out;
}

// When `apps` is filled, display_name already holds the joined names, so only the verb depends on
// their number: "Preview is", but "Preview and Photos are". Without an owner the message names no
// process and the error carries no owner record.
error::Error busy_error(const std::optional<error::Owner>& owner) {
    if (!owner) return error::Error::busy(std::string(kBusyUnknown));
    std::string message = owner->display_name;
    if (!owner->apps.empty()) {
        message += owner->apps.size() == 1 ? " is" : " are";
        message += " using the phone through the desktop's photo import. ";
    } else {
        message += " is using the phone. ";
    }
    message += owner->fix;
    return error::Error::busy(std::move(message), owner);
}

} // namespace qx::usb::owners
