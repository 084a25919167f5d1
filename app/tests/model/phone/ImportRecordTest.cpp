/*
 * Tests reading, counting and editing the import history, a JSON file that lists imported items
 * under each phone's key. The fixture directs the history to a temporary folder, so the tests
 * write raw bytes there, call ImportRecord and inspect the bytes again. Counting treats anything
 * unusable as zero, while removal must leave such a file untouched and otherwise change only the
 * one phone's entry. The last test needs no file and checks how a failed query is put into words.
 */
#include "model/phone/ImportRecord.h"

#include "bridge/PhoneError.h"
#include "model/phone/ImportCountCache.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

using namespace vantorell;
using vantorell::testing::ScopedEnv;

namespace {

struct ImportRecordTest : ::testing::Test {
  QTemporaryDir data;
  // Relies on data being declared above it, because the path is read while the members are being
  // built.
  ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};

  // The local QFile closes when the function returns, which flushes the bytes before ImportRecord
  // reads the file.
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

// The large number is 2^64 - 1, which a double can't hold exactly, so it exposes a rewrite that
// passes numbers through floating point. The members are deliberately not in alphabetical order,
// so a rewrite that sorts them shows too.
const QByteArray kHistory =
    R"({"version": 1, "devices": {"Google|Pixel 7|ABC": [{"path": "/DCIM/a.jpg"}, {}, {}], "Samsung|S21|R58M": [{}]}, "later": {"x": 18446744073709551615}})";

} // namespace

TEST_F(ImportRecordTest, CountsTheItemsOfOnePhone) {
  EXPECT_EQ(ImportRecord::count("Google|Pixel 7|ABC"), 0) << "no history file";
  write(kHistory);
  EXPECT_EQ(ImportRecord::count("Google|Pixel 7|ABC"), 3);
  EXPECT_EQ(ImportRecord::count("Samsung|S21|R58M"), 1);
  EXPECT_EQ(ImportRecord::count("Google|Pixel 8|ABC"), 0);
}

TEST_F(ImportRecordTest, KeysCompareAsUnicodeText) {
  write(QByteArray("{\"devices\": {\"Caf\xc3\xa9|One|1\": [{}, {}]}}"));      // composed é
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
    // Skips removal for the one case whose devices member is an object, with 3 in place of the
    // phone's list. In the other cases there is no such object to edit, so the bytes must stay
    // identical.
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
  // QJsonObject returns its keys sorted, so this proves only that the members are present; their
  // order is checked on the raw bytes below.
  EXPECT_EQ(history.keys(), (QStringList{"devices", "later", "version"}));
  EXPECT_EQ(history.value("devices").toObject().keys(), QStringList{"Samsung|S21|R58M"});
  EXPECT_EQ(ImportRecord::count("Samsung|S21|R58M"), 1);
  EXPECT_TRUE(read().contains("18446744073709551615")) << "numbers are written back exactly";
  EXPECT_LT(read().indexOf("\"version\""), read().indexOf("\"later\"")) << "members keep their order";
  // Hidden files are listed as well, so a leftover temporary file with a leading dot would be
  // found.
  EXPECT_EQ(QDir(data.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"imports.json"})
      << "no temporary file is left behind";

  const QByteArray before = read();
  ImportRecord::remove("Google|Pixel 7|ABC");
  EXPECT_EQ(ImportRecord::count("Samsung|S21|R58M"), 1);
  // Removing a phone that is already gone must keep the content. Parsed documents are compared, so
  // differences in spacing alone would not matter.
  EXPECT_EQ(QJsonDocument::fromJson(read()), QJsonDocument::fromJson(before));
}

TEST_F(ImportRecordTest, TheLastImportIsTheHistorysModificationTime) {
  EXPECT_EQ(ImportRecord::lastImport(), std::nullopt);
  write(kHistory);
  // Three days back keeps the expected time clearly apart from the moment the file was written.
  const QDateTime modified = QDateTime::currentDateTime().addDays(-3);
  QFile file(ImportRecord::historyPath());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  file.close();
  ASSERT_TRUE(ImportRecord::lastImport().has_value());
  // A second of tolerance allows for file systems that store times more coarsely than QDateTime
  // does.
  EXPECT_LE(std::abs(ImportRecord::lastImport()->msecsTo(modified)), 1000);
}

