// The models behind the copy, import and copy-to-phone sheets: the room
// check they share, what their start() does when it may and when it may not,
// and how the copy's model takes the conflict dialog's answers.
#include "model/browser/BrowserModelSupport.h"
#include "model/browser/CopyQuestions.h"
#include "model/browser/WindowSheets.h"

#include "model/Prefs.h"
#include "model/text/CopyProgressText.h"
#include "model/transfer/CopySheetModel.h"
#include "model/transfer/CopyToPhoneSheetModel.h"
#include "model/transfer/ImportSheetModel.h"
#include "model/transfer/SheetModelRoom.h"
#include "task/Task.h"

#include "platform/FileSystemFacts.h"
#include "support/FakeFreeSpace.h"
#include "support/FakeTransferCenter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace vantorell::testing {
namespace {

class SheetModelsTest : public BrowserModelTest {
protected:
  static Entry phoneFile(const QString &path, qint64 size) {
    Entry entry;
    entry.storageId = 0x00010001;
    entry.path = path;
    entry.name = path.section(QLatin1Char('/'), -1);
    entry.size = size;
    entry.kind = QStringLiteral("image");
    return entry;
  }

  QUrl folder() const { return QUrl::fromLocalFile(computer.path()); }

  // A small file of this computer in the temporary folder.
  QUrl localFile(const QString &name) const {
    QFile file(computer.path() + QLatin1Char('/') + name);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    return QUrl::fromLocalFile(file.fileName());
  }

  FakeFreeSpace freeSpace;
  FakeTransferCenter transfers;
  QTemporaryDir computer;
};

TEST_F(SheetModelsTest, TheRoomAddsUpWhatIsKnownAndSaysWhenItIsTooLittle) {
  const qint64 unknown = Entry::kUnknownSize;
  struct Case {
    const char *name;
    std::vector<qint64> sizes;
    std::optional<qint64> free;
    bool tooLittle;
    std::optional<QString> error; // before " in <folder>"
    QString suffix;
  };
  const std::vector<Case> cases = {
      {"free space unknown", {5, 7}, std::nullopt, false, std::nullopt, " · 12 bytes"},
      {"one byte short", {5, 7}, 11, true, "Not enough room: 12 bytes needed, 11 bytes free", " · 12 bytes"},
      {"just enough", {5, 7}, 12, false, std::nullopt, " · 12 bytes"},
      {"nothing to copy", {}, 0, false, std::nullopt, ""},
      {"an unknown size left out",
       {unknown, 3},
       2,
       true,
       "Not enough room: 3 bytes needed (some sizes unknown), 2 bytes free",
       " · 3 bytes (some sizes unknown)"},
      {"only unknown sizes", {unknown}, 0, false, std::nullopt, " · Size unknown"},
  };
  const QString place = CopyProgressText::computerLabel(folder());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries;
    for (qint64 size : c.sizes)
      entries.push_back(phoneFile("/DCIM/" + QString::number(entries.size()) + ".jpg", size));
    const Room room = Room::of(entries, folder(), c.free);
    EXPECT_EQ(room.tooLittle(), c.tooLittle);
    EXPECT_EQ(room.error(), c.error ? std::optional(*c.error + " in " + place) : std::nullopt);
    EXPECT_EQ(room.note(), c.free ? std::optional(QString::number(*c.free) + " bytes free in " + place) : std::nullopt);
    EXPECT_EQ(room.sizeSuffix(), c.suffix);
    EXPECT_EQ(room.blocks(), c.tooLittle);
  }
  // While the folder's drive is asked, nothing is known of its room and
  // nothing starts.
  const Room checking = Room::of({phoneFile("/DCIM/a.jpg", 5)}, folder(), 1, true);
  EXPECT_FALSE(checking.tooLittle());
  EXPECT_TRUE(checking.blocks());
  EXPECT_EQ(checking.error(), std::nullopt);
  EXPECT_EQ(checking.note(), "Checking \u201C" + place + "\u201D\u2026 Its drive hasn't answered yet.");
}

