/*
 * qx.h - the C interface of the Vantorell core.
 *
 * Everything the application does with a phone goes through these functions.
 * Requests and results cross this boundary as JSON text, handles are opaque
 * pointers, and failures come back as a status plus an error JSON text.
 *
 * Status
 * ------
 * Every function that can fail returns an int32_t status:
 *
 *    0        success; the out slots are written as the function says and the
 *             error slot is left NULL.
 *   -1        a required handle (or required out slot) was NULL; nothing at
 *             all is written, not even the error slot.
 *   -2        an internal fault was caught inside the core; the error slot
 *             receives the fixed text
 *             {"code":-2,"kind":"internal","message":"Something went wrong inside Vantorell"}
 *             and the handle stays usable.
 *    1..15    the core's error code: 1 not_found, 2 busy, 3 locked,
 *             4 charging_only, 5 disconnected, 6 timeout, 7 cancelled,
 *             8 protocol, 9 device, 10 storage_full, 11 io, 12 usb,
 *             13 unsupported, 14 invalid_argument, 15 already_exists.
 *             The error slot receives the error as JSON: an object with
 *             "code" (equal to the status), "kind" and "message", plus
 *             "owner" on busy errors, "mtp_code" and "mtp_operation" on
 *             device errors and "reason" on errors of the computer's disk.
 *
 * The error slot is always the last parameter (char **err). It may be NULL,
 * in which case the error text is discarded; the status is the same.
 *
 * Memory
 * ------
 * - String arguments are NUL-terminated UTF-8, borrowed for the call only.
 *   A NULL or non-UTF-8 string argument fails with status 14 and the message
 *   "<label> is missing" or "<label> isn't UTF-8"; each function names its
 *   labels below.
 * - JSON arguments that do not read fail with status 14 and a message made of
 *   a fixed prefix (such as "request: "), the reader's description and
 *   " at line L column C".
 * - String results (and error texts) are heap-allocated, NUL-terminated UTF-8
 *   owned by the caller; release each with qx_string_free(). A NULL result
 *   slot is allowed: the result is then computed and discarded.
 * - Byte results are a pointer and a length owned by the caller; release them
 *   with qx_bytes_free() passing the same length.
 * - JSON written by the core is compact, with members in a fixed order.
 *
 * Callbacks
 * ---------
 * Callbacks are a function pointer plus an opaque context pointer. The core
 * keeps the pair as long as the registration lasts and passes the context
 * back unchanged; it never frees or reads it. The text handed to a callback
 * belongs to the core and is valid only during the call. Callbacks run on
 * core threads (each registering function says which), so the context must
 * stay valid until no further call can come.
 *
 * Threads
 * -------
 * All functions may be called from any thread and from several at once.
 */
#ifndef QX_H
#define QX_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QX_BUILDING_LIBRARY) && defined(__GNUC__)
#define QX_API __attribute__((visibility("default")))
#else
#define QX_API
#endif

/** The "size" of an entry whose size the phone can't tell. */
#define QX_SIZE_UNKNOWN 4294967295u

/** A device manager: finds phones, keeps the device list, opens phones. */
typedef struct QXManager QXManager;

/** One reference to an opened phone. The phone lives while any handle or
 *  queue holds it. */
typedef struct QXDevice QXDevice;

/** A job queue bound to one opened phone. */
typedef struct QXQueue QXQueue;

/**
 * A JSON callback: receives the caller's context and one NUL-terminated JSON
 * text, valid only during the call. The text belongs to the core: copy it to
 * keep it, never free it.
 */
typedef void (*qx_json_callback)(void* context, const char* json);

/**
 * A log callback: receives the caller's context, the level of the message
 * (2 warning, 3 information, 4 trace) and the NUL-terminated message, valid
 * only during the call. The message belongs to the core: copy it to keep it,
 * never free it.
 */
typedef void (*qx_log_callback)(void* context, uint8_t level, const char* message);

/* ------------------------------------------------------------------------ */
/* Library                                                                  */
/* ------------------------------------------------------------------------ */

/**
 * The version of this calling convention.
 * \returns 1.
 */
