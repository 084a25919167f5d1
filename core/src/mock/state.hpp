// Everything one simulated phone holds: identity, storages, the folder tree with
// its contents, lock and plug state, undelivered events, and the protocol state
// of its current connection. Guarded by the phone's one mutex (see phone.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mock/content.hpp"

namespace qx::ptp::datasets {
struct PropListEntry;
}

namespace qx::mock {

inline constexpr uint32_t ROOT = 0;
inline constexpr uint32_t ALL = 0xFFFFFFFF;
// The modification time of folders made along a path.
inline constexpr int64_t DEFAULT_MTIME = 1700000000;

struct MockConfig {
    std::string manufacturer = "Google";
    std::string model = "Pixel 7 (mock)";
    std::string serial = "MOCK0001";
    std::string version = "14";
    uint64_t max_packet_size = 512;
    // Bytes per second the transport's reads are held to; absent or 0: no limit.
    std::optional<uint64_t> speed;
    uint8_t battery_level = 76;
    // Whether the phone has GetObjectPropList; without it every folder and
    // object is read object by object.
    bool object_prop_lists = true;
};

struct Storage {
    uint32_t id = 0;
    std::string name;
    uint64_t capacity = 0;
    bool removable = false;
};

struct Object {
    std::string name;
    uint32_t storage = 0;
    uint32_t parent = ROOT;
    bool is_folder = false;
    // Announced by SendObjectInfo, data not yet arrived: hidden from listings and
    // path lookups.
    bool incomplete = false;
    Content content;
    int64_t mtime = DEFAULT_MTIME;
    std::optional<int64_t> taken;
    std::optional<uint32_t> duration_ms;
    // A file being written while it is read: once its bytes are first sent,
    // it holds this many other bytes, is dated a minute later, and the
    // phone announces the change.
    std::optional<uint64_t> changes_while_read;
    // A file written all along: it changes so on every read, not only the first.
    bool keeps_changing = false;
    // What the object info's 32-bit size field says where the phone fills it
    // with the low 32 bits of a larger size instead of 0xFFFFFFFF; the object
    // size property still tells the whole size.
    std::optional<uint32_t> info_size;
    // What the phone tells of the file's size where its word lags behind the
    // file (a phone that measured the file once, before it was written on):
    // its object info, property list and size property say this. With
    // `sends_told`, its whole-object read sends only that many bytes too.
    std::optional<uint64_t> told_size;
    bool sends_told = false;
    // A phone that measures its files again only when it lists their folder:
    // until then it tells `told_size`, and its reads, whole or in parts, stop
    // there; a listing of the folder (GetObjectHandles, GetNumObjects) makes
    // its word the file's again.
    bool measured_when_listed = false;

    uint64_t size() const { return content.size(); }
    uint64_t told() const { return told_size.value_or(size()); }
};

// One transfer the core will read: a head, an optional slice of content, a tail.
struct Msg {
    struct Body {
        Content content;
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    ByteString head;
    std::optional<Body> body;
    ByteString tail;

    uint64_t total() const;
    // The bytes at positions start .. end (end excluded, not beyond total()).
    ByteString slice(uint64_t start, uint64_t end) const;
    // Copies the bytes from `start` into `out`, up to the end of the message;
    // answers the count copied.
    size_t copy(uint64_t start, std::span<uint8_t> out) const;
};

// A command whose data phase to the phone is being received.
struct Inbound {
    enum class Header { Unread, Known, Unknown };

    uint16_t code = 0;
    uint32_t transaction_id = 0;
    std::vector<uint32_t> params;
    // The bytes of the data phase kept so far, header included.
    ByteString data;
    // Every byte of the data phase received, kept or not.
    uint64_t received = 0;
    // The phase carried more than the phone keeps; its bytes were dropped.
    bool overflow = false;
    Header header = Header::Unread;
    uint32_t length = 0;
};

// The file announced by the last SendObjectInfo whose data has not arrived.
struct Reservation {
    uint32_t handle = 0;
    uint32_t size = 0;
};

struct State {
    MockConfig config;
    std::vector<Storage> storages;
    uint32_t next_handle = 1;
    bool locked = false;
    // The number of the current connection (each transport made counts one up)
    // and whether it was unplugged. A transport or event source of an earlier
    // connection stays dead for good.
    uint64_t connection = 0;
    bool disconnected = false;
    bool events_taken = false;
    // The phone stopped answering (stalled, not unplugged): every read, write
    // and request of the connection times out until this is cleared.
    bool silent = false;
    // How long the host has waited for a silent phone: the time-out of each
    // request that went unanswered because the phone was silent.
    std::chrono::milliseconds silent_waited{0};
    // The phone falls silent once this many more bytes have passed between
    // it and the host, either way.
    std::optional<uint64_t> silent_after;
    // A phone slow to begin its answers (a huge folder being gathered): this
    // many waits for the start of an answer run out before it comes, while
    // the phone answers its status all along.
    uint32_t late_answers = 0;
    // The phone fails every read of one object (GetObjectInfo, and a
    // property list of the object alone) of the objects numbered from this
    // handle on, with a general error, as a phone still busy with a new
    // object may; folders' property lists still list them.
    std::optional<uint32_t> unreadable_from;
    std::deque<ByteString> events;