// A drive that doesn't answer while asked (as statvfs() and mkdir() wait on a
// share whose server is gone) until let go, or for 20 s at most: its free
// space (unless `freeSpaceToo` is false) and the folders made on it.
class SilentDrive {
public:
  explicit SilentDrive(bool freeSpaceToo = true) : m_freeSpaceToo(freeSpaceToo) {
    if (m_freeSpaceToo)
      FreeSpace::setShared(&m_free);
    FileSystemFacts::setShared(&m_folders);
  }
  ~SilentDrive() {
    release();
    // The questions let go of return before the drive goes.
    {
      std::unique_lock lock(m_latch->mutex);
      m_latch->answers.wait_for(lock, std::chrono::seconds(20), [this] { return m_latch->inside == 0; });
    }
    if (m_freeSpaceToo)
      FreeSpace::setShared(nullptr);
    FileSystemFacts::setShared(nullptr);
  }
  SilentDrive(const SilentDrive &) = delete;
  SilentDrive &operator=(const SilentDrive &) = delete;

  void release() {
    {
      const std::lock_guard lock(m_latch->mutex);
      m_latch->letGo = true;
    }
    m_latch->answers.notify_all();
  }

private:
  struct Latch {
    std::mutex mutex;
    std::condition_variable answers;
    bool letGo = false;
    int inside = 0; // questions being answered
    void wait() {
      std::unique_lock lock(mutex);
      ++inside;
      answers.wait_for(lock, std::chrono::seconds(20), [this] { return letGo; });
    }
    void done() {
      {
        const std::lock_guard lock(mutex);
        --inside;
      }
      answers.notify_all();
    }
  };
  // Shared by the free space and the folders.
  std::shared_ptr<Latch> m_latch = std::make_shared<Latch>();

  struct Free final : FreeSpace {
    explicit Free(std::shared_ptr<Latch> l) : latch(std::move(l)) {}
    std::shared_ptr<Latch> latch;
    std::optional<qint64> freeSpace(const QString &) const override {
      latch->wait();
      latch->done();
      return 1000;
    }
  };
  struct Folders final : FileSystemFacts {
    explicit Folders(std::shared_ptr<Latch> l) : latch(std::move(l)) {}
    std::shared_ptr<Latch> latch;
    int writeError(const QString &) const override {
      latch->wait();
      latch->done();
      return 0;
    }
    bool makeFolder(const QString &path) const override {
      latch->wait();
      latch->done();
      return QDir().mkpath(path);
    }
  };
  bool m_freeSpaceToo;
  Free m_free{m_latch};
  Folders m_folders{m_latch};
};

// The copy and import sheets ask their folder's drive for its room, and make
// their folder, without holding the window: while it doesn't answer the
// sheet says it is checking and starts nothing; its answer, when it comes,
// is shown; a folder it doesn't make is left to the job.
TEST_F(SheetModelsTest, AFolderWhoseDriveDoesNotAnswerNeverHoldsTheWindow) {
  openWindow();
  SheetFreeSpace::setWait(std::chrono::milliseconds(50));
  const std::vector<Entry> items = {phoneFile("/DCIM/a.jpg", 5)};
  const QString checking =
      "Checking \u201C" + CopyProgressText::computerLabel(folder()) + "\u201D\u2026 Its drive hasn't answered yet.";
  struct Road {
    const char *name;
    std::function<QObject *(QObject &owner)> make;
    std::function<Room(QObject *)> room;
    std::function<bool(QObject *, const std::function<void()> &)> start;
    std::function<std::size_t()> asked;
  };
  const std::vector<Road> roads = {
      {"copy to this computer",
       [&](QObject &owner) -> QObject * {
         CopySheetModel::Fields fields;
         fields.folder = folder();
         fields.newFolder = true;
         fields.sameNames = SameNames::replace;
         return new CopySheetModel(model.get(), items, fields, &owner);
       },
       [](QObject *sheet) { return static_cast<CopySheetModel *>(sheet)->room(); },
       [](QObject *sheet, const std::function<void()> &close) {
         return static_cast<CopySheetModel *>(sheet)->start(close);
       },
       [&] { return transfers.computerCopies.size(); }},
      {"import",
       [&](QObject &owner) -> QObject * {
         ImportSheetModel::Fields fields;
         fields.folder = folder();
         return new ImportSheetModel(model.get(), items, fields, &owner);
       },
       [](QObject *sheet) { return static_cast<ImportSheetModel *>(sheet)->room(); },
       [](QObject *sheet, const std::function<void()> &close) {
         return static_cast<ImportSheetModel *>(sheet)->start(close);
       },
       [&] { return transfers.imports.size(); }},
  };
  for (const Road &road : roads) {
    SCOPED_TRACE(road.name);
    QObject owner;
    QObject *sheet = road.make(owner);
    std::optional<SilentDrive> silent;
    silent.emplace();
    QElapsedTimer held;
    held.start();
    const Room first = road.room(sheet);
    EXPECT_TRUE(first.checking);
    EXPECT_EQ(first.note(), checking);
    // Read again while unanswered, the drive isn't asked again.
    EXPECT_TRUE(road.room(sheet).checking);
    int closed = 0;
    EXPECT_FALSE(road.start(sheet, [&] { ++closed; }));
    EXPECT_EQ(closed, 0);
    EXPECT_LT(held.elapsed(), 5000);

    // The answer, when it comes, is told and shown.
    QSignalSpy changed(sheet, SIGNAL(changed()));
    silent->release();
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }));
    const Room answered = road.room(sheet);
    EXPECT_FALSE(answered.checking);
    EXPECT_EQ(answered.free, 1000);

    // The drive stops answering again as the sheet starts: the folder it
    // doesn't make is the job's to meet, and the window goes on.
    silent.reset();
    {
      FakeFreeSpace roomy;
      roomy.otherwise = 1000;
      const SilentDrive making(false);
      held.restart();
      const std::size_t before = road.asked();
      EXPECT_TRUE(road.start(sheet, [&] { ++closed; }));
      EXPECT_EQ(closed, 1);
      EXPECT_EQ(road.asked(), before + 1);
      EXPECT_LT(held.elapsed(), 5000);
    }
    FreeSpace::setShared(&freeSpace);
  }
  SheetFreeSpace::setWait(std::chrono::milliseconds(300));
}

