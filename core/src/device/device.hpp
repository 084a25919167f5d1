// The handle of one opened phone. Every phone operation of the core is a method
// of it; copies of the handle share the phone. Behind it lies the phone's shared
// state: the PTP session, the device information read at open, the listing
// cache, the event subscribers and a few flags.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backend/backend.hpp"
#include "device/entry.hpp"
#include "device/event.hpp"
#include "device/event_teller.hpp"
#include "device/list_page.hpp"
#include "device/media.hpp"
#include "device/resolved_event.hpp"
#include "device/storage.hpp"
#include "error/error.hpp"
#include "ptp/datasets.hpp"
#include "session/session.hpp"
#include "transfer/control.hpp"
#include "transfer/options.hpp"
#include "transfer/progress.hpp"
#include "transfer/report.hpp"
#include "transport/transport.hpp"

namespace qx::device {

// A subscriber of the phone's events as they come; called from any thread
// with no lock held.
using EventCallback = std::function<void(const DeviceEvent&)>;

// The remembered verdict on object property lists.
enum class PropListMode : uint8_t {
    Unknown = 0,
    SingleProperties = 1,
    AllProperties = 2,
    ObjectInfo = 3,
};

// Tells the event thread when it has let go of the event source.
struct EventThreadState;
class JobFiles;
class ReadFile;

// The key of a folder's listing: its storage id and its handle.
using FolderKey = std::pair<uint32_t, uint32_t>;

// A folder (not a storage root) read object by object, on a phone whose
// property lists do not serve: its handles in the phone's order, asked for
// once, and every object read so far by whoever reads the folder, pages of it
// or its whole listing, so that neither the handles nor an object are asked
// for twice. Once every object is read, the folder's sorted listing enters the
// children cache. Its pages keep the phone's order throughout, whoever read
// it first, and also across changes to the folder: an object added or moved in
// takes a new position at the end, one removed or moved away leaves its
// position gone, one changed keeps its position. A load that began in that
// order sees no entry twice and none missing, and the changes made meanwhile
// among them, whoever reads the folder again (Shared::kept_positions). Guarded by the cache lock.
struct PagedFolder {
    // A slot that a change settles while a reader reads it keeps its count in
    // `left` until that reader takes it off.
    enum class Slot : uint8_t { Unread, Reading, Read, Gone };
    // Of an object that is no longer there, in `order`.
    static constexpr uint32_t GONE = UINT32_MAX;

    // The folder's path; its objects' paths are made from it.
    std::string path;
    // The session its handles were asked for in (Entry::session).
    uint64_t session = 0;
    std::vector<uint32_t> handles;
    std::vector<Slot> slots;
    // By position, where read; made at the first object read (a reading
    // opened for a count alone costs five bytes an object), and emptied once
    // the last object is read.
    std::vector<Entry> entries;
    // Positions neither read nor gone.
    size_t left = 0;
    // Once every object is read: the sorted listing, and per position its
    // index there.
    std::shared_ptr<const std::vector<Entry>> listing;
    std::vector<uint32_t> order;
    // Moves on whenever `handles` changes (a position added, one whose
    // object had gone taken again, gaps closed): the loads that follow the
    // reading (FolderLoad) look their positions up again then.
    uint64_t layout = 0;

    // The place of the object at `at`, made with the places of every
    // position where there are none yet.
    Entry& entry_at(size_t at) {
        if (entries.size() <= at) entries.resize(std::max(handles.size(), at + 1));
        return entries[at];
    }
    // Opened for a count on a phone whose property lists may serve: the
    // folder's read takes its handles for the folder's property list, and
    // drops it, rather than read its objects one by one (see
    // Device::reading_for_count).
    bool for_lists = false;
    // Whether a reader of the folder's objects on a phone that reads
    // `by_object` (or not) reads them from this reading, rather than from
    // the folder's property list with its handles.
    bool read_by(bool by_object) const { return by_object || !for_lists; }

    // How many objects the folder holds now: its positions not gone.
    size_t objects() const {
        return slots.size() - static_cast<size_t>(std::count(slots.begin(), slots.end(), Slot::Gone));
    }

