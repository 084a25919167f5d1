// Keeping the cached listings up to date: the phone's object events and this
// program's own changes are placed in the listing of their folder, and a
// listing is dropped only where a change can't be placed.
#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_map>

#include "device/device.hpp"
#include "device/path.hpp"
#include "logging/logging.hpp"
#include "text/case.hpp"

namespace qx::device {

using error::Error;

namespace {

constexpr size_t NOT_LISTED = SIZE_MAX;
// The most folders above an object that are looked for where no kept listing
// knows its folder.
constexpr size_t MAX_FOLDERS_MADE = 32;

size_t listed_at(const std::vector<Entry>& listing, uint32_t handle) {
    for (size_t i = 0; i < listing.size(); ++i)
        if (listing[i].handle == handle) return i;
    return NOT_LISTED;
}

// Where an entry goes in a sorted listing: after every entry that sorts
// before it or the same (the order of sort_listing).
size_t sorted_position(const std::vector<Entry>& listing, const Entry& entry) {
    const std::string key = text::to_lower(entry.name);
    const auto after = std::upper_bound(listing.begin(), listing.end(), entry, [&](const Entry&, const Entry& e) {
        if (entry.is_folder != e.is_folder) return entry.is_folder;
        return key < text::to_lower(e.name);
    });
    return static_cast<size_t>(after - listing.begin());
}

size_t position_in(const PagedFolder& paged, uint32_t handle) {
    const auto it = std::find(paged.handles.begin(), paged.handles.end(), handle);
    return it == paged.handles.end() ? NOT_LISTED : static_cast<size_t>(it - paged.handles.begin());
}

PagedFolder* paged_of(Shared& s, const FolderKey& key) {
    const auto it = s.paged_folders.find(key);
    return it == s.paged_folders.end() ? nullptr : it->second.get();
}

// A finished paged reading takes the folder's changed listing: each position
// its object's index there, a position whose object left it gone, and an
// object new to the folder a new position at the end. Cache lock held.
void follow_listing(PagedFolder& paged, std::shared_ptr<const std::vector<Entry>> listing) {
    std::unordered_map<uint32_t, uint32_t> index;
    index.reserve(listing->size());
    for (size_t k = 0; k < listing->size(); ++k) index.emplace((*listing)[k].handle, static_cast<uint32_t>(k));
    paged.order.assign(paged.handles.size(), PagedFolder::GONE);
    for (size_t i = 0; i < paged.handles.size(); ++i) {
        const auto it = index.find(paged.handles[i]);
        paged.slots[i] = it == index.end() ? PagedFolder::Slot::Gone : PagedFolder::Slot::Read;
        if (it == index.end()) continue;
        paged.order[i] = it->second;
        index.erase(it);
    }
    for (size_t k = 0; k < listing->size() && !index.empty(); ++k) {
        if (index.erase((*listing)[k].handle) == 0) continue;
        paged.handles.push_back((*listing)[k].handle);
        paged.slots.push_back(PagedFolder::Slot::Read);
        paged.order.push_back(static_cast<uint32_t>(k));
        ++paged.layout;
    }
    paged.listing = std::move(listing);
}

// An unfinished paged reading follows a change: `entry` placed in its folder
// (where it has no position yet, at the end), or, without it, the object
// `handle` gone from the folder. A slot another reader is reading is settled
// here; that reader keeps nothing of its own read. Cache lock held, and the
// reading not being sorted.
void follow_in_paged(PagedFolder& paged, uint32_t handle, std::optional<Entry> entry) {
    using Slot = PagedFolder::Slot;
    size_t at = position_in(paged, handle);
    if (at == NOT_LISTED) {
        if (!entry) return;
        paged.handles.push_back(handle);
        paged.slots.push_back(Slot::Gone); // settled as read below
        at = paged.handles.size() - 1;
    }
    const Slot was = paged.slots[at];
    if (was == Slot::Gone && entry) ++paged.layout; // a position taken (again)
    paged.slots[at] = entry ? Slot::Read : Slot::Gone;
    if (entry)
        paged.entry_at(at) = std::move(*entry);
    else if (at < paged.entries.size())
        paged.entries[at] = Entry{};
    if (was == Slot::Unread) --paged.left;
}

// Notes a change for the readers asking for folders' handles right now: the
// readings made of their answers take it in too. Cache lock held.
void note_for_askers(Shared& s, uint32_t handle, const Entry* entry) {
    for (const FolderKey& key : s.handles_asked) {
        ListingChange change{entry ? ListingChange::Kind::Place : ListingChange::Kind::Remove, handle, std::nullopt};
        if (entry) change.entry = *entry;
        s.changes_while_asked[key].push_back(std::move(change));
    }
}

// A cached listing as the batch of changes being taken in has left it so
// far. Cache lock held.
const std::vector<Entry>& listing_now(const Shared& s, const FolderKey& key, const std::vector<Entry>& cached) {
    const auto draft = s.listing_drafts.find(key);
    return draft == s.listing_drafts.end() ? cached : *draft->second;
}

// The listing a batch of changes changes. Readers take a listing only under
// the cache lock, which the batch holds from its first change to its store,
// so they see it before the batch or after it either way: a listing no
// reader holds (only the cache, and the paged reading it finished) is
// changed in place; one a reader holds is copied once per batch, and stays
// as that reader knows it. Cache lock held.
std::vector<Entry>& draft_of(Shared& s, const FolderKey& key, const std::shared_ptr<const std::vector<Entry>>& cached) {
    auto [draft, made] = s.listing_drafts.try_emplace(key);
    if (!made) return *draft->second;
    const PagedFolder* paged = paged_of(s, key);
    const long kept_here = 1 + (paged && paged->listing == cached ? 1 : 0);
    // Every cached listing is made as a changeable vector (store_listing).
    draft->second = cached.use_count() <= kept_here ? std::const_pointer_cast<std::vector<Entry>>(cached)
                                                    : std::make_shared<std::vector<Entry>>(*cached);
    return *draft->second;
}

void drop_listing(Shared& s, const FolderKey& key) {
    s.children_cache.erase(key);
    s.listing_drafts.erase(key);
}

// Stores the listings a batch of changes changed, in place of their cached
// ones, where those are still cached. Cache lock held.
void store_drafts(Shared& s) {
    for (auto& [key, listing] : s.listing_drafts) {
        const auto cached = s.children_cache.find(key);
        if (cached == s.children_cache.end()) continue;
        std::shared_ptr<const std::vector<Entry>> stored = std::move(listing);
        if (PagedFolder* paged = paged_of(s, key); paged && paged->listing) follow_listing(*paged, stored);
        cached->second = std::move(stored);
    }
    if (!s.listing_drafts.empty()) ++s.listing_changes;
    s.listing_drafts.clear();
}

// Removes the object from every listing that holds it, and from every paged
// reading under way; the entry it had in the first such listing. Cache lock
// held.
std::optional<Entry> take_out_object(Shared& s, uint32_t handle, const FolderKey* keep = nullptr) {
    std::optional<Entry> before;
    for (auto& [key, cached] : s.children_cache) {
        const std::vector<Entry>& listing = listing_now(s, key, *cached);
        const size_t at = listed_at(listing, handle);
        if (at == NOT_LISTED) continue;
        if (!before) before = listing[at];
        if (keep && key == *keep) continue;
        std::vector<Entry>& rest = draft_of(s, key, cached);
        rest.erase(rest.begin() + static_cast<ptrdiff_t>(at));
    }
    std::vector<FolderKey> finished;
    for (auto& [key, paged] : s.paged_folders) {
        if (paged->listing) continue;
        const size_t at = position_in(*paged, handle);
        if (at == NOT_LISTED) continue;
        if (!before && paged->slots[at] == PagedFolder::Slot::Read) before = paged->entries[at];
        if (keep && key == *keep) continue;
        follow_in_paged(*paged, handle, std::nullopt);
        if (paged->left == 0) finished.push_back(key);
    }
    for (const FolderKey& key : finished) publish_paged(s, key, *s.paged_folders.at(key));
    return before;
}

// The path of a folder the kept listings know: one whose own listing is kept
// or being read, or one a kept listing holds. Cache lock held.
std::optional<std::string> known_folder_path(const Shared& s, const FolderKey& key) {
    if (key.second == ROOT_HANDLE) return std::string("/");
    if (const auto path = s.listing_paths.find(key); path != s.listing_paths.end()) return path->second;
    if (const auto paged = s.paged_folders.find(key); paged != s.paged_folders.end()) return paged->second->path;
    for (const auto& [folder, listing] : s.children_cache) {
        if (folder.first != key.first) continue;
        const std::vector<Entry>& now = listing_now(s, folder, *listing);
        const size_t at = listed_at(now, key.second);
        if (at != NOT_LISTED && now[at].is_folder && !now[at].path.empty()) return now[at].path;
    }
    return std::nullopt;
}

void drop_folder_listing(Shared& s, uint32_t handle) {
    for (auto it = s.children_cache.begin(); it != s.children_cache.end();)
        it = it->first.second == handle ? s.children_cache.erase(it) : std::next(it);
    std::erase_if(s.listing_drafts, [&](const auto& kv) { return kv.first.second == handle; });
    std::erase_if(s.paged_folders, [&](const auto& kv) { return kv.first.second == handle; });
    std::erase_if(s.listing_paths, [&](const auto& kv) { return kv.first.second == handle; });
    std::erase_if(s.kept_positions, [&](const auto& kv) { return kv.first.second == handle; });
    std::erase_if(s.loads, [&](const auto& kv) { return kv.second->key.second == handle; });
}

// Drops the folder's paged reading, keeping its positions for the reading
// made again (see Shared::kept_positions). Cache lock held.
void drop_paged(Shared& s, const FolderKey& key) {
    const auto paged = s.paged_folders.find(key);
    if (paged == s.paged_folders.end()) return;
    s.kept_positions[key] = paged->second->handles;
    s.paged_folders.erase(paged);
}

void drop_every_listing(Shared& s) {
    s.children_cache.clear();
    s.listing_drafts.clear();
    while (!s.paged_folders.empty()) drop_paged(s, s.paged_folders.begin()->first);
    s.listing_paths.clear();
    s.pending_changes.clear();
    s.read_again.clear();
    ++s.generation;
}

// A change that can't be placed: every folder kept is read again at its next
// listing, whole or from its first page. Pages of a load under way still come
// from what is kept, so that its entries keep their places; the load that
// follows reads the folder again. Cache lock held.
void read_every_listing_again(Shared& s) {
    for (const auto& kept : s.children_cache) s.read_again.insert(kept.first);
    for (const auto& kept : s.paged_folders) s.read_again.insert(kept.first);
    for (const FolderKey& key : s.handles_asked) s.read_again.insert(key);
}

void remove_object(Shared& s, uint32_t handle) {
    note_for_askers(s, handle, nullptr);
    (void)take_out_object(s, handle);
    drop_folder_listing(s, handle);
}

// Places the object in the listing of its folder, and takes it out of any
// other. A folder that moved or was renamed takes the paths below it along:
// every listing is dropped then. A file the phone added while it was open and
// then announced as changed, whose entry shows no change, has its folder read
// again at the folder's next listing (see ListingChange); the listing kept
// meanwhile takes the entry as any other change. Cache lock held.
void place_object(Shared& s, Entry entry, bool announced = false) {
    const FolderKey key{entry.storage_id, entry.parent};
    note_for_askers(s, entry.handle, &entry);
    const std::optional<Entry> before = take_out_object(s, entry.handle, &key);
    if (announced && before && !entry.is_folder && s.added_while_open.contains(entry.handle) &&
        before->name == entry.name && before->parent == entry.parent && before->storage_id == entry.storage_id &&
        before->size == entry.size && before->modified == entry.modified)
        s.read_again.insert(key);
    if (entry.is_folder) {
        const auto lists_it = [&](const auto& kv) { return kv.first.second == entry.handle; };
        const bool own_listing = std::any_of(s.children_cache.begin(), s.children_cache.end(), lists_it) ||
                                 std::any_of(s.paged_folders.begin(), s.paged_folders.end(), lists_it);
        const bool moved = before && (before->name != entry.name || before->parent != entry.parent ||
                                      before->storage_id != entry.storage_id);
        if (moved || (!before && own_listing)) {
            drop_every_listing(s);
            return;
        }
    }
    if (PagedFolder* paged = paged_of(s, key); paged && !paged->listing) {
        entry.path = join(paged->path, entry.name);
        follow_in_paged(*paged, entry.handle, std::move(entry));
        if (paged->left == 0) publish_paged(s, key, *paged);
        return;
    }
    const auto cached = s.children_cache.find(key);
    const auto path = s.listing_paths.find(key);
    if (cached == s.children_cache.end()) {
        s.paged_folders.erase(key);
        return;
    }
    if (path == s.listing_paths.end()) {
        drop_listing(s, key);
        s.paged_folders.erase(key);
        return;
    }
    entry.path = join(path->second, entry.name);
    std::vector<Entry>& listing = draft_of(s, key, cached->second);
    if (const size_t at = listed_at(listing, entry.handle); at != NOT_LISTED)
        listing.erase(listing.begin() + static_cast<ptrdiff_t>(at));
    const size_t at = sorted_position(listing, entry);
    listing.insert(listing.begin() + static_cast<ptrdiff_t>(at), std::move(entry));
}

// Waits until no paged reading is being sorted: a change is placed in a
// reading only while its objects are where it keeps them.
void wait_while_sorting(Shared& s, std::unique_lock<std::mutex>& lock) {
    s.object_read.wait(lock, [&] {
        return std::none_of(s.paged_folders.begin(), s.paged_folders.end(),
                            [](const auto& kv) { return kv.second->sorting(); });
    });
}

} // namespace

void PagedFolder::close_gaps() {
    if (!listing || std::find(slots.begin(), slots.end(), Slot::Gone) == slots.end()) return;
    size_t kept = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] == Slot::Gone) continue;
        handles[kept] = handles[i];
        slots[kept] = slots[i];
        order[kept] = order[i];
        ++kept;
    }
    handles.resize(kept);
    slots.resize(kept);
    order.resize(kept);
    ++layout;
}

