// Recording imported media in the import history.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>

#include "call.hpp"
#include "handles.hpp"
#include "import/history.hpp"
#include "qx.h"

using namespace qx::capi;

extern "C" {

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
        const uint64_t added = QX_TRY(qx::import::mark_imported(key, std::filesystem::path(std::string(path)), *parsed));
        if (out_count) *out_count = static_cast<uint32_t>(std::min<uint64_t>(added, std::numeric_limits<uint32_t>::max()));
        return {};
    });
}

}  // extern "C"
