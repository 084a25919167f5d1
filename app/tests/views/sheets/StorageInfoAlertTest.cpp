// The storage alert: its message, its informative lines and the phone's
// serial, run modally through the dialogs.
#include "model/phone/PhoneCenterSupport.h"

#include "bridge/Storage.h"
#include "model/phone/ConnectedPhone.h"
#include "model/text/Formatting.h"
#include "views/sheets/StorageInfoAlert.h"

#include "support/FakeDialogs.h"

namespace vantorell::testing {
namespace {

// Shows the storage alert through scripted dialogs and compares the text it builds. Each row of
// the table makes a phone and a storage, puts the phone into the center, shows the alert and reads
// the one request the dialogs recorded. The last check needs no dialog: it asks the alert for its
// text directly, with no phone given.
class StorageInfoAlertTest : public PhoneCenterTest {
protected:
  static Storage storageInfo(bool readOnly, bool removable) {
    Storage storage;
    storage.id = 0x00020001;
    // The built-in storage gets no description, so the alert has to supply "Internal storage"
    // itself. The card's name holds markup characters, which the message must carry unchanged.
    storage.description = removable ? QStringLiteral("Card <b>") : QString();
    storage.capacity = 64'000'000'000;
    storage.free = 12'500'000'000;
    storage.readOnly = readOnly;
    storage.removable = removable;
    return storage;
  }
  static std::shared_ptr<ConnectedPhone> phoneWith(const QString &serial) {
    DeviceDetails details;
    details.manufacturer = QStringLiteral("Maker");
    details.model = QStringLiteral("Pixel");
    details.serial = serial;
    // The first argument is what the alert falls back on when the serial is empty: the second row
    // expects "Serial usb-1-2".
    return std::make_shared<ConnectedPhone>(QStringLiteral("usb-1-2"), nullptr, details, std::vector<Storage>{},
                                            std::nullopt);
  }

  FakeDialogs dialogs;
};

TEST_F(StorageInfoAlertTest, SaysWhatTheStorageIsAndWhoseItIs) {
  struct Case {
    const char *what;
    bool readOnly;
    bool removable;
    QString serial;
    QString message;
    QString text;
  };
  // Built with byteString, so the expected sizes follow the same number format as the alert's.
  const QString space = byteString(12'500'000'000) + " free of " + byteString(64'000'000'000) + "\n";
  const std::vector<Case> cases = {
      {"read-only card", true, true, "R58N", "Card <b>", space + "Read-only · Removable\nPhone: Pixel · Serial R58N"},
      {"built in, no serial", false, false, "", "Internal storage",
       space + "Read and write · Built in\nPhone: Pixel · Serial usb-1-2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto phone = phoneWith(c.serial);
    PhoneCenterAccess::setPhone(*center, phone);
    StorageInfoAlert alert(*center);
    // Emptied for each row, so that size 1 and front() speak of this row's alert alone.
    dialogs.asked.clear();
    alert.show(storageInfo(c.readOnly, c.removable));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const FakeDialogs::Asked &asked = dialogs.asked.front();
    EXPECT_TRUE(asked.modal);
    EXPECT_EQ(asked.alert.message, c.message);
    EXPECT_EQ(asked.alert.informativeText, c.text);
    // One default button, the one an alert without buttons gets.
    EXPECT_TRUE(asked.alert.buttons.isEmpty());
    EXPECT_TRUE(asked.alert.suppressionText.isEmpty());
  }

  // No phone open: the phone's name and serial are left empty.
  PhoneCenterAccess::setPhone(*center, nullptr);
  EXPECT_EQ(StorageInfoAlert::alertFor(storageInfo(false, false), nullptr).informativeText,
            space + "Read and write · Built in\nPhone:  · Serial ");
}

} // namespace
} // namespace vantorell::testing