    // Every object is read and the reader of the last one is sorting them,
    // without the cache lock: neither `entries` nor `listing` may be used
    // until it is done (it wakes `Shared::object_read`).
    bool sorting() const { return left == 0 && !listing; }
    // Once every object is read: drops the positions of objects gone, so that
    // a load that begins counts only the folder's objects. A load under way
    // beside it may then miss an entry, and reads again for the change.
    void close_gaps();
};

// One load of a folder in pages that its caller follows by number (see
// Device::list_page with a load): the folder's objects by the load's
// positions, as its first page found them, and each object new to the folder
// since at a new position after them. Its pages keep those positions whatever
// else reads or changes the folder meanwhile (another load closing the gaps
// of objects gone, a whole read, a change that moves the place of an object
// in the folder's sorted listing): a position whose object went brings
// nothing, and every object there throughout comes once. Four bytes an object
// for its handles and four for their places. Guarded by the cache lock.
struct FolderLoad {
    FolderKey key;
    // By position.
    std::vector<uint32_t> handles;
    // Per position, the object's place in `source` as last looked up there,
    // or PagedFolder::GONE.
    std::vector<uint32_t> places;
    // What `places` point into: the folder's paged reading or its sorted
    // listing, at its `version` (PagedFolder::layout, or
    // Shared::listing_changes).
    std::weak_ptr<const void> source;
    uint64_t version = 0;
    // When its last page was asked for (Shared::load_clock).
    uint64_t used = 0;
};

// A change to the phone's objects that the cached listings take in: an object
// to read again and place in the listing of its folder (its entry, when the
// change already knows it), or an object gone.
struct ListingChange {
    enum class Kind : uint8_t { Place, Remove };
    Kind kind = Kind::Place;
    uint32_t handle = 0;
    std::optional<Entry> entry;
    // The phone announced that the object changed. Where the object is one
    // the phone added while it was open (its first entry read while the
    // phone may still have been writing it) and its entry then shows no
    // change, the phone tells its change only when its folder is asked for
    // again (some keep a new file's first size until then): the folder is
    // read again at its next listing (see Shared::read_again).
    bool announced = false;
};

// An object an upload made and couldn't keep, as it was announced: after a
// reset that opened a new session its handle may name another object, and it
// is removed only where the phone still tells the same storage, folder and
// name, and no more bytes than were announced.
struct HalfMade {
    uint32_t handle = 0;
    uint64_t session = 0;
    uint32_t storage = 0;
    uint32_t parent = 0;
    std::string name;
    uint64_t size = 0;
};

// The shared state of one opened phone. It lives until its last strong
// reference goes; the event thread, the change thread and the device manager
// hold it weakly.
struct Shared : std::enable_shared_from_this<Shared> {
    Shared(std::string id, ptp::datasets::DeviceInfo info, std::optional<backend::Candidate> candidate,
           std::shared_ptr<std::atomic<bool>> stop, std::unique_ptr<session::Session> session,
           std::shared_ptr<EventThreadState> event_thread);
    ~Shared();

    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const std::string id;
    // Tells this opening of the phone from every other one in the process:
    // handles learnt in one mean nothing in another.
    const uint64_t opening;
    const ptp::datasets::DeviceInfo info;
    const std::optional<backend::Candidate> candidate;
    const std::shared_ptr<std::atomic<bool>> stop;

    // The session lock guards the session; it is released (and the phone's
    // transport with it) when the phone is closed.
    std::mutex session_lock;
    std::unique_ptr<session::Session> session;
    // The session's number (Session::session_number) as the last call under
    // the session lock left it, so that it is read without waiting for a call
    // under way. It moves on after every listing learnt before a reset is
    // dropped.
    std::atomic<uint64_t> session_now{0};
    // Objects an upload left half-made that the phone couldn't remove then
    // (it didn't answer): removed once it answers again. Under the session
    // lock.
    std::vector<HalfMade> half_made;

    std::mutex subscriber_lock;
    std::vector<std::pair<uint64_t, std::shared_ptr<const EventCallback>>> subscribers;
    // The subscribers of told changes (see ResolvedEvent); one numbering
    // with `subscribers`.
    std::vector<std::pair<uint64_t, std::shared_ptr<const ResolvedCallback>>> resolved_subscribers;
    std::atomic<uint64_t> next_subscriber{1};
    // Tells the subscribers of told changes the events, in their order.
    EventTeller teller;

    std::mutex cache_lock;
    // Shared, never changed while a reader holds it: a reader keeps its
    // listing while the entry is replaced or dropped. Each is made as a
    // changeable vector, so that a batch of changes can change one no reader
    // holds in place (listing_drafts).
    std::map<FolderKey, std::shared_ptr<const std::vector<Entry>>> children_cache;
    // While a batch of changes is taken in (the cache lock held throughout):
    // the changed listings, each the cached one itself where no reader holds
    // it, else copied once from it, and stored in its place once the batch is
    // in.
    std::map<FolderKey, std::shared_ptr<std::vector<Entry>>> listing_drafts;
    // Folders being read, or read, object by object; each leaves with its
    // cached listing. A reader keeps its own while the entry is dropped.
    std::map<FolderKey, std::shared_ptr<PagedFolder>> paged_folders;
    // The positions of a folder's paged reading dropped to be read again (its
    // handles, also those of objects gone), until the folder's reading is
    // made again: that one keeps them, each for its object where the phone
    // still lists it, else gone, and gives an object new to the folder a new
    // position after them, so that pages of a load under way keep their
    // places whoever reads the folder again. Dropped where the handles may
    // name other objects (a new session) or the folder is gone.
    std::map<FolderKey, std::vector<uint32_t>> kept_positions;
    // Folders whose handles a reader is asking the phone for, to make their
    // paged reading: another reader waits for it rather than asking again.
    std::set<FolderKey> handles_asked;
    // Wakes readers of a paged folder waiting for an object, or for the
    // folder's handles, that another reader is reading.
    std::condition_variable object_read;
    // Held while a folder missing from the cache is read: a second reader of
    // the same folder waits and takes it from the cache rather than reading
    // it from the phone again (the phone answers one request at a time
    // anyway). Recursive, for a read that looks up a path on its way.
    std::recursive_mutex listing_lock;