// Each sheet's start(): refused, it neither closes the sheet nor asks the
// transfer center for anything; allowed, it closes the sheet first and then
// asks for exactly one job.
TEST_F(SheetModelsTest, StartClosesTheSheetBeforeItAsksForAJobAndDoesNothingWhenRefused) {
  openWindow();
  const std::vector<Entry> items = {phoneFile("/DCIM/a.jpg", 5), phoneFile("/DCIM/b.jpg", 7)};
  const QUrl local = localFile("x.txt");
  struct Road {
    const char *name;
    // Makes the sheet's model, refused or allowed, and answers its start().
    std::function<std::function<bool(const std::function<void()> &)>(bool refused, QObject &owner)> make;
    // The jobs asked for so far.
    std::function<std::size_t()> asked;
  };
  const std::vector<Road> roads = {
      {"copy to this computer",
       [&](bool refused, QObject &owner) {
         freeSpace.otherwise = refused ? 11 : 12; // the items take 12 bytes
         CopySheetModel::Fields fields;
         fields.folder = folder();
         fields.newFolder = false;
         fields.sameNames = SameNames::replace;
         auto *sheet = new CopySheetModel(model.get(), items, fields, &owner);
         return [sheet](const std::function<void()> &close) { return sheet->start(close); };
       },
       [&] { return transfers.computerCopies.size(); }},
      {"import",
       [&](bool refused, QObject &owner) {
         freeSpace.otherwise = std::nullopt;
         ImportSheetModel::Fields fields;
         fields.folder = QUrl::fromLocalFile(computer.path() + "/Imports");
         // Nothing new to import is the refusal here.
         auto *sheet = new ImportSheetModel(model.get(), refused ? std::vector<Entry>{} : items, fields, &owner);
         return [sheet](const std::function<void()> &close) { return sheet->start(close); };
       },
       [&] { return transfers.imports.size(); }},
      {"copy to the phone",
       [&](bool refused, QObject &owner) {
         auto *sheet = new CopyToPhoneSheetModel(model.get(), {local}, QString(), {}, &owner);
         // No folder listed yet is the refusal here.
         if (!refused) {
           startDetached(sheet->load(), "list the folders in a test");
           waitUntil([sheet] { return !sheet->folders().empty(); });
         }
         return [sheet](const std::function<void()> &close) { return sheet->start(close); };
       },
       [&] { return transfers.copies.size(); }},
  };
  for (const Road &road : roads) {
    for (const bool refused : {true, false}) {
      SCOPED_TRACE(std::string(road.name) + (refused ? ", refused" : ", allowed"));
      QObject owner;
      const auto start = road.make(refused, owner);
      const std::size_t before = road.asked();
      int closed = 0;
      std::optional<std::size_t> askedAtClose;
      const bool started = start([&] {
        ++closed;
        askedAtClose = road.asked();
      });
      if (refused)
        settle();
      else
        waitUntil([&] { return road.asked() > before; });
      EXPECT_EQ(started, !refused);
      EXPECT_EQ(closed, refused ? 0 : 1);
      EXPECT_EQ(road.asked(), before + (refused ? 0 : 1));
      if (!refused) {
        EXPECT_EQ(askedAtClose, before);
      }
    }
  }
  // The copy and the import remembered their choices and made their folders.
  EXPECT_EQ(Prefs::importFolder(), QUrl::fromLocalFile(computer.path() + "/Imports"));
  EXPECT_TRUE(QFileInfo(computer.path() + "/Imports").isDir());
  ASSERT_EQ(transfers.computerCopies.size(), 1u);
  EXPECT_EQ(transfers.computerCopies[0].into, folder());
  EXPECT_EQ(transfers.computerCopies[0].sameNames, SameNames::replace);
}

