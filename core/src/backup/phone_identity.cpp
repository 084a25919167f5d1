#include "backup/phone_identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "backup/selection.hpp"
#include "text/case.hpp"
#include "text/space.hpp"

namespace qx::backup {

namespace {

namespace fs = std::filesystem;

// How many files' first bytes are compared, and how many bytes of each.
constexpr size_t kSampled = 8;
constexpr uint32_t kSampleBytes = 256 * 1024;

std::string_view storage_folder_of(std::string_view l) {
    const auto slash = l.find('/');
    return slash == std::string_view::npos ? l : l.substr(0, slash);
}

// Whether the run looks at the record's file: on a storage it backs up, in
// that storage's folder, outside the exclusions and the folders it couldn't
// list.
bool covered(const Plan& plan, const std::vector<std::pair<uint32_t, std::string>>& unlisted, const FileRecord& r) {
    const std::string_view top = storage_folder_of(r.l);
    const auto owner = std::find_if(plan.storages.begin(), plan.storages.end(),
                                    [&](const auto& storage) { return storage.second == top; });
    if (owner == plan.storages.end() || owner->first.id != r.s) return false;
    for (const auto& rule : plan.options.exclude)
        if (rule.storage_id == r.s && under(r.p, rule.path)) return false;
    if (plan.options.standard_exclusions && standard_path_excluded(r.p)) return false;
    for (const auto& [storage_id, path] : unlisted)
        if (storage_id == r.s && under(r.p, path)) return false;
    return true;
}

// Whether the copy at `copy` begins otherwise than the phone's file; false
// when that can't be told (the phone reads no pieces of files, a read fails).
bool begins_otherwise(const device::Device& device, const device::Entry& entry, const fs::path& copy) {
    if (!device::is_object_handle(entry.handle) || entry.size == 0 || entry.size == device::UNKNOWN_SIZE) return false;
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kSampleBytes, entry.size));
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    std::vector<uint8_t> mine(want);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, mine.data() + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != want) return false;
    auto phone = device.read_range(entry.handle, 0, want);
    if (!phone || phone->size() != want) return false;
    return !std::equal(phone->begin(), phone->end(), mine.begin());
}

} // namespace

bool serial_tells_phones_apart(std::string_view serial) {
    const std::string s = text::ascii_lower(text::trim(serial));
    if (s.empty()) return false;
    if (std::all_of(s.begin(), s.end(), [&](char c) { return c == s.front(); })) return false;
    // The digits counted up, from 0 or from 1, with the hexadecimal letters.
    for (const std::string_view counted : {"0123456789abcdef", "123456789abcdef", "1234567890abcdef"})
        if (s.size() >= 6 && counted.starts_with(s)) return false;
    return true;
}

std::string another_phone_message() {
    return "The files in this folder don't match this phone's, and phones of this model share one serial number: it "
           "may hold another phone's backup. Choose another folder.";
}

Status check_same_phone(const device::Device& device, const Plan& plan, const std::vector<Found>& found,
                        const std::vector<std::pair<uint32_t, std::string>>& unlisted,
                        const transfer::Control& control) {
    const std::string key = device.key();
    const auto bar = key.rfind('|');
    if (serial_tells_phones_apart(bar == std::string::npos ? key : std::string_view(key).substr(bar + 1))) return {};

    std::unordered_map<std::string_view, const Found*> by_local;
    for (const Found& f : found)
        if (!f.excluded) by_local.emplace(f.local, &f);
    uint64_t considered = 0;
    uint64_t held = 0;
    // Files of the record's path, size and time: the same file, if this is
    // the phone that made the records.
    std::vector<const Found*> alike;
    for (const auto& [l, r] : plan.index) {
        if (r.x || !covered(plan, unlisted, r)) continue;
        ++considered;
        const auto it = by_local.find(l);
        if (it == by_local.end() || it->second->entry.size != r.z) continue;
        ++held;
        if (r.m != 0 && it->second->entry.modified.value_or(0) == r.m) alike.push_back(it->second);
    }
    if (considered == 0) return {};
    bool another = held * 10 < considered;
    if (!another && !alike.empty()) {
        std::sort(alike.begin(), alike.end(), [](const Found* a, const Found* b) { return a->local < b->local; });
        const size_t step = (alike.size() + kSampled - 1) / kSampled;
        for (size_t i = 0; i < alike.size() && !another; i += step) {
            QX_CHECK(control.check_cancelled());
            another = begins_otherwise(device, alike[i]->entry, plan.folder / alike[i]->local);
        }
    }
    if (another) return fail(error::Error::invalid_argument(another_phone_message()));
    return {};
}

} // namespace qx::backup
