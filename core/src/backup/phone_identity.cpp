#include "backup/phone_identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "backup/report.hpp"
#include "backup/run.hpp"
#include "backup/selection.hpp"
#include "compare/same_bytes.hpp"
#include "device/look_alike.hpp"
#include "logging/logging.hpp"
#include "text/case.hpp"
#include "text/space.hpp"
#include "transfer/fingerprint.hpp"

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

// Whether the options leave the record's phone path on the storage out of
// the run.
bool ruled_out_path(const Plan& plan, uint32_t storage_id, const FileRecord& r) {
    for (const auto& rule : plan.options.exclude)
        if (rule.storage_id == storage_id && under(r.p, rule.path)) return true;
    return plan.options.standard_exclusions && standard_path_excluded(r.p);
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
    auto phone = device.read_range(entry.handle, 0, want, entry.session);
    if (!phone || phone->size() != want) return false;
    return !std::equal(phone->begin(), phone->end(), mine.begin());
}

} // namespace

std::string another_phone_message() {
    return "The files in this folder don't match this phone's, and phones of this model share one serial number: it "
           "may hold another phone's backup. Choose another folder.";
}

std::string untold_serial_message() {
    // What matters first: a sheet shows two lines of it.
    return "This folder may hold another phone's backup: this phone isn't telling its serial number right now, and "
           "its files don't match the ones backed up. Unplug the phone and plug it in again, or choose another "
           "folder.";
}

namespace {

// The files every phone of a model comes with: its sounds and the system's
// own folder. They tell nothing of which phone holds them.
bool stock_file(std::string_view path) {
    std::string_view rest = path;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::string top = text::ascii_lower(std::string(storage_folder_of(rest)));
    return top == "alarms" || top == "notifications" || top == "ringtones" || top == "android";
}

enum class Bytes : uint8_t { Same, Differ, Untold };

// What the bytes of the phone's files say of their records: up to eight,
// spread over the list, are compared with the fingerprint kept in the
// record, else with the head of the backup's copy. With `whole` (only a few
// files coincide by name, size and time, which two phones or cards can), a
// file longer than the fingerprint's head whose head coincides is compared
// whole with the backup's copy: it counts only when the copy holds all of
// its bytes. Differ as soon as one differs; Same when at least one could be
// compared; Untold otherwise.
Result<Bytes> sample_bytes(const device::Device& device, const Plan& plan,
                           std::vector<std::pair<const Found*, const FileRecord*>> pairs, bool whole,
                           const transfer::Control& control) {
    if (pairs.empty()) return Bytes::Untold;
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second->l < b.second->l; });
    const size_t step = (pairs.size() + kSampled - 1) / kSampled;
    Bytes verdict = Bytes::Untold;
    for (size_t i = 0; i < pairs.size(); i += step) {
        QX_CHECK(control.check_cancelled());
        const auto& [found, record] = pairs[i];
        const fs::path copy = plan.folder / record->l;
        // The rest of a file whose head coincides: the copy's bytes tell.
        const auto rest = [&]() -> Result<std::optional<Bytes>> {
            if (!whole || found->entry.size <= transfer::FINGERPRINT_HEAD) return std::optional<Bytes>{Bytes::Same};
            const std::optional<bool> same = QX_TRY(compare::phone_holds_copy(device, found->entry, copy, control));
            if (!same) return std::optional<Bytes>{};
            return std::optional<Bytes>{*same ? Bytes::Same : Bytes::Differ};
        };
        if (record->h) {
            const std::optional<std::string> phone = QX_TRY(device::head_fingerprint(device, found->entry, control));
            if (!phone) continue;
            if (*phone != *record->h) return Bytes::Differ;
            const std::optional<Bytes> told = QX_TRY(rest());
            if (told == Bytes::Differ) return Bytes::Differ;
            if (told) verdict = Bytes::Same;
            continue;
        }
        if (begins_otherwise(device, found->entry, copy)) return Bytes::Differ;
        // Without a fingerprint the head of the copy tells; a copy that can't
        // be read leaves it untold.
        const std::optional<std::string> mine = transfer::local_fingerprint(copy, found->entry.size);
        if (!mine) continue;
        const std::optional<std::string> phone = QX_TRY(device::head_fingerprint(device, found->entry, control));
        if (!phone || *phone != *mine) continue;
        const std::optional<Bytes> told = QX_TRY(rest());
        if (told == Bytes::Differ) return Bytes::Differ;
        if (told) verdict = Bytes::Same;
    }
    return verdict;
}

} // namespace

