/*
 * Checks how a backup's manifest is read from disk and written back. Most cases put raw text into
 * a scratch folder's manifest file and load it through Manifest::load; the saving cases also call
 * save and compare the bytes on disk. Loading has three outcomes that the tests keep apart: a
 * manifest, success with no manifest, and an error whose exact words matter. The two long texts
 * work as a pair, the first being loaded and the second being what saving it must produce. Every
 * test starts with its own empty hidden folder, because save won't make one.
 */
#include "backup/manifest.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace fsys = std::filesystem;
using qx::backup::Manifest;
using qx::error::Error;

namespace {

// Gives each test a scratch backup folder with the hidden folder already in it, and helpers that
// go round Manifest to reach the file's raw bytes. That way a fault shared by load and save can't
// hide itself.
class BackupManifest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process number keeps test programs that run at once apart, and the counter keeps the
        // tests within one process apart. It is static because the fixture is built anew for each
        // test.
        static std::atomic<int> counter{0};
        folder_ = fsys::temp_directory_path() /
                  ("qx-backup-manifest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process numbers come round again, so a folder left by a run that died could have the
        // same name. Its old manifest would make the test for no manifest fail.
        fsys::remove_all(folder_);
        fsys::create_directories(folder_ / ".vantorell");
    }
    void TearDown() override {
        // With the error code, a failure to clean up is ignored instead of being thrown out of
        // TearDown and failing a test that passed.
        std::error_code ec;
        fsys::remove_all(folder_, ec);
    }

    fsys::path file() const { return folder_ / ".vantorell" / "manifest.json"; }
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // load on the next line sees the whole text. Binary mode keeps line ends as given. A failure
    // to open goes unreported here.
    void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
    // Returns an empty string both for an empty file and for one that can't be opened, so a test
    // that needs to tell them apart must ask whether the file exists.
    std::string read() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Builds the full message around the reader's own reason, which carries its line and column.
    // The path is part of the text, so the expected words differ from test to test.
    std::string unreadable(const std::string& why) const {
        return "The backup record at " + file().string() + " can't be read (" + why +
               "). Move the folder \u201C.vantorell\u201D away to start over.";
    }
    // Writes the text, loads it and unwraps both layers: the outer one says whether reading
    // worked, the inner one whether there was a manifest. ASSERT macros can't be used in a
    // function that returns a value, so a failure is recorded and an empty manifest returned; the
    // caller carries on, and its later checks may fail too.
    Manifest load_ok(const std::string& text) {
        write(text);
        auto m = Manifest::load(folder_);
        EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().message());
        if (!m || !*m) {
            ADD_FAILURE() << "no manifest";
            return {};
        }
        return **m;
    }

    // The backup folder itself, not the hidden folder inside it; this is what load and save are
    // given.
    fsys::path folder_;
};

// Input that is valid but unlike what save writes: an escaped quotation mark, an empty run, one
// failure as an array and one as an object, and two newlines at the end. Unknown members stand in
// the device, a storage, a run and at the top, out of alphabetical order where there are two, so
// that their fate on saving can be seen.
const char* const kFull =
    "{\n"
    "  \"version\": 1,\n"
    "  \"app\": \"Vantorell\",\n"
    "  \"device\": {\n"
    "    \"key\": \"Google|Pixel 7|ABC\",\n"
    "    \"serial\": \"ABC\",\n"
    "    \"name\": \"Kim\\u2019s \\\"Pixel\\\"\",\n"
    "    \"zz\": [],\n"
    "    \"aa\": {}\n"
    "  },\n"
    "  \"created\": -5,\n"
    "  \"storages\": [\n"
    "    {\n"
    "      \"id\": 65537,\n"
    "      \"description\": \"Internal shared storage\",\n"
    "      \"volume_label\": \"\",\n"
    "      \"folder\": \"Internal storage\",\n"
    "      \"note\": {\"b\": 1, \"a\": [true, null, 1.5]}\n"
    "    }\n"
    "  ],\n"
    "  \"runs\": [\n"
    "    {},\n"
    "    {\n"
    "      \"started\": 10, \"finished\": 20, \"state\": \"stopped\", \"found\": 1, \"found_bytes\": 2,\n"
    "      \"copied\": 3, \"copied_bytes\": 4, \"replaced\": 5, \"unchanged\": 6, \"missing\": 7,\n"
    "      \"missing_bytes\": 8, \"failed_count\": 9,\n"
    "      \"failed\": [[65537, \"/a.jpg\", {\"kind\": \"io\", \"code\": 11}],\n"
    "                 {\"storage_id\": 2, \"path\": \"/b\", \"error\": null, \"dropped\": 1}],\n"
    "      \"stopped\": {\"message\": \"The phone was disconnected\", \"kind\": \"disconnected\", \"code\": 5},\n"
    "      \"later\": 1\n"
    "    }\n"
    "  ],\n"
    "  \"b\": 2,\n"
    "  \"a\": \"x\"\n"
    "}\n\n";