    // Protocol state (responder and transport).
    std::deque<Msg> outbox;
    uint64_t read_offset = 0;
    std::optional<Inbound> inbound;
    bool session_open = false;
    uint32_t session_id = 0;
    std::optional<Reservation> reservation;
    // The most bytes one upload may hold (HELD_CONTENT_LIMIT; tests lower it).
    uint64_t held_limit = HELD_CONTENT_LIMIT;
    // A phone that numbers its objects anew when it is reset (as some do for
    // each session): every object then takes another's handle.
    bool renumbers_on_reset = false;
    // A phone that is full but says it has room: it answers every upload
    // "sent" and keeps only this many of its first bytes.
    std::optional<uint64_t> stores_at_most;

    // Whether the connection numbered `number` is the current one and plugged.
    bool connected(uint64_t number) const { return number == connection && !disconnected; }

    // ---- contents ----------------------------------------------------------

    // Every object in ascending handle order.
    const std::map<uint32_t, Object>& objects() const { return objects_; }
    const Object* get(uint32_t handle) const;
    // For changes that keep the object's parent and name; those change only through
    // set_parent and rename, which keep the child and name indexes in step.
    Object* edit(uint32_t handle);
    const Storage* storage(uint32_t id) const;
    // The children of a handle (any storage), in ascending handle order.
    const std::set<uint32_t>& children(uint32_t parent) const;

    uint32_t insert(Object object);
    // Numbers the objects anew from 1, the newest first, keeping the tree.
    void renumber();
    void set_parent(uint32_t handle, uint32_t parent);
    void rename(uint32_t handle, std::string name);
    std::optional<uint32_t> child(uint32_t storage, uint32_t parent, std::string_view name) const;
    std::optional<uint32_t> child_ci(uint32_t storage, uint32_t parent, std::string_view name) const;
    std::optional<uint32_t> find(uint32_t storage, std::string_view path) const;
    uint32_t mkdirs(uint32_t storage, const std::vector<std::string>& components);
    // Sum of the sizes of the objects on a storage (saturating).
    uint64_t used(uint32_t storage) const;
    // capacity minus used, 0 when that would be negative; 0 for an unknown storage.
    uint64_t free_space(uint32_t storage) const;
    void remove_tree(uint32_t handle);
    // Gives every object a new handle, as a phone that restarted does; the
    // objects stay as they were, but for one whose data never came, which
    // is gone.
    void restart();
    void set_storage_tree(uint32_t handle, uint32_t storage);
    uint32_t copy_tree(uint32_t handle, uint32_t storage, uint32_t parent);
    bool parent_ok(uint32_t storage, uint32_t parent) const;
    // True when `handle` is `ancestor` or lies below it.
    bool is_within(uint32_t handle, uint32_t ancestor) const;
    static bool valid_name(std::string_view name);

    // ---- protocol responder (responder.cpp) --------------------------------

    void command(uint16_t code, uint32_t transaction_id, const std::vector<uint32_t>& params,
                 const std::optional<ByteString>& data);
    void respond(uint32_t transaction_id, uint16_t code, const std::vector<uint32_t>& params = {});
    void data(uint16_t code, uint32_t transaction_id, ByteString bytes);
    void data_of(uint16_t code, uint32_t transaction_id, const Content& content, uint64_t offset, uint64_t count,
                 const std::vector<uint32_t>& params);
    std::optional<ByteString> object_info(uint32_t handle) const;
    std::vector<ptp::datasets::PropListEntry> props_of(uint32_t handle) const;
    // Answers a command whose data phase was larger than the phone keeps.
    void refuse_oversized(uint16_t code, uint32_t transaction_id, const std::vector<uint32_t>& params);
    // Drops the waiting reservation and removes its object.
    void drop_reservation();

  private:
    void erase_one(uint32_t handle);
    // Another object than `self` in the folder with that name, ASCII case ignored.
    bool name_taken(uint32_t storage, uint32_t parent, std::string_view name, uint32_t self) const;
    void list(uint16_t code, uint32_t transaction_id, uint32_t storage, uint32_t format, uint32_t parent);
    void read_object(uint16_t code, uint32_t transaction_id, uint32_t handle, uint64_t offset,
                     std::optional<uint64_t> max);
    void thumbnail(uint32_t transaction_id, uint32_t handle);
    void send_object_info(uint32_t transaction_id, const std::vector<uint32_t>& params,
                          const std::optional<ByteString>& data);
    void send_object(uint32_t transaction_id, const std::optional<ByteString>& data);
    void move_or_copy(uint16_t code, uint32_t transaction_id, uint32_t handle, uint32_t storage, uint32_t parent);
    void prop_list(uint32_t transaction_id, const std::vector<uint32_t>& params);
    void prop_value(uint32_t transaction_id, uint32_t handle, uint32_t code);
    void set_prop_value(uint32_t transaction_id, uint32_t handle, uint32_t code, const std::optional<ByteString>& data);

    // The handles in one folder whose names fold (ASCII A to Z) to the same
    // text, in ascending order.
    std::vector<uint32_t> same_folded(uint32_t parent, std::string_view name) const;
    // The key of a folder and a name in `names_`: a hash of the folder and the
    // folded name.
    static uint64_t name_key(uint32_t parent, std::string_view name);
    void index_name(uint32_t handle, uint32_t parent, std::string_view name);
    void unindex_name(uint32_t handle, uint32_t parent, std::string_view name);

    std::map<uint32_t, Object> objects_;
    std::map<uint32_t, std::set<uint32_t>> children_;
    // Lookups by name take one bucket, not a scan of the folder: a folder of
    // tens of thousands of files is looked up once per file while a fixture is
    // built. Each object costs one small node: the names are the objects'
    // own, and a lookup compares them.
    std::unordered_multimap<uint64_t, uint32_t> names_;
};

} // namespace qx::mock
