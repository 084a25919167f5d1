/*
 * Checks the import history, a JSON file whose "devices" object maps a phone's key to an array
 * with one entry per item. Every test gets its own data folder, writes the history as raw bytes
 * and then counts, removes or dates through ImportRecord. Reading the raw bytes back shows what
 * parsed JSON would hide: member order, exact digits and whether a broken file was touched.
 */
#include "model/ImportRecord.h"

#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;
using vantorell::testing::ScopedEnv;

namespace {

struct ImportRecordTest : ::testing::Test {
  QTemporaryDir data;
  // Must stay below the folder: members are initialised in the order of declaration, and this one
  // needs the folder's path.
  ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};

  // Replaces the whole file. The QFile closes on return, so the bytes are on disk before
  // ImportRecord opens it.
  void write(const QByteArray &bytes) {
    QFile file(ImportRecord::historyPath());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
  }
  QByteArray read() {
    QFile file(ImportRecord::historyPath());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }
};

// The large number is 2^64 - 1, which a double cannot hold exactly, so passing it through one on a
// rewrite would change its digits.
const QByteArray kHistory = R"({"version": 1, "devices": {"Google|Pixel 7|ABC": [{"path": "/DCIM/a.jpg"}, {}, {}], "Samsung|S21|R58M": [{}]}, "later": {"x": 18446744073709551615}})";

} // namespace

TEST_F(ImportRecordTest, CountsTheItemsOfOnePhone) {
  EXPECT_EQ(ImportRecord::count("Google|Pixel 7|ABC"), 0) << "no history file";
  write(kHistory);
  EXPECT_EQ(ImportRecord::count("Google|Pixel 7|ABC"), 3);
  EXPECT_EQ(ImportRecord::count("Samsung|S21|R58M"), 1);
  EXPECT_EQ(ImportRecord::count("Google|Pixel 8|ABC"), 0);
}

TEST_F(ImportRecordTest, KeysCompareAsUnicodeText) {
  write(QByteArray("{\"devices\": {\"Caf\xc3\xa9|One|1\": [{}, {}]}}"));     // composed é
  // The stored key and this one differ in their code points, so a plain comparison would find no
  // phone and count 0.
  EXPECT_EQ(ImportRecord::count(QString::fromUtf8("Cafe\xcc\x81|One|1")), 2); // e + combining accent
}

TEST_F(ImportRecordTest, ABrokenHistoryCountsNothingAndIsNeverRewritten) {
  const QByteArray cases[] = {
      "{not json",
      "[1, 2, 3]",
      R"({"devices": ["Google|Pixel 7|ABC"]})",
      R"({"devices": {"Google|Pixel 7|ABC": 3}})",
      R"({"version": 1})",
  };
  for (const QByteArray &broken : cases) {
    write(broken);
    EXPECT_EQ(ImportRecord::count("Google|Pixel 7|ABC"), 0) << broken.constData();
    // Leaves out the row where "devices" is an object and only the phone's entry is a number; for
    // that one just the count is checked. In the others there is no usable "devices" object, and
    // removal must leave the bytes alone.
    if (!broken.contains("devices\": {")) {
      ImportRecord::remove("Google|Pixel 7|ABC");
      EXPECT_EQ(read(), broken) << broken.constData();
    }
  }
}

TEST_F(ImportRecordTest, RemovingAPhoneKeepsEverythingElse) {
  write(kHistory);
  ImportRecord::remove("Google|Pixel 7|ABC");
  const QJsonObject history = QJsonDocument::fromJson(read()).object();
  EXPECT_EQ(history.keys(), (QStringList{"devices", "later", "version"}));
  EXPECT_EQ(history.value("devices").toObject().keys(), QStringList{"Samsung|S21|R58M"});
  EXPECT_EQ(ImportRecord::count("Samsung|S21|R58M"), 1);
  EXPECT_TRUE(read().contains("18446744073709551615")) << "numbers are written back exactly";
  // Checked in the raw text, since QJsonObject sorts its keys and would hide a changed order.
  EXPECT_LT(read().indexOf("\"version\""), read().indexOf("\"later\"")) << "members keep their order";
  // Hidden files are listed too, so a leftover with a leading dot would also show.
  EXPECT_EQ(QDir(data.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"imports.json"})
      << "no temporary file is left behind";

  const QByteArray before = read();
  ImportRecord::remove("Google|Pixel 7|ABC");
  EXPECT_EQ(ImportRecord::count("Samsung|S21|R58M"), 1);
  // Removing an absent phone may rewrite the file, so the contents are compared as JSON and not
  // byte by byte.
  EXPECT_EQ(QJsonDocument::fromJson(read()), QJsonDocument::fromJson(before));
}

TEST_F(ImportRecordTest, TheLastImportIsTheHistorysModificationTime) {
  EXPECT_EQ(ImportRecord::lastImport(), std::nullopt);
  write(kHistory);
  // Three days back, so that neither the time of the write nor the current time could pass for the
  // right answer.
  const QDateTime modified = QDateTime::currentDateTime().addDays(-3);
  QFile file(ImportRecord::historyPath());
  // ReadWrite keeps the contents, and setFileTime needs an open file.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  file.close();
  ASSERT_TRUE(ImportRecord::lastImport().has_value());
  // Allows a second either way for file systems that store coarser times.
  EXPECT_LE(std::abs(ImportRecord::lastImport()->msecsTo(modified)), 1000);
}
