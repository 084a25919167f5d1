#include "mock/fixture.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "ptp/codes.hpp"
#include "text/space.hpp"
#include "text/utf.hpp"
#include "usb/owners.hpp"
#include "json/reader.hpp"

namespace qx::mock {

namespace {

constexpr uint64_t SD_CARD_CAPACITY = 64000000000ULL;

std::string too_large(uint64_t size) {
    return std::to_string(size) + " bytes is more than the " + std::to_string(HELD_CONTENT_LIMIT) +
           " bytes the simulated phone keeps in memory for a file; use \"synthetic\": true for larger files";
}

// The value of a member of the object form, or of element `index` of the array form.
const json::Value* member(const json::Value& v, std::string_view name, size_t index) {
    if (v.is_object()) return v.find(name);
    if (v.is_array() && index < v.items().size()) return &v.items()[index];
    return nullptr;
}

json::Read<MockFile> read_file(const json::Value& v) {
    MockFile f;
    json::Record rec(v, "struct MockFile", "struct MockFile with 10 elements");
    QX_JSON_CHECK(rec.optional("path", f.path)
                      .optional("size", f.size)
                      .nullable("storage", f.storage)
                      .nullable("modified", f.modified)
                      .nullable("taken", f.taken)
                      .nullable("duration_ms", f.duration_ms)
                      .optional("synthetic", f.synthetic)
                      .nullable("source", f.source)
                      .nullable("changes_while_read", f.changes_while_read)
                      .nullable("info_size", f.info_size)
                      .finish());
    if (auto ok = check_file_path(f.path); !ok) {
        const json::Value* at = member(v, "path", 0);
        return json::read_error(ok.error().text(), at ? at->end() : v.end());
    }
    if (!f.synthetic && !f.source && f.size > HELD_CONTENT_LIMIT) {
        const json::Value* at = member(v, "size", 1);
        return json::read_error("size " + too_large(f.size), at ? at->end() : v.end());
    }
    return f;
}

// The whole of a regular file of at most HELD_CONTENT_LIMIT bytes.
Result<ByteString> read_source(const std::string& path) {
    auto refuse = [&](const std::string& reason) {
        return fail(error::Error::invalid_argument("fixture file " + path + ": " + reason));
    };
    // Opened without waiting, so that a pipe without a writer cannot hold the call.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return refuse(error::os_error_text(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(error::os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
    const auto stated = static_cast<uint64_t>(st.st_size);
    if (stated > HELD_CONTENT_LIMIT) return refuse(too_large(stated));
    // Read to the end, whatever the size said, but never past the limit.
    ByteString bytes;
    bytes.reserve(static_cast<size_t>(stated));
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return refuse(error::os_error_text(errno));
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > HELD_CONTENT_LIMIT)
            return refuse(too_large(bytes.size() + static_cast<size_t>(n)));
        bytes.insert(bytes.end(), buf, buf + n);
    }
    return bytes;
}

int64_t now_seconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    return s < 0 ? 0 : static_cast<int64_t>(s);
}

// Reads a fixture whose files are read by `read_files`.
template <typename F> json::Read<MockFixture> read_fixture_with(const json::Value& v, F read_files) {
    MockFixture x;
    json::Record rec(v, "struct MockFixture", "struct MockFixture with 13 elements");
    QX_JSON_CHECK(rec.optional("bare", x.bare)
                      .nullable("manufacturer", x.manufacturer)
                      .nullable("model", x.model)
                      .nullable("speed", x.speed)
                      .optional("sd_card", x.sd_card)
                      .nullable("sd_card_capacity", x.sd_card_capacity)
                      .optional("files", x.files, std::move(read_files))
                      .optional("locked", x.locked)
                      .nullable("busy_process", x.busy_process)
                      .optional("busy_apps", x.busy_apps)
                      .optional("charging_only", x.charging_only)
                      .nullable("serial", x.serial)
                      .optional("storages_exchanged", x.storages_exchanged)
                      .finish());
    return x;
}