// What saving the text above must give. Known members come in a fixed order, then the unknown ones
// sorted by name, so "zz", "aa" becomes "aa", "zz". The members of "error" and "stopped" are
// sorted too. The failure given as an array comes out as an object, and "dropped" is gone, since a
// failure keeps no unknown members. The empty run is written out with all its defaults, and no
// newline follows the last brace. Any change in layout or order must be made here as well.
const char* const kFullSaved = "{\n"
                               "  \"version\": 1,\n"
                               "  \"app\": \"Vantorell\",\n"
                               "  \"device\": {\n"
                               "    \"key\": \"Google|Pixel 7|ABC\",\n"
                               "    \"serial\": \"ABC\",\n"
                               "    \"name\": \"Kim\u2019s \\\"Pixel\\\"\",\n"
                               "    \"aa\": {},\n"
                               "    \"zz\": []\n"
                               "  },\n"
                               "  \"created\": -5,\n"
                               "  \"storages\": [\n"
                               "    {\n"
                               "      \"id\": 65537,\n"
                               "      \"description\": \"Internal shared storage\",\n"
                               "      \"volume_label\": \"\",\n"
                               "      \"folder\": \"Internal storage\",\n"
                               "      \"note\": {\n"
                               "        \"a\": [\n"
                               "          true,\n"
                               "          null,\n"
                               "          1.5\n"
                               "        ],\n"
                               "        \"b\": 1\n"
                               "      }\n"
                               "    }\n"
                               "  ],\n"
                               "  \"runs\": [\n"
                               "    {\n"
                               "      \"started\": 0,\n"
                               "      \"finished\": 0,\n"
                               "      \"state\": \"\",\n"
                               "      \"found\": 0,\n"
                               "      \"found_bytes\": 0,\n"
                               "      \"copied\": 0,\n"
                               "      \"copied_bytes\": 0,\n"
                               "      \"replaced\": 0,\n"
                               "      \"unchanged\": 0,\n"
                               "      \"missing\": 0,\n"
                               "      \"missing_bytes\": 0,\n"
                               "      \"failed_count\": 0,\n"
                               "      \"failed\": [],\n"
                               "      \"stopped\": null\n"
                               "    },\n"
                               "    {\n"
                               "      \"started\": 10,\n"
                               "      \"finished\": 20,\n"
                               "      \"state\": \"stopped\",\n"
                               "      \"found\": 1,\n"
                               "      \"found_bytes\": 2,\n"
                               "      \"copied\": 3,\n"
                               "      \"copied_bytes\": 4,\n"
                               "      \"replaced\": 5,\n"
                               "      \"unchanged\": 6,\n"
                               "      \"missing\": 7,\n"
                               "      \"missing_bytes\": 8,\n"
                               "      \"failed_count\": 9,\n"
                               "      \"failed\": [\n"
                               "        {\n"
                               "          \"storage_id\": 65537,\n"
                               "          \"path\": \"/a.jpg\",\n"
                               "          \"error\": {\n"
                               "            \"code\": 11,\n"
                               "            \"kind\": \"io\"\n"
                               "          }\n"
                               "        },\n"
                               "        {\n"
                               "          \"storage_id\": 2,\n"
                               "          \"path\": \"/b\",\n"
                               "          \"error\": null\n"
                               "        }\n"
                               "      ],\n"
                               "      \"stopped\": {\n"
                               "        \"code\": 5,\n"
                               "        \"kind\": \"disconnected\",\n"
                               "        \"message\": \"The phone was disconnected\"\n"
                               "      },\n"
                               "      \"later\": 1\n"
                               "    }\n"
                               "  ],\n"
                               "  \"a\": \"x\",\n"
                               "  \"b\": 2\n"
                               "}";

} // namespace

