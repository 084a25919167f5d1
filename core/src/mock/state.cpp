/*
 * Holds one simulated phone's object tree and builds the byte stream of its messages without
 * assembling a body in memory first. Objects live in a map by handle, while two indexes, children
 * by parent and names by hashed folder and name, answer listings and lookups. The three must
 * change together, so insert, set_parent, rename and erase_one update all that apply, and the
 * larger operations are built on them, except renumber, which rebuilds everything. Tree walks
 * gather handles into a list before they insert or erase, because children hands out a reference
 * to the live set.
 */
#include "mock/state.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qx::mock {

namespace {

// Only ASCII capitals change. Bytes of multi-byte characters pass through, so names that differ in
// the case of other letters stay different.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

// ---- Msg --------------------------------------------------------------------

uint64_t Msg::total() const {
    // Saturates: a generated body may be as long as a u64 can count.
    const uint64_t body_len = body ? body->length : 0;
    const uint64_t ends = head.size() + tail.size();
    // Compares against the room left below the maximum, since adding first would wrap to a small
    // total and cut the message short.
    return body_len > std::numeric_limits<uint64_t>::max() - ends ? std::numeric_limits<uint64_t>::max()
                                                                  : body_len + ends;
}

// Each round copies from the one part that holds pos, then moves on. With a 12-byte head and a
// 100-byte body, start 10 and room for 20 bytes, the first round takes 2 bytes from the head and
// the second takes 18 from the body's beginning. A start at or past the end copies nothing.
size_t Msg::copy(uint64_t start, std::span<uint8_t> out) const {
    const uint64_t end_all = total();
    if (start >= end_all) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(out.size(), end_all - start));
    const uint64_t head_len = head.size();
    const uint64_t body_len = body ? body->length : 0;
    uint64_t pos = start;
    size_t done = 0;
    while (done < want) {
        const size_t room = want - done;
        size_t n = 0;
        if (pos < head_len) {
            n = static_cast<size_t>(std::min<uint64_t>(room, head_len - pos));
            std::memcpy(out.data() + done, head.data() + pos, n);
        } else if (pos - head_len < body_len) {
            const uint64_t in_body = pos - head_len;
            n = static_cast<size_t>(std::min<uint64_t>(room, body_len - in_body));
            const size_t got = body->content.copy_at(body->offset + in_body, out.subspan(done, n));
            // A body that claims more than its content holds is padded with zeros.
            if (got < n) std::memset(out.data() + done + got, 0, n - got);
        } else {
            const uint64_t in_tail = pos - head_len - body_len;
            if (in_tail >= tail.size()) break;
            n = static_cast<size_t>(std::min<uint64_t>(room, tail.size() - in_tail));
            std::memcpy(out.data() + done, tail.data() + in_tail, n);
        }
        done += n;
        pos += n;
    }
    return done;
}

ByteString Msg::slice(uint64_t start, uint64_t end) const {
    // Clamping comes before the allocation, so a huge end costs no more memory than the message
    // has bytes left.
    end = std::min(end, total());
    if (start >= end) return {};
    ByteString out(static_cast<size_t>(end - start));
    copy(start, out);
    return out;
}

// ---- tree -------------------------------------------------------------------

const Object* State::get(uint32_t handle) const {
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : &it->second;
}

Object* State::edit(uint32_t handle) {
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : &it->second;
}

const Storage* State::storage(uint32_t id) const {
    for (const auto& s : storages)
        if (s.id == id) return &s;
    return nullptr;
}

const std::set<uint32_t>& State::children(uint32_t parent) const {
    // Childless handles have no entry in the index, so they share this one empty set, which
    // outlives the call and can be returned by reference.
    static const std::set<uint32_t> none;
    auto it = children_.find(parent);
    return it == children_.end() ? none : it->second;
}