// The files of a fixture's text, as the parser streams them (json::StreamedItems).
json::StreamedItems streamed_files(std::function<void(json::Value&& item)> take) {
    return json::StreamedItems{"files", 6, std::move(take)};
}

// Builds the simulation for a fixture whose files `each_file` gives, one at a
// time, to the function it is handed; the first failure stops the building.
template <typename F> Result<Simulation> build_with(const MockFixture& x, F each_file) {
    MockPhone phone = x.bare ? MockPhone::bare() : MockPhone::sample();
    if (x.speed) phone.lock()->config.speed = *x.speed;
    if (x.model || x.manufacturer) {
        auto state = phone.lock();
        if (x.model) state->config.model = *x.model;
        if (x.manufacturer) state->config.manufacturer = *x.manufacturer;
    }
    if (x.serial) phone.lock()->config.serial = *x.serial;
    if (x.sd_card) phone.add_storage(SD_CARD_STORAGE, "SD card", x.sd_card_capacity.value_or(SD_CARD_CAPACITY), true);
    // A source named by many files is read once, and its bytes are shared by
    // every object made from it.
    std::map<std::string, std::shared_ptr<const ByteString>, std::less<>> sources;
    const auto add = [&](const MockFile& f) -> Status {
        const uint32_t storage = f.storage == "sd" ? SD_CARD_STORAGE : INTERNAL_STORAGE;
        const int64_t mtime = f.modified.value_or(DEFAULT_MTIME);
        // Only a source file's bytes are kept in memory; sample bytes are made on
        // demand, so a listing of large files costs the phone nothing to hold.
        Result<uint32_t> added = 0u;
        if (f.source) {
            std::shared_ptr<const ByteString>& bytes = sources[*f.source];
            if (!bytes) bytes = std::make_shared<const ByteString>(QX_TRY(read_source(*f.source)));
            added = phone.add_content(storage, f.path, Content(Content::Bytes{bytes}), mtime);
        } else {
            added = phone.add_synthetic_file(storage, f.path, f.size, FIXTURE_SEED, mtime);
        }
        if (!added) return fail(error::Error::invalid_argument("fixture: " + added.error().text()));
        if (f.changes_while_read) {
            phone.lock()->edit(*added)->changes_while_read = f.changes_while_read;
        }
        if (f.info_size) phone.lock()->edit(*added)->info_size = f.info_size;
        if (!f.synthetic && (f.taken || f.duration_ms)) phone.set_media(storage, f.path, f.taken, f.duration_ms);
        return {};
    };
    QX_CHECK(each_file(add));
    if (x.storages_exchanged) {
        const auto other = [](uint32_t id) {
            return id == INTERNAL_STORAGE ? SD_CARD_STORAGE : id == SD_CARD_STORAGE ? INTERNAL_STORAGE : id;
        };
        auto state = phone.lock();
        for (Storage& storage : state->storages) storage.id = other(storage.id);
        std::vector<uint32_t> handles;
        for (const auto& [handle, object] : state->objects()) handles.push_back(handle);
        for (const uint32_t handle : handles) {
            Object* object = state->edit(handle);
            object->storage = other(object->storage);
        }
    }
    auto backend = MockBackend::new_();
    backend->plug(PHONE_ID, phone);
    phone.set_locked(x.locked);
    if (x.busy_process)
        backend->set_owner(PHONE_ID, usb::owners::describe_owner_with(OWNER_PID, *x.busy_process, x.busy_apps));
    if (x.charging_only) backend->plug_candidate(charging_candidate(), std::nullopt);
    return Simulation{std::move(backend), std::move(phone)};
}

} // namespace

json::Read<MockFixture> read_fixture(const json::Value& v) {
    return read_fixture_with(v, json::sequence_of(read_file));
}

Result<Simulation> Simulation::from_fixture(const char* text) {
    if (!text) return from_fixture(std::nullopt);
    return from_fixture(std::string_view(text));
}