// A folder without a manifest is no error: load succeeds and holds nothing. The first half has the
// hidden folder but no file, the second not even the folder, and both must answer alike.
TEST_F(BackupManifest, NoHiddenFolderOrFileLoadsAsNone) {
    auto m = Manifest::load(folder_);
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->has_value());
    fsys::remove_all(folder_ / ".vantorell");
    m = Manifest::load(folder_);
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->has_value());
}

// Compares bytes and not only values, so a change in order, indentation or escapes shows up even
// when the text would still load as the same manifest.
TEST_F(BackupManifest, LoadAndSaveAreByteExact) {
    const Manifest m = load_ok(kFull);
    EXPECT_EQ(m.device.name, "Kim\u2019s \"Pixel\"");
    ASSERT_EQ(m.runs.size(), 2u);
    // An empty object in the list still counts as a run, with every member at its default.
    EXPECT_EQ(m.runs[0], qx::backup::Run{});
    ASSERT_EQ(m.runs[1].failed.size(), 2u);
    EXPECT_TRUE(m.runs[1].failed[1].error.is_null());
    ASSERT_TRUE(m.runs[1].stopped.has_value());
    ASSERT_TRUE(m.save(folder_).has_value());
    EXPECT_EQ(read(), kFullSaved);
    // The temporary file beside the manifest must be gone once a save has succeeded.
    EXPECT_FALSE(fsys::exists(folder_ / ".vantorell" / "manifest.json.tmp"));
    // The argument is read in full before load_ok opens the same file for writing, so the saved
    // text is put back unchanged. Loading it must give an equal manifest, unknown members
    // included.
    EXPECT_EQ(load_ok(read()), m);
}

// Only the version and the device's key are given; everything else falls back to empty or zero.
// Writing it out again names each known member, even those the input left out.
TEST_F(BackupManifest, SmallestManifestTakesDefaults) {
    const Manifest m = load_ok(R"({"version":1,"device":{"key":"a|b|c"}})");
    EXPECT_EQ(m.version, 1u);
    EXPECT_EQ(m.app, "");
    EXPECT_EQ(m.device.key, "a|b|c");
    EXPECT_EQ(m.device.serial, "");
    EXPECT_EQ(m.device.name, "");
    EXPECT_EQ(m.created, 0);
    EXPECT_TRUE(m.storages.empty());
    EXPECT_TRUE(m.runs.empty());
    EXPECT_EQ(
        m.to_text(),
        "{\n  \"version\": 1,\n  \"app\": \"\",\n  \"device\": {\n    \"key\": \"a|b|c\",\n    \"serial\": \"\",\n"
        "    \"name\": \"\"\n  },\n  \"created\": 0,\n  \"storages\": [],\n  \"runs\": []\n}");
    // Version 0 and an empty key are accepted: the key must be present, but it may be empty.
    EXPECT_EQ(load_ok(R"({"version":0,"device":{"key":""}})").version, 0u);
    // When a member is repeated the last one counts. The version ends as 1, so the earlier 3
    // doesn't get the file refused as newer, and the key ends as "b".
    EXPECT_EQ(load_ok(R"({"version":3,"version":1,"device":{"key":"a","key":"b"}})").device.key, "b");
}