QX_API int32_t qx_abi_version(void);

/**
 * The core's version.
 * \returns a pointer to the static text "1.1.0", owned by the library; the
 *          same pointer on every call. Never pass it to qx_string_free().
 */
QX_API const char* qx_version(void);

/**
 * Releases a string returned by any qx_ function (a result or an error text).
 * \param s the string; NULL is ignored.
 */
QX_API void qx_string_free(char* s);

/**
 * Releases a byte buffer returned by a qx_ function.
 * \param ptr the buffer; nothing happens when it is NULL.
 * \param len the length that came with the buffer; nothing happens when 0.
 */
QX_API void qx_bytes_free(uint8_t* ptr, size_t len);

/**
 * Tells whether a USB vendor id belongs to a phone maker the core knows.
 * \param vendor_id the USB vendor id.
 * \returns true for a known phone maker.
 */
QX_API bool qx_is_phone_vendor(uint16_t vendor_id);

/**
 * Tells whether a phone key ("maker|model|serial") names one phone: false
 * where its serial is empty or a model's placeholder that many phones share
 * (all one character, the digits counted up). A backup of such a key may be
 * another phone's; only the backup's own check of its files tells.
 * \param key the phone key, NUL-terminated UTF-8; NULL counts as empty.
 * \returns true when the key tells phones apart.
 */
QX_API bool qx_key_tells_phones_apart(const char* key);

/**
 * The local file names that copies to this computer give names read from the
 * phone: "/" and NUL become "_"; an empty name, "." and ".." become "_"; a
 * name longer than 255 bytes is shortened to fit, whole characters taken from
 * the end of its stem so that its extension stays. Downloads, folder copies,
 * imports and backups write their files under these names. Reads no phone
 * and no file.
 * \param names a JSON array of strings, the names as the phone gives them
 *        (label "The names", prefix "names: ").
 * \param out receives a JSON array of strings: the local name of each name,
 *        in the same order; the caller frees it with qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the error code.
 */
QX_API int32_t qx_local_names(const char* names, char** out, char** err);

/**
 * Installs or removes the core's log sink.
 *
 * A NULL callback removes the sink (the context is ignored); from then on no
 * log line leaves the core. Otherwise the callback replaces any earlier one;
 * the level is clamped to 1..4 and a message of level L is delivered when L is
 * at most that level. A message holding a NUL byte is dropped.
 *
 * The callback runs on whichever thread logs, possibly several at once, and
 * must not call qx_set_log_callback(); installing or removing a sink waits for
 * running log calls to return.
 *
 * \param callback the log callback, or NULL.
 * \param context passed back to the callback unchanged.
 * \param max_level the highest level delivered.
 */
QX_API void qx_set_log_callback(qx_log_callback callback, void* context, int32_t max_level);

/* ------------------------------------------------------------------------ */
/* Manager                                                                  */
/* ------------------------------------------------------------------------ */

/**
 * Creates a device manager over USB. No phone is touched yet.
 * \param out receives the new manager (required, else -1); the caller frees it
 *        with qx_manager_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0.
 */
QX_API int32_t qx_manager_new(QXManager** out, char** err);

/**
 * Creates a device manager over the simulated phone.
 *
 * The fixture JSON chooses the simulated phone's content and state; NULL,
 * non-UTF-8 or blank text means every default (the sample phone, plugged in as
 * "mock-1").
 *
 * \param fixture the fixture JSON text, or NULL.
 * \param out receives the new manager (required, else -1); the caller frees it
 *        with qx_manager_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or 14 for a bad fixture ("fixture: ..." or "fixture file ...");
 *          nothing is created then.
 */
QX_API int32_t qx_manager_new_mock(const char* fixture, QXManager** out, char** err);

/**
 * Frees a manager: stops watching and releases it. Devices opened from it
 * stay usable until their own handles are freed.
 * \param manager the manager; NULL is ignored.
 */
QX_API void qx_manager_free(QXManager* manager);