void follow_change(PagedFolder& paged, const FolderKey& key, ListingChange change) {
    if (change.kind == ListingChange::Kind::Place && !change.entry) return;
    if (change.entry && FolderKey{change.entry->storage_id, change.entry->parent} == key) {
        change.entry->path = join(paged.path, change.entry->name);
        follow_in_paged(paged, change.handle, std::move(change.entry));
    } else {
        follow_in_paged(paged, change.handle, std::nullopt);
    }
}

void Shared::note_change(ListingChange change) {
    std::lock_guard lock(cache_lock);
    pending_changes.push_back(std::move(change));
}

void Shared::note_event(const DeviceEvent& event) {
    if (const auto* added = std::get_if<ObjectAdded>(&event)) {
        {
            std::lock_guard lock(cache_lock);
            added_while_open.insert(added->handle);
        }
        note_change({ListingChange::Kind::Place, added->handle, std::nullopt});
    } else if (const auto* changed = std::get_if<ObjectChanged>(&event)) {
        note_change({ListingChange::Kind::Place, changed->handle, std::nullopt, true});
    } else if (const auto* removed = std::get_if<ObjectRemoved>(&event)) {
        {
            std::lock_guard lock(cache_lock);
            added_while_open.erase(removed->handle);
        }
        note_change({ListingChange::Kind::Remove, removed->handle, std::nullopt});
    } else if (std::holds_alternative<StorageAdded>(event) || std::holds_alternative<StorageRemoved>(event)) {
        const uint32_t storage = std::holds_alternative<StorageAdded>(event)
                                     ? std::get<StorageAdded>(event).storage_id
                                     : std::get<StorageRemoved>(event).storage_id;
        std::lock_guard lock(cache_lock);
        for (auto it = children_cache.begin(); it != children_cache.end();)
            it = it->first.first == storage ? children_cache.erase(it) : std::next(it);
        std::erase_if(listing_drafts, [&](const auto& kv) { return kv.first.first == storage; });
        std::erase_if(paged_folders, [&](const auto& kv) { return kv.first.first == storage; });
        std::erase_if(listing_paths, [&](const auto& kv) { return kv.first.first == storage; });
        std::erase_if(kept_positions, [&](const auto& kv) { return kv.first.first == storage; });
        std::erase_if(loads, [&](const auto& kv) { return kv.second->key.first == storage; });
        ++generation;
    } else if (std::holds_alternative<Other>(event)) {
        // An event this program can't read may have changed anything.
        forget_listings();
    }
    // Free space, device properties and the loss of the phone change no listing.
}

