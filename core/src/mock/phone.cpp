/*
 * Builds simulated phones, changes their object tree, queues events for the host and opens
 * numbered connections. Copies of a phone share one state behind one mutex, which the methods take
 * for themselves; it is not recursive, so a thread holding lock() must not call a method that
 * locks. The ways of adding a file meet in add_content(), which checks path and size before it
 * touches the tree. Methods that also tell the host change the state first, release the lock, and
 * then call emit_event().
 */
#include "mock/phone.hpp"

#include "mock/transport.hpp"
#include "ptp/codes.hpp"
#include "ptp/container.hpp"

namespace qx::mock {

Status check_file_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return fail(error::Error::invalid_argument("path holds a NUL character"));
    const auto parts = split(path);
    // Reached by an empty path and by one made of slashes alone, since split() drops empty
    // components.
    if (parts.empty()) return fail(error::Error::invalid_argument("path \"" + std::string(path) + "\" names no file"));
    for (const auto& part : parts) {
        if (!State::valid_name(part))
            return fail(error::Error::invalid_argument("path \"" + std::string(path) + "\" has the component \"" +
                                                       part + "\", which can't be a file or folder name"));
    }
    return {};
}

MockPhone MockPhone::new_(MockConfig config) {
    auto shared = std::make_shared<Shared>();
    shared->state.config = std::move(config);
    return MockPhone(std::move(shared));
}

