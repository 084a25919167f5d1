// The number of objects directly inside a folder, as the phone counts them.
#include "device/device.hpp"
#include "device/path.hpp"

namespace qx::device {

Result<uint32_t> Device::count_items(uint32_t storage_id, std::string_view path) const {
    const Entry folder = QX_TRY(stat(storage_id, path));
    if (!folder.is_folder) return fail(error::Error::invalid_argument(curly_quoted(path) + " is a file, not a folder"));
    const std::vector<uint32_t> found = QX_TRY(handles(storage_id, folder.handle));
    return static_cast<uint32_t>(found.size());
}

} // namespace qx::device
