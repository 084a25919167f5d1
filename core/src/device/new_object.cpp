/*
 * Lists the parent folder in the session its handle belongs to and picks out the new object.
 */
#include "device/new_object.hpp"

#include <string>
#include <vector>

#include "device/path.hpp"

namespace qx::device {

Result<Entry> find_new_object(const Device& device, const Entry& folder, std::string_view name, bool is_folder) {
    const std::vector<Entry> listing =
        QX_TRY(device.children(folder.storage_id, folder.handle, folder.path, folder.session));
    // A file and a folder may share a name, so the kind must match too; the first match wins.
    for (const Entry& e : listing)
        if (e.is_folder == is_folder && e.name == name && is_object_handle(e.handle)) return e;
    return fail(error::Error::protocol(std::string("the phone didn't report the new ") +
                                       (is_folder ? "folder " : "file ") + curly_quoted(name)));
}

} // namespace qx::device