uint64_t State::name_key(uint32_t parent, std::string_view name) {
    // FNV-1a over the folded name, then the folder.
    uint64_t h = 0xCBF29CE484222325ULL;
    // The cast to unsigned keeps bytes above 0x7F from being sign-extended into the upper bits of
    // the hash where char is signed.
    for (const char c : name) h = (h ^ static_cast<uint8_t>(fold(c))) * 0x100000001B3ULL;
    // The multiplier is odd, so no two parents give the same product and one name gets a different
    // key in each folder.
    return h ^ (static_cast<uint64_t>(parent) * 0x9E3779B97F4A7C15ULL);
}

std::vector<uint32_t> State::same_folded(uint32_t parent, std::string_view name) const {
    std::vector<uint32_t> found;
    const auto [from, to] = names_.equal_range(name_key(parent, name));
    for (auto it = from; it != to; ++it) {
        const Object& o = objects_.at(it->second);
        // Different folders or names can still hash to one key, so the parent and the folded name
        // are compared in full before a handle counts as a match.
        if (o.parent == parent && o.name.size() == name.size() &&
            std::equal(o.name.begin(), o.name.end(), name.begin(), [](char a, char b) { return fold(a) == fold(b); }))
            found.push_back(it->second);
    }
    // The multimap promises no handle order among equal keys; child and child_ci rely on this sort
    // to return the lowest matching handle.
    std::sort(found.begin(), found.end());
    return found;
}

void State::index_name(uint32_t handle, uint32_t parent, std::string_view name) {
    names_.emplace(name_key(parent, name), handle);
}

// Parent and name must be the ones the handle was indexed under, otherwise the key leads elsewhere
// and the old entry stays behind. The handle picks out its own entry among objects sharing the
// key.
void State::unindex_name(uint32_t handle, uint32_t parent, std::string_view name) {
    const auto [from, to] = names_.equal_range(name_key(parent, name));
    for (auto it = from; it != to; ++it)
        if (it->second == handle) {
            names_.erase(it);
            return;
        }
}

uint32_t State::insert(Object object) {
    const uint32_t handle = next_handle++;
    children_[object.parent].insert(handle);
    // Both indexes read the parent and name here, before the object is moved into the map and its
    // name is gone.
    index_name(handle, object.parent, object.name);
    objects_.emplace(handle, std::move(object));
    return handle;
}

void State::renumber() {
    std::vector<uint32_t> handles;
    for (const auto& [handle, object] : objects_) handles.push_back(handle);
    std::map<uint32_t, uint32_t> to;
    // Handles were gathered in ascending order, so the highest becomes 1: handles 2, 5 and 9 turn
    // into 3, 2 and 1, and the next insert gets 4.
    for (size_t i = 0; i < handles.size(); ++i) to[handles[handles.size() - 1 - i]] = static_cast<uint32_t>(i + 1);
    next_handle = static_cast<uint32_t>(handles.size() + 1);
    std::map<uint32_t, Object> old = std::move(objects_);
    objects_.clear();
    children_.clear();
    names_.clear();
    for (auto& [handle, object] : old) {
        const uint32_t now = to.at(handle);
        // ROOT is not in the map of new numbers, so top-level objects keep it as their parent.
        if (auto parent = to.find(object.parent); parent != to.end()) object.parent = parent->second;
        children_[object.parent].insert(now);
        index_name(now, object.parent, object.name);
        objects_.emplace(now, std::move(object));
    }
    if (reservation) {
        // The reservation refers to its object by handle and has to follow it to the new number,
        // or the awaited data would be tied to another object.
        if (auto moved = to.find(reservation->handle); moved != to.end()) reservation->handle = moved->second;
    }
}

// Moves a single object between folders; what lies below it follows by itself, since children
// refer to it by handle. The storage is left unchanged, which set_storage_tree handles for a whole
// subtree.
void State::set_parent(uint32_t handle, uint32_t parent) {
    auto it = objects_.find(handle);
    if (it == objects_.end() || it->second.parent == parent) return;
    auto old = children_.find(it->second.parent);
    if (old != children_.end()) {
        old->second.erase(handle);
        if (old->second.empty()) children_.erase(old);
    }
    // Must run while the object still has its old parent, which is part of the key being removed.
    unindex_name(handle, it->second.parent, it->second.name);
    it->second.parent = parent;
    children_[parent].insert(handle);
    index_name(handle, parent, it->second.name);
}