MockPhone MockPhone::sample() {
    MockPhone phone = new_();
    phone.add_storage(INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
    for (const char* name :
         {"Alarms", "Android", "Documents", "Movies", "Music", "Notifications", "Podcasts", "Ringtones"})
        phone.add_folder(INTERNAL_STORAGE, name);
    struct File {
        const char* path;
        uint64_t size;
        uint8_t seed;
        int64_t mtime;
    };
    static constexpr File files[] = {
        {"DCIM/Camera/PXL_20231114_221320123.jpg", 180000, 1, 1700000000},
        {"DCIM/Camera/PXL_20231115_081502456.jpg", 210000, 2, 1700036000},
        {"DCIM/Camera/PXL_20231115_090000001.mp4", 900000, 3, 1700040000},
        {"Pictures/Screenshots/Screenshot_20231116-101010.png", 95000, 4, 1700130000},
        {"Download/boarding-pass.pdf", 40000, 5, 1700150000},
    };
    // The results are dropped because the paths and sizes are fixed here. The missing parents,
    // such as DCIM/Camera, are created by add_content() on the way.
    for (const auto& f : files) (void)phone.add_file(INTERNAL_STORAGE, f.path, sample_bytes(f.seed, f.size), f.mtime);
    const std::string notes = "Shopping: bread, milk\n";
    (void)phone.add_file(INTERNAL_STORAGE, "Documents/notes.txt", ByteString(notes.begin(), notes.end()), 1700160000);
    return phone;
}

MockPhone MockPhone::bare() {
    MockPhone phone = new_();
    phone.add_storage(INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
    for (const char* path : {"Alarms", "Android", "DCIM/Camera", "Documents", "Download", "Movies", "Music",
                             "Pictures/Screenshots", "Podcasts", "Ringtones"})
        phone.add_folder(INTERNAL_STORAGE, path);
    return phone;
}

void MockPhone::add_storage(uint32_t id, std::string name, uint64_t capacity, bool removable) {
    auto state = lock();
    state->storages.push_back(Storage{id, std::move(name), capacity, removable});
}

uint32_t MockPhone::add_folder(uint32_t storage, std::string_view path) {
    auto state = lock();
    return state->mkdirs(storage, split(path));
}

Result<uint32_t> MockPhone::add_file(uint32_t storage, std::string_view path, ByteString bytes, int64_t mtime) {
    return add_content(storage, path, Content::held(std::move(bytes)), mtime);
}

Result<uint32_t> MockPhone::add_synthetic_file(uint32_t storage, std::string_view path, uint64_t size, uint8_t seed,
                                               int64_t mtime) {
    return add_content(storage, path, Content::synthetic(seed, size), mtime);
}

Result<uint32_t> MockPhone::add_content(uint32_t storage, std::string_view path, Content content, int64_t mtime) {
    QX_CHECK(check_file_path(path));
    // Only held content is bounded. Synthetic content stores just a seed and a size, so it may
    // state any size without using memory.
    if (!content.is_synthetic() && content.size() > HELD_CONTENT_LIMIT)
        return fail(error::Error::invalid_argument(
            "size " + std::to_string(content.size()) + " is more than the " + std::to_string(HELD_CONTENT_LIMIT) +
            " bytes the simulated phone keeps in memory for a file; larger files need \"synthetic\": true"));
    auto parts = split(path);
    // back() needs at least one component, which check_file_path() has already ensured.
    std::string name = std::move(parts.back());
    parts.pop_back();
    // One lock spans both mkdirs() and insert(), so no other thread can remove the parent folder
    // between the two.
    auto state = lock();
    Object file;
    file.name = std::move(name);
    file.storage = storage;
    file.parent = state->mkdirs(storage, parts);
    file.content = std::move(content);
    file.mtime = mtime;
    return state->insert(std::move(file));
}

void MockPhone::set_media(uint32_t storage, std::string_view path, std::optional<int64_t> taken,
                          std::optional<uint32_t> duration_ms) {
    auto state = lock();
    auto handle = state->find(storage, path);
    // A path that names nothing is ignored without an error.
    if (!handle) return;
    Object* o = state->edit(*handle);
    o->taken = taken;
    o->duration_ms = duration_ms;
}

void MockPhone::set_locked(bool locked) {
    // The storage numbers are copied out under the lock because emit_event() takes the same mutex;
    // calling it inside the block below would deadlock.
    std::vector<uint32_t> ids;
    {
        auto state = lock();
        // Setting the state it already has queues no events, so a host sees one event per storage
        // for each real change.
        if (state->locked == locked) return;
        state->locked = locked;
        for (const auto& s : state->storages) ids.push_back(s.id);
    }
    for (uint32_t id : ids)
        emit_event(locked ? ptp::codes::event::STORE_REMOVED : ptp::codes::event::STORE_ADDED, {id});
}

Result<uint32_t> MockPhone::phone_adds_file(uint32_t storage, std::string_view path, ByteString bytes, int64_t mtime) {
    const uint32_t handle = QX_TRY(add_file(storage, path, std::move(bytes), mtime));
    emit_event(ptp::codes::event::OBJECT_ADDED, {handle});
    return handle;
}

bool MockPhone::phone_removes(uint32_t storage, std::string_view path) {
    uint32_t handle = 0;
    {
        auto state = lock();
        auto found = state->find(storage, path);
        if (!found) return false;
        handle = *found;
        // The handle was saved first, as the event sent after the removal still has to name it.
        state->remove_tree(handle);
    }
    emit_event(ptp::codes::event::OBJECT_REMOVED, {handle});
    return true;
}

void MockPhone::emit_event(uint16_t code, const std::vector<uint32_t>& params) {
    // An event belongs to no transaction, which PTP marks with the transaction number 0xFFFFFFFF.
    auto bytes = ptp::container::Params::encode(ptp::container::Type::Event, code, 0xFFFFFFFF, params);
    {
        auto state = lock();
        state->events.push_back(std::move(bytes));
    }
    // Signalled once the lock is gone, so a woken reader does not run straight into a mutex still
    // held here.
    shared_->changed.notify_all();
}

void MockPhone::disconnect() {
    {
        auto state = lock();
        state->disconnected = true;
    }
    shared_->changed.notify_all();
}

std::unique_ptr<MockTransport> MockPhone::transport() const {
    uint64_t number = 0;
    {
        auto state = lock();
        // The new number is what sets this connection apart from earlier ones. It is taken in the
        // same locked step that clears the flags, so two callers cannot receive the same number.
        number = ++state->connection;
        state->disconnected = false;
        state->events_taken = false;
    }
    // Event readers of the connection just ended wake up and find it gone.
    shared_->changed.notify_all();
    return std::make_unique<MockTransport>(*this, number);
}

} // namespace qx::mock
