// The release manifest's JSON form in both directions.
#include "update/UpdateManifest.h"

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// sampleWith() finds keys by their text, so each key must be followed by a colon and exactly one
// space. The top-level "url", "size", "sha256" and "signature" must also stay ahead of "dmg",
// which repeats them, because the first match is used.
const char *const kSample = R"({
  "app": "Vantorell", "version": "1.2.0", "build": 202611011200, "minimumSystemVersion": "14.0",
  "architectures": ["arm64"], "url": "/mac-apps/vantorell/1.2.0/vantorell-1.2.0.zip", "size": 4823123,
  "sha256": "aa", "signature": "bb", "publishedAt": "2026-11-01T12:00:00Z",
  "notes": ["Faster listing", " "], "critical": true, "displayName": "Vantorell",
  "dmg": {"url": "/mac-apps/vantorell/1.2.0/vantorell-1.2.0.dmg", "size": 5000000, "sha256": "cc", "signature": "dd"},
  "future": {"anything": [1, 2]}
})";

// The sample with `key` replaced by `value` (or removed when value is null).
QByteArray sampleWith(const char *key, const char *value) {
  // Works on the text and not on parsed JSON, so a replacement may be malformed on purpose. A key
  // that isn't found leaves the sample unchanged.
  QByteArray json = kSample;
  const QByteArray needle = QByteArray("\"") + key + "\": ";
  const qsizetype at = json.indexOf(needle);
  if (at < 0)
    return json;
  // The value runs to the next top-level comma at depth 0.
  qsizetype end = at + needle.size();
  // Commas inside a nested value must not end it: for "notes" the bracket raises the depth to 1,
  // so the comma between the two notes is passed over and the one after the closing bracket ends
  // the value.
  int depth = 0;
  bool inString = false;
  for (; end < json.size(); ++end) {
    const char c = json[end];
    // Brackets and commas inside a string are text, and a quote after a backslash doesn't close
    // the string.
    if (c == '"' && json[end - 1] != '\\')
      inString = !inString;
    if (inString)
      continue;
    if (c == '[' || c == '{')
      ++depth;
    if (c == ']' || c == '}') {
      // A closing bracket at depth 0 belongs to the enclosing object, which means the value was
      // the last one and no comma follows.
      if (depth == 0)
        break;
      --depth;
    }
    if (c == ',' && depth == 0)
      break;
  }
  // The comma after the value goes too; otherwise two commas in a row would make the JSON invalid
  // for a reason unrelated to the missing key.
  if (!value) {
    if (json[end] == ',')
      ++end;
    return json.left(at) + json.mid(end);
  }
  // The value is inserted as raw JSON, so a string has to bring its own quotes.
  return json.left(at + needle.size()) + value + json.mid(end);
}

} // namespace

TEST(UpdateManifest, DecodesTheSampleIgnoringUnknownKeysAndBlankNotes) {
  const auto manifest = UpdateManifest::decode(kSample);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->build, 202611011200LL);
  EXPECT_EQ(manifest->size, 4823123);
  EXPECT_EQ(manifest->notes, QStringList{QStringLiteral("Faster listing")});
  EXPECT_TRUE(manifest->critical);
  EXPECT_EQ(manifest->publishedAt, QStringLiteral("2026-11-01T12:00:00Z"));
  ASSERT_TRUE(manifest->dmg);
  EXPECT_EQ(manifest->dmg->size, 5000000);
  EXPECT_EQ(manifest->displayName, QStringLiteral("Vantorell"));
}

// One required key that is absent or has the wrong type refuses the whole manifest. Numbers in
// quotes, fractions and values beyond int64_t aren't converted, and a single non-string
// architecture spoils the list.
TEST(UpdateManifest, RequiredKeysMustBePresentWithTheirJsonTypes) {
  struct Case {
    const char *key;
    const char *value;
  };
  const Case cases[] = {
      {"build", R"("202611011200")"},
      {"signature", nullptr},
      {"app", nullptr},
      {"size", "4823123.5"},
      {"size", "-"},
      {"architectures", R"(["arm64", 7])"},
      {"architectures", R"("arm64")"},
      {"build", "null"},
      {"url", "17"},
      {"build", "9223372036854775808"},
  };
  for (const Case &c : cases)
    EXPECT_FALSE(UpdateManifest::decode(sampleWith(c.key, c.value)))
        << c.key << " = " << (c.value ? c.value : "(absent)");
  EXPECT_FALSE(UpdateManifest::decode("<html><body>Welcome</body></html>"));
  EXPECT_FALSE(UpdateManifest::decode("[1, 2]"));
  EXPECT_FALSE(UpdateManifest::decode(""));
  // The largest int64_t is still accepted; the table above refuses the number one higher.
  EXPECT_TRUE(UpdateManifest::decode(sampleWith("build", "9223372036854775807")));
}

