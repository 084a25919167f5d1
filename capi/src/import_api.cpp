// Recording imported media in the import history.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>

#include "call.hpp"
#include "handles.hpp"
#include "import/history.hpp"
#include "import/media.hpp"
#include "import_options.hpp"
#include "qx.h"
#include "text.hpp"
#include "transfer/control.hpp"

using namespace qx::capi;

namespace {

// Missing, non-UTF-8 or blank options mean the defaults.
qx::Result<qx::import::ImportOptions> pending_options(const char* options) {
    // Holds the default options until a text is parsed, so a NULL pointer or a text that fails the
    // checks below returns it unchanged.
    qx::import::ImportOptions chosen;
    if (options) {
        const std::string_view text(options);
        // is_utf8 has to come first because is_blank decodes without checking its input. A text of
        // three spaces stops here and gives the defaults instead of a parse error.
        if (is_utf8(text) && !is_blank(text)) {
            auto parsed = parse_import_options(text);
            if (!parsed) return qx::fail(json_arg_error("options: ", parsed.error()));
            chosen = std::move(*parsed);
        }
    }
    return chosen;
}

} // namespace

extern "C" {

// Options are read before the state file, so when both are bad the caller is told about the
// options. A NULL handle returns before call() runs, which leaves err as it was.
int32_t qx_import_pending(QXDevice* handle, const char* state_file, const char* options, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        const qx::import::ImportOptions chosen = QX_TRY(pending_options(options));
        auto path = QX_TRY(text_arg(state_file, "The state file"));
        // The scan works on its own Device object and doesn't go back to the handle after this
        // line.
        const qx::device::Device device = handle->device;
        // Nobody else holds this control: the scan runs to its end.
        auto entries = QX_TRY(
            qx::import::pending(device, std::filesystem::path(std::string(path)), chosen, qx::transfer::Control()));
        put_text(out, qx::device::to_json_text(entries));
        return {};
    });
}

int32_t qx_import_pending_count(QXDevice* handle, const char* state_file, const char* options, uint64_t* out_count,
                                char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        const qx::import::ImportOptions chosen = QX_TRY(pending_options(options));
        auto path = QX_TRY(text_arg(state_file, "The state file"));
        const qx::device::Device device = handle->device;
        // Nobody else holds this control: the count runs to its end.
        const uint64_t count = QX_TRY(qx::import::count_pending(device, std::filesystem::path(std::string(path)),
                                                                chosen, qx::transfer::Control()));
        // Reached only after a successful count, so a failed call leaves the caller's number as it
        // was.
        if (out_count) *out_count = count;
        return {};
    });
}

// Both texts are checked and the items parsed before the phone is asked for its storages. A
// malformed argument therefore records nothing.
int32_t qx_import_mark_imported(QXDevice* handle, const char* state_file, const char* items, uint32_t* out_count,
                                char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto text = QX_TRY(text_arg(items, "The items"));
        auto parsed = qx::import::parse_mark_items(text);
        if (!parsed) return qx::fail(json_arg_error("items: ", parsed.error()));
        const qx::device::Device device = handle->device;
        const std::string key = device.key();
        auto path = QX_TRY(text_arg(state_file, "The state file"));
        // Each record names the card its file is on; a phone that can't tell
        // its storages now gets records that name none.
        auto storages = device.storages();
        // A failed storage query is not an error here: it becomes an empty card map and the
        // marking goes on.
        const qx::import::ImportedFiles::Cards cards =
            storages ? qx::import::cards_of(*storages) : qx::import::ImportedFiles::Cards{};
        const uint64_t added =
            QX_TRY(qx::import::mark_imported(key, std::filesystem::path(std::string(path)), *parsed, cards));
        // The count is capped, not cut: 4294967296 added records would turn into 0 in a plain
        // cast, but are reported as 4294967295.
        if (out_count)
            *out_count = static_cast<uint32_t>(std::min<uint64_t>(added, std::numeric_limits<uint32_t>::max()));
        return {};
    });
}

} // extern "C"