// The conflict dialog only reports answers; the copy's model records them in
// the window's queue and starts the copy after the last one.
TEST_F(SheetModelsTest, TheLastAnswerClosesTheDialogAndStartsTheCopyWithEveryAnswer) {
  openWindow();
  const Entry a = phoneFile("/DCIM/a.jpg", 1);
  const Entry b = phoneFile("/DCIM/b.jpg", 2);
  const Entry c = phoneFile("/DCIM/c.jpg", 3);
  struct Case {
    const char *name;
    bool applyToAll;
    bool withDestination;
    std::vector<SameNames> answers;
    QMap<QString, SameNames> perFile; // after the last answer
    std::size_t pending;              // questions left after the answers
    bool copies;
  };
  const std::vector<Case> cases = {
      {"one answer each",
       false,
       true,
       {SameNames::replace, SameNames::skip},
       {{a.path, SameNames::replace}, {b.path, SameNames::skip}},
       0,
       true},
      {"one answer for all",
       true,
       true,
       {SameNames::keepBoth},
       {{a.path, SameNames::keepBoth}, {b.path, SameNames::keepBoth}},
       0,
       true},
      {"a question left", false, true, {SameNames::skip}, {{a.path, SameNames::skip}}, 1, false},
      {"no copy to start",
       false,
       false,
       {SameNames::skip, SameNames::skip},
       {{a.path, SameNames::skip}, {b.path, SameNames::skip}},
       0,
       false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    transfers.computerCopies.clear();
    ConflictQueue queue;
    queue.pending = {{a, QUrl::fromLocalFile(computer.path() + "/a.jpg")},
                     {b, QUrl::fromLocalFile(computer.path() + "/b.jpg")}};
    queue.entries = {a, b, c};
    queue.applyToAll = k.applyToAll;
    if (k.withDestination)
      queue.destination = folder();
    queue.deleteAfter = true;
    queue.reveal = false;
    model->sheets().askAbout(queue);
    int closed = 0;
    for (SameNames answer : k.answers)
      model->sheets().asking()->answer(answer, [&] { ++closed; });
    EXPECT_EQ(model->sheets().questions().pending.size(), k.pending);
    EXPECT_EQ(model->sheets().questions().perFile, k.perFile);
    EXPECT_EQ(closed, k.pending == 0 ? 1 : 0);
    ASSERT_EQ(transfers.computerCopies.size(), k.copies ? 1u : 0u);
    if (!k.copies)
      continue;
    const CopyToComputerRequest &copy = transfers.computerCopies[0];
    EXPECT_EQ(copy.items, queue.entries); // every item, asked about or not
    EXPECT_EQ(copy.into, folder());
    EXPECT_EQ(copy.sameNames, SameNames::keepBoth);
    EXPECT_EQ(copy.perFile.size(), k.perFile.size());
    for (auto it = k.perFile.cbegin(); it != k.perFile.cend(); ++it)
      EXPECT_EQ(copy.perFile.value(it.key()), it.value());
    EXPECT_TRUE(copy.deleteAfter);
    EXPECT_FALSE(copy.reveal);
  }

  // An answer with nothing asked does nothing; forgetting drops the queue.
  int closed = 0;
  model->sheets().askAbout(ConflictQueue{});
  model->sheets().asking()->answer(SameNames::skip, [&] { ++closed; });
  EXPECT_EQ(closed, 0);
  ConflictQueue left;
  left.pending = {{a, folder()}};
  model->sheets().askAbout(left);
  model->sheets().asking()->forgetQuestions();
  EXPECT_EQ(model->sheets().questions(), ConflictQueue{});
}

} // namespace
} // namespace vantorell::testing