/**
 * Scans for phones and writes the device list.
 *
 * The scan may report added, changed and removed phones to the watch callback
 * on this thread before the function returns.
 *
 * \param manager the manager (required, else -1).
 * \param out receives a JSON array of device summaries, each an object with
 *        "id", "vendor_id", "product_id", "manufacturer", "model", "serial",
 *        "mode", "state", "message", "owner" and "usb_debugging"; the caller
 *        frees it with qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the scan's error code.
 */
QX_API int32_t qx_manager_devices(QXManager* manager, char** out, char** err);

/**
 * Opens the phone with the given id, or hands out the phone already open under
 * it. Each call gives a new handle; free each with qx_device_free().
 *
 * A phone unplugged and plugged in again is a new connection: the handle of
 * the old one is never handed out again (it stays valid, and every call on it
 * fails with 5 disconnected); freeing it leaves the new phone alone.
 *
 * \param manager the manager (required, else -1).
 * \param id the phone id from the device list (label "The phone id").
 * \param out receives the new device handle (required, else -1); the caller
 *        frees it with qx_device_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0; 1 for an id that is not attached; 4 for a charging-only phone;
 *          2 busy, 3 locked, 6 timeout, 8 protocol or 12 usb when the phone
 *          cannot be claimed or opened.
 */
QX_API int32_t qx_manager_open(QXManager* manager, const char* id, QXDevice** out, char** err);

/**
 * Starts, replaces or stops watching the device list.
 *
 * With a callback: every phone already in the list is first reported as
 * "added" on the calling thread before this function returns; afterwards each
 * change of the list arrives as {"type":"added","device":{...}},
 * {"type":"changed","device":{...}} or {"type":"removed","id":"..."}, on the
 * core's device thread or on any thread whose call rescans. The callback must
 * not call back into the manager.
 *
 * \param manager the manager (required, else -1).
 * \param callback the callback, or NULL to stop watching (the context is then
 *        ignored; stopping when not watching is no error).
 * \param context passed back to the callback unchanged.
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the error of starting the watch.
 */
QX_API int32_t qx_manager_watch(QXManager* manager, qx_json_callback callback, void* context, char** err);

/**
 * Sends a command to the simulated phone of a simulated manager.
 *
 * Commands (JSON objects with a "cmd" member): "lock", "unlock", "unplug",
 * "plug", "busy" (with "process" and optional "apps"), "free", "add_file" (with
 * "path" and "size"), "remove_file" (with "path"), "silent" (the phone stops
 * answering: every request times out), "answer" (it answers again),
 * "restart" (the phone leaves and comes back, every object under a new
 * handle), "unreadable_objects" (every read of one object by its handle fails
 * with a general error, for the objects added from then on; the property
 * lists of folders still list them) and "readable_objects" (such reads answer
 * again).
 *
 * \param manager the manager (required, else -1).
 * \param command the command JSON (label "The command", prefix "command: ").
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0; 13 on a manager over USB (checked before the command); 14 for a
 *          bad command.
 */
QX_API int32_t qx_manager_mock_command(QXManager* manager, const char* command, char** err);

/* ------------------------------------------------------------------------ */
/* Device                                                                   */
/* ------------------------------------------------------------------------ */
/*
 * Phone paths are "/" for a storage root, else components joined by "/", and
 * carry the label "The path". Entries are written as objects with "handle",
 * "storage_id", "parent", "name", "path", "is_folder", "size", "modified",
 * "created", "format", "kind", "width", "height" and "duration_ms".
 *
 * An entry's "size" is QX_SIZE_UNKNOWN when the phone can't tell it (a
 * 32-bit size field's 4 GB or more without the 64-bit size, or a 64-bit size
 * of 2^63 bytes or more); such a size is no size to show, sum or compare.
 *
 * A folder may hold several objects of one name. A path names the first of
 * them (an exact match before one that differs only in ASCII case); the
 * functions ending in _object name one object by its path and its "handle"
 * as an entry gave it, and fail with 1 not_found when that object is no
 * longer at that path (never acting on another object of the same name).
 * Handles belong to one connection: a phone opened again may number its
 * objects afresh.
 */

