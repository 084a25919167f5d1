// The functions of a manager handle.
#include <memory>
#include <new>
#include <string>

#include "call.hpp"
#include "callback.hpp"
#include "handles.hpp"
#include "qx.h"
#include "records.hpp"

using namespace qx::capi;

extern "C" {

int32_t qx_manager_new(QXManager** out, char** err) {
    // Without a slot the new manager could not be handed over, so nothing is created and err is
    // left alone.
    if (!out) return -1;
    return call(err, [&]() -> qx::Status {
        auto* cell = new QXManager{qx::manager::DeviceManager::default_(), std::nullopt};
        *out = cell;
        return {};
    });
}

int32_t qx_manager_new_mock(const char* fixture, QXManager** out, char** err) {
    if (!out) return -1;
    return call(err, [&]() -> qx::Status {
        auto simulation = QX_TRY(qx::mock::Simulation::from_fixture(fixture));
        // The backend is taken from the simulation before the simulation is moved into the cell
        // below. Swapping these steps would read a moved-from object.
        auto manager = qx::manager::DeviceManager::with_backend(simulation.backend);
        *out = new QXManager{std::move(manager), std::move(simulation)};
        return {};
    });
}

void qx_manager_free(QXManager* manager) {
    if (!manager) return;
    quietly([&] { delete manager; });
}

int32_t qx_manager_devices(QXManager* manager, char** out, char** err) {
    if (!manager) return -1;
    return call(err, [&]() -> qx::Status {
        // The phones are listed even when out is NULL, so such a call still reports a listing
        // error.
        auto list = QX_TRY(manager->manager.devices());
        if (out) {
            nlohmann::ordered_json array = nlohmann::ordered_json::array();
            for (const auto& s : list) array.push_back(qx::manager::to_json(s));
            put_json(out, array);
        }
        return {};
    });
}

int32_t qx_manager_open(QXManager* manager, const char* id, QXDevice** out, char** err) {
    // A NULL slot is answered with -1 before the id is looked at, so a call that lacks both gets
    // -1 and no message.
    if (!manager || !out) return -1;
    return call(err, [&]() -> qx::Status {
        auto phone_id = QX_TRY(text_arg(id, "The phone id"));
        auto device = QX_TRY(manager->manager.open(std::string(phone_id)));
        *out = new QXDevice{std::move(device)};
        return {};
    });
}

int32_t qx_manager_watch(QXManager* manager, qx_json_callback callback, void* context, char** err) {
    if (!manager) return -1;
    return call(err, [&]() -> qx::Status {
        // A NULL callback is the way to stop watching, and is not treated as a missing argument.
        if (!callback) {
            manager->manager.stop_watching();
            return {};
        }
        // Captured by value below, because the closure is handed to the manager and can't refer to
        // this call's locals. The context is kept as a bare pointer and must outlive the watching.
        const JsonCallback target{callback, context};
        auto closure = std::make_shared<const qx::manager::EventCallback>(
            [target](const qx::manager::ManagerEvent& event) { target.deliver(manager_event_json(event)); });
        return manager->manager.start_watching(std::move(closure));
    });
}

int32_t qx_manager_mock_command(QXManager* manager, const char* command, char** err) {
    if (!manager) return -1;
    return call(err, [&]() -> qx::Status {
        // Only managers from qx_manager_new_mock hold a simulation. This test precedes the text
        // check, so a manager without one reports unsupported even when the command is NULL.
        if (!manager->simulation) return qx::fail(qx::error::Error::unsupported("mock commands on a real phone"));
        auto text = QX_TRY(text_arg(command, "The command"));
        return manager->simulation->command(text);
    });
}

} // extern "C"
