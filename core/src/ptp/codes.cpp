/*
 * Turns operation and response codes into texts, and file names into object format codes. Each
 * public function searches one constant table from the top and returns a fallback when no row
 * fits, so none of them reports an error. There is no changing state and no required order of
 * calls. Supporting another code or extension takes only a new row.
 */
#include "ptp/codes.hpp"

#include <algorithm>
#include <cstddef>

namespace qx::ptp::codes {

namespace {

// The texts are string literals: they last as long as the program, and callers must not free them.
struct Named {
    uint16_t code;
    const char* text;
};

// N is deduced from the table, so rows can be added without keeping a count. The first match wins,
// and a second row with the same code would never be reached.
template <size_t N> const char* look_up(const Named (&table)[N], uint16_t code, const char* otherwise) {
    for (const Named& row : table)
        if (row.code == code) return row.text;
    return otherwise;
}

const Named OPERATION_NAMES[] = {
    {op::GET_DEVICE_INFO, "GetDeviceInfo"},
    {op::OPEN_SESSION, "OpenSession"},
    {op::CLOSE_SESSION, "CloseSession"},
    {op::GET_STORAGE_IDS, "GetStorageIDs"},
    {op::GET_STORAGE_INFO, "GetStorageInfo"},
    {op::GET_NUM_OBJECTS, "GetNumObjects"},
    {op::GET_OBJECT_HANDLES, "GetObjectHandles"},
    {op::GET_OBJECT_INFO, "GetObjectInfo"},
    {op::GET_OBJECT, "GetObject"},
    {op::GET_THUMB, "GetThumb"},
    {op::DELETE_OBJECT, "DeleteObject"},
    {op::SEND_OBJECT_INFO, "SendObjectInfo"},
    {op::SEND_OBJECT, "SendObject"},
    {op::GET_DEVICE_PROP_DESC, "GetDevicePropDesc"},
    {op::GET_DEVICE_PROP_VALUE, "GetDevicePropValue"},
    {op::SET_DEVICE_PROP_VALUE, "SetDevicePropValue"},
    {op::MOVE_OBJECT, "MoveObject"},
    {op::COPY_OBJECT, "CopyObject"},
    {op::GET_PARTIAL_OBJECT, "GetPartialObject"},
    {op::GET_PARTIAL_OBJECT_64, "GetPartialObject64"},
    {op::GET_OBJECT_PROPS_SUPPORTED, "GetObjectPropsSupported"},
    {op::GET_OBJECT_PROP_DESC, "GetObjectPropDesc"},
    {op::GET_OBJECT_PROP_VALUE, "GetObjectPropValue"},
    {op::SET_OBJECT_PROP_VALUE, "SetObjectPropValue"},
    {op::GET_OBJECT_PROP_LIST, "GetObjectPropList"},
};

// These sentences are shown to people, so they avoid protocol terms where they can. OK needs its
// row too: without it, success would read "The phone refused the request".
const Named RESPONSE_TEXTS[] = {
    {rc::OK, "OK"},
    {rc::GENERAL_ERROR, "The phone reported an error"},
    {rc::SESSION_NOT_OPEN, "The connection to the phone was reset"},
    {rc::OPERATION_NOT_SUPPORTED, "The phone doesn't support this"},
    {rc::PARAMETER_NOT_SUPPORTED, "The phone doesn't support this option"},
    {rc::INCOMPLETE_TRANSFER, "The transfer didn't finish"},
    {rc::INVALID_STORAGE_ID, "That storage isn't available"},
    {rc::INVALID_OBJECT_HANDLE, "That file is no longer on the phone"},
    {rc::STORE_FULL, "The phone is full"},
    {rc::OBJECT_WRITE_PROTECTED, "That file is protected"},
    {rc::STORE_READ_ONLY, "That storage is read-only"},
    {rc::ACCESS_DENIED, "The phone didn't allow it (is it unlocked?)"},
    {rc::NO_THUMBNAIL_PRESENT, "No thumbnail"},
    {rc::STORE_NOT_AVAILABLE, "The storage isn't available (unlock the phone)"},
    {rc::DEVICE_BUSY, "The phone is busy"},
    {rc::INVALID_PARENT_OBJECT, "That folder is no longer on the phone"},
    {rc::SESSION_ALREADY_OPEN, "A session is already open"},
    {rc::TRANSACTION_CANCELLED, "Cancelled"},
    {rc::INVALID_OBJECT_PROP_VALUE, "The phone refused that value (check the name)"},
    {rc::OBJECT_TOO_LARGE, "The file is too large for this storage"},
};

// The extension is stored without its dot, since for_name cuts the name just after it.
struct Extension {
    std::string_view ext; // lower case
    uint16_t format;
};

// Several extensions may share a format, as jpg and jpeg do, but each extension should stand here
// once because the search stops at the first match.
const Extension FORMATS_BY_EXTENSION[] = {
    {"jpg", format::EXIF_JPEG},
    {"jpeg", format::EXIF_JPEG},
    {"png", format::PNG},
    {"gif", format::GIF},
    {"bmp", format::BMP},
    {"tif", format::TIFF},
    {"tiff", format::TIFF},
    {"dng", format::DNG},
    {"heic", format::HEIF},
    {"heif", format::HEIF},
    {"webp", format::WEBP},
    {"mp4", format::MP4_CONTAINER},
    {"m4v", format::MP4_CONTAINER},
    {"mov", format::MP4_CONTAINER},
    {"3gp", format::THREE_GP_CONTAINER},
    {"3gpp", format::THREE_GP_CONTAINER},
    {"avi", format::AVI},
    {"mpg", format::MPEG},
    {"mpeg", format::MPEG},
    {"mp3", format::MP3},
    {"wav", format::WAV},
    {"m4a", format::M4A},
    {"aac", format::AAC},
    {"ogg", format::OGG},
    {"opus", format::OGG},
    {"flac", format::FLAC},
    {"txt", format::TEXT},
    {"htm", format::HTML},
    {"html", format::HTML},
};

// Folds only the first argument, so a table row with a capital letter would never match.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    // Equal lengths also keep lower[i] in range in the loop.
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // 'J' becomes 'j'; bytes outside A to Z, such as those of UTF-8 letters, stay as they are,
        // whatever the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

} // namespace

const char* op::name(uint16_t code) { return look_up(OPERATION_NAMES, code, "Operation"); }

const char* rc::describe(uint16_t code) { return look_up(RESPONSE_TEXTS, code, "The phone refused the request"); }

// "trip.old.JPG" is cut at the last dot to "JPG", which matches "jpg" and gives EXIF_JPEG.
uint16_t format::for_name(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return UNDEFINED;
    // For a name ending in a dot this starts at the very end, which substr allows; the empty
    // extension matches no row and gives UNDEFINED.
    std::string_view ext = name.substr(dot + 1);
    auto it = std::find_if(std::begin(FORMATS_BY_EXTENSION), std::end(FORMATS_BY_EXTENSION),
                           [ext](const Extension& row) { return equals_ascii_lower(ext, row.ext); });
    return it == std::end(FORMATS_BY_EXTENSION) ? UNDEFINED : it->format;
}

} // namespace qx::ptp::codes