/**
 * Reads the phone's identity and capabilities.
 * \param device the device (required, else -1).
 * \param out receives an object with "id", "manufacturer", "model", "serial",
 *        "version", "friendly_name", "battery", "mode", "vendor_id",
 *        "product_id" and "capabilities" ("partial_download",
 *        "large_partial_download", "property_lists", "rename",
 *        "move_objects", "copy_objects", "thumbnails", "battery"); the
 *        caller frees it with qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code.
 */
QX_API int32_t qx_device_info(QXDevice* device, char** out, char** err);

/**
 * Lists the phone's usable storages.
 * \param device the device (required, else -1).
 * \param out receives an array of objects with "id", "description",
 *        "volume_label", "capacity", "free", "read_only", "removable",
 *        "filesystem_type" and "max_file_size"; the caller frees it with
 *        qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0; 3 when the phone is locked; or another error code.
 */
QX_API int32_t qx_device_storages(QXDevice* device, char** out, char** err);

/**
 * Lists a folder's children.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the folder (label "The path").
 * \param out receives an array of entries; the caller frees it with
 *        qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code (1 for a missing folder).
 */
QX_API int32_t qx_device_list(QXDevice* device, uint32_t storage_id, const char* path, char** out, char** err);

/**
 * Drops the cached listing of a folder, so that the next listing of it reads
 * the phone again (a refresh asked for by the user). The phone's own changes
 * are taken into cached listings as they are reported; this is for a phone
 * that did not report one. A folder that can no longer be found drops every
 * cached listing and succeeds.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the folder (label "The path").
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code (5 when the phone was disconnected).
 */
QX_API int32_t qx_device_forget_listing(QXDevice* device, uint32_t storage_id, const char* path, char** err);

/**
 * Drops every cached listing of the phone, so that every folder is read from
 * the phone again when next listed (a refresh of the whole phone asked for by
 * the user).
 * \param device the device (required, else -1).
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0.
 */
QX_API int32_t qx_device_forget_listings(QXDevice* device, char** err);

/**
 * Settles what earlier sends into the phone left unfinished, cut off by the
 * phone going away or falling silent, or by the end of the process that sent
 * them (the notes of the journal file \p journal, the one upload jobs are
 * given): an object a send left smaller than its file is removed, one that
 * holds the whole file keeps it. Call it when the phone opens, before its
 * folders are listed.
 * \param device the device (required, else -1).
 * \param journal the journal's path, UTF-8; NULL or empty: only the sends of
 *        this process.
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the status of the phone gone or silent.
 */
QX_API int32_t qx_device_settle_sends(QXDevice* device, const char* journal, char** err);

/**
 * Lists one page of a folder's children.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the folder (label "The path").
 * \param offset the index of the first child of the page.
 * \param limit the most children in the page; 0 counts as 1.
 * \param out receives {"entries":[...],"total":N}, N being the number of all
 *        the folder's children; the caller frees it with qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code.
 */
QX_API int32_t qx_device_list_page(QXDevice* device, uint32_t storage_id, const char* path, uint32_t offset,
                                   uint32_t limit, char** out, char** err);

/**
 * Lists one page of one load of a folder's children: the pages of a load keep
 * the positions its first page gave, whatever else reads or changes the
 * folder meanwhile (another load, a whole listing, a search, a count, the
 * phone's changes). Each child there throughout comes once; a child gone
 * leaves its position empty, a child new to the folder takes a new position
 * after the others. The load is kept until a page reaches its end; a load no
 * longer kept (the phone reset, too many newer loads) is read as a page of
 * qx_device_list_page and begins a load kept again.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the folder (label "The path").
 * \param offset the load's position of the first child of the page.
 * \param limit the most positions in the page; 0 counts as 1.
 * \param load in: 0 to begin a load, or the number an earlier page of the
 *        load gave; out: the load's number, for its next page (required, else
 *        -1).
 * \param out receives {"entries":[...],"total":N}, N being the number of the
 *        load's positions; the caller frees it with qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code.
 */
QX_API int32_t qx_device_list_load_page(QXDevice* device, uint32_t storage_id, const char* path, uint32_t offset,
                                        uint32_t limit, uint64_t* load, char** out, char** err);

/**
 * Looks up the object at a path.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the object (label "The path").
 * \param out receives the entry; the caller frees it with qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or 1 when nothing is at the path, or another error code.
 */
