// The fixture that describes a simulated phone, and the simulation built from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "mock/fixture.hpp"
#include "mock/raw_client.hpp"

namespace qx::mock {
namespace {

namespace fsys = std::filesystem;

// Starts from the path of this source file, so the tests find their fixtures from any working
// directory, as long as the source tree is where it was when compiled.
std::string fixture_path(const char* name) {
    return (fsys::path(__FILE__).parent_path() / "fixtures" / "mock" / name).string();
}

// Binary mode matters, as the result is compared byte for byte with what the phone serves.
ByteString file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteString(std::istreambuf_iterator<char>(in), {});
}

// For fixtures that must be accepted; a refusal prints the fixture's text along with the reason.
Simulation build(std::string_view text) {
    auto s = Simulation::from_fixture(std::optional<std::string_view>(text));
    EXPECT_TRUE(s) << text << ": " << (s ? "" : s.error().message());
    return std::move(*s);
}

// For fixtures that must be refused. It checks the error's code and kind once for all callers and
// returns the text to compare; an accepted fixture gives an empty text, so the caller's comparison
// fails as well.
std::string refused(std::string_view text) {
    auto s = Simulation::from_fixture(std::optional<std::string_view>(text));
    EXPECT_FALSE(s) << text;
    if (s) return {};
    EXPECT_EQ(s.error().code(), 14);
    EXPECT_STREQ(s.error().kind(), "invalid_argument");
    return s.error().text();
}

// A scratch folder removed at the end of the test.
struct Scratch {
    // The process id and the test's name keep runs side by side out of each other's folder. The
    // name is asked of the running test, so a Scratch can only be made inside one.
    fsys::path dir = fsys::temp_directory_path() / ("qx-mock-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Scratch() { fsys::create_directories(dir); }
    ~Scratch() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        fsys::remove_all(dir, ec);
    }
};

TEST(MockFixture, DefaultsForNothingAtAll) {
    const std::string not_utf8("{\"bare\": true, \xFF}");
    // Blank text counts as no fixture, including the wide space U+3000 and the no-break space
    // U+00A0. Text that isn't valid UTF-8 is ignored whole: its "bare" member would otherwise
    // leave 12 objects instead of 19.
    const std::optional<std::string_view> texts[] = {std::nullopt, "", "  \n\t ", "\xE3\x80\x80 \xC2\xA0",
                                                     std::string_view(not_utf8)};
    for (const auto& text : texts) {
        auto s = Simulation::from_fixture(text);
        ASSERT_TRUE(s);
        auto state = s->phone.lock();
        EXPECT_EQ(state->objects().size(), 19u); // the sample phone
        EXPECT_EQ(state->storages.size(), 1u);
        EXPECT_FALSE(state->locked);
        EXPECT_TRUE(state->events.empty());
        auto list = s->backend->scan();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].id, "mock-1");
        EXPECT_FALSE((*list)[0].owner);
    }
    // The overload for C strings has to take a null pointer as no fixture. Next handle 20 follows
    // from the 19 sample objects.
    auto s = Simulation::from_fixture(static_cast<const char*>(nullptr));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->phone.lock()->next_handle, 20u);
}