void Shared::forget_listing(const FolderKey& key) {
    std::lock_guard lock(cache_lock);
    read_again.erase(key);
    drop_listing(*this, key);
    drop_paged(*this, key);
    listing_paths.erase(key);
    ++generation;
}

void Shared::begin_listing(const FolderKey& key) {
    std::lock_guard lock(cache_lock);
    if (read_again.erase(key) == 0) return;
    drop_listing(*this, key);
    drop_paged(*this, key);
    listing_paths.erase(key);
    ++generation;
}

bool take_new_session(Shared& shared, session::Session& session) {
    if (!session.renumbered()) return false;
    logging::info("the phone was opened in a new session after a reset: its folders are read again");
    {
        std::lock_guard lock(shared.cache_lock);
        drop_every_listing(shared);
        // Handles learnt before may name other objects now.
        shared.kept_positions.clear();
        shared.loads.clear();
        shared.added_while_open.clear();
    }
    session.set_renumbered(false);
    return true;
}

void Shared::forget_listings() {
    std::lock_guard lock(cache_lock);
    drop_every_listing(*this);
}

void Device::invalidate(uint32_t storage_id, uint32_t parent) const { shared_->forget_listing({storage_id, parent}); }

void Device::invalidate_all() const { shared_->forget_listings(); }

