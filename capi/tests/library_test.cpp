// The functions that belong to no handle, and the memory rules.
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace {

using qxtest::Mock;
using qxtest::Phone;
using qxtest::Text;

TEST(Library, Versions) {
    EXPECT_EQ(qx_abi_version(), 1);
    const char* v = qx_version();
    EXPECT_STREQ(v, "1.1.0");
    // This compares addresses, not text: repeated calls give the same string, so a caller has no
    // copy of its own to free.
    EXPECT_EQ(qx_version(), v);
}

TEST(Library, FreeingNothingDoesNothing) {
    qx_string_free(nullptr);
    // The null pointer decides here, even with a length that isn't 0.
    qx_bytes_free(nullptr, 10);
    // A buffer with length 0 is not released: freeing it ourselves afterwards
    // must not be a double free.
    auto* mine = static_cast<uint8_t*>(std::malloc(4));
    qx_bytes_free(mine, 0);
    std::free(mine);
}

TEST(Library, PhoneVendors) {
    struct Case {
        uint16_t vendor;
        bool phone;
    };
    const Case cases[] = {{0x18D1, true}, {0x04E8, true}, {0x0000, false}, {0x1D6B, false}};
    for (const auto& c : cases) EXPECT_EQ(qx_is_phone_vendor(c.vendor), c.phone) << c.vendor;
}

TEST(Library, KeysThatTellPhonesApart) {
    struct Case {
        const char* key;
        bool apart;
    };
    // The first two keys differ only in their last part, so that part decides the answer. A
    // placeholder serial, an empty one and a null key all give false.
    const Case cases[] = {{"Google|Pixel 8|37211FDJH004QV", true},
                          {"Google|Pixel 8|0123456789ABCDEF", false},
                          {"Acme|Tab|00000000", false},
                          {"Acme|Tab|", false},
                          {nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(qx_key_tells_phones_apart(c.key), c.apart) << (c.key ? c.key : "NULL");
}

TEST(Library, LocalNames) {
    // Each phone name and the local name a copy writes it under, in one call.
    std::string accents;
    for (int i = 0; i < 148; ++i) accents += "\u00e9";
    std::string accents_kept;
    // The limit is 255 bytes, not characters, and the extension is kept. Each accented letter
    // takes two bytes in UTF-8, so 125 of them and ".jpg" make 254 bytes, while one more would
    // make 256. The plain name reaches the limit exactly with 251 letters and ".txt".
    for (int i = 0; i < 125; ++i) accents_kept += "\u00e9";
    const std::string names = R"(["photo.jpg","a/b","","."," ..","..","a\u0000b",")" + std::string(300, 'x') +
                              R"(.txt",")" + accents + R"(.jpg"])";
    const std::string local = R"(["photo.jpg","a_b","_","_"," ..","_","a_b",")" + std::string(251, 'x') + R"(.txt",")" +
                              accents_kept + R"(.jpg"])";
    Text out, err;
    ASSERT_EQ(qx_local_names(names.c_str(), out.slot(), err.slot()), 0) << err.str();
    EXPECT_TRUE(err.null());
    EXPECT_EQ(out.str(), local);

    ASSERT_EQ(qx_local_names("[]", out.slot(), err.slot()), 0);
    EXPECT_EQ(out.str(), "[]");
}

TEST(Library, LocalNamesRefuseWhatIsNoListOfNames) {
    struct Case {
        const char* names;
        const char* begins;
    };
    // A list with one wrong element is refused as a whole, and no partial result comes back. The
    // last row lacks its closing bracket.
    const Case cases[] = {
        {nullptr, "The names is missing"},
        {"\xff", "The names isn't UTF-8"},
        {"5", "names: invalid type: "},
        {R"(["a",5])", "names: invalid type: "},
        {R"(["a")", "names: "},
    };
    for (const auto& c : cases) {
        Text out, err;
        EXPECT_EQ(qx_local_names(c.names, out.slot(), err.slot()), 14) << c.begins;
        EXPECT_TRUE(out.null()) << c.begins;
        const std::string message = qxtest::message_of(err.str());
        EXPECT_EQ(message.rfind(c.begins, 0), 0u) << message;
    }
}