Status check_same_phone(const device::Device& device, const Plan& plan, const std::vector<Found>& found,
                        const std::vector<std::pair<uint32_t, std::string>>& unlisted,
                        const transfer::Control& control) {
    if (device::key_tells_phones_apart(device.key()) && !plan.serial_untold) return {};

    std::unordered_map<std::string_view, const Found*> by_local;
    for (const Found& f : found)
        if (!f.excluded) by_local.emplace(f.local, &f);
    // The records the run looks at, and whether any of them is the phone's
    // own: a stock sound is on every phone of the model, and proves nothing
    // where the backup holds anything else.
    std::vector<const FileRecord*> considered;
    bool own_recorded = false;
    for (const auto& [l, r] : plan.index) {
        if (r.x || !covered(plan, unlisted, r)) continue;
        considered.push_back(&r);
        own_recorded = own_recorded || !stock_file(r.p);
    }
    if (considered.empty()) return {};
    // The recorded files still on the phone by path and size (and time where
    // both know it, or moved by a zone change): the phone's own, if this is
    // the phone that made them.
    uint64_t held = 0;
    std::vector<std::pair<const Found*, const FileRecord*>> evidence;
    for (const FileRecord* r : considered) {
        const auto it = by_local.find(r->l);
        if (it == by_local.end() || it->second->entry.size != r->z) continue;
        ++held;
        if (own_recorded && stock_file(r->p)) continue;
        const int64_t m = it->second->entry.modified.value_or(0);
        if (!same_time(r->m, m)) continue;
        evidence.emplace_back(it->second, r);
    }
    // A phone that deleted most of what it backed up is still the phone
    // when what remains has the bytes of its copies; one that holds none of
    // the recorded files, or only files every phone of the model holds, is
    // not. Where the bytes can't be read, a tenth of the records must remain.
    bool another = evidence.empty();
    if (!another) {
        // Many files can't coincide by name, size, time and head on two
        // phones; a few can, and then the rest of their bytes tells.
        const bool few = evidence.size() < kSampled || evidence.size() * 2 < considered.size();
        const Bytes bytes = QX_TRY(sample_bytes(device, plan, std::move(evidence), few, control));
        another = bytes == Bytes::Differ || (bytes == Bytes::Untold && held * 10 < considered.size());
    }
    // A phone that tells no serial for now may share none: say what is so.
    if (another)
        return fail(
            error::Error::invalid_argument(plan.serial_untold ? untold_serial_message() : another_phone_message()));
    return {};
}

Status resolve_cards(const device::Device& device, Plan& plan, std::vector<Found>& found,
                     const transfer::Control& control) {
    for (auto& [storage, subfolder] : plan.storages) {
        if (!storage.removable) continue;
        std::unordered_map<std::string, Found*> by_local;
        for (Found& f : found)
            if (!f.excluded && f.entry.storage_id == storage.id) by_local.emplace(f.local, &f);
        if (by_local.empty()) continue;
        // The folders the manifest keeps for cards alike to this one: the one
        // the slot gave first, then the others in the order they came.
        std::vector<std::string> candidates{subfolder};
        // A card is known by its label and capacity whatever number it has
        // now; one recorded without its capacity only by its number. The
        // folders of the phone's other storages are theirs.
        const auto others = [&](const std::string& folder) {
            return std::any_of(plan.storages.begin(), plan.storages.end(),
                               [&](const auto& other) { return other.second == folder; });
        };
        for (const ManifestStorage& s : plan.manifest.storages)
            if (s.volume_label == storage.volume_label &&
                (s.capacity == storage.capacity || (s.capacity == 0 && s.id == storage.id)) && !others(s.folder))
                candidates.push_back(s.folder);
        enum class Card : uint8_t { Empty, This, Other };
        const auto judge = [&](const std::string& folder) -> Result<Card> {
            const std::string prefix = folder + "/";
            uint64_t considered = 0;
            std::vector<std::pair<const Found*, const FileRecord*>> present;
            for (const auto& [l, r] : plan.index) {
                // Whatever number the card had when the records were made.
                if (!l.starts_with(prefix) || ruled_out_path(plan, storage.id, r)) continue;
                ++considered;
                const auto it = by_local.find(subfolder + "/" + l.substr(prefix.size()));
                if (it == by_local.end() || it->second->entry.size != r.z) continue;
                const int64_t m = it->second->entry.modified.value_or(0);
                if (!same_time(r.m, m)) continue;
                present.emplace_back(it->second, &r);
            }
            if (considered == 0) return Card::Empty;
            if (present.empty()) return Card::Other;
            // Many of the card's files by name, size and time to the second
            // can't coincide on another card; a few can (a camera numbers a
            // new card's photos from 1 again): their bytes tell.
            if (present.size() >= kSampled && present.size() * 2 >= considered) return Card::This;
            const Bytes bytes = QX_TRY(sample_bytes(device, plan, std::move(present), true, control));
            return bytes == Bytes::Differ ? Card::Other : Card::This;
        };
        std::optional<std::string> chosen;
        std::optional<std::string> empty;
        for (const std::string& folder : candidates) {
            const Card card = QX_TRY(judge(folder));
            if (card == Card::This) {
                chosen = folder;
                break;
            }
            if (card == Card::Empty && !empty) empty = folder;
        }
        if (!chosen) chosen = empty ? *empty : add_card_folder(plan.manifest, storage);
        if (*chosen == subfolder) continue;
        logging::info("backup: the card in storage " + std::to_string(storage.id) + " is not the one in \"" +
                      subfolder + "\"; it goes to \"" + *chosen + "\"");
        for (auto& [local, f] : by_local) {
            f->local = *chosen + f->local.substr(subfolder.size());
            f->folder = *chosen + f->folder.substr(subfolder.size());
        }
        plan.card_apart[storage.id] = subfolder;
        subfolder = *chosen;
        follow_storage_number(plan.index, subfolder, storage.id);
    }
    return {};
}

} // namespace qx::backup