QX_API int32_t qx_device_stat(QXDevice* device, uint32_t storage_id, const char* path, char** out, char** err);

/**
 * Looks up one object by its path and handle.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the object's path (label "The path").
 * \param object the object's handle, from its entry.
 * \param out receives the entry; the caller frees it with qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or 1 when that object is not at the path, or another error code.
 */
QX_API int32_t qx_device_stat_object(QXDevice* device, uint32_t storage_id, const char* path, uint32_t object,
                                     char** out, char** err);

/**
 * Reads one object by its handle, as the phone holds it now. An event that
 * names an object already carries it (see qx_device_subscribe); the listings
 * the device keeps take a change still waiting for this object in with this
 * entry when they are next read, so that they agree with it.
 * \param device the device (required, else -1).
 * \param object the object's handle, from an event or an entry.
 * \param out receives the entry; its "path" is empty when the listing of its
 *        folder is not kept. The caller frees it with qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or 1 when the phone holds no such object, or another error code.
 */
QX_API int32_t qx_device_object(QXDevice* device, uint32_t object, char** out, char** err);

/**
 * Lists everything below a folder, at most 100000 entries. Runs to its end;
 * it cannot be paused or cancelled.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the folder (label "The path").
 * \param out receives an array of entries; the caller frees it with
 *        qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code.
 */
QX_API int32_t qx_device_walk(QXDevice* device, uint32_t storage_id, const char* path, char** out, char** err);

/**
 * Searches the phone for entries whose names match a text. Runs to its end;
 * it cannot be paused or cancelled.
 * \param device the device (required, else -1).
 * \param storage_id the storage, or 0 for every storage.
 * \param query the search text (label "The search").
 * \param limit the most results; 0 counts as 1.
 * \param out receives an array of entries; the caller frees it with
 *        qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code.
 */
QX_API int32_t qx_device_search(QXDevice* device, uint32_t storage_id, const char* query, uint32_t limit, char** out,
                                char** err);

/**
 * Counts the objects directly in a folder.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the folder (label "The path").
 * \param out receives the count; may be NULL.
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0; 14 for a file; or another error code.
 */
QX_API int32_t qx_device_count_items(QXDevice* device, uint32_t storage_id, const char* path, uint32_t* out,
                                     char** err);

/**
 * Reads a file's media facts.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the file (label "The path").
 * \param out receives an object with "taken", "taken_source" ("exif" or
 *        "created"), "width", "height" and "duration_ms", each null when
 *        unknown; the caller frees it with qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code.
 */
QX_API int32_t qx_device_media_info(QXDevice* device, uint32_t storage_id, const char* path, char** out, char** err);

/**
 * Reads an object's thumbnail.
 *
 * A folder, or a file the phone gives no thumbnail for, succeeds with a NULL
 * pointer and length 0. A non-NULL buffer is the caller's: release it with
 * qx_bytes_free() and the length that came with it.
 *
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the object (label "The path").
 * \param out_bytes receives the bytes; may be NULL (the bytes are dropped).
 * \param out_len receives the length; required, since the buffer cannot be
 *        freed without it: NULL fails with 14 "The length slot is missing"
 *        (after the path is checked) and nothing is written.
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, 14 for a missing length slot, or the core's error code.
 */
QX_API int32_t qx_device_thumbnail(QXDevice* device, uint32_t storage_id, const char* path, uint8_t** out_bytes,
                                   size_t* out_len, char** err);

/**
 * Reads the media facts of one object named by its path and handle. Arguments
 * and results as qx_device_media_info(), with the object's handle after the
 * path; 1 when that object is not at the path.
 */
QX_API int32_t qx_device_media_info_object(QXDevice* device, uint32_t storage_id, const char* path, uint32_t object,
                                           char** out, char** err);

/**
 * Reads the thumbnail of one object named by its path and handle. Arguments
 * and results as qx_device_thumbnail(), with the object's handle after the
 * path (the length slot is checked after the path, as there); 1 when that
 * object is not at the path.
 */