TEST(MockFixture, BareAndSdCard) {
    // A bare phone starts with 12 objects instead of 19. The card in the next case adds a storage
    // but no objects.
    Simulation bare = build(R"({"bare": true})");
    EXPECT_EQ(bare.phone.lock()->objects().size(), 12u);
    EXPECT_EQ(bare.phone.lock()->storages.size(), 1u);

    Simulation sd = build(R"({"sd_card": true})");
    auto state = sd.phone.lock();
    ASSERT_EQ(state->storages.size(), 2u);
    EXPECT_EQ(state->storages[1].id, SD_CARD_STORAGE);
    EXPECT_EQ(state->storages[1].name, "SD card");
    EXPECT_EQ(state->storages[1].capacity, 64000000000ULL);
    EXPECT_TRUE(state->storages[1].removable);
    EXPECT_EQ(state->objects().size(), 19u);

    // A capacity changes the card but doesn't create one: given alone it leaves a single storage,
    // and null means the default of 64000000000 bytes.
    EXPECT_EQ(build(R"({"sd_card": true, "sd_card_capacity": 5})").phone.lock()->storages[1].capacity, 5u);
    EXPECT_EQ(build(R"({"sd_card_capacity": 5})").phone.lock()->storages.size(), 1u);
    EXPECT_EQ(build(R"({"sd_card": true, "sd_card_capacity": null})").phone.lock()->storages[1].capacity,
              64000000000ULL);

    // Storages that exchanged their numbers keep their files.
    Simulation exchanged =
        build(R"({"bare": true, "sd_card": true, "storages_exchanged": true, "files": [)"
              R"({"path": "Music/in.mp3", "size": 1}, {"path": "Music/card.mp3", "size": 1, "storage": "sd"}]})");
    // Only the numbers change places. The first storage is still the internal one by name and
    // contents but now answers to the card's number, so Music/in.mp3 is found under
    // SD_CARD_STORAGE and no longer under INTERNAL_STORAGE.
    auto swapped = exchanged.phone.lock();
    ASSERT_EQ(swapped->storages.size(), 2u);
    EXPECT_EQ(swapped->storages[0].id, SD_CARD_STORAGE);
    EXPECT_EQ(swapped->storages[0].name, "Internal shared storage");
    EXPECT_EQ(swapped->storages[1].id, INTERNAL_STORAGE);
    EXPECT_TRUE(swapped->storages[1].removable);
    EXPECT_TRUE(swapped->find(SD_CARD_STORAGE, "Music/in.mp3"));
    EXPECT_TRUE(swapped->find(INTERNAL_STORAGE, "Music/card.mp3"));
    EXPECT_FALSE(swapped->find(INTERNAL_STORAGE, "Music/in.mp3"));
    // The standard folders move with the internal storage too, not just the files that the fixture
    // lists.
    EXPECT_TRUE(swapped->find(SD_CARD_STORAGE, "DCIM/Camera"));
}

TEST(MockFixture, IdentityAndSpeed) {
    Simulation s = build(R"({"model": "Pixel 9", "manufacturer": "Acme", "speed": 1000, "sdcard": true})");
    auto state = s.phone.lock();
    EXPECT_EQ(state->config.model, "Pixel 9");
    EXPECT_EQ(state->config.manufacturer, "Acme");
    EXPECT_EQ(state->config.speed, 1000u);
    EXPECT_EQ(state->config.serial, "MOCK0001");
    EXPECT_EQ(state->storages.size(), 1u); // the misspelt member was skipped
    // For these members null means the same as leaving them out: the model falls back to its
    // default and the speed stays unset.
    Simulation plain = build(R"({"model": null, "speed": null})");
    EXPECT_EQ(plain.phone.lock()->config.model, "Pixel 7 (mock)");
    EXPECT_FALSE(plain.phone.lock()->config.speed);
    // A model's placeholder serial, told by every phone of the model.
    EXPECT_EQ(build(R"({"serial": "0123456789ABCDEF"})").phone.lock()->config.serial, "0123456789ABCDEF");
}

TEST(MockFixture, Files) {
    Simulation s = build(R"({"sd_card": true, "files": [
        {"path": "Download/ten.bin", "size": 10},
        {"path": "DCIM/Camera/big.mp4", "size": 5368709120, "synthetic": true, "taken": 5, "duration_ms": 9},
        {"path": "x.bin", "size": 1, "storage": "sd", "modified": -5, "taken": 1600000000, "duration_ms": 4000},
        {"path": "y.bin", "storage": "SD"},
        {"path": "z.bin", "storage": null, "modified": null, "taken": null}
    ]})");
    auto state = s.phone.lock();
    auto ten = state->find(INTERNAL_STORAGE, "Download/ten.bin");
    ASSERT_TRUE(ten);
    // The date a file gets when the fixture gives none, fixed so that tests can expect it.
    EXPECT_EQ(state->get(*ten)->mtime, 1700000000);
    // Files from a fixture use seed 7 and files added by a command 42, so their contents tell the
    // two apart.
    EXPECT_EQ(state->get(*ten)->content.read_at(0, 100), sample_bytes(7, 10));
    EXPECT_TRUE(state->get(*ten)->content.is_synthetic()) << "sample bytes are made on demand";

    auto big = state->find(INTERNAL_STORAGE, "DCIM/Camera/big.mp4");
    ASSERT_TRUE(big);
    EXPECT_TRUE(state->get(*big)->content.is_synthetic());
    // Five times 2^30 bytes, more than 32 bits can hold, so a size cut to 32 bits would show here.
    EXPECT_EQ(state->get(*big)->size(), 5368709120ULL);
    // Four fixed bytes far into the file pin down the generator's pattern, which a comparison with
    // the generator's own output couldn't do.
    EXPECT_EQ(state->get(*big)->content.read_at(1000000, 4), (ByteString{239, 163, 103, 28}));
    EXPECT_FALSE(state->get(*big)->taken); // synthetic files take no media facts
    EXPECT_FALSE(state->get(*big)->duration_ms);

    auto x = state->find(SD_CARD_STORAGE, "x.bin");
    ASSERT_TRUE(x);
    // A time before 1970 is negative and kept as it is.
    EXPECT_EQ(state->get(*x)->mtime, -5);
    EXPECT_EQ(state->get(*x)->taken, 1600000000);
    EXPECT_EQ(state->get(*x)->duration_ms, 4000u);
    // Only lower-case "sd" chose the card above. "SD" is no error but puts the file on the
    // internal storage, as null does for z.bin.
    EXPECT_TRUE(state->find(INTERNAL_STORAGE, "y.bin"));
    auto y = state->find(INTERNAL_STORAGE, "y.bin");
    // A file with neither size nor source is empty.
    EXPECT_EQ(state->get(*y)->size(), 0u);
    EXPECT_TRUE(state->find(INTERNAL_STORAGE, "z.bin"));
}

