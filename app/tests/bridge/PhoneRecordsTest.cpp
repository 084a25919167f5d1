// Phones and storages as the core describes them: device summaries, device-
// list events, device details and storages.
#include <string>

#include <gtest/gtest.h>

#include <limits>

#include "bridge/DeviceDetails.h"
#include "bridge/DeviceSummary.h"
#include "bridge/ManagerEvent.h"
#include "bridge/Storage.h"

namespace vantorell {
namespace {

// Feeds hand-written JSON to Decoder and checks which records come out and which texts raise
// DecodeError. The recurring rule is that a required member that is missing, null or of the wrong
// type fails the whole record, while an optional one becomes nullopt. Here summary() puts a fixed
// head before the members under test, so cases differ only in those; the head ends in a comma, so
// members must not be empty and must bring no braces. Storage names are checked on values built
// directly, without decoding.
std::string summary(const std::string &members) {
  return R"({"id":"mock-1","vendor_id":6353,"product_id":20199,"manufacturer":"Google","model":"Pixel 7",)"
         R"("serial":"MOCK0001","mode":"mtp",)" +
         members + "}";
}

// Completes a valid summary. The null owner counts the same as an absent one.
const std::string kRest = R"("state":"available","message":"","owner":null,"usb_debugging":false)";

TEST(DeviceSummary, DecodesStrictly) {
  struct Case {
    std::string json;
    bool decodes;
  };
  // States match exactly: "Busy" with a capital and "busy " with a trailing space both fail, and
  // an unknown state has no fallback. An owner holding only a process fails the whole summary, and
  // 0 is not accepted as a boolean. For the numeric ids, -1 and 1.0 decode because they are whole
  // numbers, while 1.5 does not. The last two rows also leave out manufacturer, model, serial and
  // mode, which are optional.
  const Case cases[] = {
      {summary(kRest), true},
      {summary(R"("state":"charging_only","message":"Set the phone to File transfer","usb_debugging":true)"), true},
      {summary(R"("state":"Busy","message":"","usb_debugging":false)"), false},
      {summary(R"("state":"busy ","message":"","usb_debugging":false)"), false},
      {summary(R"("state":"asleep","message":"","usb_debugging":false)"), false},
      {summary(R"("state":"open","usb_debugging":false)"), false}, // no message
      {summary(R"("state":"open","message":null,"usb_debugging":false)"), false},
      {summary(R"("state":"open","message":"","usb_debugging":0)"), false},
      {summary(R"("state":"open","message":"","usb_debugging":false,"owner":{"process":"x"})"), false},
      {R"({"id":"a","vendor_id":-1,"product_id":1.0,"state":"open","message":"","usb_debugging":false})", true},
      {R"({"id":"a","vendor_id":1.5,"product_id":1,"state":"open","message":"","usb_debugging":false})", false},
  };
  for (const auto &c : cases) {
    if (c.decodes)
      EXPECT_NO_THROW(Decoder::decode<DeviceSummary>(c.json)) << c.json;
    else
      EXPECT_THROW(Decoder::decode<DeviceSummary>(c.json), DecodeError) << c.json;
  }
  // Here mode and owner are absent altogether, not null, and still come out as nullopt.
  const auto charging = Decoder::decode<DeviceSummary>(
      R"({"id":"mock-charging","vendor_id":1256,"product_id":26720,"state":"charging_only","message":"",)"
      R"("usb_debugging":false})");
  EXPECT_EQ(charging.state, DeviceSummary::State::chargingOnly);
  EXPECT_EQ(charging.mode, std::nullopt);
  EXPECT_EQ(charging.owner, std::nullopt);
  EXPECT_EQ(Decoder::decode<DeviceSummary>(summary(kRest)).vendorId, 6353);
}

// A bad element is not skipped: the caller gets an exception and no partial list, even though the
// first element is good.
TEST(DeviceSummary, AListWithOneBadStateFailsWhole) {
  const std::string good = summary(kRest);
  const std::string bad = summary(R"("state":"Busy","message":"","usb_debugging":false)");
  EXPECT_EQ(Decoder::decode<std::vector<DeviceSummary>>("[" + good + "," + good + "]").size(), 2u);
  EXPECT_THROW(Decoder::decode<std::vector<DeviceSummary>>("[" + good + "," + bad + "]"), DecodeError);
}

TEST(DeviceSummary, CarriesItsOwnerAndComparesEveryField) {
  const auto busy = Decoder::decode<DeviceSummary>(
      summary(R"("state":"busy","message":"Held","usb_debugging":false,)"
              R"("owner":{"pid":4242,"process":"PTPCamera","display_name":"Image Capture","fix":"Quit it",)"
              R"("command":null})"));
  // Stops the test here if there is no owner, because the next lines dereference it.
  ASSERT_TRUE(busy.owner);
  EXPECT_EQ(busy.owner->pid, 4242);
  EXPECT_EQ(busy.owner->displayName, QStringLiteral("Image Capture"));
  // The JSON has command as null and no apps at all; both give nullopt.
  EXPECT_EQ(busy.owner->command, std::nullopt);
  EXPECT_EQ(busy.owner->apps, std::nullopt);
  EXPECT_EQ(busy.state, DeviceSummary::State::busy);

  // Each change starts from an equal copy, so a single field accounts for the inequality. The
  // second change sits inside the optional owner, which shows that the comparison goes into it.
  DeviceSummary other = busy;
  EXPECT_EQ(other, busy);
  other.message = QStringLiteral("Held still");
  EXPECT_NE(other, busy);
  other = busy;
  other.owner->apps = QStringList{QStringLiteral("Photos")};
  EXPECT_NE(other, busy);
}

// A removal carries an id and no device, an addition a device and no id, so both members are
// optional and only the type is required.
TEST(ManagerEvent, DecodesEachKindOfChange) {
  const auto removed = Decoder::decode<ManagerEvent>(R"({"type":"removed","id":"mock-1"})");
  EXPECT_EQ(removed.type, QStringLiteral("removed"));
  EXPECT_EQ(removed.id, QStringLiteral("mock-1"));
  EXPECT_EQ(removed.device, std::nullopt);

  const auto added = Decoder::decode<ManagerEvent>(R"({"type":"added","device":)" + summary(kRest) + "}");
  ASSERT_TRUE(added.device);
  EXPECT_EQ(added.device->id, QStringLiteral("mock-1"));

  // The type is not restricted; a device that does not decode fails the event.
  EXPECT_EQ(Decoder::decode<ManagerEvent>(R"({"type":"renamed"})").type, QStringLiteral("renamed"));
  // The failure inside the nested device comes out of the event's decode; the device is not turned
  // into nullopt.
  EXPECT_THROW(Decoder::decode<ManagerEvent>(R"({"type":"added","device":)" +
                                             summary(R"("state":"Busy","message":"","usb_debugging":false)") + "}"),
               DecodeError);
  EXPECT_THROW(Decoder::decode<ManagerEvent>(R"({"id":"mock-1"})"), DecodeError);
}

TEST(DeviceDetails, NeedsEveryCapability) {
  // Leaves out the battery capability on purpose: each use below either appends it or closes the
  // object without it.
  const std::string caps = R"("partial_download":true,"large_partial_download":false,"property_lists":true,)"
                           R"("rename":true,"move_objects":true,"copy_objects":false,"thumbnails":true)";
  // The x delimiter is needed because the model ends in a parenthesis followed by a quote, which
  // would end a plain raw string early.
  const std::string head = R"x({"id":"mock-1","manufacturer":"Google","model":"Pixel 7 (mock)","serial":"",)x"
                           R"("version":"14","friendly_name":null,"battery":76,"mode":"mtp","vendor_id":1,)"
                           R"("product_id":2,)";
  const auto details = Decoder::decode<DeviceDetails>(head + R"("capabilities":{)" + caps + R"(,"battery":true}})");
  EXPECT_EQ(details.serial, QString());
  EXPECT_EQ(details.friendlyName, std::nullopt);
  // This is the charge level from the head; the capability of the same name below is a separate
  // boolean.
  EXPECT_EQ(details.battery, 76);
  EXPECT_TRUE(details.capabilities.partialDownload);
  EXPECT_FALSE(details.capabilities.copyObjects);
  EXPECT_TRUE(details.capabilities.battery);

  // Seven of the eight capabilities are there; the missing battery is enough to fail the details,
  // and it is not read as false.
  EXPECT_THROW(Decoder::decode<DeviceDetails>(head + R"("capabilities":{)" + caps + "}}"), DecodeError);
  EXPECT_THROW(Decoder::decode<DeviceDetails>(head + R"("capabilities":null})"), DecodeError);
  EXPECT_THROW(Decoder::decode<DeviceDetails>(R"({"id":"mock-1","manufacturer":"Google","model":"m","serial":"",)"
                                              R"("mode":"mtp","capabilities":{)" +
                                              caps + R"(,"battery":true}})"),
               DecodeError); // no version
}

// Sets just the two fields that the naming cases vary; the others keep their defaults.
Storage storage(const QString &description, bool removable) {
  Storage s;
  s.description = description;
  s.removable = removable;
  return s;
}

TEST(Storage, NameForPeople) {
  struct Case {
    const char *description;
    bool removable;
    const char *name;
  };
  // For fixed storage, a description containing "internal" in either case gives "Internal
  // storage", and other text is kept. A removable one keeps its text even with "internal" in it.
  // Only an empty description falls back to a default, chosen by removable; a single space is not
  // empty and stays as it is.
  const Case cases[] = {
      {"Internal shared storage", false, "Internal storage"},
      {"INTERNAL", false, "Internal storage"},
      {"Phone", false, "Phone"},
      {"", false, "Internal storage"},
      {" ", false, " "},
      {"My internal card", true, "My internal card"},
      {"SD card", true, "SD card"},
      {"", true, "SD card"},
      {"SanDisk", true, "SanDisk"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(storage(QString::fromUtf8(c.description), c.removable).name(), QString::fromUtf8(c.name))
        << c.description << (c.removable ? " (removable)" : "");
}

TEST(Storage, DecodesStrictly) {
  const auto s = Decoder::decode<Storage>(
      R"({"id":65537,"description":"Internal shared storage","volume_label":"","capacity":128000000000,)"
      R"("free":127000000000,"read_only":false,"removable":false,"filesystem_type":2,"max_file_size":null})");
  EXPECT_EQ(s.id, 65537u);
  // Too large for 32 bits, so the size has to be held in 64.
  EXPECT_EQ(s.capacity, 128000000000);
  EXPECT_EQ(s.filesystemType, 2);
  EXPECT_EQ(s.maxFileSize, std::nullopt);
  EXPECT_EQ(s.name(), QStringLiteral("Internal storage"));
  // Equal storages must hash alike for hashed containers to find them.
  EXPECT_EQ(qHash(s), qHash(Storage(s)));

  // A negative id is refused here, unlike the vendor id of a device summary.
  EXPECT_THROW(Decoder::decode<Storage>(R"({"id":-1,"description":"","volume_label":"","capacity":1,"free":1,)"
                                        R"("read_only":false,"removable":false})"),
               DecodeError);
  // The volume label may be empty, as above, but not absent.
  EXPECT_THROW(Decoder::decode<Storage>(R"({"id":1,"description":"","capacity":1,"free":1,)"
                                        R"("read_only":false,"removable":false})"),
               DecodeError);
}

// Sizes from the phone are unsigned 64-bit numbers; what a signed 64-bit
// number can't hold is an unknown size, never a record that fails.
TEST(Storage, SizesAreUnsigned64BitNumbers) {
  // Takes the sizes as JSON text, so that numbers beyond the signed range reach the decoder
  // unchanged. The filesystem type is left out, which is allowed.
  const auto storage = [](const char *capacity, const char *free, const char *maxFileSize) {
    return Decoder::decode<Storage>(std::string(R"({"id":1,"description":"","volume_label":"","capacity":)") +
                                    capacity + R"(,"free":)" + free +
                                    R"(,"read_only":false,"removable":true,"max_file_size":)" + maxFileSize + "}");
  };
  // 18446744073709551615 is the largest unsigned 64-bit value, and 9223372036854775808 is one more
  // than the largest signed one. Both are valid input that cannot be held, so they become nullopt.
  const Storage huge = storage("18446744073709551615", "9223372036854775808", "18446744073709551615");
  EXPECT_EQ(huge.capacity, std::nullopt);
  EXPECT_EQ(huge.free, std::nullopt);
  EXPECT_EQ(huge.maxFileSize, std::nullopt);
  // One less than the free size above is the largest signed value and is kept exactly. Zero stays
  // a known size, distinct from nullopt.
  const Storage edge = storage("9223372036854775807", "0", "4294967295");
  EXPECT_EQ(edge.capacity, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(edge.free, 0);
  EXPECT_EQ(edge.maxFileSize, 4294967295);
  // Negative and fractional numbers are not unsigned integers at all, so they fail the record
  // where an oversized one would not.
  EXPECT_THROW(storage("-1", "0", "null"), DecodeError);
  EXPECT_THROW(storage("1.5", "0", "null"), DecodeError);
}

} // namespace
} // namespace vantorell
