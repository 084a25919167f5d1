// Errors of failed calls, results that are missing or do not decode, the
// release of what the core hands back, and the core's log.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qx.h"

#include "bridge/Bridge.h"
#include "bridge/CoreCall.h"
#include "bridge/DecodingCall.h"
#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"

namespace vantorell {
namespace {

PhoneError made(std::int64_t code, const char *kind, const char *message) {
  return PhoneError(code, QString::fromUtf8(kind), QString::fromUtf8(message));
}

TEST(Bridge, ErrorOfAFailedCall) {
  PhoneError busy = made(2, "busy", "Another app is using the phone");
  busy.owner = Owner();
  busy.owner->pid = 4242;
  busy.owner->process = QStringLiteral("PTPCamera");
  busy.owner->displayName = QStringLiteral("Photos");
  busy.owner->fix = QStringLiteral("Quit Photos");
  PhoneError device = made(9, "device", "The phone refused");
  device.mtpCode = 8194;
  device.mtpOperation = 4097;
  PhoneError disk = made(11, "io", "The disk is full");
  disk.reason = QStringLiteral("disk_full");

  struct Case {
    std::int32_t status;
    const char *text;
    PhoneError error;
  };
  const Case cases[] = {
      {5, nullptr, made(5, "internal", "Something went wrong inside Vantorell (5)")},
      {-1, nullptr, made(-1, "internal", "The phone isn't open")},
      {-2, R"({"code":-2,"kind":"internal","message":"Something went wrong inside Vantorell"})",
       made(-2, "internal", "Something went wrong inside Vantorell")},
      {1, R"({"code":1,"kind":"not_found","message":"Nothing is at /x"})", made(1, "not_found", "Nothing is at /x")},
      // The JSON's code wins over the status.
      {9, R"({"code":8,"kind":"protocol","message":"Odd answer"})", made(8, "protocol", "Odd answer")},
      {2,
       R"({"code":2,"kind":"busy","message":"Another app is using the phone","owner":{"pid":4242,)"
       R"("process":"PTPCamera","display_name":"Photos","fix":"Quit Photos"}})",
       busy},
      {9, R"({"code":9,"kind":"device","message":"The phone refused","mtp_code":8194,"mtp_operation":4097})", device},
      {11, R"({"code":11,"kind":"io","message":"The disk is full","reason":"disk_full","owner":null})", disk},
      // Texts that do not decode fall back to the status.
      {2, "not JSON", made(2, "internal", "Something went wrong inside Vantorell (2)")},
      {3, R"({"code":3,"message":"Locked"})", made(3, "internal", "Something went wrong inside Vantorell (3)")},
      {2, R"({"code":2,"kind":"busy","message":"m","owner":{"process":"PTPCamera","fix":"Quit"}})",
       made(2, "internal", "Something went wrong inside Vantorell (2)")},
      {-1, "", made(-1, "internal", "The phone isn't open")},
      {6, R"({"code":6.5,"kind":"timeout","message":"Slow"})",
       made(6, "internal", "Something went wrong inside Vantorell (6)")},
      // Ill-formed UTF-8 in the text is replaced, not a reason to fall back.
      {1, "{\"code\":1,\"kind\":\"not_found\",\"message\":\"No \xFF here\"}", made(1, "not_found", "No \uFFFD here")},
  };
  for (const auto &c : cases) {
    const PhoneError e = Bridge::error(c.status, c.text);
    EXPECT_EQ(e, c.error) << c.status << " " << (c.text ? c.text : "NULL") << " gave " << e.message.toStdString();
  }
  EXPECT_EQ(Bridge::error(1, R"({"code":1,"kind":"not_found","message":"Gone"})").owner, std::nullopt);
}

TEST(Bridge, OwnerAppsAreOptional) {
  const PhoneError e = Bridge::error(
      2, R"({"code":2,"kind":"busy","message":"m","owner":{"process":"PTPCamera","display_name":"Photos",)"
         R"("fix":"Quit","apps":["Photos","Preview"]}})");
  ASSERT_TRUE(e.owner);
  EXPECT_EQ(e.owner->apps, (QStringList{QStringLiteral("Photos"), QStringLiteral("Preview")}));
  EXPECT_EQ(e.owner->pid, std::nullopt);
}

TEST(Bridge, PhoneErrorsAreEqualOnlyInAllFields) {
  const PhoneError a = made(2, "busy", "m");
  PhoneError b = a;
  EXPECT_EQ(a, b);
  b.reason = QString();
  EXPECT_NE(a, b);
  b = a;
  b.mtpOperation = 1;
  EXPECT_NE(a, b);
  EXPECT_STREQ(made(1, "not_found", "Nothing is at /x").what(), "Nothing is at /x");
}

TEST(Bridge, MissingAndUndecodableResults) {
  try {
    Bridge::decode<Entry>(std::nullopt);
    FAIL() << "decoded nothing";
  } catch (const PhoneError &e) {
    EXPECT_EQ(e, made(14, "invalid_argument", "The phone sent nothing"));
  }
  // A result that does not decode is the decoder's error, not the phone's.
  EXPECT_THROW(Bridge::decode<Entry>(std::string("{}")), DecodeError);
  try {
    Bridge::decode<Entry>(std::string("[]"));
  } catch (const PhoneError &) {
    ADD_FAILURE() << "a result that does not decode came as a PhoneError";
  } catch (const DecodeError &) {
  }
}

// What the core hands back is released on every path; the sanitizer build
// reports a leak or a second release.
TEST(CoreCall, ReleasesOnEveryPath) {
  auto manager = PhoneManager::createMock();
  auto device = manager->open(QStringLiteral("mock-1"));
  {
    // A success without a result.
    CoreCall call;
    call.check(0);
    EXPECT_THROW(call.decode<Entry>(), PhoneError);
  }
  {
    // A result that does not decode as what was asked.
    CoreCall call;
    call.check(qx_device_info(device->raw(), call.result(), call.error()));
    EXPECT_THROW(call.decode<Entry>(), DecodeError);
  }
  {
    // A result left unread.
    CoreCall call;
    call.check(qx_device_storages(device->raw(), call.result(), call.error()));
  }
  {
    // A failure.
    CoreCall call;
    try {
      call.check(qx_device_stat(device->raw(), 65537, "/nowhere", call.result(), call.error()));
      FAIL() << "found /nowhere";
    } catch (const PhoneError &e) {
      EXPECT_EQ(e.code, 1);
      EXPECT_EQ(e.kind, QStringLiteral("not_found"));
    }
  }
  {
    // Bytes: copied out and released; a second take finds nothing.
    CoreCall call;
    call.check(qx_device_thumbnail(device->raw(), 65537, "/DCIM/Camera/PXL_20231114_221320123.jpg", call.bytes(),
                                   call.length(), call.error()));
    const auto bytes = call.takeBytes();
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("\xFF\xD8"));
    EXPECT_EQ(call.takeBytes(), std::nullopt);
  }
  {
    // Bytes left unread.
    CoreCall call;
    call.check(qx_device_thumbnail(device->raw(), 65537, "/DCIM/Camera/PXL_20231114_221320123.jpg", call.bytes(),
                                   call.length(), call.error()));
  }
}

// Collects log lines; installs itself as the log handler and removes the
// handler when it goes.
class LogLines {
public:
  LogLines() {
    Bridge::setLog([this](const std::string &line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogLines() { Bridge::setLog(nullptr); }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool has(const std::string &line) {
    for (const auto &l : lines())
      if (l == line)
        return true;
    return false;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(Bridge, LogLinesCarryTheirLevel) {
  auto manager = PhoneManager::createMock();
  {
    LogLines log;
    EXPECT_TRUE(Bridge::isLogging());
    manager->open(QStringLiteral("mock-1"));
    EXPECT_TRUE(log.has("[3] opened Google Pixel 7 (mock)")) << ::testing::PrintToString(log.lines());
    for (const auto &line : log.lines())
      EXPECT_NE(line.rfind("[4] ", 0), 0u) << "a trace line came: " << line;
  }
  // Without a handler the core's log callback is removed.
  EXPECT_FALSE(Bridge::isLogging());
  std::vector<std::string> after;
  {
    // A handler installed and removed again leaves nothing behind that runs.
    LogLines log;
    Bridge::setLog(nullptr);
    manager->open(QStringLiteral("mock-1"));
    after = log.lines();
  }
  EXPECT_TRUE(after.empty()) << ::testing::PrintToString(after);
}

TEST(Bridge, DroppedRecordsAreLoggedOnlyWhenLogging) {
  std::vector<DeviceEvent> events;
  const auto call = decodingCall<DeviceEvent>([&](DeviceEvent e) { events.push_back(std::move(e)); }, "A phone event");
  call(R"({"handle":1})"); // no one listens to warnings: nothing happens
  {
    LogLines log;
    call(R"({"handle":1})");
    call("not JSON");
    call(R"({"type":"object_added","handle":1})");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "[2] A phone event did not decode and was dropped: type: missing");
    EXPECT_EQ(lines[1].rfind("[2] A phone event did not decode and was dropped: ", 0), 0u);
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].handle, 1u);
}

} // namespace
} // namespace vantorell