TEST(MockFixture, SourceFiles) {
    const std::string photo = fixture_path("photo.jpg");
    // The size of 99 has no effect: the content is the source file's, as the comparison below
    // shows.
    Simulation s = build(R"({"files": [{"path": "DCIM/Camera/real.jpg", "size": 99, "source": ")" + photo +
                         R"(", "taken": 1600000000}]})");
    // The lock is taken anew in each statement and let go at its end, so it isn't held when the
    // client's request has to reach the same phone.
    const uint32_t h = *s.phone.lock()->find(INTERNAL_STORAGE, "DCIM/Camera/real.jpg");
    EXPECT_EQ(s.phone.lock()->get(h)->content.read_at(0, 1000), file_bytes(photo));
    EXPECT_EQ(s.phone.lock()->get(h)->taken, 1600000000);
    // A real picture is its own thumbnail.
    auto t = s.phone.transport();
    testing::RawClient client(*t);
    client.open();
    // 0x100A is GetThumb. The whole picture is expected back, not a reduced one.
    EXPECT_EQ(*client.call(0x100A, {h}).data, file_bytes(photo));
}

// Many files made from one source hold its bytes once (a camera folder of
// 100,000 photos drawn from a few pictures must not hold 100,000 copies).
TEST(MockFixture, FilesOfOneSourceShareItsBytes) {
    const std::string photo = fixture_path("photo.jpg");
    Simulation s = build(R"({"files": [{"path": "a.jpg", "source": ")" + photo +
                         R"("}, {"path": "b.jpg", "source": ")" + photo + R"("}, {"path": "c.jpg", "size": 5}]})");
    auto state = s.phone.lock();
    // These refer into the phone's state, so they are good only while the lock in state is held.
    const Content& a = state->get(*state->find(INTERNAL_STORAGE, "a.jpg"))->content;
    const Content& b = state->get(*state->find(INTERNAL_STORAGE, "b.jpg"))->content;
    ASSERT_NE(a.held_bytes(), nullptr);
    // Compares the pointers and not the bytes: both files must point to one buffer. Equal contents
    // alone would also pass with two copies.
    EXPECT_EQ(a.held_bytes(), b.held_bytes());
    EXPECT_EQ(*b.held_bytes(), file_bytes(photo));
}

