// Partial reads and thumbnails.
#include <gtest/gtest.h>

#include "device/collect.hpp"
#include "device_support_test.hpp"
#include "mock/phone.hpp"
#include "ptp/codes.hpp"
#include "ptp/data.hpp"
#include "ptp/datasets.hpp"
#include "support/scripted_transport.hpp"

using namespace qx;
using device::Device;
using mock::INTERNAL_STORAGE;
using qx::testing::Answer;
using qx::testing::Link;
using qx::testing::SentCommand;

namespace op = ptp::codes::op;

namespace {

// The link is held by shared pointer because Link::wrap hands a shared reference to itself to the
// transport it builds. Tests change the link's hooks through this same object while the device is
// open.
struct ReadsFixture {
    mock::MockPhone phone = mock::MockPhone::sample();
    std::shared_ptr<Link> link = std::make_shared<Link>();
};

// Takes operations out of the device information on its way to the session, so the device believes
// the phone lacks them while the simulated phone itself is unchanged. It must be called before
// open_mock, since the information is read during opening. It sets the whole hook, so a second
// call replaces the first list instead of adding to it.
void without(Link& link, std::vector<uint16_t> ops) {
    link.edit_device_info = [ops](ptp::datasets::DeviceInfo& info) {
        for (uint16_t o : ops) std::erase(info.operations, o);
    };
}

} // namespace

TEST(DeviceReadRange, ChoosesTheCommandByOffset) {
    struct Case {
        const char* label;
        std::vector<uint16_t> removed;
        uint64_t offset;
        uint16_t expected; // 0: refused without a transaction
        std::vector<uint32_t> params;
    };
    // The 64-bit command takes the offset as two words, low one first: 0x100000005 is 4 GiB plus 5
    // and becomes 5, 1. The 32-bit command has one word for it, so 4294967295 (0xFFFFFFFF) is the
    // last offset it can state. One byte further there is no command left, and the read is refused
    // instead of wrapping round to offset 0.
    const Case cases[] = {
        {"64-bit at 0", {}, 0, op::GET_PARTIAL_OBJECT_64, {19, 0, 0, 4}},
        {"64-bit split", {}, 0x100000005ULL, op::GET_PARTIAL_OBJECT_64, {19, 5, 1, 4}},
        {"32-bit below 4 GiB", {op::GET_PARTIAL_OBJECT_64}, 4294967295ULL, op::GET_PARTIAL_OBJECT, {19, 0xFFFFFFFF, 4}},
        {"32-bit at 4 GiB", {op::GET_PARTIAL_OBJECT_64}, 4294967296ULL, 0, {}},
        {"neither", {op::GET_PARTIAL_OBJECT_64, op::GET_PARTIAL_OBJECT}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case needs a phone and a device of its own, because the set of operations is fixed
        // while the device is opened.
        ReadsFixture f;
        without(*f.link, c.removed);
        Device d = qx::testing::open_mock(f.phone, f.link);
        auto r = d.read_range(19, c.offset, 4);
        if (!c.expected) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), "The phone doesn't support reading part of a file");
            // open_mock empties the record after opening, so a total of 0 means that read_range
            // decided on the refusal without asking the phone.
            EXPECT_EQ(f.link->total(), 0u);
            continue;
        }
        ASSERT_TRUE(r) << r.error().message();
        // A fatal assertion, because the next lines index the first command.
        ASSERT_EQ(f.link->total(), 1u);
        EXPECT_EQ(f.link->commands()[0].code, c.expected);
        EXPECT_EQ(f.link->commands()[0].params, c.params);
    }
}

TEST(DeviceReadRange, ReturnsWhatThePhoneSends) {
    ReadsFixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto head = d.read_range(19, 0, 8);
    ASSERT_TRUE(head);
    EXPECT_EQ(std::string(head->begin(), head->end()), "Shopping");
    // A range that runs past the end is no error. Object 19 has 22 bytes, so 100 bytes asked for
    // from offset 20 come back as the last two.
    auto tail = d.read_range(19, 20, 100);
    ASSERT_TRUE(tail);
    EXPECT_EQ(std::string(tail->begin(), tail->end()), "k\n");

    // More than asked for is not kept.
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        // The scripted phone sends 100 bytes for a request of 10, and also states 100 in its
        // response. The result must still have the length the caller asked for.
        if (c.code == op::GET_PARTIAL_OBJECT_64) return Answer{std::vector<uint8_t>(100, 7), 0x2001, {100}};
        return std::nullopt;
    };
    auto capped = d.read_range(19, 0, 10);
    ASSERT_TRUE(capped);
    EXPECT_EQ(*capped, std::vector<uint8_t>(10, 7));

    auto missing = d.read_range(999, 0, 10);
    // With the hook gone, the command reaches the simulated phone again, which refuses a handle it
    // doesn't know.
    f.link->answer = nullptr;
    missing = d.read_range(999, 0, 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "The file wasn't found");
}