// The version is judged before the rest of the shape, since a newer format may differ anywhere.
// The first text lacks a device and the second has a number for one, with a version too large for
// 32 bits, yet both get the advice to update and not a reading error. In the third the last
// version, 2, decides.
TEST_F(BackupManifest, NewerReleaseIsRefusedFirst) {
    const char* newer[] = {R"({"version":2})", R"({"version":18446744073709551615,"device":7})",
                           R"({"version":1,"version":2,"device":{"key":"a"}})"};
    for (const char* text : newer) {
        write(text);
        auto m = Manifest::load(folder_);
        ASSERT_FALSE(m.has_value()) << text;
        EXPECT_TRUE(m.error().is(Error::Variant::InvalidArgument));
        EXPECT_EQ(m.error().message(), "This backup was made by a newer Vantorell. Update Vantorell to continue it.");
    }
}

// Pins the reader's words and position for each kind of damage. These are Io errors, while a newer
// version is an InvalidArgument, so a caller can tell the two apart.
TEST_F(BackupManifest, UnreadableFilesNameTheProblem) {
    struct Case {
        std::string text;
        std::string why;
    };
    // Columns count from 1 and mostly point at the last character read. In
    // {"version":1,"device":{}} the inner closing brace is character 24, which is where the
    // missing key is noticed. A wrong value is reported at its own end: "1" with its quotes fills
    // characters 12 to 14. An empty text and a wrong outermost type give column 0.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "invalid type: sequence, expected struct Manifest at line 1 column 0"},
        {R"({"version":1})", "missing field `device` at line 1 column 13"},
        {R"({"version":1,"device":{}})", "missing field `key` at line 1 column 24"},
        {R"({"device":{"key":"a"}})", "missing field `version` at line 1 column 22"},
        {R"({"version":2.0,"device":{"key":"a"}})",
         "invalid type: floating point `2.0`, expected u32 at line 1 column 14"},
        {R"({"version":"1","device":{"key":"a"}})", "invalid type: string \"1\", expected u32 at line 1 column 14"},
        {R"({"version":-1,"device":{"key":"a"}})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {"{\"version\":1,\"device\":{\"key\":\"a\"}}x", "trailing characters at line 1 column 35"},
        {R"({"version":1,"device":{"key":"a"},"storages":[{"id":1}]})", "missing field `folder` at line 1 column 54"},
        {R"({"version":1,"device":{"key":"a"},"runs":[{"failed":[{"storage_id":1,"path":"/a"}]}]})",
         "missing field `error` at line 1 column 81"},
        {R"({"version":1,"device":{"key":"a"},"runs":[{"failed":[[1,"/a"]]}]})",
         "invalid length 2, expected struct RunFailure with 3 elements at line 1 column 61"},
        {R"({"version":1,"device":{"key":"a"},"runs":[{"found":-1}]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 53"},
    };
    for (const auto& c : cases) {
        write(c.text);
        auto m = Manifest::load(folder_);
        ASSERT_FALSE(m.has_value()) << c.text;
        EXPECT_TRUE(m.error().is(Error::Variant::Io));
        EXPECT_EQ(m.error().message(), unreadable(c.why)) << c.text;
        EXPECT_EQ(read(), c.text); // left untouched
    }
}