    // The folder each cached listing lists, by its path; its children's paths
    // are made from it.
    std::map<FolderKey, std::string> listing_paths;
    // What happened to the phone's objects that the listings have not taken
    // in yet, oldest first: the phone's object events and this program's own
    // changes. Every use of a cached listing takes them in first.
    std::vector<ListingChange> pending_changes;
    // The objects the phone announced as added while it was open.
    std::unordered_set<uint32_t> added_while_open;
    // Moves on whenever listings are dropped rather than brought up to date: a
    // listing read across such a move is not stored.
    uint64_t generation = 0;
    // The changes taken in while a reader asks for a folder's handles: the
    // reading made of those handles takes them in too, whichever of them the
    // phone's answer already knew.
    std::map<FolderKey, std::vector<ListingChange>> changes_while_asked;
    // Folders to be read again from the phone at their next listing: a
    // whole listing, or a load of pages from the first, drops what is kept
    // of them first. Pages of a load under way still come from what is kept,
    // so that its entries keep their places.
    std::set<FolderKey> read_again;
    // A reader is taking changes in: a listing read meanwhile waits for it.
    bool taking_in = false;
    // Moves on whenever a batch of changes changes cached listings, which
    // may be changed in place (see FolderLoad::version).
    uint64_t listing_changes = 0;
    // The loads followed by number, by their numbers. A load goes once a page
    // reaches its end, when the phone's handles may name other objects (a new
    // session, its storage gone or added, its folder gone), or when MAX_LOADS
    // loads asked for later are kept: a page of a load no longer kept is
    // read as a page without one, and begins a load kept again.
    std::map<uint64_t, std::shared_ptr<FolderLoad>> loads;
    static constexpr size_t MAX_LOADS = 16;
    uint64_t next_load = 1;
    uint64_t load_clock = 0;

    // Drop one folder's listing, or all of them; the cache lock is taken.
    void forget_listing(const FolderKey& key);
    // Drops the folder's listing where it is to be read again; the cache
    // lock is taken.
    void begin_listing(const FolderKey& key);
    void forget_listings();
    // Queues a change for the listings; the cache lock is taken.
    void note_change(ListingChange change);
    // Takes in a phone event: object events are queued, a storage gone or
    // added drops that storage's listings, an event of no known meaning drops
    // every listing; the cache lock is taken.
    void note_event(const DeviceEvent& event);
    // Where the kept listings (or a folder being read object by object) hold
    // the object, or where a change not taken in yet placed it, with its
    // folder's path where that is known; none where nothing kept knows the
    // object. The cache lock is taken.
    std::optional<ObjectPlace> kept_place(uint32_t handle);

    // The most children a folder may hold for a read nobody asked to see (the
    // new-photo count) to keep its listing: a bigger one is read object by
    // object and kept nowhere (Device::scanned_children), and read so again
    // at each count. What a folder the window may open later costs before
    // it is opened stays a small share of the memory this process may use:
    // a listing costs about 250 bytes an entry, about twice that while it is
    // read, and may take a 32nd of it (100,000 entries, about 25 MB, at
    // least: under a 512 MB limit that is all). Settable so that tests can
    // use small folders.
    std::atomic<size_t> scan_keep_limit{scan_keep_limit_here()};
    static constexpr size_t SCAN_KEEP_LIMIT = 100'000;
    static size_t scan_keep_limit_here();

    std::atomic<uint64_t> large_partial_limit{UINT64_MAX};
    std::atomic<uint64_t> partial_limit{UINT64_MAX};
    std::atomic<uint8_t> prop_list_mode{0};
    // The phone refused a property list of a single object, or sent one
    // without its size: its objects are asked by their object info.
    std::atomic<bool> object_lists_refused{false};
    // The phone's object info gave a file's size as its low 32 bits (not
    // 0xFFFFFFFF): from then on every file read by its object info has its
    // 64-bit size asked as well.
    std::atomic<bool> size_field_truncates{false};
    std::atomic<bool> gone{false};
    std::atomic<bool> locked{false};
    // The transport's probe of its link, kept beside the session so it can be
    // asked without the session lock; set before the phone is shared.
    transport::GoneProbe link_gone;