TEST(MockFixture, UnreadableSources) {
    Scratch scratch;
    // An ordinary open of a pipe without a writer waits forever, so the reader has to learn the
    // type of a source without one. /dev/zero, in the cases below, would never stop giving bytes.
    const std::string fifo = (scratch.dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (scratch.dir / "missing.jpg").string();
    struct Case {
        std::string source;
        std::string reason_part;
    };
    const Case cases[] = {
        {missing, "No such file or directory (os error 2)"},
        {scratch.dir.string(), "not a regular file"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const auto& k : cases) {
        // The path goes into the JSON unescaped, which works because none of these paths holds a
        // quote or a backslash.
        const std::string msg = refused(R"({"files": [{"path": "a.jpg", "source": ")" + k.source + R"("}]})");
        EXPECT_EQ(msg.rfind("fixture file " + k.source + ": ", 0), 0u) << msg;
        EXPECT_NE(msg.find(k.reason_part), std::string::npos) << msg;
    }
}

TEST(MockFixture, HeldContentIsCapped) {
    // One byte over 2^30. Column 47 is the last digit of the size, although "synthetic" may still
    // follow it, as in the next fixture: there the size of 2^64 - 1 comes first and is accepted
    // because of the member after it.
    const std::string msg = refused(R"({"files": [{"path": "a.bin", "size": 1073741825}]})");
    EXPECT_EQ(msg,
              "fixture: size 1073741825 bytes is more than the 1073741824 bytes the simulated phone keeps in memory "
              "for a file; use \"synthetic\": true for larger files at line 1 column 47");
    // The limit itself is not refused by the reader; synthetic files of any size are fine.
    EXPECT_TRUE(Simulation::from_fixture(R"({"files": [{"path": "a.bin", "size": 18446744073709551615,
                                             "synthetic": true}]})"));
    // A source larger than the limit is refused without being read (a sparse file costs nothing).
    Scratch scratch;
    const std::string sparse = (scratch.dir / "sparse.bin").string();
    { std::ofstream out(sparse, std::ios::binary); }
    // Growing the empty file sets its length without writing data. The stream above had to create
    // it first, as resize_file works only on a file that exists.
    fsys::resize_file(sparse, HELD_CONTENT_LIMIT + 1);
    const std::string big = refused(R"({"files": [{"path": "a.bin", "source": ")" + sparse + R"("}]})");
    // The fault lies in the source and not in the fixture's text, so the message names the file
    // and gives no line or column.
    EXPECT_EQ(big, "fixture file " + sparse +
                       ": 1073741825 bytes is more than the 1073741824 bytes the simulated "
                       "phone keeps in memory for a file; use \"synthetic\": true for larger files");
}

TEST(MockFixture, SampleBytesAreMadeOnDemand) {
    // Four files of the largest held size, and one more added by a command:
    // the phone keeps none of their bytes, yet reads them as before.
    Simulation s = build(R"({"files": [{"path": "/a", "size": 1073741824}, {"path": "/b", "size": 1073741824},
                                       {"path": "/c", "size": 1073741824}, {"path": "/d", "size": 1073741824}]})");
    // Files added by a command follow the same rule. The size is exactly the limit, which is still
    // allowed.
    ASSERT_TRUE(s.command(R"({"cmd": "add_file", "path": "/e", "size": 1073741824})"));
    auto state = s.phone.lock();
    struct Case {
        const char* path;
        uint8_t seed;
    };
    // The leading slash in the fixture's paths is dropped, so the files are looked up as "a", "d"
    // and "e". The seed shows which route made each one.
    for (const Case c : {Case{"a", FIXTURE_SEED}, Case{"d", FIXTURE_SEED}, Case{"e", COMMAND_SEED}}) {
        SCOPED_TRACE(c.path);
        auto handle = state->find(INTERNAL_STORAGE, c.path);
        ASSERT_TRUE(handle);
        const Content& content = state->get(*handle)->content;
        EXPECT_TRUE(content.is_synthetic());
        EXPECT_EQ(content.size(), HELD_CONTENT_LIMIT);
        ByteString tail(4);
        // generate can start at any offset, so the last four bytes are found without making the
        // gigabyte before them. Asking for 100 bytes there has to stop at the end of the file with
        // 4.
        generate(c.seed, HELD_CONTENT_LIMIT - 4, tail);
        EXPECT_EQ(content.read_at(HELD_CONTENT_LIMIT - 4, 100), tail);
        EXPECT_EQ(content.read_at(0, 3), sample_bytes(c.seed, 3));
    }
}

TEST(MockFixture, BadFilePaths) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The column is the end of the path's text: "///" spans columns 21 to 25. A file without a
    // path has no such place, so its closing brace at 22 is reported. The checks also cover
    // synthetic files and files in array form.
    const Case cases[] = {
        {R"({"files": [{"size": 1}]})", "fixture: path \"\" names no file at line 1 column 22"},
        {R"({"files": [{"path": ""}]})", "fixture: path \"\" names no file at line 1 column 22"},
        {R"({"files": [{"path": "///"}]})", "fixture: path \"///\" names no file at line 1 column 25"},
        {R"({"files": [{"path": "a/./b"}]})",
         "fixture: path \"a/./b\" has the component \".\", which can't be a file or folder name at line 1 column 27"},
        {R"({"files": [{"path": ".."}]})",
         "fixture: path \"..\" has the component \"..\", which can't be a file or folder name at line 1 column 24"},
        {R"({"files": [{"path": "ok"}, {"path": "a\u0000", "synthetic": true}]})",
         "fixture: path holds a NUL character at line 1 column 45"},
        {R"({"files": [["x/.."]]})",
         "fixture: path \"x/..\" has the component \"..\", which can't be a file or folder name at line 1 column 18"},
    };
    for (const auto& k : cases) EXPECT_EQ(refused(k.text), k.message) << k.text;
}