Status Device::forget_folder(uint32_t storage_id, std::string_view path) const {
    auto folder = stat(storage_id, path);
    if (!folder) {
        if (!folder.error().is(Error::Variant::NotFound)) return fail(std::move(folder.error()));
        invalidate_all();
        return {};
    }
    invalidate(storage_id, folder->handle);
    return {};
}

void Device::take_in_changes() const {
    {
        std::lock_guard lock(shared_->cache_lock);
        if (shared_->pending_changes.empty() && !shared_->taking_in) return;
    }
    // One at a time, and never beside a whole read, which stores its listing
    // first and leaves the changes made meanwhile to be placed in it. A reader
    // that finds changes being taken in waits here for them.
    std::lock_guard reading(shared_->listing_lock);
    struct TakingIn {
        Shared& s;
        explicit TakingIn(Shared& shared) : s(shared) {
            std::lock_guard lock(s.cache_lock);
            s.taking_in = true;
        }
        ~TakingIn() {
            std::lock_guard lock(s.cache_lock);
            s.taking_in = false;
        }
    } taking_in(*shared_);
    for (;;) {
        std::vector<ListingChange> changes;
        bool cached = false;
        {
            std::lock_guard lock(shared_->cache_lock);
            changes.swap(shared_->pending_changes);
            cached =
                !shared_->children_cache.empty() || !shared_->paged_folders.empty() || !shared_->handles_asked.empty();
        }
        if (changes.empty()) return;
        if (!cached) continue; // nothing to bring up to date
        // The objects the changes don't tell are asked for first, without
        // the cache lock; then the whole batch is taken in under it, each
        // changed listing copied and stored once however many changes it
        // takes, and readers see the listings before the batch or after it.
        std::vector<std::optional<Result<Entry>>> reads(changes.size());
        for (size_t i = 0; i < changes.size(); ++i)
            if (changes[i].kind == ListingChange::Kind::Place && !changes[i].entry)
                reads[i] = object(changes[i].handle);
        // An object in a folder no kept listing knows: the phone may have
        // made that folder with it and told only the object. The folders
        // above it up to one the listings know are placed too, first, so
        // that the listing of the folder they were made in shows them.
        std::vector<ListingChange> folders_made;
        std::set<uint32_t> climbed;
        for (size_t i = 0; i < changes.size(); ++i) {
            const Entry* placed = changes[i].entry ? &*changes[i].entry : reads[i] && *reads[i] ? &**reads[i] : nullptr;
            if (changes[i].kind != ListingChange::Kind::Place || !placed) continue;
            std::vector<ListingChange> above;
            uint32_t folder = placed->parent;
            for (size_t depth = 0; depth < MAX_FOLDERS_MADE && climbed.insert(folder).second; ++depth) {
                {
                    std::lock_guard lock(shared_->cache_lock);
                    if (known_folder_path(*shared_, {placed->storage_id, folder})) break;
                }
                auto made = object(folder);
                if (!made || !made->is_folder || made->storage_id != placed->storage_id) break;
                folder = made->parent;
                above.push_back({ListingChange::Kind::Place, made->handle, std::move(*made)});
            }
            folders_made.insert(folders_made.end(), std::make_move_iterator(above.rbegin()),
                                std::make_move_iterator(above.rend()));
        }
        if (!folders_made.empty()) {
            reads.insert(reads.begin(), folders_made.size(), std::nullopt);
            changes.insert(changes.begin(), std::make_move_iterator(folders_made.begin()),
                           std::make_move_iterator(folders_made.end()));
        }
        std::unique_lock lock(shared_->cache_lock);
        wait_while_sorting(*shared_, lock);
        for (size_t i = 0; i < changes.size(); ++i) {
            ListingChange& change = changes[i];
            std::optional<Result<Entry>>& read = reads[i];
            if (change.kind == ListingChange::Kind::Remove) {
                remove_object(*shared_, change.handle);
            } else if (!read) {
                place_object(*shared_, std::move(*change.entry), change.announced);
            } else if (*read) {
                place_object(*shared_, std::move(**read), change.announced);
            } else if (read->error().is(Error::Variant::NotFound)) {
                remove_object(*shared_, change.handle); // gone again already
            } else {
                read_every_listing_again(*shared_); // nowhere known to place it
            }
        }
        store_drafts(*shared_);
        // Pages waiting for a reading that a change finished.
        shared_->object_read.notify_all();
    }
}