void State::rename(uint32_t handle, std::string name) {
    auto it = objects_.find(handle);
    if (it == objects_.end()) return;
    // The old name is needed to find the index entry, so this comes before the assignment.
    unindex_name(handle, it->second.parent, it->second.name);
    it->second.name = std::move(name);
    index_name(handle, it->second.parent, it->second.name);
}

// Removes this object alone. Children would be left pointing at a missing parent, so callers erase
// a subtree from the bottom up.
void State::erase_one(uint32_t handle) {
    auto it = objects_.find(handle);
    if (it == objects_.end()) return;
    auto sib = children_.find(it->second.parent);
    if (sib != children_.end()) {
        sib->second.erase(handle);
        if (sib->second.empty()) children_.erase(sib);
    }
    unindex_name(handle, it->second.parent, it->second.name);
    objects_.erase(it);
}

// The handles of one folded name come in ascending order, so the first match is
// the first in handle order, as a scan of the folder would find it.
std::optional<uint32_t> State::child(uint32_t storage, uint32_t parent, std::string_view name) const {
    for (uint32_t h : same_folded(parent, name)) {
        const Object& o = objects_.at(h);
        if (o.storage == storage && !o.incomplete && o.name == name) return h;
    }
    return std::nullopt;
}

// Unlike child, this ignores ASCII case and also finds objects whose data has not arrived.
std::optional<uint32_t> State::child_ci(uint32_t storage, uint32_t parent, std::string_view name) const {
    for (uint32_t h : same_folded(parent, name))
        if (objects_.at(h).storage == storage) return h;
    return std::nullopt;
}

bool State::name_taken(uint32_t storage, uint32_t parent, std::string_view name, uint32_t self) const {
    for (uint32_t h : same_folded(parent, name))
        if (h != self && objects_.at(h).storage == storage) return true;
    return false;
}

std::optional<uint32_t> State::find(uint32_t storage, std::string_view path) const {
    const auto parts = split(path);
    // A path without parts names no object, so the answer is empty rather than ROOT.
    if (parts.empty()) return std::nullopt;
    uint32_t at = ROOT;
    for (const auto& part : parts) {
        auto next = child(storage, at, part);
        if (!next) return std::nullopt;
        at = *next;
    }
    return at;
}

// Reuses each component that child finds and creates a folder for the rest, so a repeated call
// returns the same handle. With no components the answer is ROOT.
uint32_t State::mkdirs(uint32_t storage, const std::vector<std::string>& components) {
    uint32_t at = ROOT;
    for (const auto& part : components) {
        if (auto existing = child(storage, at, part)) {
            at = *existing;
            continue;
        }
        Object folder;
        folder.name = part;
        folder.storage = storage;
        folder.parent = at;
        folder.is_folder = true;
        folder.mtime = DEFAULT_MTIME;
        at = insert(std::move(folder));
    }
    return at;
}

uint64_t State::used(uint32_t storage) const {
    uint64_t sum = 0;
    for (const auto& [h, o] : objects_) {
        if (o.storage != storage) continue;
        // Counts the bytes really held, not the told_size a phone may report for the file.
        const uint64_t size = o.size();
        sum = (size > std::numeric_limits<uint64_t>::max() - sum) ? std::numeric_limits<uint64_t>::max() : sum + size;
    }
    return sum;
}

uint64_t State::free_space(uint32_t id) const {
    const Storage* s = storage(id);
    if (!s) return 0;
    const uint64_t u = used(id);
    return s->capacity > u ? s->capacity - u : 0;
}

void State::remove_tree(uint32_t handle) {
    if (!objects_.count(handle)) return;
    // Collect the subtree first (no recursion: a fixture may nest folders deeply).
    std::vector<uint32_t> order{handle};
    // The list grows while it is walked, hence the index instead of an iterator. Each handle is
    // appended after its parent, so the reverse pass below erases children first.
    for (size_t i = 0; i < order.size(); ++i)
        for (uint32_t c : children(order[i])) order.push_back(c);
    for (auto it = order.rbegin(); it != order.rend(); ++it) erase_one(*it);
}

