// What lies on a phone and what happens on it: entries, pages, media facts
// and device events.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
#include "bridge/MediaInfo.h"
#include "bridge/PhoneDevice.h"

namespace vantorell {
namespace {

// With no `changes` the comma is left out as well, so the object stays valid JSON.
std::string entry(const std::string &changes = {}) {
  // The members of the sample phone's notes, with `changes` written last
  // (a later duplicate key wins).
  return R"({"handle":19,"storage_id":65537,"parent":3,"name":"notes.txt","path":"/Documents/notes.txt",)"
         R"("is_folder":false,"size":22,"modified":1700160000,"created":null,"format":12292,"kind":"document",)"
         R"("width":null,"height":null,"duration_ms":null)" +
         (changes.empty() ? "" : "," + changes) + "}";
}

TEST(Entry, DecodesStrictly) {
  struct Case {
    std::string json;
    bool decodes;
  };
  // Numbers go by value, not spelling: 1.0 is accepted as a whole number and 1.5 is not. Handles
  // and storage ids are unsigned 32-bit, so -1 fails, and so does 4294967296, one above the
  // largest. A size of -1 is allowed. Null is fine for `modified` but not for `kind`, which may
  // however be empty.
  const Case cases[] = {
      {entry(), true},
      {entry(R"("modified":null)"), true},
      {entry(R"("modified":1.5)"), false},
      {entry(R"("modified":1.0)"), true},
      {entry(R"("handle":-1)"), false},
      {entry(R"("handle":4294967296)"), false},
      {entry(R"("storage_id":-1)"), false},
      {entry(R"("size":-1)"), true},
      {entry(R"("kind":"")"), true},
      {entry(R"("kind":null)"), false},
      {entry(R"("is_folder":"false")"), false},
      {entry(R"("isFolder":false)"), false}, // a second key for is_folder
      {entry(R"("width":640,"height":480,"duration_ms":1500)"), true},
      {R"({"handle":1,"storage_id":1,"parent":0,"name":"a","is_folder":true,"size":0,"format":12289,)"
       R"("kind":"folder"})",
       false}, // no path
  };
  for (const auto &c : cases) {
    if (c.decodes)
      EXPECT_NO_THROW(Decoder::decode<Entry>(c.json)) << c.json;
    else
      EXPECT_THROW(Decoder::decode<Entry>(c.json), DecodeError) << c.json;
  }
  // Decoding without an error is not enough: the -1 must arrive unchanged, and the null must
  // become no value, not 0.
  const auto e = Decoder::decode<Entry>(entry(R"("size":-1,"modified":null)"));
  EXPECT_EQ(e.size, -1);
  EXPECT_EQ(e.modified, std::nullopt);
  EXPECT_EQ(e.path, QStringLiteral("/Documents/notes.txt"));
  EXPECT_FALSE(e.isFolder);
}

// A size beyond what a signed 64-bit number holds is no real size: the entry
// reads with an unknown size instead of failing its whole listing.
TEST(Entry, ASizeOfTwoToTheSixtyThreeOrMoreIsUnknown) {
  // The two values are 2^63, the first that does not fit, and 2^64-1, the largest unsigned 64-bit
  // number.
  for (const char *size : {"9223372036854775808", "18446744073709551615"}) {
    const auto e = Decoder::decode<Entry>(entry(std::string(R"("size":)") + size));
    EXPECT_EQ(e.size, Entry::kUnknownSize) << size;
  }
  // 2^63-1 still fits and is kept as a real size. The leniency covers only whole numbers that are
  // too large; a fraction or a string still fails the entry.
  EXPECT_EQ(Decoder::decode<Entry>(entry(R"("size":9223372036854775807)")).size, 9223372036854775807);
  EXPECT_THROW(Decoder::decode<Entry>(entry(R"("size":1.5)")), DecodeError);
  EXPECT_THROW(Decoder::decode<Entry>(entry(R"("size":"big")")), DecodeError);
}

TEST(Entry, IdentityJoinsStorageAndHandle) {
  Entry e;
  e.handle = 5;
  e.storageId = 0x10001;
  // The storage id fills the upper 32 bits and the handle the lower: 0x10001 shifted left by 32,
  // plus 5, is 0x0001000100000005.
  EXPECT_EQ(e.id(), 0x0001000100000005u);
  EXPECT_EQ(e.id() >> 32, 0x10001u);
  EXPECT_EQ(e.id() & 0xFFFFFFFFu, 5u);
  // Two storages may use the same handle, and the storage half of the id keeps such entries apart.
  Entry onCard = e;
  onCard.storageId = 0x20001;
  EXPECT_NE(onCard.id(), e.id());
  e.handle = 0xFFFFFFFF;
  e.storageId = 0xFFFFFFFF;
  // With both halves at their maximum all 64 bits are set, which shows that neither half is cut
  // off or spills into the other.
  EXPECT_EQ(e.id(), UINT64_MAX);
}

// The id tells which object it is, while equality compares the contents. An entry modified on the
// phone thus keeps its id but no longer equals its older copy.
TEST(Entry, ValuesDifferWhereTheIdentityDoesNot) {
  const auto a = Decoder::decode<Entry>(entry());
  auto b = Decoder::decode<Entry>(entry(R"("modified":1700160001)"));
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);
  b.modified = a.modified;
  EXPECT_EQ(a, b);
  // Equal entries must hash alike, or Qt's hash containers would not find them.
  EXPECT_EQ(qHash(a), qHash(b));
}

// Two entries with the same handle are accepted; the list does not check for duplicates. One entry
// with a null path makes the whole list throw.
TEST(Entry, AListWithOneBadEntryFailsWhole) {
  EXPECT_EQ(Decoder::decode<std::vector<Entry>>("[" + entry() + "," + entry() + "]").size(), 2u);
  EXPECT_THROW(Decoder::decode<std::vector<Entry>>("[" + entry() + "," + entry(R"("path":null)") + "]"), DecodeError);
}

TEST(PhoneDevicePage, NeedsEntriesAndTotal) {
  const auto empty = Decoder::decode<PhoneDevice::Page>(R"({"entries":[],"total":0})");
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_EQ(empty.total, 0);
  const auto one = Decoder::decode<PhoneDevice::Page>(R"({"entries":[)" + entry() + R"(],"total":11})");
  ASSERT_EQ(one.entries.size(), 1u);
  // The total may exceed the number of entries, since a page can be a part of its folder.
  EXPECT_EQ(one.total, 11);
  // A missing list, a missing total, a null list and a list with an incomplete entry all throw;
  // none of them reads as an empty page.
  for (const std::string json :
       {R"({"entries":[]})", R"({"total":0})", R"({"entries":null,"total":0})", R"({"entries":[{}],"total":1})"})
    EXPECT_THROW(Decoder::decode<PhoneDevice::Page>(json), DecodeError) << json;
}

TEST(MediaInfo, EveryFactIsOptional) {
  // An empty object equals a default-constructed value, so no fact gets a made-up default.
  EXPECT_EQ(Decoder::decode<MediaInfo>("{}"), MediaInfo{});
  const auto info = Decoder::decode<MediaInfo>(
      R"({"taken":1700000000,"taken_source":"exif","width":4032,"height":3024,"duration_ms":null})");
  EXPECT_EQ(info.taken, 1700000000);
  EXPECT_EQ(info.takenSource, QStringLiteral("exif"));
  EXPECT_EQ(info.width, 4032);
  // Null reads the same as a missing key, but a value of the wrong type, such as a width in
  // quotes, still throws.
  EXPECT_EQ(info.durationMs, std::nullopt);
  EXPECT_THROW(Decoder::decode<MediaInfo>(R"({"width":"4032"})"), DecodeError);
}

TEST(DeviceEvent, DecodesEachKind) {
  using Kind = DeviceEvent::Kind;
  // A word that is not known maps to `other` instead of throwing, so an unfamiliar event does not
  // break decoding.
  const std::pair<const char *, Kind> kinds[] = {
      {"object_added", Kind::objectAdded},
      {"object_removed", Kind::objectRemoved},
      {"object_changed", Kind::objectChanged},
      {"storage_added", Kind::storageAdded},
      {"storage_removed", Kind::storageRemoved},
      {"storage_changed", Kind::storageChanged},
      {"device_changed", Kind::deviceChanged},
      {"disconnected", Kind::disconnected},
      {"other", Kind::other},
      {"object_renamed", Kind::other}, // a later core's word
  };
  for (const auto &[word, kind] : kinds)
    EXPECT_EQ(Decoder::decode<DeviceEvent>(R"({"type":")" + std::string(word) + R"("})").kind, kind) << word;
  // The members `code` and `params` do not disturb decoding, and nothing from them ends up in the
  // handle or the storage id.
  const auto other = Decoder::decode<DeviceEvent>(R"({"type":"other","code":16385,"params":[1,2]})");
  EXPECT_EQ(other.kind, Kind::other);
  EXPECT_EQ(other.handle, std::nullopt);
  EXPECT_EQ(other.storageId, std::nullopt);
  EXPECT_EQ(Decoder::decode<DeviceEvent>(R"({"type":"object_added"})").handle, std::nullopt);
  EXPECT_EQ(Decoder::decode<DeviceEvent>(R"({"type":"object_added","handle":20})").handle, 20u);
  EXPECT_EQ(Decoder::decode<DeviceEvent>(R"({"type":"storage_removed","storage_id":131073})").storageId, 131073u);
  // The leniency ends at unknown words: `type` has to be there and be a string, and a handle has
  // to be in range.
  EXPECT_THROW(Decoder::decode<DeviceEvent>(R"({"handle":20})"), DecodeError);
  EXPECT_THROW(Decoder::decode<DeviceEvent>(R"({"type":7,"handle":20})"), DecodeError);
  EXPECT_THROW(Decoder::decode<DeviceEvent>(R"({"type":"object_added","handle":-20})"), DecodeError);
  EXPECT_THROW(Decoder::decode<DeviceEvent>("not json"), DecodeError);
}

// An object event comes resolved: with where the object stands and its entry,
// or unresolved with its handle alone. A bad entry fails the event.
TEST(DeviceEvent, DecodesTheObjectAnEventNames) {
  // The event's own handle, storage and parent sit beside those inside its entry, and each is read
  // from its own place.
  const auto added = Decoder::decode<DeviceEvent>(
      R"({"type":"object_added","handle":19,"storage_id":65537,"parent":3,"folder":"/Documents","entry":)" + entry() +
      "}");
  EXPECT_EQ(added.kind, DeviceEvent::Kind::objectAdded);
  EXPECT_EQ(added.handle, 19u);
  EXPECT_EQ(added.storageId, 65537u);
  EXPECT_EQ(added.parent, 3u);
  EXPECT_EQ(added.folder, QStringLiteral("/Documents"));
  // Stops here without an entry, since the next line reads through it.
  ASSERT_TRUE(added.entry);
  EXPECT_EQ(added.entry->path, QStringLiteral("/Documents/notes.txt"));
  EXPECT_FALSE(added.unresolved);

  // An event with only a handle is not marked unresolved by itself. The flag is true only when the
  // JSON says so, and a missing flag reads as false.
  const auto removed = Decoder::decode<DeviceEvent>(R"({"type":"object_removed","handle":19})");
  EXPECT_EQ(removed.storageId, std::nullopt);
  EXPECT_EQ(removed.parent, std::nullopt);
  EXPECT_EQ(removed.folder, std::nullopt);
  EXPECT_EQ(removed.entry, std::nullopt);
  EXPECT_FALSE(removed.unresolved);

  const auto unread = Decoder::decode<DeviceEvent>(R"({"type":"object_changed","handle":19,"unresolved":true})");
  EXPECT_TRUE(unread.unresolved);
  EXPECT_EQ(unread.entry, std::nullopt);

  // The event's own members are fine here; the nested entry, which has only a handle, makes it
  // throw.
  EXPECT_THROW(Decoder::decode<DeviceEvent>(R"({"type":"object_added","handle":19,"entry":{"handle":19}})"),
               DecodeError);
  // The number 1 is not taken for true.
  EXPECT_THROW(Decoder::decode<DeviceEvent>(R"({"type":"object_added","handle":19,"unresolved":1})"), DecodeError);
}

} // namespace
} // namespace vantorell