QX_API int32_t qx_device_thumbnail_object(QXDevice* device, uint32_t storage_id, const char* path, uint32_t object,
                                          uint8_t** out_bytes, size_t* out_len, char** err);

/**
 * Creates a folder.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the new folder's path (label "The path").
 * \param out receives the folder's entry; the caller frees it with
 *        qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code.
 */
QX_API int32_t qx_device_mkdir(QXDevice* device, uint32_t storage_id, const char* path, char** out, char** err);

/**
 * Renames an object.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the object (label "The path", checked first).
 * \param new_name the new name (label "The new name").
 * \param out receives the renamed object's entry; the caller frees it with
 *        qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code.
 */
QX_API int32_t qx_device_rename(QXDevice* device, uint32_t storage_id, const char* path, const char* new_name,
                                char** out, char** err);

/**
 * Moves an object into another folder.
 * \param device the device (required, else -1).
 * \param storage_id the object's storage.
 * \param path the object (label "The path", checked first).
 * \param dest_storage_id the destination storage.
 * \param dest_folder the destination folder (label "The folder").
 * \param out receives the object's entry in its new place; the caller frees it
 *        with qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code.
 */
QX_API int32_t qx_device_move(QXDevice* device, uint32_t storage_id, const char* path, uint32_t dest_storage_id,
                              const char* dest_folder, char** out, char** err);

/**
 * Copies an object into another folder. Arguments as qx_device_move(): the
 * copy's entry goes into out and the caller frees it with qx_string_free(), an
 * error text likewise.
 * \returns 0 and the copy's entry, or the core's error code.
 */
QX_API int32_t qx_device_copy(QXDevice* device, uint32_t storage_id, const char* path, uint32_t dest_storage_id,
                              const char* dest_folder, char** out, char** err);

/**
 * Deletes an object and everything below it. A storage root is refused.
 * \param device the device (required, else -1).
 * \param storage_id the storage.
 * \param path the object (label "The path").
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the core's error code.
 */
QX_API int32_t qx_device_delete(QXDevice* device, uint32_t storage_id, const char* path, char** err);

/**
 * Renames one object named by its path and handle. Arguments and results as
 * qx_device_rename(), with the object's handle after the path; 1 when that
 * object is not at the path.
 */
QX_API int32_t qx_device_rename_object(QXDevice* device, uint32_t storage_id, const char* path, uint32_t object,
                                       const char* new_name, char** out, char** err);

/**
 * Moves one object named by its path and handle. Arguments and results as
 * qx_device_move(), with the object's handle after the path; 1 when that
 * object is not at the path.
 */
QX_API int32_t qx_device_move_object(QXDevice* device, uint32_t storage_id, const char* path, uint32_t object,
                                     uint32_t dest_storage_id, const char* dest_folder, char** out, char** err);

/**
 * Copies one object named by its path and handle. Arguments and results as
 * qx_device_copy(), with the object's handle after the path; 1 when that
 * object is not at the path.
 */
QX_API int32_t qx_device_copy_object(QXDevice* device, uint32_t storage_id, const char* path, uint32_t object,
                                     uint32_t dest_storage_id, const char* dest_folder, char** out, char** err);

/**
 * Deletes one object named by its path and handle, and everything below it.
 * Arguments and results as qx_device_delete(), with the object's handle after
 * the path; 1 when that object is not at the path.
 */
QX_API int32_t qx_device_delete_object(QXDevice* device, uint32_t storage_id, const char* path, uint32_t object,
                                       char** err);

/**
 * Ends the phone's session. The handle stays valid, still accepts calls (they
 * then fail as for a closed phone) and must still be freed.
 * \param device the device; NULL is ignored.
 */
QX_API void qx_device_close(QXDevice* device);

/**
 * Releases the handle. The phone lives on while a queue or another handle
 * holds it.
 * \param device the device; NULL is ignored.
 */
QX_API void qx_device_free(QXDevice* device);