    // Null when the phone has no event source.
    const std::shared_ptr<EventThreadState> event_thread;
};

// Calls every subscriber with the event, in subscription order, with no lock
// held, and queues it for the subscribers of told changes (with `kept`, the
// place the kept listings gave a removed object when the event came), who
// are told it on the change thread once what it names is read.
void emit(Shared& shared, const DeviceEvent& event, std::optional<ObjectPlace> kept = std::nullopt);
// As emit, but the subscribers of told changes are told at once, on this
// thread: the phone found gone by a call.
void emit_now(Shared& shared, const DeviceEvent& event);
// Calls every subscriber of told changes, in subscription order, with no lock
// held.
void tell_resolved(Shared& shared, const ResolvedEvent& event);

// Removes the half-made objects the phone answers for again (under the session
// lock); answers the handles that are gone now.
std::vector<uint32_t> remove_half_made(Shared& shared, session::Session& session);
// A phone reset and opened in a new session drops every cached listing (their
// handles may name other objects now) and lets the session name objects
// again; answers whether it was so. Under the session lock.
bool take_new_session(Shared& shared, session::Session& session);

// Gives a paged reading whose objects are all read its sorted listing, and
// caches that unless the reading was dropped meanwhile. Sorts under the
// cache lock, which the caller holds.
void publish_paged(Shared& shared, const FolderKey& key, PagedFolder& paged);
// A paged reading of the folder `key` follows a change taken in elsewhere: an
// entry placed in that folder, or an object gone from it (also one placed in
// another folder). Cache lock held, or the reading not yet shared.
void follow_change(PagedFolder& paged, const FolderKey& key, ListingChange change);

// A file found by a walk and the local folder, relative to the copy's
// destination, that it goes into.
using WalkFile = std::pair<Entry, std::filesystem::path>;

class Device {
  public:
    explicit Device(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // Opens the PTP session over the transport, starts the "vantorell-events"
    // thread when the phone has an event source, and reads the device information.
    static Result<Device> open(std::string id, std::optional<backend::Candidate> candidate,
                               std::unique_ptr<transport::Transport> transport, session::Options options);

    // Runs one operation on the session under the session lock. A gone phone
    // answers Disconnected without a transaction; the first Disconnected answer
    // marks the phone gone and emits one Disconnected event.
    template <typename F> auto with(F&& operation) const -> std::invoke_result_t<F, session::Session&>;
    // As `with`, for an act by handles learnt in session `session`: where the
    // phone was opened in another session since, nothing is sent and the act
    // answers as a command that met the reset does (session::reset_refusal).
    // A session of 0 is not known and not checked.
    template <typename F>
    auto with_in(uint64_t session, F&& operation) const -> std::invoke_result_t<F, session::Session&>;

    // Closes the PTP session, releases the phone's transport (and with it the USB
    // interface) and its event source, and marks the phone gone. Emits nothing.
    void close() const;

    std::weak_ptr<Shared> downgrade() const { return shared_; }
    const std::shared_ptr<Shared>& shared() const { return shared_; }

    uint64_t subscribe(EventCallback callback) const;
    // Subscribes to the phone's events told (see ResolvedEvent): in the order
    // they came, on the phone's change thread, but the phone found gone by a
    // call, told on that call's thread.
    uint64_t subscribe_resolved(ResolvedCallback callback) const;
    // Ends either kind of subscription.
    void unsubscribe(uint64_t id) const;
    // The event told: an object event's object read once (the change queued
    // for it takes that entry, so the listings kept don't ask again), `kept`
    // the place a removed object had when its event came. Any other event is
    // told as it is.
    ResolvedEvent resolve(const DeviceEvent& event, std::optional<ObjectPlace> kept) const;

    const std::string& id() const { return shared_->id; }
    const ptp::datasets::DeviceInfo& info() const { return shared_->info; }
    const std::optional<backend::Candidate>& candidate() const { return shared_->candidate; }
    bool is_gone() const { return shared_->gone.load(); }
    // Whether the phone is gone, counting a link its transport already knows is
    // lost (unplugged, or replaced by a newer connection): such a phone becomes
    // gone here and its subscribers get the one Disconnected event. Sends nothing.
    bool check_gone() const;
    bool is_locked() const { return shared_->locked.load(); }
    // Whether the phone lists the operation in its device information.
    bool supports(uint16_t operation) const;

    // ---- storages and details ----

    // The usable storages; Locked when there is none. Keeps the locked flag.
    Result<std::vector<Storage>> storages() const;
    Result<ptp::datasets::StorageInfo> storage_info(uint32_t storage_id) const;
    DeviceDetails details() const;
    // Manufacturer, model and serial (the USB serial when the phone gives none)
    // joined by "|".
    std::string key() const;
    std::optional<uint8_t> battery() const;
    std::optional<std::string> friendly_name() const;

    // ---- entries and the listing cache ----

    // The object's entry with its 64-bit size wherever the phone tells it:
    // from one property list of the object where those serve (one request,
    // as the object info takes), else from the object info and, for a file
    // on a phone with the 64-bit size property, that property too (the
    // 32-bit field may hold a larger size's low 32 bits).
    Result<Entry> object(uint32_t handle) const;
    // As above, and the 64-bit property is asked for any file, since some
    // phones fill the 32-bit field with a larger size's low 32 bits: a
    // file's size is then the larger of the two. (A folder read object by
    // object asks it only where it can matter; see object_info.)

    // Where an object's size came from.
    struct SizeSource {
        // What the object info's 32-bit field said.
        uint32_t info = 0;
        // The size is the 64-bit property's, the one field that can hold any
        // file's size.
        bool wide = false;
        // The object came from a property list of it, which has no 32-bit
        // size field: `info` is not known.
        bool listed = false;
    };
    Result<Entry> object(uint32_t handle, SizeSource& source) const;
    // The object's size (64-bit), date and name as one property list of it
    // tells them: one request where the object info and the 64-bit property
    // take two. A phone without property lists, or one that refuses them for
    // a single object, is asked as object(handle, source) asks it.
    Result<Entry> object_state(uint32_t handle, SizeSource& source) const;
    Result<uint64_t> object_size(uint32_t handle) const;
    Result<std::vector<uint32_t>> handles(uint32_t storage_id, uint32_t parent) const;
    // The sorted, cached children of a folder, with their paths.
    // A folder learnt in an earlier session than the phone's (`parent_session`,
    // 0 where not known) is not listed by its handle: the answer is
    // session::reset_refusal, and its path finds it again.
    Result<std::vector<Entry>> children(uint32_t storage_id, uint32_t parent, std::string_view parent_path,
                                        uint64_t parent_session = 0) const;
    // The same listing as the cache holds it, without a copy. With `unread`,
    // a folder to be read object by object is not read: its paged folder is
    // put there (its handles asked for, the phone's property lists tried) and
    // no listing is returned, so that a page reads only its own objects.
    Result<std::shared_ptr<const std::vector<Entry>>> shared_children(uint32_t storage_id, uint32_t parent,
                                                                      std::string_view parent_path,
                                                                      std::shared_ptr<PagedFolder>* unread = nullptr,
                                                                      uint64_t parent_session = 0) const;
    // A folder's children for a read nobody asked to see (the new-photo
    // count, the import), which must not leave a huge folder's listing in
    // memory: the kept listing, checked against the phone (checked_children),
    // where there is one; else a folder of no more children
    // than Shared::scan_keep_limit is read and kept as shared_children does.
    // A bigger one is never listed whole: its children are read object by
    // object, each handed to `each` as it comes (in the phone's order, with
    // its path), none kept, and the answer is none. The folder's reading is
    // opened to count it (reading_for_count): its handles serve the read
    // either way.
    Result<std::optional<std::shared_ptr<const std::vector<Entry>>>>
    scanned_children(uint32_t storage_id, uint32_t parent, std::string_view parent_path, uint64_t parent_session,
                     const std::function<Status(Entry&&)>& each) const;
    // A folder's children for a job that plans from them: the kept listing
    // only where the phone holds the same objects in the folder now (one
    // GetObjectHandles tells), else the folder read again. A phone may add or
    // remove files without a word, so a kept listing is checked, whether or
    // not an event came. With `counted`, the folder's handles are asked for
    // kept or not, and their number given to it before any object is read;
    // its error ends the listing.
    Result<std::shared_ptr<const std::vector<Entry>>>
    checked_children(uint32_t storage_id, uint32_t parent, std::string_view parent_path, uint64_t parent_session = 0,
                     const std::function<Status(uint64_t objects)>& counted = nullptr) const;
    // stat, and where the path isn't found, stat again once each kept listing
    // on the way was checked against the phone (checked_children).
    Result<Entry> checked_stat(uint32_t storage_id, std::string_view path) const;
    Result<std::unordered_map<uint32_t, Entry>> prop_list_entries(uint32_t storage_id, uint32_t parent,
                                                                  std::span<const uint32_t> handles) const;
    void invalidate(uint32_t storage_id, uint32_t parent) const;
    void invalidate_all() const;
    // Drops the cached listing of the folder at `path`, so that the next
    // listing of it reads the phone again. A folder that can't be found drops
    // every listing.
    Status forget_folder(uint32_t storage_id, std::string_view path) const;
    // Brings the cached listings up to date with the changes queued for them,
    // reading each object placed without its entry. A change that can't be
    // placed has every folder kept read again (Shared::read_again). While another reader takes changes in, this
    // waits for it, so that no listing is read without what it brings.
    void take_in_changes() const;
    // Queues a change of this program's own and takes it in at once.
    void apply_change(ListingChange change) const;
    // The path of the folder `parent` on `storage`: where the kept listings
    // know it, else made from the folders above it, asked of the phone up
    // to one the listings know (a folder the phone made with what it holds
    // is in none). None where the phone doesn't tell.
    std::optional<std::string> folder_path_of(uint32_t storage, uint32_t parent) const;
    // The object `handle` as the phone holds it now, read from the phone, its
    // path filled when its folder's path is known (folder_path_of; else
    // empty); the
    // change queued for it (an event's) takes this entry, so that the next
    // reader places it in the kept listings without asking again. `NotFound`
    // when the phone no longer holds it. With `folder`, that is given the
    // path of the object's folder where it is known.
    Result<Entry> current_object(uint32_t handle, std::optional<std::string>* folder = nullptr) const;

    // ---- paths, pages and walks ----

    Result<Entry> stat(uint32_t storage_id, std::string_view path) const;
    // The object `handle` as it stands at `path`: a folder may hold several
    // objects of one name, and the path alone names only the first of them.
    // `NotFound` when the object is no longer at that path (gone, renamed or
    // moved away), never another object of the same name.
    Result<Entry> stat_object(uint32_t storage_id, std::string_view path, uint32_t handle) const;
    // stat_object when a handle is given, else stat.
    Result<Entry> lookup(uint32_t storage_id, std::string_view path, std::optional<uint32_t> handle) const;
    Result<std::vector<Entry>> list(uint32_t storage_id, std::string_view path) const;
    Result<ListPage> list_page(uint32_t storage_id, std::string_view path, uint64_t offset, uint64_t limit) const;
    // A page of one load of the folder (FolderLoad): `load` is 0, or a load
    // no longer kept, for a page that begins a load, else the number an
    // earlier page of the load gave; it is given the load's number. The
    // load's positions are those of the folder's pages when its first page
    // is read (the same as list_page's), and "total" counts them.
    Result<ListPage> list_page(uint32_t storage_id, std::string_view path, uint64_t offset, uint64_t limit,
                               uint64_t& load) const;
    // One try of list and list_page; they try again, finding the folder anew,
    // when the phone was reset and opened in a new session meanwhile.
    Result<std::vector<Entry>> list_once(uint32_t storage_id, std::string_view path) const;
    Result<ListPage> list_page_once(uint32_t storage_id, std::string_view path, uint64_t offset, uint64_t limit,
                                    uint64_t* load = nullptr) const;
    // One try of mkdir, which tries again from the root after a reset met on the way.
    Result<Entry> mkdir_once(uint32_t storage_id, std::string_view path) const;

    // Every file below a folder with the relative local folder it goes into;
    // each kept listing on the way is checked against the phone first
    // (checked_children).
    Result<std::vector<WalkFile>> walk(const Entry& folder, const transfer::Control& control) const;
    // Appends the folder and every folder below it (depth first) to `folders` and
    // their files to `files`. A folder met twice (a phone listing a folder inside
    // itself) is walked once.
    Status walk_into(const Entry& folder, const std::filesystem::path& local_folder, const transfer::Control& control,
                     std::vector<WalkFile>& files, std::vector<std::filesystem::path>& folders) const;

    // ---- object operations ----

    Result<Entry> mkdir(uint32_t storage_id, std::string_view path) const;
    // The object changed is the one at `path`, or, when `handle` is given, the
    // object of that handle at `path` (see stat_object).
    Status delete_(uint32_t storage_id, std::string_view path, std::optional<uint32_t> handle = std::nullopt) const;
    Result<Entry> rename(uint32_t storage_id, std::string_view path, std::string_view new_name,
                         std::optional<uint32_t> handle = std::nullopt) const;
    Result<Entry> move_to(uint32_t storage_id, std::string_view path, uint32_t dest_storage_id,
                          std::string_view dest_folder, std::optional<uint32_t> handle = std::nullopt) const;
    Result<Entry> copy_to(uint32_t storage_id, std::string_view path, uint32_t dest_storage_id,
                          std::string_view dest_folder, std::optional<uint32_t> handle = std::nullopt) const;
    Result<Entry> move_or_copy(uint16_t operation, uint32_t storage_id, std::string_view path, uint32_t dest_storage_id,
                               std::string_view dest_folder, std::optional<uint32_t> handle = std::nullopt) const;
    // One SendObjectInfo for a folder with the caller's dataset; the phone's
    // response goes back to the caller. A parent learnt in another session
    // than the phone's (`session`, 0 where not known) gets nothing.
    Result<session::Response> create_folder(uint32_t storage_id, uint32_t parent, const ptp::datasets::ObjectInfo& info,
                                            uint64_t session = 0) const;

    // ---- partial reads and thumbnails ----

    // Bytes of an object by its handle; a handle learnt in another session
    // than the phone's (`session`, 0 where not known) is not read.
    Result<std::vector<uint8_t>> read_range(uint32_t handle, uint64_t offset, uint32_t length,
                                            uint64_t session = 0) const;
    // Whether the object `entry` holds the bytes read from `fd`, from its
    // offset now on, read back piece by piece through the phone's partial
    // reads: none when that can't be told (the phone reads no pieces, a read
    // failed, the local file is shorter). A phone gone or not answering, or
    // the control cancelled, ends it as an error.
    Result<std::optional<bool>> holds_bytes(const Entry& entry, int fd, const transfer::Control& control) const;
    Result<std::optional<std::vector<uint8_t>>> thumbnail_of(uint32_t handle) const;
    // The thumbnail of the object at `path`, or, when `handle` is given, of the
    // object of that handle at `path` (see stat_object).
    Result<std::optional<std::vector<uint8_t>>> thumbnail(uint32_t storage_id, std::string_view path,
                                                          std::optional<uint32_t> handle = std::nullopt) const;

    // ---- downloads, uploads, search and media facts (device/download.cpp,
    // device/upload.cpp, device/search.cpp, device/tree.cpp, device/count.cpp,
    // device/media.cpp) ----

    // Called with each planned file and what became of it.
    using OnFile = std::function<void(const Entry&, const Result<transfer::FileResult>&)>;

    // The error of a file whose handle or read failed as if the phone no
    // longer knew it there (see download.cpp).
    error::Error moved_away(const Entry& entry, error::Error error) const;
    // Copies one phone file into `folder` (which must exist) through a part file
    // beside the target, resuming from one an earlier attempt left. A target
    // that `written` knows as the same copy's is never replaced or skipped (the
    // copy takes the next free name beside it), and one whose phone original
    // a copy deleted is never replaced. The final rename never replaces a file
    // the same-name policy did not decide to replace.
    Result<transfer::FileResult> download_file(const Entry& entry, const std::filesystem::path& folder,
                                               const transfer::TransferOptions& options,
                                               const transfer::Control& control, transfer::Tracker& tracker,
                                               JobFiles* written = nullptr) const;
    // download_file up to the file's closing steps: every phone transaction
    // of the copy but the deletion of the phone's original is made here, on
    // the caller's thread; what is left (ReadFile::close) may run on another
    // thread while the caller reads the next file.
    Result<ReadFile> read_file(const Entry& entry, const std::filesystem::path& folder,
                               const transfer::TransferOptions& options, const transfer::Control& control,
                               transfer::Tracker& tracker, JobFiles* written = nullptr) const;
    // Copies the planned files, each into its folder relative to `destination`.
    Result<transfer::TransferReport>
    download_planned(std::vector<WalkFile> plan, const std::filesystem::path& destination,
                     const transfer::TransferOptions& options, const transfer::Control& control,
                     const transfer::ProgressCallback& progress, const OnFile& on_file) const;
    // Copies the chosen files and whole folders into `destination`.
    Result<transfer::TransferReport> download_entries(const std::vector<Entry>& entries,
                                                      const std::filesystem::path& destination,
                                                      const transfer::TransferOptions& options,
                                                      const transfer::Control& control,
                                                      const transfer::ProgressCallback& progress) const;
    // Copies local files and folders into a phone folder.
    Result<transfer::TransferReport> upload_many(const std::vector<std::string>& sources, uint32_t storage_id,
                                                 std::string_view destination, const transfer::TransferOptions& options,
                                                 const transfer::Control& control,
                                                 const transfer::ProgressCallback& progress) const;
    // Removes an object an upload made but can't keep; one the phone can't
    // remove now (it doesn't answer) goes once it answers again.
    void remove_made(HalfMade made) const;
    // Settles what earlier sends into this phone left unfinished (those of
    // this process, and those `journal` names, where given): a name holds the
    // whole file or nothing. Called when the phone opens, so that no listing
    // shows what a send cut off or a process killed left. A phone gone or
    // silent ends it with its error; a file that can't be settled is left to
    // the next send into the phone.
    Status settle_sends(const std::string& journal) const;
    // The number of the session the phone is open in: a handle learnt under
    // another number may name another object (see Entry::session).
    uint64_t session_number() const;
    // SendObjectInfo and SendObject in one hold of the session lock; the new
    // object's handle. A failed send removes the half-made object, now or
    // once the phone answers again. A folder learnt in another session than
    // the phone's (`parent_session`, 0 where not known) gets nothing.
    Result<uint32_t> upload_file(uint32_t storage_id, uint32_t parent, const ptp::datasets::ObjectInfo& info,
                                 session::DataSource& source, uint64_t parent_session = 0) const;

    Result<std::vector<Entry>> search(std::optional<uint32_t> storage_id, std::string_view query, size_t limit,
                                      const transfer::Control& control) const;
    Result<std::vector<Entry>> tree(uint32_t storage_id, std::string_view path, size_t limit,
                                    const transfer::Control& control) const;
    // How many objects the folder at `path` holds: as many as its kept
    // listing, or its reading, holds; else the folder's reading is opened for
    // the count (its handles asked for once, for the count and the read that
    // follows, see reading_for_count), or, where none is, the phone's handles
    // are counted.
    Result<uint32_t> count_items(uint32_t storage_id, std::string_view path) const;
    // The media facts of the object at `path`, or, when `handle` is given, of
    // the object of that handle at `path` (see stat_object).
    Result<MediaInfo> media_info(uint32_t storage_id, std::string_view path,
                                 std::optional<uint32_t> handle = std::nullopt) const;

  private:
    // object(handle) of an object listed in `folder` (when not null), which
    // places it where the phone's answer doesn't. `undecodable`, when given,
    // tells whether the failure returned is an answer about the object that
    // came but didn't decode (see ask_object).
    Result<Entry> object_in(uint32_t handle, const FolderKey* folder, bool* undecodable = nullptr) const;
    // object(handle, source), telling `undecodable` as object_in does. With
    // `every_size` off (a folder read object by object), the 64-bit size is
    // asked only where the 32-bit field says 0xFFFFFFFF, or on a phone whose
    // field was seen to give a larger size's low 32 bits: one request a file
    // on a phone whose field says 0xFFFFFFFF for 4 GiB or more, as MTP asks.
    Result<Entry> object_info(uint32_t handle, SizeSource& source, bool* undecodable, bool every_size = true) const;
    // The phone's answer about one object to `operation`, decoded by `decode`
    // (the answer's bytes -> Result). An answer that came but doesn't decode
    // is asked for again, OBJECT_ASKS times in all: a phone may answer so
    // about an object it changes or removes at that moment. `undecodable`,
    // when given, tells whether the failure returned is such an answer; any
    // other failure (the phone gone, silent, refusing) is returned at once.
    template <typename Decode>
    auto ask_object(uint16_t operation, std::initializer_list<uint32_t> params, Decode&& decode,
                    bool* undecodable) const -> std::invoke_result_t<Decode, std::span<const uint8_t>>;
    // An object listed in `folder` read for the folder's listing, with its
    // path, while the folder may be changing: none when the phone no longer
    // knows it, or when its answers about it don't decode even when asked
    // again (it is left out, with a log line). Any other failure is the
    // error, and ends the listing.
    Result<std::optional<Entry>> folder_object(uint32_t handle, const FolderKey& folder,
                                               std::string_view folder_path) const;
    // The object as one property list of it tells it, with its 64-bit size;
    // none where the phone has no such lists or they don't serve (it is not
    // asked so again), or where neither the answer nor `folder` tells the
    // object's storage and folder. Also none, with `unsettled` set, where the
    // list's answers don't decode (see ask_object): the caller then asks the
    // object info, and only an object info read tells that the lists don't
    // serve (refuse_object_lists), not an object going away.
    Result<std::optional<Entry>> listed_object(uint32_t handle, const FolderKey* folder, bool* unsettled) const;
    // Lists of single objects are not asked for again on this phone.
    void refuse_object_lists() const;
    void mark_gone_and_emit() const;
    // download_planned with the folders the job made so far (`made`, in the
    // order made); the ones meant for files that end empty are removed again.
    Result<transfer::TransferReport> download_plan(std::vector<WalkFile> plan, const std::filesystem::path& destination,
                                                   const transfer::TransferOptions& options,
                                                   const transfer::Control& control,
                                                   const transfer::ProgressCallback& progress, const OnFile& on_file,
                                                   std::vector<std::filesystem::path>& made) const;

    // Whether a folder other than a storage root is read object by object:
    // the phone has no property lists, or they were found not to serve.
    bool reads_by_object() const;
    // The folder's paged reading, made from its handles unless one is there.
    // Handles asked for at an earlier `generation` make a reading for the
    // caller alone; the changes taken in while they were asked for are placed
    // in it. With `for_lists`, a reading made is one opened for a count on a
    // phone whose property lists may serve (PagedFolder::for_lists).
    std::shared_ptr<PagedFolder> paged_folder(const FolderKey& key, std::vector<uint32_t> handles,
                                              std::string_view folder_path, uint64_t generation, uint64_t session,
                                              bool for_lists = false) const;
    // The folder's paged reading; unless there is one, the phone is asked for
    // the folder's handles, by one reader at a time.
    Result<std::shared_ptr<PagedFolder>> open_paged(const FolderKey& key, std::string_view folder_path,
                                                    bool for_lists = false) const;
    // The folder's reading, opened (or joined) for a count of its objects,
    // so that the read that follows the count takes the handles the count
    // asked for: the reading is a kept listing like any other, which the
    // changes taken in follow and every drop of listings drops. Until its
    // first object is read it costs five bytes an object. On a phone whose
    // property lists may serve, the folder's read takes the reading's handles
    // for the folder's property list (PagedFolder::for_lists). None where
    // the read would not take it (a storage root, a folder to be read
    // again): the count asks the phone then.
    Result<std::shared_ptr<PagedFolder>> reading_for_count(const FolderKey& key, std::string_view folder_path) const;
    // Reads the objects at positions [from, to) of a paged folder that no one
    // has read yet, and waits for those another reader is reading. A failure
    // (other than an object gone meanwhile or left out, see folder_object)
    // drops the folder's paged reading.
    Status read_paged(const FolderKey& key, const std::shared_ptr<PagedFolder>& paged, size_t from, size_t to,
                      std::string_view folder_path) const;
    // The page of the load `followed` (none: a load begun with this page,
    // whose number `number` is given) from the folder's paged reading: the
    // objects at its positions [offset, offset + limit) not read yet are read
    // first.
    Result<ListPage> paged_load_page(const FolderKey& key, const std::shared_ptr<PagedFolder>& paged,
                                     std::string_view folder_path, uint64_t offset, uint64_t limit,
                                     std::shared_ptr<FolderLoad> followed, uint64_t& number) const;

    std::shared_ptr<Shared> shared_;
};

template <typename F> auto Device::with(F&& operation) const -> std::invoke_result_t<F, session::Session&> {
    using R = std::invoke_result_t<F, session::Session&>;
    if (shared_->gone.load()) return R(fail(error::Error::disconnected()));
    std::optional<R> result;
    std::vector<uint32_t> removed;
    bool renumbered = false;
    {
        std::lock_guard lock(shared_->session_lock);
        if (!shared_->session) {
            // Closed while this call waited for the lock.
            result.emplace(fail(error::Error::disconnected()));
        } else {
            // What an upload left half-made goes before anything else is asked,
            // so that no answer lists it.
            if (!shared_->half_made.empty()) removed = remove_half_made(*shared_, *shared_->session);
            result.emplace(std::forward<F>(operation)(*shared_->session));
            renumbered = take_new_session(*shared_, *shared_->session);
            shared_->session_now.store(shared_->session->session_number());
        }
    }
    if (renumbered) emit(*shared_, DeviceChanged{});
    for (uint32_t handle : removed) apply_change({ListingChange::Kind::Remove, handle, std::nullopt});
    if (!*result && result->error().is(error::Error::Variant::Disconnected)) mark_gone_and_emit();
    return std::move(*result);
}

template <typename F>
auto Device::with_in(uint64_t session, F&& operation) const -> std::invoke_result_t<F, session::Session&> {
    using R = std::invoke_result_t<F, session::Session&>;
    return with([&](session::Session& s) -> R {
        if (session != 0 && s.session_number() != session) return R(fail(session::reset_refusal()));
        return std::forward<F>(operation)(s);
    });
}

} // namespace qx::device