void Device::apply_change(ListingChange change) const {
    shared_->note_change(std::move(change));
    take_in_changes();
}

std::optional<std::string> Device::folder_path_of(uint32_t storage, uint32_t parent) const {
    std::vector<std::string> names;
    uint32_t folder = parent;
    for (size_t depth = 0; depth <= MAX_FOLDERS_MADE; ++depth) {
        std::optional<std::string> known;
        {
            std::lock_guard lock(shared_->cache_lock);
            known = known_folder_path(*shared_, {storage, folder});
        }
        if (known) {
            std::string path = std::move(*known);
            for (auto name = names.rbegin(); name != names.rend(); ++name) path = join(path, *name);
            return path;
        }
        auto made = object(folder);
        if (!made || !made->is_folder || made->storage_id != storage || made->parent == folder) return std::nullopt;
        names.push_back(std::move(made->name));
        folder = made->parent;
    }
    return std::nullopt;
}

std::optional<ObjectPlace> Shared::kept_place(uint32_t handle) {
    std::lock_guard lock(cache_lock);
    const auto folder_of = [&](const FolderKey& key) -> std::optional<std::string> {
        if (const auto path = listing_paths.find(key); path != listing_paths.end()) return path->second;
        if (const PagedFolder* paged = paged_of(*this, key)) return paged->path;
        return std::nullopt;
    };
    // A change not taken in yet that knows the object places it last.
    for (auto change = pending_changes.rbegin(); change != pending_changes.rend(); ++change) {
        if (change->handle != handle || !change->entry) continue;
        const FolderKey key{change->entry->storage_id, change->entry->parent};
        return ObjectPlace{key.first, key.second, folder_of(key)};
    }
    for (const auto& [key, listing] : children_cache) {
        if (listed_at(listing_now(*this, key, *listing), handle) == NOT_LISTED) continue;
        return ObjectPlace{key.first, key.second, folder_of(key)};
    }
    for (const auto& [key, paged] : paged_folders) {
        if (paged->listing) continue; // its listing is cached, and was looked in
        const size_t at = position_in(*paged, handle);
        if (at != NOT_LISTED && paged->slots[at] != PagedFolder::Slot::Gone)
            return ObjectPlace{key.first, key.second, paged->path};
    }
    return std::nullopt;
}