/**
 * Subscribes to the phone's events.
 *
 * Each event arrives as an object whose "type" is "object_added",
 * "object_removed" or "object_changed" (with "handle"), "storage_added",
 * "storage_removed" or "storage_changed" (with "storage_id"),
 * "device_changed", "disconnected", or "other" (with "code" and "params").
 *
 * Object events come resolved: the object is read once, before its event is
 * delivered. An object added or changed comes with "storage_id", "parent"
 * (its folder's handle), "folder" (that folder's path, when the device keeps
 * the folder's listing or knows its path) and "entry" (the object as the
 * phone held it then, the same JSON as a listing entry, its "path" filled
 * when "folder" is there, else empty). An object gone again before it was
 * read is delivered as "object_removed". An object removed comes with
 * "storage_id" and "parent" (and "folder" when known) where the device's kept
 * listings held it, else with "handle" alone. An object that could not be read for another
 * reason comes with "handle" and "unresolved": true, and nothing else: the
 * listing of its folder is to be read again.
 *
 * Events are delivered in the order the phone sent them, on the phone's change
 * thread (one per open phone, never the thread that waits for the phone's
 * events), except "disconnected" when a call found the phone gone: that runs
 * on the calling thread, and may come before events the phone sent earlier.
 * A callback may free its own device handle.
 *
 * \param device the device (required, else -1).
 * \param callback the callback; NULL fails with 14 "The callback is missing".
 * \param context passed back to the callback unchanged.
 * \param out_id receives the subscription id; may be NULL.
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or 14.
 */
QX_API int32_t qx_device_subscribe(QXDevice* device, qx_json_callback callback, void* context, uint64_t* out_id,
                                   char** err);

/**
 * Ends a subscription; an unknown id is ignored. A call of the callback that
 * is already under way may still finish.
 * \param device the device; NULL is ignored.
 * \param id the subscription id.
 */
QX_API void qx_device_unsubscribe(QXDevice* device, uint64_t id);

/* ------------------------------------------------------------------------ */
/* Queue and import                                                         */
/* ------------------------------------------------------------------------ */

/**
 * Creates a job queue on an opened phone and starts its worker. The queue
 * holds its own reference to the phone.
 *
 * Each job snapshot arrives at the callback as a JSON object with "id",
 * "kind", "title", "state", "progress", "report" and "error". Snapshots of
 * one queue arrive one at a time, in the order they were taken (a progress
 * snapshot never after a newer state of its job), and with no lock of the
 * library held, so a callback may call any function, on the same phone too,
 * even while a job is transferring. Those caused by qx_queue_add(),
 * qx_queue_pause(), qx_queue_resume() and qx_queue_cancel() arrive on the
 * calling thread before the call returns, after any older snapshot still
 * waiting; the others (a job starts, makes progress, ends) on the queue's
 * delivery thread, where a progress snapshot still waiting gives way to a
 * newer one. Those four calls wait for a callback under way on another
 * thread to return, so a callback must not wait for another thread that
 * makes one of them on the same queue. A callback may free its own queue.
 *
 * \param device the device (required, else -1).
 * \param callback the snapshot callback, or NULL for none.
 * \param context passed back to the callback unchanged.
 * \param out receives the queue (required, else -1); the caller frees it with
 *        qx_queue_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0.
 */
QX_API int32_t qx_queue_new(QXDevice* device, qx_json_callback callback, void* context, QXQueue** out, char** err);

/**
 * Frees a queue: stops it and cancels every job without waiting for the
 * worker or for a callback under way. Snapshots may still reach the callback
 * until the worker has ended (the end of a running job does); then the
 * delivery thread ends too and lets go of the callback.
 * \param queue the queue; NULL is ignored.
 */
QX_API void qx_queue_free(QXQueue* queue);