// Log lines with their levels.
struct LogLines {
    // The callback and both counters take this lock, so a line logged from another thread can't
    // move the vector while it is read.
    std::mutex mutex;
    std::vector<std::pair<uint8_t, std::string>> lines;

    static void callback(void* context, uint8_t level, const char* message) {
        auto* self = static_cast<LogLines*>(context);
        std::lock_guard lock(self->mutex);
        // The pair builds its own std::string, so the stored line doesn't depend on the library's
        // buffer after the callback returns.
        self->lines.emplace_back(level, message);
    }
    // Counts lines of exactly this level, not of this level and those below it.
    size_t at(uint8_t level) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& [l, m] : lines)
            if (l == level) ++n;
        return n;
    }
    size_t total() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
};

// Opening the simulated phone logs at level 3 ("opened ...") and traces its
// transactions at level 4.
void open_and_close_phone() {
    Mock mock;
    // Locals are destroyed in reverse order, so the phone goes before the manager it was opened
    // from, and both are gone when the function returns.
    Phone phone(mock.get());
}

TEST(Library, LogLevelsAreClamped) {
    struct Case {
        int32_t level;
        bool info;
        bool trace;
    };
    // Levels outside 0 to 4 act like the nearest end: -5 logs nothing, as 0 does, and 9 includes
    // the traces, as 4 does.
    const Case cases[] = {{-5, false, false}, {0, false, false}, {1, false, false}, {2, false, false},
                          {3, true, false},   {4, true, true},   {9, true, true}};
    for (const auto& c : cases) {
        LogLines log;
        qx_set_log_callback(&LogLines::callback, &log, c.level);
        open_and_close_phone();
        // The library holds a pointer to the local log, so the sink has to be removed before the
        // loop body ends.
        qx_set_log_callback(nullptr, nullptr, 0);
        EXPECT_EQ(log.at(3) > 0, c.info) << c.level;
        EXPECT_EQ(log.at(4) > 0, c.trace) << c.level;
        EXPECT_EQ(log.at(1), 0u);
    }
}

TEST(Library, RemovedSinkDeliversNothing) {
    LogLines log;
    qx_set_log_callback(&LogLines::callback, &log, 4);
    // The context and level 4 are still passed, which shows that a null callback alone removes the
    // sink.
    qx_set_log_callback(nullptr, &log, 4);
    open_and_close_phone();
    EXPECT_EQ(log.total(), 0u);
}

TEST(Library, NullResultSlotsLeakNothing) {
    // Run under the leak checker: every computed result is released.
    Mock mock;
    EXPECT_EQ(qx_manager_devices(mock.get(), nullptr, nullptr), 0);
    Phone phone(mock.get());
    EXPECT_EQ(qx_device_info(phone.get(), nullptr, nullptr), 0);
    EXPECT_EQ(qx_device_list(phone.get(), 0x00010001, "/", nullptr, nullptr), 0);
    EXPECT_EQ(qx_device_count_items(phone.get(), 0x00010001, "/", nullptr, nullptr), 0);
    EXPECT_EQ(qx_device_walk(phone.get(), 0x00010001, "/DCIM", nullptr, nullptr), 0);
    // Only the length has a slot here; the thumbnail's bytes and the error have none.
    size_t len = 0;
    EXPECT_EQ(
        qx_device_thumbnail(phone.get(), 0x00010001, "/DCIM/Camera/PXL_20231114_221320123.jpg", nullptr, &len, nullptr),
        0);
}

TEST(Library, ErrorSlotIsClearedOnSuccess) {
    Mock mock;
    // The value 0x1 points to nothing that could be freed, so the call has to overwrite the slot
    // without releasing or reading what it held.
    char* err = reinterpret_cast<char*>(0x1);
    Text out;
    EXPECT_EQ(qx_manager_devices(mock.get(), out.slot(), &err), 0);
    EXPECT_EQ(err, nullptr);
}

} // namespace
