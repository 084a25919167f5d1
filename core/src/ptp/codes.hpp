// PTP and MTP code values, the names of operations for messages, the texts of
// response codes for people, and the object format chosen for a file name.
#pragma once

#include <cstdint>
#include <string_view>

namespace qx::ptp::codes {

// Operation codes (PTP, MTP and the Android extensions).
namespace op {
// These values travel in the containers exchanged with the phone, so they are set by the protocol
// and can't be renumbered.
inline constexpr uint16_t GET_DEVICE_INFO = 0x1001;
inline constexpr uint16_t OPEN_SESSION = 0x1002;
inline constexpr uint16_t CLOSE_SESSION = 0x1003;
inline constexpr uint16_t GET_STORAGE_IDS = 0x1004;
inline constexpr uint16_t GET_STORAGE_INFO = 0x1005;
inline constexpr uint16_t GET_NUM_OBJECTS = 0x1006;
inline constexpr uint16_t GET_OBJECT_HANDLES = 0x1007;
inline constexpr uint16_t GET_OBJECT_INFO = 0x1008;
inline constexpr uint16_t GET_OBJECT = 0x1009;
inline constexpr uint16_t GET_THUMB = 0x100A;
inline constexpr uint16_t DELETE_OBJECT = 0x100B;
// Goes before SEND_OBJECT: it announces the object's name, size and parent, and the phone then
// expects the content.
inline constexpr uint16_t SEND_OBJECT_INFO = 0x100C;
// Cancelling this one while its data is still coming in makes the simulated phone drop its
// reservation as well.
inline constexpr uint16_t SEND_OBJECT = 0x100D;
inline constexpr uint16_t GET_DEVICE_PROP_DESC = 0x1014;
inline constexpr uint16_t GET_DEVICE_PROP_VALUE = 0x1015;
inline constexpr uint16_t SET_DEVICE_PROP_VALUE = 0x1016;
inline constexpr uint16_t MOVE_OBJECT = 0x1019;
inline constexpr uint16_t COPY_OBJECT = 0x101A;
// Takes a 32-bit offset, so it can't start reading beyond the first 4 GiB of a file.
inline constexpr uint16_t GET_PARTIAL_OBJECT = 0x101B;
// The offset is sent as two 32-bit parameters, low half first: 0x100000200 goes out as 0x200 and
// 1.
inline constexpr uint16_t GET_PARTIAL_OBJECT_64 = 0x95C1;
// From here to END_EDIT_OBJECT the codes have no row in the name table, so op::name gives
// "Operation" for them.
inline constexpr uint16_t SEND_PARTIAL_OBJECT = 0x95C2;
inline constexpr uint16_t TRUNCATE_OBJECT = 0x95C3;
// Has to come before SEND_PARTIAL_OBJECT or TRUNCATE_OBJECT on the same object, and
// END_EDIT_OBJECT closes the edit.
inline constexpr uint16_t BEGIN_EDIT_OBJECT = 0x95C4;
inline constexpr uint16_t END_EDIT_OBJECT = 0x95C5;
inline constexpr uint16_t GET_OBJECT_PROPS_SUPPORTED = 0x9801;
inline constexpr uint16_t GET_OBJECT_PROP_DESC = 0x9802;
inline constexpr uint16_t GET_OBJECT_PROP_VALUE = 0x9803;
inline constexpr uint16_t SET_OBJECT_PROP_VALUE = 0x9804;
inline constexpr uint16_t GET_OBJECT_PROP_LIST = 0x9805;

// The operation's name for messages; "Operation" for a code not in the table.
const char* name(uint16_t code);
} // namespace op

// Response codes.
namespace rc {
// The simulated phone also returns this as its device status while it is connected and not silent.
inline constexpr uint16_t OK = 0x2001;
inline constexpr uint16_t GENERAL_ERROR = 0x2002;
inline constexpr uint16_t SESSION_NOT_OPEN = 0x2003;
// Has no text of its own; describe falls back to the general refusal for it, as for the other
// codes without a row.
inline constexpr uint16_t INVALID_TRANSACTION_ID = 0x2004;
inline constexpr uint16_t OPERATION_NOT_SUPPORTED = 0x2005;
inline constexpr uint16_t PARAMETER_NOT_SUPPORTED = 0x2006;
inline constexpr uint16_t INCOMPLETE_TRANSFER = 0x2007;
inline constexpr uint16_t INVALID_STORAGE_ID = 0x2008;
inline constexpr uint16_t INVALID_OBJECT_HANDLE = 0x2009;
inline constexpr uint16_t DEVICE_PROP_NOT_SUPPORTED = 0x200A;
inline constexpr uint16_t INVALID_OBJECT_FORMAT_CODE = 0x200B;
inline constexpr uint16_t STORE_FULL = 0x200C;
inline constexpr uint16_t OBJECT_WRITE_PROTECTED = 0x200D;
inline constexpr uint16_t STORE_READ_ONLY = 0x200E;
inline constexpr uint16_t ACCESS_DENIED = 0x200F;
inline constexpr uint16_t NO_THUMBNAIL_PRESENT = 0x2010;
inline constexpr uint16_t SELF_TEST_FAILED = 0x2011;
// Some of the objects are gone although the answer isn't OK, so a listing made before the request
// no longer holds.
inline constexpr uint16_t PARTIAL_DELETION = 0x2012;
inline constexpr uint16_t STORE_NOT_AVAILABLE = 0x2013;
inline constexpr uint16_t SPECIFICATION_BY_FORMAT_UNSUPPORTED = 0x2014;
inline constexpr uint16_t NO_VALID_OBJECT_INFO = 0x2015;
inline constexpr uint16_t INVALID_CODE_FORMAT = 0x2016;
inline constexpr uint16_t UNKNOWN_VENDOR_CODE = 0x2017;
inline constexpr uint16_t CAPTURE_ALREADY_TERMINATED = 0x2018;
inline constexpr uint16_t DEVICE_BUSY = 0x2019;
inline constexpr uint16_t INVALID_PARENT_OBJECT = 0x201A;
inline constexpr uint16_t INVALID_DEVICE_PROP_FORMAT = 0x201B;
inline constexpr uint16_t INVALID_DEVICE_PROP_VALUE = 0x201C;
inline constexpr uint16_t INVALID_PARAMETER = 0x201D;
inline constexpr uint16_t SESSION_ALREADY_OPEN = 0x201E;
inline constexpr uint16_t TRANSACTION_CANCELLED = 0x201F;
inline constexpr uint16_t SPECIFICATION_OF_DESTINATION_UNSUPPORTED = 0x2020;
// The 0xA8 codes are MTP's additions to PTP. Of these, only INVALID_OBJECT_PROP_VALUE and
// OBJECT_TOO_LARGE have their own text.
inline constexpr uint16_t INVALID_OBJECT_PROP_CODE = 0xA801;
inline constexpr uint16_t INVALID_OBJECT_PROP_FORMAT = 0xA802;
inline constexpr uint16_t INVALID_OBJECT_PROP_VALUE = 0xA803;
inline constexpr uint16_t INVALID_OBJECT_REFERENCE = 0xA804;
inline constexpr uint16_t GROUP_NOT_SUPPORTED = 0xA805;
inline constexpr uint16_t INVALID_DATASET = 0xA806;
inline constexpr uint16_t SPECIFICATION_BY_GROUP_UNSUPPORTED = 0xA807;
inline constexpr uint16_t SPECIFICATION_BY_DEPTH_UNSUPPORTED = 0xA808;
inline constexpr uint16_t OBJECT_TOO_LARGE = 0xA809;
inline constexpr uint16_t OBJECT_PROP_NOT_SUPPORTED = 0xA80A;

// The response's meaning for people; "The phone refused the request" for a
// code not in the table.
const char* describe(uint16_t code);
} // namespace rc

// Event codes (interrupt pipe).
namespace event {
// Events arrive on their own pipe, not as answers to a request, so they can turn up between any
// two steps of a transaction.
inline constexpr uint16_t CANCEL_TRANSACTION = 0x4001;
inline constexpr uint16_t OBJECT_ADDED = 0x4002;
inline constexpr uint16_t OBJECT_REMOVED = 0x4003;
inline constexpr uint16_t STORE_ADDED = 0x4004;
inline constexpr uint16_t STORE_REMOVED = 0x4005;
inline constexpr uint16_t DEVICE_PROP_CHANGED = 0x4006;
inline constexpr uint16_t OBJECT_INFO_CHANGED = 0x4007;
inline constexpr uint16_t DEVICE_INFO_CHANGED = 0x4008;
inline constexpr uint16_t REQUEST_OBJECT_TRANSFER = 0x4009;
// Shares its name with rc::STORE_FULL but not its value (0x400A against 0x200C), so keep the
// namespace in front when using either.
inline constexpr uint16_t STORE_FULL = 0x400A;
inline constexpr uint16_t DEVICE_RESET = 0x400B;
inline constexpr uint16_t STORAGE_INFO_CHANGED = 0x400C;
inline constexpr uint16_t CAPTURE_COMPLETE = 0x400D;
inline constexpr uint16_t UNREPORTED_STATUS = 0x400E;
inline constexpr uint16_t OBJECT_PROP_CHANGED = 0xC801;
inline constexpr uint16_t OBJECT_PROP_DESC_CHANGED = 0xC802;
inline constexpr uint16_t OBJECT_REFERENCES_CHANGED = 0xC803;
} // namespace event

// Object format codes.
namespace format {
// Also what for_name returns for a missing or unlisted extension, so such files can still be sent.
inline constexpr uint16_t UNDEFINED = 0x3000;
// for_name never returns this: it sees only the name, and a folder called "trip.jpg" would come
// out as EXIF_JPEG. Code that creates folders must choose this value itself.
inline constexpr uint16_t ASSOCIATION = 0x3001; // a folder
inline constexpr uint16_t TEXT = 0x3004;
inline constexpr uint16_t HTML = 0x3005;
inline constexpr uint16_t WAV = 0x3008;
inline constexpr uint16_t MP3 = 0x3009;
inline constexpr uint16_t AVI = 0x300A;
inline constexpr uint16_t MPEG = 0x300B;
// Not given by for_name either; an image with an unlisted extension gets plain UNDEFINED.
inline constexpr uint16_t UNDEFINED_IMAGE = 0x3800;
inline constexpr uint16_t EXIF_JPEG = 0x3801;
inline constexpr uint16_t BMP = 0x3804;
inline constexpr uint16_t GIF = 0x3807;
inline constexpr uint16_t PNG = 0x380B;
inline constexpr uint16_t TIFF = 0x380D;
inline constexpr uint16_t DNG = 0x3811;
inline constexpr uint16_t HEIF = 0x3812;
inline constexpr uint16_t WEBP = 0xB804;
// Serves both "ogg" and "opus" names, so the format alone doesn't tell the two apart.
inline constexpr uint16_t OGG = 0xB902;
inline constexpr uint16_t AAC = 0xB903;
inline constexpr uint16_t FLAC = 0xB906;
// No extension maps to this, so a name ending in ".wmv" gives UNDEFINED.
inline constexpr uint16_t WMV = 0xB981;
// Chosen for "mp4", "m4v" and "mov", while "m4a" has its own code below.
inline constexpr uint16_t MP4_CONTAINER = 0xB982;
inline constexpr uint16_t THREE_GP_CONTAINER = 0xB984;
inline constexpr uint16_t M4A = 0xB985;

// The format of a file sent to the phone, by the extension after the last "."
// of its name (ASCII letter case ignored); UNDEFINED when unknown or absent.
uint16_t for_name(std::string_view name);
} // namespace format

// MTP object property codes.
namespace prop {
// Property codes are passed as parameters to the object property operations, 0x9801 to 0x9805;
// they are not operations themselves.
inline constexpr uint16_t STORAGE_ID = 0xDC01;
inline constexpr uint16_t OBJECT_FORMAT = 0xDC02;
inline constexpr uint16_t PROTECTION_STATUS = 0xDC03;
// A 64-bit value in MTP, unlike the 32-bit size in the object info, so sizes of 4 GiB and more
// have to be read from here.
inline constexpr uint16_t OBJECT_SIZE = 0xDC04;
inline constexpr uint16_t ASSOCIATION_TYPE = 0xDC05;
inline constexpr uint16_t ASSOCIATION_DESC = 0xDC06;
// Setting this property through SET_OBJECT_PROP_VALUE is how a file is renamed.
inline constexpr uint16_t OBJECT_FILE_NAME = 0xDC07;
inline constexpr uint16_t DATE_CREATED = 0xDC08;
inline constexpr uint16_t DATE_MODIFIED = 0xDC09;
inline constexpr uint16_t KEYWORDS = 0xDC0A;
inline constexpr uint16_t PARENT_OBJECT = 0xDC0B;
// Meant to stay the same across sessions, which object handles don't promise.
inline constexpr uint16_t PERSISTENT_UNIQUE_OBJECT_IDENTIFIER = 0xDC41;
inline constexpr uint16_t NAME = 0xDC44;
inline constexpr uint16_t WIDTH = 0xDC87;
inline constexpr uint16_t HEIGHT = 0xDC88;
// Counted in milliseconds: 90000 is a minute and a half.
inline constexpr uint16_t DURATION = 0xDC89;
} // namespace prop

// Device property codes.
namespace device_prop {
// Device properties go with the DEVICE_PROP operations and describe the phone as a whole, so they
// take no object handle. This one is from PTP; the 0xD4 codes below come from MTP.
inline constexpr uint16_t BATTERY_LEVEL = 0x5001;
inline constexpr uint16_t SYNCHRONIZATION_PARTNER = 0xD401;
inline constexpr uint16_t DEVICE_FRIENDLY_NAME = 0xD402;
} // namespace device_prop

} // namespace qx::ptp::codes