/**
 * Adds a job. Its first snapshot (state "queued") reaches the callback on
 * this thread before the function returns.
 *
 * The request is an object whose "type" is "download", "upload", "import" or
 * "backup". A download names its items by "storage_id" and "paths"; it may
 * also carry "handles", an array holding the handle of each path's object in
 * the order of "paths", as the object's entry gave it; a null element names
 * its item by the path alone, and so does a null or missing "handles" for
 * every item (the first object at the path). With handles, each of several
 * objects of one name is copied as itself, and an object no longer at its
 * path fails the job with 1 not_found. A download whose items lie on several
 * storages carries "storage_ids" too, the storage of each path in the order of
 * "paths"; without it (or with null) every path lies on "storage_id". Either
 * array of another length than "paths" is a bad request. An upload may carry
 * "journal", the path of a file where each file is noted before its send
 * begins and cleared once the send has ended (written with mode 0600, its
 * folder made where missing): a later upload to the same phone that names
 * the same journal settles what a send cut off by the end of the process
 * left, as it settles a send cut off by the phone. Without it only the sends
 * of this process are settled. A journal that can't be read or written is
 * logged and left aside.
 * \param queue the queue (required, else -1).
 * \param request the job request JSON (label "The request", prefix
 *        "request: ").
 * \param out_id receives the job id; may be NULL.
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or 14 for a bad request.
 */
QX_API int32_t qx_queue_add(QXQueue* queue, const char* request, uint64_t* out_id, char** err);

/**
 * Writes the snapshots of every job in the queue's order.
 * \param queue the queue (required, else -1).
 * \param out receives a JSON array of job snapshots; the caller frees it with
 *        qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0.
 */
QX_API int32_t qx_queue_jobs(QXQueue* queue, char** out, char** err);

/**
 * Removes completed, failed and cancelled jobs.
 * \param queue the queue; NULL is ignored.
 */
QX_API void qx_queue_clear_finished(QXQueue* queue);

/**
 * Pauses a job, or every job for id 0.
 * \returns 1 when a job changed (its snapshots were delivered before the
 *          return), 0 when nothing changed, -1 for a NULL queue, -2 for a
 *          caught fault.
 */
QX_API int32_t qx_queue_pause(QXQueue* queue, uint64_t job_id);

/**
 * Resumes a job, or every job for id 0. Results as qx_queue_pause().
 */
QX_API int32_t qx_queue_resume(QXQueue* queue, uint64_t job_id);

/**
 * Cancels a job, or every job for id 0. Results as qx_queue_pause().
 */
QX_API int32_t qx_queue_cancel(QXQueue* queue, uint64_t job_id);

/**
 * Lists the media on the phone that the import history does not record.
 * \param device the device (required, else -1).
 * \param state_file the import history file (label "The state file", checked
 *        after the options).
 * \param options the import options JSON, or NULL; non-UTF-8 or blank text
 *        means the defaults (prefix "options: ").
 * \param out receives an array of entries; the caller frees it with
 *        qx_string_free().
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the error code.
 */
QX_API int32_t qx_import_pending(QXDevice* device, const char* state_file, const char* options, char** out, char** err);

/**
 * Counts the media on the phone that the import history does not record: the
 * number of entries qx_import_pending() would list, without making the list.
 * Folders the device has listed already are counted from its listing cache.
 * \param device the device (required, else -1).
 * \param state_file the import history file (label "The state file", checked
 *        after the options).
 * \param options the import options JSON, or NULL, as for qx_import_pending().
 * \param out_count receives the count; may be NULL.
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free(). An import history that cannot be read (not
 *        JSON of its form, or not a regular file) fails with the Io error
 *        "The import history at … can't be read (…). Move it away to start
 *        over.", as qx_import_pending() does.
 * \returns 0, or the error code.
 */
QX_API int32_t qx_import_pending_count(QXDevice* device, const char* state_file, const char* options,
                                       uint64_t* out_count, char** err);

/**
 * Records items in the import history under the phone's key.
 * \param device the device (required, else -1).
 * \param state_file the import history file (label "The state file", checked
 *        after the items).
 * \param items a JSON array of items, each [storage_id, path, size, mtime?] or
 *        {"storage_id":..,"path":..,"size":..,"mtime":..} (label "The items",
 *        prefix "items: ").
 * \param out_count receives how many items were newly recorded; may be NULL.
 * \param err the error slot; an error text written there is the caller's, freed
 *        with qx_string_free().
 * \returns 0, or the error code.
 */
QX_API int32_t qx_import_mark_imported(QXDevice* device, const char* state_file, const char* items, uint32_t* out_count,
                                       char** err);

#ifdef __cplusplus
}
#endif

#endif /* QX_H */
