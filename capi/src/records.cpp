#include "records.hpp"

#include <type_traits>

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
                j["type"] = "other";
                j["code"] = e.code;
                j["params"] = nlohmann::ordered_json::array();
                for (uint32_t p : e.params) j["params"].push_back(p);
            }
        },
        event);
    return j;
}

nlohmann::ordered_json page_json(const explore::ListPage& page) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["entries"] = device::to_json(page.entries);
    j["total"] = page.total;
    return j;
}

}  // namespace qx::capi