// An optional key of the wrong type counts as absent and never fails the manifest. A list of notes
// with one non-string is dropped whole, so ["a", 1] gives no notes and not just "a".
TEST(UpdateManifest, OptionalKeysAreReadLeniently) {
  EXPECT_FALSE(UpdateManifest::decode(sampleWith("critical", R"("yes")"))->critical);
  EXPECT_TRUE(UpdateManifest::decode(sampleWith("notes", R"("Faster listing")"))->notes.isEmpty());
  EXPECT_TRUE(UpdateManifest::decode(sampleWith("notes", "null"))->notes.isEmpty());
  EXPECT_TRUE(UpdateManifest::decode(sampleWith("notes", R"(["a", 1])"))->notes.isEmpty());
  EXPECT_FALSE(UpdateManifest::decode(sampleWith("publishedAt", "1700000000"))->publishedAt);
  const auto withoutDmgSignature =
      UpdateManifest::decode(sampleWith("dmg", R"({"url": "/x.dmg", "size": 5000000, "sha256": "cc"})"));
  ASSERT_TRUE(withoutDmgSignature);
  // An artifact without its signature is dropped as a whole, while the main download keeps its own
  // size.
  EXPECT_FALSE(withoutDmgSignature->dmg);
  EXPECT_EQ(withoutDmgSignature->size, 4823123);
}

// A note is dropped if it holds nothing but spaces, tabs or no-break spaces. A line break counts
// as content, so "\n" stays, although a plain trim would empty it; kept notes aren't trimmed.
TEST(UpdateManifest, KeepsNotesWithWordsOrLineBreaksExactly) {
  const auto manifest =
      UpdateManifest::decode(sampleWith("notes", "[\"  \\t\", \"  spaced out \", \"\\n\", \"\\u00a0\"]"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->notes, (QStringList{QStringLiteral("  spaced out "), QStringLiteral("\n")}));
}

TEST(UpdateManifest, EncodingRoundTripsAndLeavesOutAbsentFields) {
  const auto manifest = UpdateManifest::decode(kSample);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(UpdateManifest::decode(manifest->encode()), manifest);

  // Clears each optional field to show the difference in encoding: absent values leave out their
  // key, while empty notes and a false critical are still written.
  UpdateManifest bare = *manifest;
  bare.publishedAt.reset();
  bare.displayName.reset();
  bare.dmg.reset();
  bare.notes.clear();
  bare.critical = false;
  const QByteArray json = bare.encode();
  EXPECT_FALSE(json.contains("publishedAt"));
  EXPECT_FALSE(json.contains("displayName"));
  EXPECT_FALSE(json.contains("dmg"));
  EXPECT_TRUE(json.contains(R"("notes":[])"));
  EXPECT_TRUE(json.contains(R"("critical":false)"));
  // The output is compact and on one line, which the exact matches above, with no space after the
  // colon, rely on too.
  EXPECT_FALSE(json.contains('\n'));
}

// The order of the notes counts, and a difference inside the nested dmg is enough to make two
// manifests unequal.
TEST(UpdateManifest, EqualityComparesEveryFieldInOrder) {
  UpdateManifest a = *UpdateManifest::decode(kSample);
  a.notes = {QStringLiteral("one"), QStringLiteral("two")};
  const UpdateManifest same = a;
  EXPECT_EQ(a, same);
  UpdateManifest reordered = a;
  reordered.notes = {QStringLiteral("two"), QStringLiteral("one")};
  EXPECT_NE(a, reordered);
  UpdateManifest otherDmg = a;
  otherDmg.dmg =
      UpdateManifest::Artifact{QStringLiteral("/x.dmg"), 5000000, QStringLiteral("cc"), QStringLiteral("other")};
  EXPECT_NE(a, otherDmg);
}
