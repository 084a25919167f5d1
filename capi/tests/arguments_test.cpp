// The argument rules every function shares: NULL handles, labelled string
// checks in parameter order, and JSON arguments with their prefixes.
#include <functional>
#include <string>

#include "support.hpp"

namespace {

using qxtest::message_of;
using qxtest::Mock;
using qxtest::Phone;
using qxtest::Text;

constexpr uint32_t INTERNAL = 0x00010001;
// The byte 0xFF occurs nowhere in valid UTF-8, so this one-byte string fails the check in
// whichever argument it is passed.
const char* const BAD = "\xFF"; // not UTF-8

// Serves the rows that need a callback, so that their -1 can only come from the NULL handle.
void ignore_json(void*, const char*) {}

// Calls the functions with a NULL handle, or with a NULL slot they can't do without, and expects
// -1 with neither the error slot nor the checked output slots written. This differs from a bad
// argument on a good handle, which gives 14 and a message.
TEST(Arguments, NullHandleWritesNothing) {
    using Call = std::function<int32_t(char** err)>;
    // The lambdas take only the error slot, so functions with quite different parameters fit in
    // one table. The name tells which row failed.
    struct Case {
        const char* name;
        Call call;
    };
    // These slots are shared by the rows and inspected once after the loop, so a write by an
    // earlier row still shows there.
    char* out = nullptr;
    QXManager* manager_out = nullptr;
    QXDevice* device_out = nullptr;
    QXQueue* queue_out = nullptr;
    uint32_t count = 0;
    // Starts at 7 and not 0, so that a function that wrongly wrote a zero count would be noticed.
    uint64_t count64 = 7;
    uint64_t id = 0;
    uint8_t* bytes = nullptr;
    size_t len = 0;
    Mock mock;
    // A real phone for the rows that test a missing slot: with a good handle, the slot alone can
    // cause the -1. It is declared after the mock it was opened from and so is destroyed before
    // it.
    Phone phone(mock.get());
    // Rows named "without slot" pass a valid handle where the function takes one. The row without
    // slot or id also fixes the order of the checks: the missing slot wins over the missing id,
    // which would have given 14.
    const Case cases[] = {
        {"manager_new without slot", [&](char** e) { return qx_manager_new(nullptr, e); }},
        {"manager_new_mock without slot", [&](char** e) { return qx_manager_new_mock(nullptr, nullptr, e); }},
        {"manager_devices", [&](char** e) { return qx_manager_devices(nullptr, &out, e); }},
        {"manager_open", [&](char** e) { return qx_manager_open(nullptr, "mock-1", &device_out, e); }},
        {"manager_open without slot", [&](char** e) { return qx_manager_open(mock.get(), "mock-1", nullptr, e); }},
        {"manager_open without slot or id", [&](char** e) { return qx_manager_open(mock.get(), nullptr, nullptr, e); }},
        {"manager_watch", [&](char** e) { return qx_manager_watch(nullptr, ignore_json, nullptr, e); }},
        {"manager_mock_command", [&](char** e) { return qx_manager_mock_command(nullptr, "{}", e); }},
        {"device_info", [&](char** e) { return qx_device_info(nullptr, &out, e); }},
        {"device_storages", [&](char** e) { return qx_device_storages(nullptr, &out, e); }},
        {"device_list", [&](char** e) { return qx_device_list(nullptr, INTERNAL, nullptr, &out, e); }},
        {"device_list_page", [&](char** e) { return qx_device_list_page(nullptr, INTERNAL, "/", 0, 1, &out, e); }},
        {"device_list_load_page",
         [&](char** e) { return qx_device_list_load_page(nullptr, INTERNAL, "/", 0, 1, &count64, &out, e); }},
        {"device_list_load_page without slot",
         [&](char** e) { return qx_device_list_load_page(phone.get(), INTERNAL, "/", 0, 1, nullptr, &out, e); }},
        {"device_forget_listing", [&](char** e) { return qx_device_forget_listing(nullptr, INTERNAL, "/", e); }},
        {"device_forget_listings", [&](char** e) { return qx_device_forget_listings(nullptr, e); }},
        {"device_stat", [&](char** e) { return qx_device_stat(nullptr, INTERNAL, nullptr, &out, e); }},
        {"device_object", [&](char** e) { return qx_device_object(nullptr, 1, &out, e); }},
        {"device_walk", [&](char** e) { return qx_device_walk(nullptr, INTERNAL, "/", &out, e); }},
        {"device_search", [&](char** e) { return qx_device_search(nullptr, 0, "x", 1, &out, e); }},
        {"device_count_items", [&](char** e) { return qx_device_count_items(nullptr, INTERNAL, "/", &count, e); }},
        {"device_media_info", [&](char** e) { return qx_device_media_info(nullptr, INTERNAL, "/", &out, e); }},
        {"device_thumbnail", [&](char** e) { return qx_device_thumbnail(nullptr, INTERNAL, "/", &bytes, &len, e); }},
        {"device_mkdir", [&](char** e) { return qx_device_mkdir(nullptr, INTERNAL, "/x", &out, e); }},
        {"device_rename", [&](char** e) { return qx_device_rename(nullptr, INTERNAL, "/x", "y", &out, e); }},
        {"device_move", [&](char** e) { return qx_device_move(nullptr, INTERNAL, "/x", INTERNAL, "/", &out, e); }},
        {"device_copy", [&](char** e) { return qx_device_copy(nullptr, INTERNAL, "/x", INTERNAL, "/", &out, e); }},
        {"device_delete", [&](char** e) { return qx_device_delete(nullptr, INTERNAL, "/x", e); }},
        {"device_subscribe", [&](char** e) { return qx_device_subscribe(nullptr, ignore_json, nullptr, &id, e); }},
        {"queue_new", [&](char** e) { return qx_queue_new(nullptr, nullptr, nullptr, &queue_out, e); }},
        {"queue_new without slot", [&](char** e) { return qx_queue_new(phone.get(), nullptr, nullptr, nullptr, e); }},
        {"queue_add", [&](char** e) { return qx_queue_add(nullptr, "{}", &id, e); }},
        {"queue_jobs", [&](char** e) { return qx_queue_jobs(nullptr, &out, e); }},
        {"import_pending", [&](char** e) { return qx_import_pending(nullptr, "/tmp/x", nullptr, &out, e); }},
        {"import_pending_count",
         [&](char** e) { return qx_import_pending_count(nullptr, "/tmp/x", nullptr, &count64, e); }},
        {"import_mark_imported", [&](char** e) { return qx_import_mark_imported(nullptr, "/tmp/x", "[]", &count, e); }},
    };
    for (const auto& c : cases) {
        // A local array stands in for an error text the caller already holds. It isn't from
        // malloc, so it must not be freed, and the test never passes it to qx_string_free.
        char sentinel[] = "untouched";
        char* err = sentinel;
        EXPECT_EQ(c.call(&err), -1) << c.name;
        // Compares addresses, not contents: any error text written by the call would have replaced
        // the pointer.
        EXPECT_EQ(err, sentinel) << c.name;
    }
    // Looked at after the whole table has run. A failure here tells that some row wrote to the
    // slot, but not which one.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(count64, 7u);
    EXPECT_EQ(manager_out, nullptr);
    EXPECT_EQ(device_out, nullptr);
    EXPECT_EQ(queue_out, nullptr);
    // These three have no error slot and so don't fit the table's signature; their -1 comes from
    // the shared check in change().
    EXPECT_EQ(qx_queue_pause(nullptr, 0), -1);
    EXPECT_EQ(qx_queue_resume(nullptr, 0), -1);
    EXPECT_EQ(qx_queue_cancel(nullptr, 0), -1);
    // The functions without a status ignore NULL.
    qx_manager_free(nullptr);
    // There is no result to compare in these calls. Returning without a crash is what passes.
    qx_device_close(nullptr);
    qx_device_free(nullptr);
    qx_device_unsubscribe(nullptr, 1);
    qx_queue_free(nullptr);
    qx_queue_clear_finished(nullptr);
}

// Each function's string arguments, checked in parameter order.
TEST(Arguments, LabelledStrings) {
    // The rows need working handles, because a NULL handle would answer -1 before any string is
    // checked. The mock is made first since the phone is opened from it.
    Mock mock;
    Phone phone(mock.get());
    QXDevice* d = phone.get();
    using Call = std::function<int32_t(char** err)>;
    // The message is only the sentence itself; the loop below puts the surrounding JSON around it.
    struct Case {
        const char* name;
        Call call;
        const char* message;
    };
    char* out = nullptr;
    uint32_t count = 0;
    uint8_t* bytes = nullptr;
    size_t len = 0;
    uint64_t load = 0;
    QXDevice* device_out = nullptr;
    // Rows marked "path first" pass NULL for two strings at once, and the expected message shows
    // which is checked first: a rename with neither path nor name complains about the path. The
    // other rename, move and copy rows give a good path, so the later argument is the one
    // reported.
    const Case cases[] = {
        {"open", [&](char** e) { return qx_manager_open(mock.get(), nullptr, &device_out, e); },
         "The phone id is missing"},
        {"open", [&](char** e) { return qx_manager_open(mock.get(), BAD, &device_out, e); },
         "The phone id isn't UTF-8"},
        {"command", [&](char** e) { return qx_manager_mock_command(mock.get(), nullptr, e); },
         "The command is missing"},
        {"command", [&](char** e) { return qx_manager_mock_command(mock.get(), BAD, e); }, "The command isn't UTF-8"},
        {"list", [&](char** e) { return qx_device_list(d, INTERNAL, nullptr, &out, e); }, "The path is missing"},
        {"list_page", [&](char** e) { return qx_device_list_page(d, INTERNAL, BAD, 0, 1, &out, e); },
         "The path isn't UTF-8"},
        {"list_load_page", [&](char** e) { return qx_device_list_load_page(d, INTERNAL, BAD, 0, 1, &load, &out, e); },
         "The path isn't UTF-8"},
        {"forget_listing", [&](char** e) { return qx_device_forget_listing(d, INTERNAL, nullptr, e); },
         "The path is missing"},
        {"stat", [&](char** e) { return qx_device_stat(d, INTERNAL, nullptr, &out, e); }, "The path is missing"},
        {"stat", [&](char** e) { return qx_device_stat(d, INTERNAL, BAD, &out, e); }, "The path isn't UTF-8"},
        {"walk", [&](char** e) { return qx_device_walk(d, INTERNAL, nullptr, &out, e); }, "The path is missing"},
        {"search", [&](char** e) { return qx_device_search(d, 0, nullptr, 1, &out, e); }, "The search is missing"},
        {"search", [&](char** e) { return qx_device_search(d, 0, BAD, 1, &out, e); }, "The search isn't UTF-8"},
        {"count", [&](char** e) { return qx_device_count_items(d, INTERNAL, nullptr, &count, e); },
         "The path is missing"},
        {"media", [&](char** e) { return qx_device_media_info(d, INTERNAL, BAD, &out, e); }, "The path isn't UTF-8"},
        {"thumbnail", [&](char** e) { return qx_device_thumbnail(d, INTERNAL, nullptr, &bytes, &len, e); },
         "The path is missing"},
        {"thumbnail without a length slot",
         [&](char** e) {
             // The path is well formed and bytes has a slot, which leaves the missing length slot
             // as the only bad argument. It is reported as 14 with a message, unlike the NULL
             // slots in the test above that give -1.
             return qx_device_thumbnail(d, INTERNAL, "/DCIM/Camera/PXL_20231114_221320123.jpg", &bytes, nullptr, e);
         },
         "The length slot is missing"},
        {"mkdir", [&](char** e) { return qx_device_mkdir(d, INTERNAL, nullptr, &out, e); }, "The path is missing"},
        {"rename path first", [&](char** e) { return qx_device_rename(d, INTERNAL, nullptr, nullptr, &out, e); },
         "The path is missing"},
        {"rename", [&](char** e) { return qx_device_rename(d, INTERNAL, "/DCIM", nullptr, &out, e); },
         "The new name is missing"},
        {"rename", [&](char** e) { return qx_device_rename(d, INTERNAL, "/DCIM", BAD, &out, e); },
         "The new name isn't UTF-8"},
        {"move path first", [&](char** e) { return qx_device_move(d, INTERNAL, nullptr, INTERNAL, nullptr, &out, e); },
         "The path is missing"},
        {"move", [&](char** e) { return qx_device_move(d, INTERNAL, "/DCIM", INTERNAL, nullptr, &out, e); },
         "The folder is missing"},
        {"copy", [&](char** e) { return qx_device_copy(d, INTERNAL, "/DCIM", INTERNAL, BAD, &out, e); },
         "The folder isn't UTF-8"},
        {"delete", [&](char** e) { return qx_device_delete(d, INTERNAL, nullptr, e); }, "The path is missing"},
        {"subscribe", [&](char** e) { return qx_device_subscribe(d, nullptr, nullptr, nullptr, e); },
         "The callback is missing"},
    };
    for (const auto& c : cases) {
        // A new Text for each row, so a message left by one call can't satisfy the next.
        Text err;
        // The returned status and the "code" member in the error text are the same number, 14,
        // which goes with the kind invalid_argument.
        EXPECT_EQ(c.call(err.slot()), 14) << c.name;
        // The whole text is compared, so member order and spacing count too. For "The path is
        // missing" it must be {"code":14,"kind":"invalid_argument","message":"The path is
        // missing"}. Plain joining is enough because none of the messages holds a quote mark or
        // backslash that JSON would escape.
        EXPECT_EQ(err.str(), std::string(R"({"code":14,"kind":"invalid_argument","message":")") + c.message + "\"}")
            << c.name;
    }
    // Rejected calls must leave their output slots alone, so a caller that starts them at NULL has
    // nothing to free after a failure.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(device_out, nullptr);
    EXPECT_EQ(bytes, nullptr);
}

TEST(Arguments, SubscribeWithoutCallbackWritesNoId) {
    Mock mock;
    Phone phone(mock.get());
    // A value other than 0, so that clearing the id would fail the test just as writing a new one
    // would.
    uint64_t id = 77;
    // The error slot is NULL as well: the caller gets the status without asking for the text.
    EXPECT_EQ(qx_device_subscribe(phone.get(), nullptr, nullptr, &id, nullptr), 14);
    EXPECT_EQ(id, 77u);
}

// Uses the mock fixture to check how JSON errors are worded: the argument's name comes first, then
// the parser's complaint, then the line and column where it arose.
TEST(Arguments, JsonArgumentsCarryPrefixAndPosition) {
    struct Case {
        const char* name;
        const char* fixture;
        // Only the start of the message is fixed, since the rest depends on the position and, in
        // some rows, on the parser's wording.
        const char* begins;
    };
    // The rows go from text that is JSON but not acceptable to text that breaks off. A member
    // given twice is an error and doesn't let the last value win. For the broken-off text only the
    // prefix is expected, which leaves the parser free in how it describes the fault.
    const Case cases[] = {
        {"trailing text", "{} x", "fixture: trailing characters"},
        {"wrong top type", "5", "fixture: invalid type: "},
        {"duplicate member", R"({"bare":true,"bare":false})", "fixture: duplicate field `bare`"},
        {"wrong member type", R"({"sd_card":"yes"})", "fixture: invalid type: "},
        {"syntax", R"({"bare":)", "fixture: "},
    };
    for (const auto& c : cases) {
        Text err;
        // Starts as NULL in each row, so the check below proves that a rejected fixture hands out
        // no manager.
        QXManager* m = nullptr;
        EXPECT_EQ(qx_manager_new_mock(c.fixture, &m, err.slot()), 14) << c.name;
        EXPECT_EQ(m, nullptr) << c.name;
        const std::string message = message_of(err.str());
        // Searching backwards from position 0 can match only at the very start, so 0 means the
        // message begins with the expected text; a match further in gives npos and fails.
        EXPECT_EQ(message.rfind(c.begins, 0), 0u) << c.name << ": " << message;
        // Line and column are looked for by their words alone. The numbers aren't checked, so a
        // change in how the parser counts would pass here.
        EXPECT_NE(message.find(" at line "), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find(" column "), std::string::npos) << c.name << ": " << message;
    }
}

} // namespace