void State::restart() {
    // Every object, each folder before what it holds.
    const std::set<uint32_t>& top = children(ROOT);
    std::vector<uint32_t> order(top.begin(), top.end());
    for (size_t i = 0; i < order.size(); ++i)
        for (uint32_t c : children(order[i])) order.push_back(c);
    std::vector<std::pair<uint32_t, Object>> taken;
    taken.reserve(order.size());
    // Copies are taken because the erasing below destroys the originals.
    for (uint32_t h : order) taken.emplace_back(h, objects_.at(h));
    for (auto it = order.rbegin(); it != order.rend(); ++it) erase_one(*it);
    // Its handle named an object that has just been erased.
    reservation.reset();
    std::map<uint32_t, uint32_t> renamed;
    for (auto& [old, object] : taken) {
        // An object whose data never came is forgotten.
        if (object.incomplete) continue;
        if (object.parent != ROOT) object.parent = renamed.at(object.parent);
        // The handle counter is not reset, so new handles continue past the old ones: with objects
        // 1 to 3 and a next handle of 4, the restarted phone has 4 to 6.
        renamed[old] = insert(std::move(object));
    }
}

void State::set_storage_tree(uint32_t handle, uint32_t storage) {
    if (!objects_.count(handle)) return;
    std::vector<uint32_t> order{handle};
    for (size_t i = 0; i < order.size(); ++i) {
        // Neither index records the storage, so it can be changed in place.
        objects_.at(order[i]).storage = storage;
        for (uint32_t c : children(order[i])) order.push_back(c);
    }
}

uint32_t State::copy_tree(uint32_t handle, uint32_t storage, uint32_t parent) {
    // 0 signals that nothing was copied; handles are numbered from 1, so it cannot be mistaken for
    // a copy.
    if (!objects_.count(handle)) return 0;
    // The subtree is read before anything is inserted, so a copy never walks into
    // itself; copies are numbered in pre-order, each object before its children.
    struct Item {
        uint32_t source;
        size_t parent_index; // index into `made`, or npos for the top
    };
    constexpr size_t npos = static_cast<size_t>(-1);
    std::vector<Item> order;
    std::vector<Item> stack{{handle, npos}};
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        const size_t index = order.size();
        order.push_back(item);
        const auto& kids = children(item.source);
        // Pushed in reverse so that the lowest handle is popped first. If 1 holds 2 and 3, and 2
        // holds 4, the order is 1, 2, 4, 3.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, index});
    }
    std::vector<uint32_t> made(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        Object copy = objects_.at(order[i].source);
        copy.storage = storage;
        // A parent's index is always smaller than its child's, so its new handle is already in
        // made. Only the top object takes the parent given by the caller.
        copy.parent = order[i].parent_index == npos ? parent : made[order[i].parent_index];
        made[i] = insert(std::move(copy));
    }
    return made[0];
}

bool State::parent_ok(uint32_t storage, uint32_t parent) const {
    // ROOT belongs to no storage and has no object, so it is accepted for every storage id.
    if (parent == ROOT) return true;
    const Object* p = get(parent);
    return p && p->is_folder && p->storage == storage;
}

bool State::is_within(uint32_t handle, uint32_t ancestor) const {
    uint32_t at = handle;
    // A chain of parents cannot be longer than the number of objects unless it loops, so the step
    // limit ends the walk even on a cycle. The walk stops at ROOT before comparing it, so ROOT as
    // ancestor gives false.
    for (size_t steps = 0; steps <= objects_.size() && at != ROOT; ++steps) {
        if (at == ancestor) return true;
        const Object* o = get(at);
        if (!o) return false;
        at = o->parent;
    }
    return false;
}

// Rejects names that could not stand as one path component. Only the exact names . and .. are
// barred, so a..b passes.
bool State::valid_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace qx::mock