// The text is read twice, so that neither the parsed list of files nor the
// files read from it are held whole (a fixture may list a million files):
// the first pass reads everything but keeps of the files only the first one
// refused, which the fixture's reader then meets in its place among the
// members; the second adds each file to the phone as the parser reads it.
Result<Simulation> Simulation::from_fixture(std::optional<std::string_view> text) {
    if (!text || !text::is_utf8(*text) || text::trim(*text).empty()) return build(MockFixture{});
    std::optional<json::ReadError> refused;
    const json::StreamedItems checked = streamed_files([&](json::Value&& item) {
        if (refused) return;
        if (auto f = read_file(item); !f) refused = std::move(f).error();
    });
    const auto fixture = [&]() -> json::Read<MockFixture> {
        const json::Value v = QX_JSON_TRY(json::parse(*text, checked));
        return read_fixture_with(v, [&](const json::Value& files) -> json::Read<std::vector<MockFile>> {
            if (!files.is_array()) return std::unexpected(json::invalid_type(files, "a sequence"));
            if (refused) return std::unexpected(*refused);
            return std::vector<MockFile>();
        });
    }();
    if (!fixture) return fail(error::Error::invalid_argument("fixture: " + fixture.error().message()));
    return build_with(*fixture, [&](const auto& add) -> Status {
        Status added;
        const json::StreamedItems adding = streamed_files([&](json::Value&& item) {
            if (!added) return;
            // Read and found good in the first pass.
            if (auto f = read_file(item)) added = add(*f);
        });
        // The same text parsed the same way before.
        (void)json::parse(*text, adding);
        return added;
    });
}

Result<Simulation> Simulation::build(const MockFixture& x) {
    return build_with(x, [&](const auto& add) -> Status {
        for (const auto& f : x.files) QX_CHECK(add(f));
        return {};
    });
}

Status Simulation::apply(const MockCommand& c) {
    switch (c.kind) {
    case MockCommand::Kind::Lock: phone.set_locked(true); break;
    case MockCommand::Kind::Unlock: phone.set_locked(false); break;
    case MockCommand::Kind::Unplug: backend->unplug(PHONE_ID); break;
    case MockCommand::Kind::Plug: backend->plug(PHONE_ID, phone); break;
    case MockCommand::Kind::Busy:
        backend->set_owner(PHONE_ID, usb::owners::describe_owner_with(OWNER_PID, c.process, c.apps));
        break;
    case MockCommand::Kind::Free: backend->set_owner(PHONE_ID, std::nullopt); break;
    case MockCommand::Kind::AddFile: {
        QX_CHECK(check_file_path(c.path));
        if (c.size > HELD_CONTENT_LIMIT) return fail(error::Error::invalid_argument("size " + too_large(c.size)));
        // The bytes are made on demand, like a fixture's sample bytes.
        const uint32_t handle =
            QX_TRY(phone.add_synthetic_file(INTERNAL_STORAGE, c.path, c.size, COMMAND_SEED, now_seconds()));
        phone.emit_event(ptp::codes::event::OBJECT_ADDED, {handle});
        break;
    }
    case MockCommand::Kind::RemoveFile: phone.phone_removes(INTERNAL_STORAGE, c.path); break;
    case MockCommand::Kind::Silent: phone.lock()->silent = true; break;
    case MockCommand::Kind::Answer: phone.lock()->silent = false; break;
    case MockCommand::Kind::UnreadableObjects: {
        auto state = phone.lock();
        state->unreadable_from = state->next_handle;
        break;
    }
    case MockCommand::Kind::ReadableObjects: phone.lock()->unreadable_from.reset(); break;
    case MockCommand::Kind::Restart:
        backend->unplug(PHONE_ID);
        phone.lock()->restart();
        backend->plug(PHONE_ID, phone);
        break;
    }
    return {};
}

Status Simulation::command(std::string_view text) {
    auto c = json::parse_with(text, read_command);
    if (!c) return fail(error::Error::invalid_argument("command: " + c.error().message()));
    return apply(*c);
}

} // namespace qx::mock
