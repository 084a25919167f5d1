/*
 * Checks the two keys a phone is known by and that a remembered phone is stored under the same
 * one. The cases vary the MTP and USB serials of one phone and compare both keys, then a phone
 * without an MTP serial goes through `PhoneRecords` and its stored key is read back.
 */
#include "model/phone/PhoneKey.h"

#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneRecords.h"
#include "support/FakeBackupStore.h"
#include "support/FakeClock.h"
#include "support/ScopedDefaults.h"

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

std::shared_ptr<ConnectedPhone> keyedPhone(const QString &serial, std::optional<QString> usbSerial) {
  DeviceDetails details;
  details.manufacturer = "Google";
  details.model = "Pixel 8";
  details.serial = serial;
  return std::make_shared<ConnectedPhone>("usb-1-4", nullptr, details, std::vector<Storage>{}, std::move(usbSerial));
}

} // namespace

TEST(PhoneKeyTest, FormedAsTheCoreFormsIt) {
  struct Case {
    QString serial;
    std::optional<QString> usbSerial;
    QString phoneKey;
    QString storeKey;
  };
  // The keys fall back differently: without an MTP serial, `phoneKey` takes the USB serial or ends
  // in a bare bar, while `storeKey` goes straight to the connection id.
  const Case cases[] = {
      {"MTP1", QStringLiteral("USB1"), "Google|Pixel 8|MTP1", "MTP1"},
      {"", QStringLiteral("USB1"), "Google|Pixel 8|USB1", "usb-1-4"},
      {"", std::nullopt, "Google|Pixel 8|", "usb-1-4"},
  };
  for (const Case &c : cases) {
    const auto phone = keyedPhone(c.serial, c.usbSerial);
    EXPECT_EQ(phoneKey(*phone), c.phoneKey);
    EXPECT_EQ(storeKey(*phone), c.storeKey);
  }
}

TEST(PhoneKeyTest, ARememberedPhoneWithoutAnMtpSerialCarriesTheCoresKey) {
  vantorell::testing::FakeClock clock;
  vantorell::testing::ScopedDefaults defaults;
  vantorell::testing::FakeBackupStore backups;
  PhoneRecords::remember({"usb-1-4", "Google", "Pixel 8", "", std::nullopt, QStringLiteral("USB1")});
  ASSERT_EQ(PhoneRecords::all().size(), 1);
  EXPECT_EQ(PhoneRecords::all()[0].key, "Google|Pixel 8|USB1");
}