TEST(DeviceThumbnail, AbsentWhereThereIsNone) {
    ReadsFixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);

    auto jpg = d.thumbnail(INTERNAL_STORAGE, "/DCIM/Camera/PXL_20231114_221320123.jpg");
    ASSERT_TRUE(jpg) << jpg.error().message();
    ASSERT_TRUE(jpg->has_value());
    // The simulated thumbnail is the file's name between the opening and closing markers of a
    // JPEG. The escape before the name ends by itself, because P is not a hexadecimal digit.
    const std::string expected = "\xFF\xD8\xFF\xE0PXL_20231114_221320123.jpg\xFF\xD9";
    EXPECT_EQ(std::string((*jpg)->begin(), (*jpg)->end()), expected);

    ASSERT_TRUE(d.stat(INTERNAL_STORAGE, "/DCIM"));
    // The picture above did send GET_THUMB, so the record is emptied for the count below to speak
    // of the folder alone.
    f.link->clear();
    auto folder = d.thumbnail(INTERNAL_STORAGE, "/DCIM/Camera");
    ASSERT_TRUE(folder);
    // There are two levels to the result: the outer one says whether the question could be
    // answered, the inner one whether there is a thumbnail. A folder gives success with nothing
    // inside, and the phone isn't asked for a thumbnail.
    EXPECT_FALSE(folder->has_value());
    EXPECT_EQ(f.link->count(op::GET_THUMB), 0u);

    auto text = d.thumbnail(INTERNAL_STORAGE, "/Documents/notes.txt"); // No_Thumbnail_Present
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->has_value());

    // A path that doesn't exist is an error, unlike an existing file without a thumbnail. Callers
    // can thus tell the two apart.
    auto missing = d.thumbnail(INTERNAL_STORAGE, "/Documents/none.jpg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "\u201C/Documents/none.jpg\u201D wasn't found");

    // thumbnail_of starts from a handle and has no path to name, hence the general message.
    auto unknown = d.thumbnail_of(9999);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "The file wasn't found");

    struct Case {
        const char* label;
        Answer answer;
        bool absent;
        // The error code expected; it is compared just where absent is false.
        int code;
    };
    // In an Answer, an explicit empty vector means a data phase without bytes, while {} in its
    // place means no data phase at all. The first case is therefore a successful but empty
    // thumbnail, the next two are refusals that mean the phone has none to give. Response 0x2002
    // is a general failure and must stay an error, or a faulty phone would look like one without
    // thumbnails.
    const Case cases[] = {
        {"empty", Answer{std::vector<uint8_t>{}, 0x2001, {}}, true, 0},
        {"wrong format", Answer{{}, 0x200B, {}}, true, 0},
        {"not supported", Answer{{}, 0x2005, {}}, true, 0},
        {"other refusal", Answer{{}, 0x2002, {}}, false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        f.link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code == op::GET_THUMB) return c.answer;
            return std::nullopt;
        };
        auto r = d.thumbnail_of(11);
        if (c.absent) {
            ASSERT_TRUE(r);
            EXPECT_FALSE(r->has_value());
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().code(), c.code);
        }
    }
}

TEST(DeviceThumbnail, PhoneWithoutGetThumb) {
    ReadsFixture f;
    without(*f.link, {op::GET_THUMB});
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto r = d.thumbnail_of(11);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
    // The missing operation is known from the device information, so no transaction is spent on
    // finding out.
    EXPECT_EQ(f.link->total(), 0u);
}