TEST(MockFixture, ReaderRefusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Unlike the model or the speed, a boolean doesn't accept null. The duration of 4294967296 is
    // 2^32, one more than a u32 can hold. Cases without a message need only the prefix and a
    // position.
    const Case cases[] = {
        {R"({"bare": true, "bare": false})", "fixture: duplicate field `bare` at line 1 column 21"},
        {R"({"files": [{"path": "a", "path": "b"}]})", "fixture: duplicate field `path` at line 1 column 31"},
        {R"("phone")", "fixture: invalid type: string \"phone\", expected struct MockFixture at line 1 column 7"},
        {R"({"files": [5]})", "fixture: invalid type: integer `5`, expected struct MockFile at line 1 column 12"},
        {R"({"bare": 1})", "fixture: invalid type: integer `1`, expected a boolean at line 1 column 10"},
        {R"({"bare": null})", "fixture: invalid type: null, expected a boolean at line 1 column 13"},
        {R"({"speed": -1})", "fixture: invalid value: integer `-1`, expected u64 at line 1 column 12"},
        {R"({"files": [{"path": "a", "duration_ms": 4294967296}]})",
         "fixture: invalid value: integer `4294967296`, expected u32 at line 1 column 50"},
        {R"({"files": {}})", nullptr},
        {R"({} x)", nullptr},
        {R"({"bare": tru})", nullptr},
    };
    for (const auto& k : cases) {
        const std::string msg = refused(k.text);
        if (k.message) {
            EXPECT_EQ(msg, k.message) << k.text;
        } else {
            EXPECT_EQ(msg.rfind("fixture: ", 0), 0u) << msg;
            EXPECT_NE(msg.find(" at line 1 column "), std::string::npos) << msg;
        }
    }
    // The object before the stray text is complete and valid, yet the fixture as a whole is
    // refused.
    EXPECT_EQ(refused("{} x").rfind("fixture: trailing characters", 0), 0u);
}

TEST(MockFixture, ArrayForm) {
    // Values are taken by position, and members left off the end keep their defaults. The 100 is
    // the card's capacity, so it shows only because the true before it adds the card.
    Simulation s = build(R"([true, null, "Tiny", 5, true, 100])");
    auto state = s.phone.lock();
    EXPECT_EQ(state->objects().size(), 12u);
    EXPECT_EQ(state->config.model, "Tiny");
    EXPECT_EQ(state->config.speed, 5u);
    EXPECT_EQ(state->storages.at(1).capacity, 100u);
    // Fourteen values, one more than the struct has members, so the extra value is refused and not
    // ignored.
    EXPECT_NE(refused(R"([false, null, null, null, false, null, [], false, null, [], false, null, false, 1])")
                  .find("expected struct MockFixture with 13 elements"),
              std::string::npos);
}

TEST(MockFixture, LockedBusyAndCharging) {
    Simulation s = build(R"({"locked": true, "busy_process": "Android File Transfer Agent",
                             "busy_apps": ["Android File Transfer"], "charging_only": true})");
    EXPECT_TRUE(s.phone.lock()->locked);
    EXPECT_EQ(s.phone.lock()->events.size(), 1u); // StoreRemoved, waiting for the first event reader
    const auto list = s.backend->scan();
    ASSERT_EQ(list->size(), 2u);
    const auto& phone = (*list)[0];
    EXPECT_EQ(phone.id, "mock-1");
    ASSERT_TRUE(phone.owner);
    // The same made-up pid that the busy command gives, so both ways of making the phone busy look
    // alike to a caller.
    EXPECT_EQ(phone.owner->pid, 4242u);
    EXPECT_EQ(phone.owner->process, "Android File Transfer Agent");
    auto busy = s.backend->open(phone);
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().is(error::Error::Variant::Busy));
    EXPECT_EQ((*list)[1].id, "mock-charging");
    // The owner belongs to the phone alone; the charging candidate beside it stays free.
    EXPECT_FALSE((*list)[1].owner);
    // busy_apps alone does nothing.
    const auto free_list = build(R"({"busy_apps": ["X"]})").backend->scan();
    EXPECT_FALSE((*free_list)[0].owner);
}

} // namespace
} // namespace qx::mock
