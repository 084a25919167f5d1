/*
 * Builds the JSON for events, list pages, device details, storages and media facts from the core's
 * structures. The event functions visit a variant and pick the "type" text at compile time, and
 * resolved_event_json adds to what device_event_json made. Objects are ordered_json, so the order
 * of the assignments is the order of the output and moving a line changes the text callers
 * receive. Most of the functions return a JSON value; page_text writes its string directly and has
 * to stay in step with page_json.
 */
#include "records.hpp"

#include <type_traits>

#include "json/writer.hpp"

namespace qx::capi {

nlohmann::ordered_json manager_event_json(const manager::ManagerEvent& event) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, manager::Added>) {
                j["type"] = "added";
                j["device"] = manager::to_json(e.device);
            } else if constexpr (std::is_same_v<T, manager::Changed>) {
                j["type"] = "changed";
                j["device"] = manager::to_json(e.device);
            } else {
                // Takes whatever is neither Added nor Changed. A new event type with an id member
                // would compile and be reported as "removed", so give it a branch of its own.
                j["type"] = "removed";
                j["id"] = e.id;
            }
        },
        event);
    return j;
}

nlohmann::ordered_json device_event_json(const device::DeviceEvent& event) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, device::ObjectAdded>) {
                j["type"] = "object_added";
                j["handle"] = e.handle;
            } else if constexpr (std::is_same_v<T, device::ObjectRemoved>) {
                j["type"] = "object_removed";
                j["handle"] = e.handle;
            } else if constexpr (std::is_same_v<T, device::ObjectChanged>) {
                j["type"] = "object_changed";
                j["handle"] = e.handle;
            } else if constexpr (std::is_same_v<T, device::StorageAdded>) {
                j["type"] = "storage_added";
                j["storage_id"] = e.storage_id;
            } else if constexpr (std::is_same_v<T, device::StorageRemoved>) {
                j["type"] = "storage_removed";
                j["storage_id"] = e.storage_id;
            } else if constexpr (std::is_same_v<T, device::StorageChanged>) {
                j["type"] = "storage_changed";
                j["storage_id"] = e.storage_id;
            } else if constexpr (std::is_same_v<T, device::DeviceChanged>) {
                j["type"] = "device_changed";
            } else if constexpr (std::is_same_v<T, device::Disconnected>) {
                j["type"] = "disconnected";
            } else {
                // The catch-all branch passes on the raw code and parameters. A new event type
                // needs its own branch above: without code and params members it won't compile
                // here, and with them it is reported as "other".
                j["type"] = "other";
                j["code"] = e.code;
                // Set to an array before the loop, so an event without parameters gives [] and not
                // null. Code 5 with parameters 1 and 2 gives
                // {"type":"other","code":5,"params":[1,2]}.
                j["params"] = nlohmann::ordered_json::array();
                for (uint32_t p : e.params) j["params"].push_back(p);
            }
        },
        event);
    return j;
}

nlohmann::ordered_json resolved_event_json(const device::ResolvedEvent& told) {
    nlohmann::ordered_json j = device_event_json(told.event);
    // Events that concern no object, such as storage_added or disconnected, go out exactly as
    // device_event_json wrote them.
    if (!device::object_handle(told.event)) return j;
    // Unknown facts are left out here, not written as null. A known place brings storage_id and
    // parent together, while folder can still be absent.
    if (told.place) {
        j["storage_id"] = told.place->storage_id;
        j["parent"] = told.place->parent;
        if (told.place->folder) j["folder"] = *told.place->folder;
    }
    if (told.entry) j["entry"] = device::to_json(*told.entry);
    // Written only when true, so a reader must take a missing "unresolved" as false.
    if (told.unresolved) j["unresolved"] = true;
    return j;
}

nlohmann::ordered_json page_json(const device::ListPage& page) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["entries"] = device::to_json(page.entries);
    j["total"] = page.total;
    return j;
}

// Writes the text straight into one string, without building a JSON tree for the page. Member
// names, their order and the lack of spaces must match page_json: a total of 250 ends the text
// with ,"total":250}.
std::string page_text(const device::ListPage& page) {
    std::string out = R"({"entries":)";
    device::append_json_text(out, page.entries);
    out += R"(,"total":)";
    out += std::to_string(page.total);
    out += '}';
    return out;
}

using json::or_null;

nlohmann::ordered_json details_json(const device::DeviceDetails& d) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = d.id;
    j["manufacturer"] = d.manufacturer;
    j["model"] = d.model;
    j["serial"] = d.serial;
    j["version"] = d.version;
    // The member is assigned whether or not there is a value, so readers find the same set of keys
    // for each phone.
    j["friendly_name"] = or_null(d.friendly_name);
    j["battery"] = or_null(d.battery);
    j["mode"] = d.mode;
    j["vendor_id"] = or_null(d.vendor_id);
    // A product id is given only together with a vendor id. With no vendor id, a product id of 20
    // is still written as null.
    j["product_id"] = d.vendor_id ? or_null(d.product_id) : nlohmann::ordered_json(nullptr);
    const auto& c = d.capabilities;
    nlohmann::ordered_json caps = nlohmann::ordered_json::object();
    caps["partial_download"] = c.partial_download;
    caps["large_partial_download"] = c.large_partial_download;
    caps["property_lists"] = c.property_lists;
    caps["rename"] = c.rename;
    caps["move_objects"] = c.move_objects;
    caps["copy_objects"] = c.copy_objects;
    caps["thumbnails"] = c.thumbnails;
    caps["battery"] = c.battery;
    j["capabilities"] = std::move(caps);
    return j;
}

nlohmann::ordered_json storages_json(const std::vector<device::Storage>& storages) {
    // Starts as an array because a default-made JSON value is null; a phone with no storages thus
    // gives [].
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& s : storages) {
        nlohmann::ordered_json j = nlohmann::ordered_json::object();
        j["id"] = s.id;
        j["description"] = s.description;
        j["volume_label"] = s.volume_label;
        j["capacity"] = s.capacity;
        j["free"] = s.free;
        j["read_only"] = s.read_only;
        j["removable"] = s.removable;
        j["filesystem_type"] = s.filesystem_type;
        j["max_file_size"] = or_null(s.max_file_size);
        array.push_back(std::move(j));
    }
    return array;
}

nlohmann::ordered_json media_json(const device::MediaInfo& m) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["taken"] = or_null(m.taken);
    // Both arms are spelled out as JSON values because the conditional needs one common type. The
    // text is copied into a std::string on its way into the JSON.
    j["taken_source"] =
        m.taken_source ? nlohmann::ordered_json(std::string(*m.taken_source)) : nlohmann::ordered_json(nullptr);
    j["width"] = or_null(m.width);
    j["height"] = or_null(m.height);
    j["duration_ms"] = or_null(m.duration_ms);
    return j;
}

} // namespace qx::capi