TEST(DeviceCollect, AnswersAreBounded) {
    std::vector<uint8_t> out;
    // The limit is for the sum of the pieces, not for each: 3 bytes fit into 5, but 3 more would
    // make 6, and the sink reports an error.
    device::BoundedSink sink(out, 5);
    ASSERT_TRUE(sink.data(std::vector<uint8_t>{1, 2, 3}));
    auto over = sink.data(std::vector<uint8_t>{4, 5, 6});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "The phone sent an unexpected answer: an answer of more than 5 bytes");

    std::vector<uint8_t> kept;
    // With the third argument true, the surplus is dropped and success is still reported. Of 4, 5,
    // 6 the first two fill the limit and 6 is lost; the later 7 is lost whole. read_range gives
    // the same result for its callers, a capped answer without an error.
    device::BoundedSink truncating(kept, 5, true);
    ASSERT_TRUE(truncating.data(std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(truncating.data(std::vector<uint8_t>{4, 5, 6}));
    ASSERT_TRUE(truncating.data(std::vector<uint8_t>{7}));
    EXPECT_EQ(kept, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// A thumbnail larger than its cap is refused; one at the cap is kept.
TEST(DeviceCollect, ThumbnailCapHolds) {
    ReadsFixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    // The two sizes on either side of the limit show that the cap itself is still allowed. The
    // content is plain filler, as only the length matters here.
    for (size_t size : {device::THUMBNAIL_ANSWER_CAP, device::THUMBNAIL_ANSWER_CAP + 1}) {
        f.link->answer = [size](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code == op::GET_THUMB) return Answer{std::vector<uint8_t>(size, 0xAB), 0x2001, {}};
            return std::nullopt;
        };
        auto r = d.thumbnail_of(11);
        if (size == device::THUMBNAIL_ANSWER_CAP) {
            ASSERT_TRUE(r) << r.error().message();
            ASSERT_TRUE(r->has_value());
            EXPECT_EQ((*r)->size(), size);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind(), std::string("protocol"));
        }
    }
}

// The four answers of one listing in the single-property form share one cap:
// answers of 90 MiB each pass alone, but the third goes past the listing's
// total, so the folder is read object by object instead.
TEST(DeviceCollect, PropertyListsOfOneListingShareOneCap) {
    ReadsFixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto first = d.list(INTERNAL_STORAGE, "/DCIM/Camera");
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_FALSE(first->empty());
    // The scripted answers below serve requests for one property at a time, so the first listing
    // must have left the device in that mode. Otherwise the test would not reach the shared cap.
    ASSERT_EQ(d.shared()->prop_list_mode.load(), static_cast<uint8_t>(device::PropListMode::SingleProperties));

    // Elements of an object outside the folder, to fill an answer up.
    constexpr size_t answer_size = 90u << 20;
    std::vector<ptp::datasets::PropListEntry> filler_entries;
    // With its terminator, a name of 254 letters makes 255 characters, the largest count that a
    // PTP string can state in its one length byte. Long elements keep their number down.
    const ptp::datasets::PropListEntry filler{0x7FFF0000, ptp::codes::prop::OBJECT_FILE_NAME,
                                              ptp::data::Value::Str{std::string(254, 'x')}};
    // An encoded list starts with a 4-byte count, which is taken off to get the size of one
    // element. The division below rounds down, so the elements together don't exceed 90 MiB.
    const size_t filler_size = ptp::datasets::encode_prop_list(std::vector{filler}).size() - 4;
    filler_entries.assign(answer_size / filler_size, filler);
    const std::vector<uint8_t> padding = ptp::datasets::encode_prop_list(filler_entries);
    // Destroys the many name strings before the large answers are built; the encoded padding is
    // all that is needed from here on.
    filler_entries.clear();

    std::vector<device::Entry> items = *first;
    // Lists of the folder's objects; those of single objects are the phone's.
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        // The third parameter is the property asked for and the fifth the depth, where 1 means the
        // objects directly inside the folder. The number of parameters is tested first, because
        // the indexes would otherwise reach past the end.
        if (c.code != op::GET_OBJECT_PROP_LIST || c.params.size() < 5 || c.params[4] != 1) return std::nullopt;
        std::vector<ptp::datasets::PropListEntry> own;
        for (const device::Entry& e : items) {
            switch (c.params[2]) {
            case ptp::codes::prop::OBJECT_FILE_NAME:
                own.push_back({e.handle, 0xDC07, ptp::data::Value::Str{e.name}});
                break;
            case ptp::codes::prop::OBJECT_FORMAT:
                own.push_back({e.handle, 0xDC02, ptp::data::Value::U16{e.format}});
                break;
            case ptp::codes::prop::OBJECT_SIZE: own.push_back({e.handle, 0xDC04, ptp::data::Value::U64{e.size}}); break;
            default: break;
            }
        }
        std::vector<uint8_t> bytes = ptp::datasets::encode_prop_list(own);
        ptp::data::Reader count_of(padding);
        // The merged list needs one count for the folder's own elements and the filler together,
        // so the filler's count is read back from its first 4 bytes.
        const uint32_t total = static_cast<uint32_t>(own.size()) + *count_of.u32();
        ptp::data::Writer w;
        w.u32(total);
        std::vector<uint8_t> out = w.take();
        // Both lists are copied from byte 4 on, as the new count already stands in front. A second
        // count in the middle would be read as part of an element.
        out.insert(out.end(), bytes.begin() + 4, bytes.end());
        out.insert(out.end(), padding.begin() + 4, padding.end());
        return Answer{std::move(out), 0x2001, {}};
    };
    // The first listing has already been made, so the folder is invalidated to have the next one
    // ask the phone again. The parent of any item in it is the folder's own handle.
    d.invalidate(INTERNAL_STORAGE, items.front().parent);
    f.link->clear();
    auto again = d.list(INTERNAL_STORAGE, "/DCIM/Camera");
    ASSERT_TRUE(again) << again.error().message();
    ASSERT_EQ(again->size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ((*again)[i].name, items[i].name);
    // Three lists of the folder, then one of each object.
    EXPECT_EQ(f.link->count(op::GET_OBJECT_PROP_LIST), 3u + items.size());
    EXPECT_EQ(f.link->count(op::GET_OBJECT_INFO), 0u);
}

TEST(DeviceCollect, BusyAndSilentPhonesAreAskedAgain) {
    // A data phase whose header states 4 GiB: nothing is reserved for it, and the
    // bound ends it.
    auto script = std::make_shared<qx::testing::Script>(512);
    script->reply(qx::testing::response(0x2001, 0));
    auto opened = session::Session::open(script->transport(), qx::testing::quick_options());
    ASSERT_TRUE(opened);
    session::Session& s = **opened;

    // The header of 12 bytes and 500 bytes of content fill one packet of 512. That is already more
    // than the bound of 100, whatever the header claims is still to come.
    script->reply(qx::testing::concat({qx::testing::data_header(0x1007, 1, 0xFFFFFFF0), qx::testing::pattern(500)}));
    auto big = device::call_in_bounded(s, op::GET_OBJECT_HANDLES, {1, 0, 2}, 100);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().code(), 8);

    // The phase cut short leaves the session unsure of its step: a small
    // question (tid 2) first. Then busy twice, then an answer; a time-out,
    // then an answer.
    script->clear_record();
    script->reply_timeout().reply(qx::testing::response(0x2001, 2));
    // A repeated question is a new transaction. Number 1 was the call cut short and 2 the small
    // question, so the busy answers (0x2019) belong to 3 and 4, and the data and its response to
    // 5.
    script->reply(qx::testing::response(0x2019, 3));
    script->reply(qx::testing::response(0x2019, 4));
    script->reply(qx::testing::data(0x1007, 5, qx::testing::u32s({1, 7})));
    script->reply(qx::testing::response(0x2001, 5));
    auto busy = device::call_in_bounded(s, op::GET_OBJECT_HANDLES, {1, 0, 2}, 100);
    ASSERT_TRUE(busy) << busy.error().message();
    EXPECT_EQ(busy->first, qx::testing::u32s({1, 7}));

    // Transaction 6 gets no answer at all, so the script goes on with 7 for the repeated question.
    script->reply_timeout();
    script->device_status(qx::fail(qx::error::Error::timeout())); // no word from the phone either
    script->reply_empty();                                        // ends the drain after the recovery
    // A handle array with a count of 0: an empty answer is a valid one and isn't asked for again.
    script->reply(qx::testing::data(0x1007, 7, qx::testing::u32s({0})));
    script->reply(qx::testing::response(0x2001, 7));
    auto silent = device::call_in_bounded(s, op::GET_OBJECT_HANDLES, {1, 0, 2}, 100);
    ASSERT_TRUE(silent) << silent.error().message();
    EXPECT_EQ(silent->first, qx::testing::u32s({0}));

    // Unlike busy, this refusal is final. The script holds one response, for transaction 8, and
    // the call must return with it.
    script->reply(qx::testing::response(0x2009, 8));
    auto refused = device::call_in_bounded(s, op::GET_OBJECT_INFO, {1}, 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The file wasn't found");
}