// Storage folder names must be single path parts, must not be one of the backup's own two folders,
// and must differ from each other. Upper and lower case count as the same, also outside ASCII, as
// the last refused pair shows.
TEST_F(BackupManifest, StorageFoldersMustBePlainAndDistinct) {
    // Each argument is a JSON string with its quotes and escapes, put in as it stands; that is how
    // an escaped zero character can be passed. Ids count up from 1, so the folders "x" and "y"
    // give {"id":1,"folder":"x"},{"id":2,"folder":"y"}.
    auto with_folders = [](std::initializer_list<std::string> folders) {
        std::string text = R"({"version":1,"device":{"key":"a"},"storages":[)";
        int id = 1;
        for (const auto& f : folders) {
            if (id > 1) text += ",";
            text += R"({"id":)" + std::to_string(id++) + R"(,"folder":)" + f + "}";
        }
        return text + "]}";
    };
    const std::string refused[] = {
        with_folders({R"("")"}),
        with_folders({R"(".")"}),
        with_folders({R"("..")"}),
        with_folders({R"("a/b")"}),
        with_folders({R"("/")"}),
        with_folders({R"("a\u0000b")"}),
        with_folders({R"(".vantorell")"}),
        with_folders({R"(".VANTORELL")"}),
        with_folders({R"("Older versions")"}),
        with_folders({R"("OLDER VERSIONS")"}),
        with_folders({R"("SD card")", R"("sd CARD")"}),
        with_folders({R"("Ä")", R"("ä")"}),
    };
    for (const auto& text : refused) {
        write(text);
        auto m = Manifest::load(folder_);
        ASSERT_FALSE(m.has_value()) << text;
        EXPECT_TRUE(m.error().is(Error::Variant::Io)) << text;
        // A find from the end that may only match at position 0 is a test for how the message
        // starts. The reasons differ by case; two of them are checked word for word below.
        EXPECT_EQ(m.error().message().rfind("The backup record at " + file().string() + " can't be read (", 0), 0u)
            << m.error().message();
    }
    write(with_folders({R"("..")"}));
    auto m = Manifest::load(folder_);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().message(),
              unreadable("invalid value: string \"..\", expected one folder name at line 1 column 67"));
    // The second of two equal names is the one blamed. Its closing quote is character 100, while
    // the first name had already ended at 72.
    write(with_folders({R"("SD card")", R"("sd CARD")"}));
    m = Manifest::load(folder_);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().message(),
              unreadable("invalid value: string \"sd CARD\", expected a folder name that no other storage uses at line "
                         "1 column 100"));

    // Near misses that must pass: three dots are an ordinary name, and a reserved or used name
    // with something added is a different one, because whole names are compared.
    const Manifest ok = load_ok(with_folders({R"("SD card")", R"("SD card 2")", R"("...")", R"(".vantorell2")"}));
    EXPECT_EQ(ok.storages.size(), 4u);
}

// Loading must not shorten long lists. The first run holds 600 failures and 25 empty runs follow
// it, which makes 26.
TEST_F(BackupManifest, LongListsLoadAsTheyAre) {
    std::string failures;
    for (int k = 0; k < 600; ++k) failures += std::string(k ? "," : "") + R"([1,"/f",null])";
    std::string runs;
    for (int k = 0; k < 25; ++k) runs += std::string(k ? "," : "") + "{}";
    const Manifest m =
        load_ok(R"({"version":1,"device":{"key":"a"},"runs":[{"failed":[)" + failures + "]}," + runs + "]}");
    ASSERT_EQ(m.runs.size(), 26u);
    EXPECT_EQ(m.runs[0].failed.size(), 600u);
}

// Save must not make the hidden folder itself. If it did, a backup folder that had gone away could
// come back holding nothing but a record.
TEST_F(BackupManifest, SavingWithoutTheHiddenFolderFailsAndCreatesNothing) {
    fsys::remove_all(folder_ / ".vantorell");
    Manifest m;
    m.device.key = "a";
    auto saved = m.save(folder_);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().is(Error::Variant::NotFound));
    EXPECT_FALSE(fsys::exists(folder_ / ".vantorell"));
}

TEST_F(BackupManifest, FailedSaveKeepsThePreviousFile) {
    write("previous");
    // A folder at the temporary name keeps save from writing its file there. The save must then
    // fail without having touched the old manifest, which is compared as plain bytes and so
    // needn't be valid JSON.
    fsys::create_directories(folder_ / ".vantorell" / "manifest.json.tmp");
    Manifest m;
    EXPECT_FALSE(m.save(folder_).has_value());
    EXPECT_EQ(read(), "previous");
}