Result<Entry> Device::current_object(uint32_t handle, std::optional<std::string>* folder) const {
    // Read from the phone: a listing kept may not have taken the change in
    // yet, and taking it in may cost a copy of a big folder's listing.
    Entry entry = QX_TRY(object(handle));
    std::optional<std::string> folder_path = folder_path_of(entry.storage_id, entry.parent);
    std::lock_guard lock(shared_->cache_lock);
    entry.path = folder_path ? join(*folder_path, entry.name) : std::string();
    if (folder) *folder = std::move(folder_path);
    // The change waiting for it is taken in with this entry, without asking
    // the phone again.
    for (ListingChange& change : shared_->pending_changes)
        if (change.handle == handle && change.kind == ListingChange::Kind::Place && !change.entry) change.entry = entry;
    return entry;
}

ResolvedEvent Device::resolve(const DeviceEvent& event, std::optional<ObjectPlace> kept) const {
    ResolvedEvent told{event};
    const std::optional<uint32_t> handle = object_handle(event);
    if (!handle) return told;
    if (std::holds_alternative<ObjectRemoved>(event)) {
        told.place = std::move(kept);
        return told;
    }
    std::optional<std::string> folder;
    auto read = current_object(*handle, &folder);
    if (read) {
        told.place = ObjectPlace{read->storage_id, read->parent, std::move(folder)};
        told.entry = std::move(*read);
    } else if (read.error().is(Error::Variant::NotFound)) {
        // Gone again already: told as removed, never as an entry that no
        // longer stands.
        told.event = ObjectRemoved{*handle};
        told.place = shared_->kept_place(*handle);
    } else {
        logging::info("object " + std::to_string(*handle) +
                      " that the phone reported can't be read: " + read.error().message());
        told.unresolved = true;
    }
    return told;
}

} // namespace qx::device
