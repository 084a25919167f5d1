/*
 * Pins down how file names are rewritten before they are used on a disk or a phone, and which
 * paths count as macOS clutter. Most tests run a table of inputs through one function and compare
 * exact results; a few check rules that must hold for hostile or broken names. The tests share no
 * state, only the small helper that builds long names. Non-ASCII text is spelled as bytes, because
 * the length limit counts bytes while the cuts must fall between visible characters.
 */
#include "transfer/names.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "text/utf.hpp"

using qx::transfer::is_mac_junk;
using qx::transfer::local_name;
using qx::transfer::phone_safe_name;
using qx::transfer::phone_safe_name_map;

namespace {

// A slash or NUL becomes one underscore each, and a name that is empty, "." or ".." becomes "_".
// Dots elsewhere stay: once "../x" has turned into ".._x" it is an ordinary name.
TEST(TransferNames, LocalName) {
    struct Case {
        std::string in, out;
    };
    // Entries holding a NUL pass an explicit length, as a string built from the bare literal would
    // stop at the NUL and test "a" instead.
    const Case cases[] = {
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"...", "..."},
        {"a/b", "a_b"},
        {"/", "_"},
        {"../x", ".._x"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {std::string("a\0b", 3), "a_b"},
        {std::string(1, '\0'), "_"},
        {"photo:1.jpg", "photo:1.jpg"},
        {".hidden ", ".hidden "},
        {"tab\there", "tab\there"},
        {"\xc3\x9cn\xc3\xaf.jpg", "\xc3\x9cn\xc3\xaf.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(local_name(c.in), c.out) << c.in;
}

// Checks the rule rather than exact results, so it still holds if the replacement character
// changes.
TEST(TransferNames, LocalNameNeverLeavesTheFolder) {
    const std::filesystem::path folder = "/home/u/Downloads";
    for (const std::string& name : std::vector<std::string>{"..", "../x", "../../x", "/", "/etc/passwd", ".", "",
                                                            "a/../..", "..\\x", std::string("..\0", 3), "x/.."}) {
        std::string local = local_name(name);
        EXPECT_EQ(local.find('/'), std::string::npos) << name;
        EXPECT_NE(local, ".");
        EXPECT_NE(local, "..");
        EXPECT_FALSE(local.empty());
        // Joining an absolute name would discard the folder, and normalising resolves ".." by text
        // alone, without touching the disk. Either kind of escape would therefore show up as a
        // different parent.
        std::filesystem::path joined = (folder / local).lexically_normal();
        EXPECT_EQ(joined.parent_path(), folder) << name;
    }
}

// A phone's broken UTF-16 can give long names that are no text at all: each
// still shortens to one real name in the folder, never to nothing.
TEST(TransferNames, LongNamesThatAreNoTextStayOneName) {
    const std::filesystem::path folder = "/home/u/Downloads";
    // 0x80 can only continue a UTF-8 character, so this run holds no character at all, and its 335
    // bytes exceed the 255 allowed.
    const std::string stray(335, '\x80');
    // The last name begins with two bytes that the first 0xBF completes into a real character,
    // leaving 299 stray bytes behind it.
    const std::vector<std::string> names{
        stray,          std::string(300, '\xFF'),      "." + stray,
        stray + ".jpg", std::string(250, 'a') + stray, "\xE2\x82" + std::string(300, '\xBF'),
    };
    for (const std::string& name : names) {
        const std::string local = local_name(name);
        SCOPED_TRACE(local);
        EXPECT_FALSE(local.empty());
        EXPECT_LE(local.size(), 255u);
        // The result must be valid UTF-8 although the input is not, so stray bytes can't simply be
        // carried over.
        EXPECT_TRUE(qx::text::is_utf8(local));
        EXPECT_EQ(local.find('/'), std::string::npos);
        EXPECT_EQ((folder / local).lexically_normal().parent_path(), folder);
    }
    EXPECT_EQ(local_name(stray + ".jpg").substr(local_name(stray + ".jpg").size() - 4), ".jpg");
    // The 250 readable letters all survive; only the 5 bytes left up to the limit may hold
    // anything made from the strays.
    EXPECT_EQ(local_name(std::string(250, 'a') + stray).substr(0, 250), std::string(250, 'a'));
}

// Replacement goes character by character, not byte by byte: U+0085 takes two bytes but gives one
// underscore. Unlike local_name, an empty name stays empty.
TEST(TransferNames, PhoneSafeName) {
    struct Case {
        std::string in, out;
    };
    // Some literals are split, or spell c and d as \x63 and \x64, because a hex escape would
    // otherwise swallow a following letter that is also a hex digit.
    const Case cases[] = {
        {"what?.txt", "what_.txt"},
        {"a<b>c|d", "a_b_c_d"},
        {"\"*/:<>?\\|", "_________"},
        {"a\tb", "a_b"},
        {"a\xc2\x85"
         "b",
         "a_b"},                                    // U+0085
        {"\xc2\x80\xc2\x9f\xc2\xa0", "__\xc2\xa0"}, // C1 controls go, no-break space stays
        {"\x7f", "_"},
        {std::string("\0\x1f", 2), "__"},
        {"\xc3\x9cn\xc3\xaf\x63\xc3\xb6\x64\xc3\xa9.jpg", "\xc3\x9cn\xc3\xaf\x63\xc3\xb6\x64\xc3\xa9.jpg"},
        {"", ""},
        {".hidden", ".hidden"},
        {" trailing. ", " trailing. "},
        {"\xff?", "\xff_"}, // a stray byte is kept
    };
    for (const auto& c : cases) EXPECT_EQ(phone_safe_name(c.in), c.out) << c.in;
}

TEST(TransferNames, PhoneSafePathPieces) {
    // Puts a slash before every piece but the first, so empty pieces remain visible as doubled or
    // outer slashes.
    auto join = [](const std::vector<std::string>& pieces) {
        std::string out;
        for (size_t k = 0; k < pieces.size(); ++k) out += (k ? "/" : "") + pieces[k];
        return out;
    };
    // The path is split at its slashes first and each piece is cleaned by itself, so the slashes
    // are not turned into underscores.
    EXPECT_EQ(join(phone_safe_name_map("Photos/2024:01/a*.jpg")), "Photos/2024_01/a_.jpg");
    // Empty pieces are kept, which lets the pieces line up with those of the original path. An
    // empty path likewise gives one empty piece, not an empty list.
    EXPECT_EQ(phone_safe_name_map("a//b/"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(phone_safe_name_map(""), (std::vector<std::string>{""}));
    EXPECT_EQ(phone_safe_name_map("/x"), (std::vector<std::string>{"", "x"}));
}

TEST(TransferNames, MacJunk) {
    struct Case {
        std::string path;
        bool junk;
    };
    // Only the last component decides. A trailing slash or "/." is ignored, but "/.." is not, and
    // a "._" folder in the middle doesn't mark the file below it. Matching is case-sensitive, and
    // "Icon" counts only with its carriage return.
    const Case cases[] = {
        {"/Users/x/Desktop/.DS_Store", true},
        {"._photo.jpg", true},
        {"._", true},
        {std::string("Icon\r", 5), true},
        {".localized", true},
        {"/a/.DS_Store/", true},
        {"/a/.DS_Store/.", true},
        {".DS_store", false},
        {"Icon", false},
        {"x.localized", false},
        {".Trash", false},
        {"", false},
        {"/", false},
        {".", false},
        {"/a/._x/..", false},
        {"._\xff", false}, // not UTF-8
        {"/Users/x/._b/file", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_mac_junk(c.path), c.junk) << c.path;
}

} // namespace

namespace {

// The string constructor repeats a single char; this repeats a whole byte sequence, so characters
// of several bytes stay intact.
std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

} // namespace

// Names too long for a local file system (255 bytes) are shortened by whole
// characters as people see them, keeping the extension.
TEST(TransferNames, LongNamesAreShortenedForTheDisk) {
    const std::string e_acute = "\xC3\xA9";      // é, 2 bytes
    const std::string cjk = "\xE5\x86\x99";      // 写, 3 bytes
    const std::string grin = "\xF0\x9F\x98\x80"; // 😀, 4 bytes
    // Three 4-byte emoji held together by two 3-byte joiners, seen as one picture. A cut at a code
    // point border could still break it apart.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // 18 bytes
    const std::string marked = "e\xCC\x81";                      // e + combining acute, 3 bytes
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"; // 🇫🇷, 8 bytes
    struct Case {
        const char* what;
        std::string in, out;
    };
    // The extension is paid for first: ".jpg" leaves 251 bytes, room for 125 two-byte letters (254
    // in all), as one more would make 256. Thirteen families take 234 + 4 = 238 bytes, and a
    // fourteenth would reach 256. An extension that is itself too long is cut like the rest of the
    // name.
    const Case cases[] = {
        {"accents", repeat(e_acute, 200) + ".jpg", repeat(e_acute, 125) + ".jpg"},
        {"CJK", repeat(cjk, 90) + ".txt", repeat(cjk, 83) + ".txt"},
        {"emoji", repeat(grin, 70) + ".png", repeat(grin, 62) + ".png"},
        {"emoji sequences stay whole", repeat(family, 15) + ".jpg", repeat(family, 13) + ".jpg"},
        {"flags stay whole", "a" + repeat(flag, 40) + ".heic", "a" + repeat(flag, 31) + ".heic"},
        {"combining marks stay with their letter", repeat(marked, 100) + ".txt", repeat(marked, 83) + ".txt"},
        {"no extension", repeat(e_acute, 200), repeat(e_acute, 127)},
        {"ASCII", std::string(300, 'a') + ".jpg", std::string(251, 'a') + ".jpg"},
        {"exactly 255 bytes stays", std::string(251, 'b') + ".mp4", std::string(251, 'b') + ".mp4"},
        {"an extension too long to keep", "a." + repeat(e_acute, 200), "a." + repeat(e_acute, 126)},
        {"a hidden name has no extension", "." + repeat(cjk, 100), "." + repeat(cjk, 84)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string local = local_name(c.in);
        EXPECT_EQ(local, c.out);
        EXPECT_LE(local.size(), 255u);
        EXPECT_TRUE(qx::text::is_utf8(local));
    }
}

TEST(TransferNames, NumberedNamesFitToo) {
    using qx::transfer::numbered_name;
    EXPECT_EQ(numbered_name("photo.jpg", 2), "photo 2.jpg");
    // A leading dot starts no extension, so the number goes at the end.
    EXPECT_EQ(numbered_name(".profile", 3), ".profile 3");
    const std::string e_acute = "\xC3\xA9";
    const std::string name = repeat(e_acute, 125) + ".jpg"; // 254 bytes
    // " 2" would bring the name to 256 bytes, so one letter goes: 248 + 2 + 4 = 254. With " 10"
    // the same 124 letters fill exactly 255, and " 100" costs one letter more.
    EXPECT_EQ(numbered_name(name, 2), repeat(e_acute, 124) + " 2.jpg");
    EXPECT_EQ(numbered_name(name, 10), repeat(e_acute, 124) + " 10.jpg");
    EXPECT_EQ(numbered_name(name, 100), repeat(e_acute, 123) + " 100.jpg");
}
