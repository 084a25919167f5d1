// The journal of sends under way: each send's note until it is cleared, by
// phone; a journal that can't be read is left aside, and the next note
// replaces it.
#include "device/send_journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "download_support_test.hpp"
#include "text/utf.hpp"

namespace qx::testing {
namespace {

using device::JournalNote;

JournalNote note(std::string phone, std::string path, std::string name) {
    JournalNote n;
    n.source = text::utf8_or_replaced(path);
    n.phone = std::move(phone);
    n.copy = "the copy";
    n.path = std::move(path);
    n.storage = 0x00010001;
    n.folder = "/Download";
    n.file = {2049, 77, 3000, 1700000000123456789, 1700000000223456789};
    n.name = name;
    n.final_name = name;
    n.size = 3000;
    return n;
}

TEST(SendJournal, KeepsEachSendsNoteUntilItIsCleared) {
    TempDir dir;
    const auto journal = dir / "state" / "sends.json";
    // A path that is no UTF-8 text, sent aside under another name.
    JournalNote mine = note("phone A", "/home/me/caf\xe9.bin", "caf.bin.part");
    mine.final_name = "caf.bin";
    mine.aside = true;
    mine.outcome = transfer::Outcome::Replaced;
    mine.original_name = "caf\xef\xbf\xbd.bin";
    const JournalNote theirs = note("phone B", mine.path, "caf.bin");
    device::journal_add(journal, mine);
    device::journal_add(journal, theirs);
    EXPECT_EQ(device::journal_notes(journal, "phone A"), std::vector{mine});
    EXPECT_EQ(device::journal_notes(journal, "phone B"), std::vector{theirs});
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A send of the same file noted again takes the place of the old note.
    JournalNote again = mine;
    again.name = "caf.bin.part 2";
    device::journal_add(journal, again);
    EXPECT_EQ(device::journal_notes(journal, "phone A"), std::vector{again});

    // Clearing one phone's send leaves the other phone's.
    device::journal_clear(journal, mine);
    EXPECT_TRUE(device::journal_notes(journal, "phone A").empty());
    EXPECT_EQ(device::journal_notes(journal, "phone B"), std::vector{theirs});

    // The oldest notes make room for new ones.
    for (size_t k = 0; k < device::JOURNAL_MAX_NOTES; ++k)
        device::journal_add(journal, note("phone C", "/home/me/" + std::to_string(k), "f"));
    const auto kept = device::journal_notes(journal, "phone C");
    EXPECT_EQ(kept.size(), device::JOURNAL_MAX_NOTES);
    EXPECT_TRUE(device::journal_notes(journal, "phone B").empty());
}

TEST(SendJournal, LeavesAJournalItCannotReadAside) {
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"version\":1,\"sends\":["},
        {"another version", R"({"version":2,"sends":[]})"},
        {"a note of another form", R"({"version":1,"sends":[{"phone":"phone A","copy":""}]})"},
        {"sends of another type", R"({"version":1,"sends":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const auto journal = dir / "sends.json";
        write_local(journal, c.text);
        EXPECT_TRUE(device::journal_notes(journal, "phone A").empty());
        const JournalNote n = note("phone A", "/home/me/a.bin", "a.bin");
        device::journal_add(journal, n);
        EXPECT_EQ(device::journal_notes(journal, "phone A"), std::vector{n});
    }
}

} // namespace
} // namespace qx::testing