// A pipe or a link to an endless device in place of the history is no
// history: read at once without waiting on it, counted as nothing, never
// rewritten; the count cache reads it the same way.
TEST_F(ImportRecordTest, AHistoryThatIsNoRegularFileIsReadAsNoneWithoutWaiting) {
  const QByteArray path = QFile::encodeName(ImportRecord::historyPath());
  // An ASSERT inside these lambdas leaves only the lambda, not the test.
  const auto makeFifo = [&] { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); };
  const auto makeZero = [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), ImportRecord::historyPath())); };
  // Each lambda has its own type, so both are wrapped in std::function to share one list.
  for (const auto &make : {std::function<void()>(makeFifo), std::function<void()>(makeZero)}) {
    make();
    // A plain blocking open of a pipe with no writer would hang here, and reading /dev/zero to its
    // end would never finish.
    EXPECT_EQ(ImportRecord::readBytes(ImportRecord::historyPath()), std::nullopt);
    EXPECT_EQ(ImportRecord::count("Google|Pixel 7|ABC"), 0);
    // Without clearing, the cache could answer from an earlier read instead of looking at the pipe
    // or link.
    ImportCountCache::clear();
    EXPECT_EQ(ImportCountCache::count("Google|Pixel 7|ABC"), 0);
    ImportRecord::remove("Google|Pixel 7|ABC");
    struct stat info {};
    // lstat looks at the link itself rather than at /dev/zero, and unlink likewise removes only
    // the link, leaving the path free for the next round.
    ASSERT_EQ(::lstat(path.constData(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode)) << "left as it was";
    ASSERT_EQ(::unlink(path.constData()), 0);
  }
  write(kHistory);
  EXPECT_EQ(ImportRecord::readBytes(ImportRecord::historyPath()), kHistory);
  EXPECT_EQ(ImportRecord::count("Google|Pixel 7|ABC"), 3);
}

// What the window says of a failed new-photo query: only a failure of the
// history itself is the history's, with its path.
TEST_F(ImportRecordTest, AFailedQuerySpeaksOfTheHistoryOnlyWhenTheHistoryFailed) {
  const QString path = QStringLiteral("/data/imports.json");
  const auto failure = [](std::int64_t code, const char *kind, const QString &message) {
    return std::make_exception_ptr(PhoneError(code, QString::fromLatin1(kind), message));
  };
  // The same code and kind lead to two texts. A message that already speaks of the import history
  // means a damaged file, so the text says where it is kept; a bare system error is quoted as the
  // reason, with its "(os error 13)" ending dropped.
  EXPECT_EQ(ImportRecord::unreadableText(
                failure(11, "io",
                        "The import history at /data/imports.json can't be read (EOF while parsing at line 1 column "
                        "9). Move it away to start over."),
                path),
            QStringLiteral("The import history can't be read, so new photos and videos aren't counted. The damaged "
                           "file is kept at /data/imports.json; move it away to start over."));
  EXPECT_EQ(ImportRecord::unreadableText(failure(11, "io", "Permission denied (os error 13)"), path),
            QStringLiteral("The import history at /data/imports.json can't be read (Permission denied), so new "
                           "photos and videos aren't counted."));
  // A lost phone, an exception of another type and a null pointer all yield no text, so the caller
  // can tell them from a history failure.
  EXPECT_EQ(ImportRecord::unreadableText(failure(5, "disconnected", "The phone was disconnected"), path), std::nullopt);
  EXPECT_EQ(ImportRecord::unreadableText(std::make_exception_ptr(std::runtime_error("x")), path), std::nullopt);
  EXPECT_EQ(ImportRecord::unreadableText(nullptr, path), std::nullopt);
  const QString home = QDir::homePath() + QStringLiteral("/.local/share/Vantorell/imports.json");
  // The path shown comes from the argument and not from the message, which says only "x", and the
  // home folder is shortened to ~.
  EXPECT_TRUE(ImportRecord::unreadableText(failure(11, "io", "The import history at x can't be read (y)."), home)
                  ->contains(QStringLiteral("kept at ~/.local/share/Vantorell/imports.json;")));
}
