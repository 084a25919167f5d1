// Listings decoded an entry at a time give what the whole text decoded at once
// gives, the same entries or the same error, for every shape of text.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/Decoder.h"
#include "bridge/ListingText.h"

namespace vantorell {
namespace {

// `changes` goes last, so a key given there repeats an earlier one: entry(2, ...) with a "kind"
// holds two of them. The decoders under test therefore also have to agree on duplicate keys.
std::string entry(int handle, const std::string &changes = {}) {
  return R"({"handle":)" + std::to_string(handle) +
         R"(,"storage_id":65537,"parent":3,"name":"IMG_1.jpg","path":"/DCIM/IMG_1.jpg",)"
         R"("is_folder":false,"size":22,"modified":1700160000,"created":null,"format":14337,"kind":"image",)"
         R"("width":4000,"height":null,"duration_ms":null)" +
         (changes.empty() ? "" : "," + changes) + "}";
}

// The answer of `decode`, or its error's text.
template <class T> std::variant<T, std::string> outcome(const std::function<T()> &decode) {
  // Index 0 of the result holds the decoded value and index 1 the error text. Only DecodeError is
  // caught; another exception escapes and fails the test, even if both decoders would throw it.
  try {
    return decode();
  } catch (const DecodeError &e) {
    return std::string(e.what());
  }
}

// No row says whether its text is valid. The whole-text decoder is the reference, and error
// messages must match word for word.
TEST(ListingText, EntriesOneByOneDecodeAsTheWholeText) {
  // The unknown member `extra` nests arrays and objects, so brackets inside an entry must not be
  // taken for the end of the list.
  const std::string a = entry(1), b = entry(2, R"("kind":"video","name":"clip.mp4","extra":{"x":[1,{"y":[]}]})");
  // Besides plain lists there are spaces around the elements, repeated keys, an unknown kind,
  // elements that are not objects, a second spelling of a key, top-level values that are no array,
  // a text cut short, text after the end, and no text at all.
  const std::vector<std::string> texts = {
      "[]",
      "[" + a + "]",
      " [ " + a + " , " + b + " ] ",
      "[" + entry(3, R"("name":"first","name":"later wins")") + "]",
      "[" + entry(4, R"("kind":"sticker")") + "]",
      "[" + a + "," + entry(5, R"("path":null)") + "]",
      "[" + a + ",1]",
      "[" + a + ",[]]",
      "[" + a + "," + entry(6, R"("storageId":1)") + "]",
      "{}",
      "null",
      "[" + a,
      "[" + a + "] []",
      "",
  };
  for (const std::string &text : texts)
    EXPECT_EQ(outcome<std::vector<Entry>>([&] { return ListingText::entries(text); }),
              outcome<std::vector<Entry>>([&] { return Decoder::decode<std::vector<Entry>>(text); }))
        << text;
}

// A page decoded whole, one entry at a time, or appended to a listing with
// a filter: the same entries (those the filter keeps), total or error.
TEST(ListingText, PagesOneEntryAtATimeDecodeAsTheWholeText) {
  const std::string a = entry(1), b = entry(2, R"("kind":"folder","is_folder":true)");
  // These shapes are awkward for a reader that goes entry by entry: the total ahead of the
  // entries, another `entries` nested in an unknown member, `entries` given twice or followed by
  // null, and a bad entry or a cut-off end after a good entry was already read.
  const std::vector<std::string> texts = {
      R"({"entries":[],"total":0})",
      R"({"entries":[)" + a + "," + b + R"(],"total":11})",
      R"({"total":11,"entries":[)" + a + "]}",
      R"({"entries":[)" + a + R"(],"total":2,"more":{"entries":[1,2]},"list":[[1],{}]})",
      R"({"entries":[)" + a + R"(],"entries":[)" + b + R"(],"total":2})",
      R"({"entries":[)" + a + R"(],"entries":null,"total":2})",
      R"({"entries":[)" + a + R"(],"total":-1.5})",
      R"({"entries":[)" + a + R"(]})",
      R"({"entries":[)" + a + "," + entry(3, R"("handle":-1)") + R"(],"total":2})",
      R"({"entries":null,"total":0})",
      R"({"entries":{},"total":0})",
      R"({"entries":[{}],"total":1})",
      R"([{"entries":[]}])",
      "[" + a + "]",
      R"({"entries":[)" + a + R"(],"total":1)",
  };
  const auto same = [](const PhoneDevice::Page &x, const PhoneDevice::Page &y) {
    return x.entries == y.entries && x.total == y.total;
  };
  // Appended to a listing that holds an entry already, keeping those with
  // an odd handle: the entry held, then the whole text's kept ones.
  Entry held;
  // A handle that occurs in none of the texts, so the held entry cannot be confused with a decoded
  // one.
  held.handle = 99;
  held.name = QStringLiteral("held");
  // Returns the listing and total as a page, with the error text beside it; an empty text means
  // success.
  const auto appended = [&](const std::string &text) {
    std::vector<Entry> into{held};
    // The filter drops entries but leaves the total alone: for entries 1 and 2 with a total of 11,
    // only entry 1 is appended and 11 is still returned.
    const auto total = outcome<std::int64_t>(
        [&] { return ListingText::appendPage(text, into, [](const Entry &entry) { return entry.handle % 2 == 1; }); });
    // An error may show up only after good entries were read, as in the text that lacks its
    // closing brace. Even then none of them may remain in the caller's listing.
    if (total.index() == 1) {
      EXPECT_EQ(into, std::vector<Entry>{held}) << text; // left as it was
    }
    // The -1 only fills the field after an error; the loop below compares the page just for texts
    // that decode.
    PhoneDevice::Page page{into, total.index() == 0 ? std::get<0>(total) : -1};
    return std::make_pair(page, total.index() == 1 ? std::get<1>(total) : std::string());
  };
  for (const std::string &text : texts) {
    const auto streamed = outcome<PhoneDevice::Page>([&] { return ListingText::page(text); });
    const auto whole = outcome<PhoneDevice::Page>([&] { return Decoder::decode<PhoneDevice::Page>(text); });
    const auto [into, error] = appended(text);
    // Stops the test when one way succeeds and the other fails, since the std::get calls below
    // would throw on the wrong alternative.
    ASSERT_EQ(streamed.index(), whole.index()) << text;
    if (streamed.index() == 0) {
      EXPECT_TRUE(same(std::get<0>(streamed), std::get<0>(whole))) << text;
      // The expected listing is built from the whole-text result with the same odd-handle rule.
      // For the second text that gives handles 99 and 1 with a total of 11.
      PhoneDevice::Page kept{{held}, std::get<0>(whole).total};
      for (const Entry &entry : std::get<0>(whole).entries)
        if (entry.handle % 2 == 1)
          kept.entries.push_back(entry);
      EXPECT_TRUE(same(into, kept)) << text;
    } else {
      EXPECT_EQ(std::get<1>(streamed), std::get<1>(whole)) << text;
      // Appending must also report the same message, not merely fail.
      EXPECT_EQ(error, std::get<1>(whole)) << text;
    }
  }
}

TEST(ListingText, EachElementIsHandedOverAsItEndsAndItsArrayStaysEmpty) {
  std::vector<std::string> handed;
  // Only the top-level `list` is taken apart. The array in `a` and the `list` nested in `b` stay
  // in the returned value.
  const std::optional<Json> rest =
      Decoder::parseElementwise(R"({"a":[9],"list":[1,"two",{"three":[3]},[4]],"b":{"list":[5]}})", "list",
                                [&](Json &&element) { handed.push_back(element.dump()); });
  ASSERT_TRUE(rest);
  // Elements are handed over complete and in order, nested arrays included. The string keeps its
  // quotes because dump() writes JSON.
  EXPECT_EQ(handed, (std::vector<std::string>{"1", R"("two")", R"({"three":[3]})", "[4]"}));
  // The key itself survives with an empty array, so the rest can still be decoded as an object
  // that has its list.
  EXPECT_EQ(rest->dump(), R"({"a":[9],"b":{"list":[5]},"list":[]})");
  // A repeated key gives no result, even with both arrays empty, and neither does a text that ends
  // too early. Neither case throws.
  EXPECT_FALSE(Decoder::parseElementwise(R"({"list":[],"list":[]})", "list", [](Json &&) {}));
  EXPECT_FALSE(Decoder::parseElementwise(R"([1,)", {}, [](Json &&) {}));
}

} // namespace
} // namespace vantorell
