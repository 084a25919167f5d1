// The browser toolbar: which items show and are enabled where, the import
// title, the Back Up help and press, the Transfers button's ring and value,
// and the Back button as a drop target.
#include "views/transfers/BrowserToolbar.h"
#include "model/browser/CopyQuestions.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/WindowSheets.h"
#include "model/transfer/CopySheetModel.h"
#include "views/transfers/BackDrop.h"
#include "views/transfers/BackUpButton.h"
#include "views/transfers/ToolbarLabelButton.h"
#include "views/transfers/TransfersButton.h"
#include "views/transfers/TransfersList.h"

#include "bridge/Capabilities.h"
#include "model/backup/BackupCenter.h"
#include "model/backup/BackupStore.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneKey.h"
#include "views/design/BarPill.h"
#include "views/design/BarSegment.h"
#include "views/design/PrimaryToolbarButton.h"
#include "views/files/SpringLoader.h"

#include "views/transfers/TransfersViewsSupport.h"

#include "model/phone/ImportCountCache.h"
#include "support/FakeDialogs.h"
#include "support/FakeTransferCenter.h"
#include "support/HeardEvents.h"
#include "support/ScopedLocale.h"
#include "support/ShownHelp.h"
#include <QDir>

#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vantorell;

namespace vantorell::testing {
namespace {

using Direction = TransferJob::Direction;
using State = JobSnapshot::State;

class BrowserToolbarTest : public BrowserModelTest {
protected:
  BrowserToolbar &toolbar() {
    if (!m_items) {
      // A test that has not called openWindow gets a model over the center with no phone open, the
      // state the checks for "not ready" start from. After openWindow its model is used as it is.
      if (!model)
        model = std::make_unique<BrowserModel>(*center);
      m_bar = std::make_unique<QToolBar>();
      m_items = std::make_unique<BrowserToolbar>(m_bar.get(), *model, feed);
    }
    return *m_items;
  }
  void TearDown() override {
    // The items go before the bar they were built on, and both before the base class takes down
    // the rest.
    m_items.reset();
    m_bar.reset();
    BrowserModelTest::TearDown();
  }
  // Selects each entry listed at this moment, so the folder must have been listed before the call.
  // With `something` false, or with no rows, the empty set clears the selection.
  void select(bool something) {
    QSet<std::uint64_t> ids;
    if (something)
      for (const Entry &entry : model->rows().entries())
        ids.insert(entry.id());
    model->selection().setIds(ids);
  }

  test::FakeReducedMotion still{true};
  RecordingTransfersFeed feed;
  FakeTransferCenter copies;
  std::unique_ptr<QToolBar> m_bar;
  std::unique_ptr<BrowserToolbar> m_items;
};

TEST_F(BrowserToolbarTest, ItemsShowAndEnableByPlaceAndState) {
  // Not ready, no location: New Folder shows, disabled; the single Copy to Computer.
  BrowserToolbar &bar = toolbar();
  EXPECT_TRUE(bar.shows(bar.newFolderButton()));
  EXPECT_FALSE(bar.newFolderButton()->isEnabled());
  EXPECT_TRUE(bar.shows(bar.copyButton()));
  EXPECT_FALSE(bar.shows(bar.importButton()));
  EXPECT_FALSE(bar.backButton()->isEnabled());
  EXPECT_FALSE(bar.viewPill()->isEnabled());
  EXPECT_FALSE(bar.shows(bar.transfersButton()));
  EXPECT_EQ(bar.newFolderButton()->accessibleName(), QStringLiteral("New folder (Ctrl+Shift+N)"));
  EXPECT_EQ(bar.importButton()->accessibleName(), QStringLiteral("Import new photos and videos (Ctrl+Shift+I)"));
  EXPECT_EQ(bar.copyButton()->accessibleName(), QStringLiteral("Copy to Computer (Ctrl+Shift+S)"));
  EXPECT_EQ(shownHelp(bar.copyButton()), QStringLiteral("Select files or folders to copy"));
  EXPECT_EQ(bar.segment(1)->accessibleName(), QStringLiteral("View as list"));

  // The toolbar must go before the model it was built on. The next toolbar() call builds a new one
  // on openWindow's model, so `bar` dangles from here on and only `ready` may be used.
  m_items.reset();
  m_bar.reset();
  model.reset();
  openWindow();
  BrowserToolbar &ready = toolbar();
  struct Case {
    const char *what;
    std::optional<Location> at;
    bool selected;
    bool newFolder, newFolderEnabled, import, copyPrimary;
  };
  // The flags stand for New Folder shown, New Folder enabled, Import shown and the single copy
  // button shown. Only Photos shows Import, and there the second copy button takes the place of
  // the single one.
  const Case cases[] = {
      {"folder", folder(QStringLiteral("/DCIM")), false, true, true, false, true},
      {"photos", Location::shortcut(Shortcut::photos), false, false, false, true, false},
      {"screenshots", Location::shortcut(Shortcut::screenshots), false, false, false, false, true},
      {"documents", Location::shortcut(Shortcut::documents), true, false, false, false, true},
  };
  for (const Case &c : cases) {
    model->go(*c.at);
    settle();
    select(c.selected);
    EXPECT_EQ(ready.shows(ready.newFolderButton()), c.newFolder) << c.what;
    // A hidden New Folder button may be in either state, so the false in those rows is not
    // compared.
    if (c.newFolder) {
      EXPECT_EQ(ready.newFolderButton()->isEnabled(), c.newFolderEnabled) << c.what;
    }
    EXPECT_EQ(ready.shows(ready.importButton()), c.import) << c.what;
    EXPECT_EQ(ready.shows(ready.photosCopyButton()), c.import) << c.what;
    EXPECT_EQ(ready.shows(ready.copyButton()), c.copyPrimary) << c.what;
  }
  EXPECT_TRUE(ready.backButton()->isEnabled());

  // The copy buttons follow the selection.
  model->go(folder(QStringLiteral("/DCIM/Camera")));
  settle();
  // The last row selected what Documents lists. Moving to another folder must not carry that over,
  // so the button starts disabled here.
  EXPECT_FALSE(ready.copyButton()->isEnabled());
  select(true);
  ASSERT_FALSE(model->selection().ids().isEmpty());
  EXPECT_TRUE(ready.copyButton()->isEnabled());
  EXPECT_EQ(ready.copyButton()->accessibleName(), QStringLiteral("Copy to Computer (Ctrl+Shift+S)"));
  ready.copyButton()->click();
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->id(), QStringLiteral("copy"));

  // The Transfers button comes with the first listed job.
  feed.add(makeTransfersJob(1, {.state = State::queued}));
  EXPECT_TRUE(ready.shows(ready.transfersButton()));

  // A phone that is not ready: at Photos, Copy to Computer needs only a selection.
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  select(true);
  mock(R"({"cmd":"lock"})");
  // The lock reaches the center some time after the command, so the buttons are read only once its
  // state has changed.
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::locked); }));
  settle();
  EXPECT_FALSE(ready.importButton()->isEnabled());
  EXPECT_FALSE(ready.viewPill()->isEnabled());
  EXPECT_FALSE(ready.backButton()->isEnabled());
  // Compared with the selection itself and not with a fixed value, so the check holds whether or
  // not Photos listed anything to select.
  EXPECT_EQ(ready.photosCopyButton()->isEnabled(), !model->selection().ids().isEmpty());
}

// With the listing arranged on the worker, the copy button follows what is
// shown once the worker is done: a search that hid the selection, cleared,
// shows it again, and the button is enabled again.
TEST_F(BrowserToolbarTest, TheCopyButtonFollowsTheSelectionShownAfterTheWorkerArranges) {
  openWindow();
  BrowserToolbar &bar = toolbar();
  // With 1, even this small folder is arranged on the worker. The rows then change some time after
  // the query does, which is why the waits ask for current() rows with the expected content before
  // the button is read.
  testing::BrowserModelAccess::arrangeOnWorkerFrom(*model, 1);
  model->go(folder(QStringLiteral("/DCIM/Camera")));
  settle();
  ASSERT_TRUE(waitUntil([&] { return model->rows().current() && !model->rows().entries().empty(); }));
  select(true);
  ASSERT_FALSE(model->selection().ids().isEmpty());
  EXPECT_TRUE(bar.copyButton()->isEnabled());
  model->arrangement().setQuery(QStringLiteral("no such name"));
  ASSERT_TRUE(waitUntil([&] { return model->rows().current() && model->rows().entries().empty(); }));
  // The test does not touch the selection between here and the last check: the button goes off
  // because nothing selected is shown, and must come back with the rows, without a new select().
  EXPECT_FALSE(bar.copyButton()->isEnabled());
  model->arrangement().setQuery(QString());
  ASSERT_TRUE(waitUntil([&] { return model->rows().current() && !model->rows().entries().empty(); }));
  EXPECT_TRUE(bar.copyButton()->isEnabled());
}

TEST_F(BrowserToolbarTest, TheImportTitleCountsOnlyForAPhoneNeverImportedFrom) {
  // The comma in "1,234" depends on the locale, so the test fixes one.
  const ScopedLocale english;
  QStringList photos;
  // More than a thousand photos, so that the title needs a group separator.
  for (int n = 0; n < 1234; ++n)
    photos << QStringLiteral("DCIM/Camera/IMG_%1.jpg").arg(n);
  openWindow(fixtureWith(photos));
  BrowserToolbar &bar = toolbar();
  // The count arrives later than the window; until then it has no value, and the title could not
  // be compared.
  ASSERT_TRUE(waitUntil([&] { return center->newCount().has_value(); }));
  ASSERT_EQ(*center->newCount(), 1234);
  EXPECT_EQ(bar.importTitle(), QStringLiteral("Import All 1,234") + QChar(0x2026));
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  EXPECT_EQ(bar.importButton()->text(), bar.importTitle());
  EXPECT_TRUE(bar.importButton()->isProminent()) << "something new: the highlighted button";
  // An empty list for the key still counts as never imported.
  const QString key = phoneKey(*center->phone());
  const QString history = QDir(qEnvironmentVariable("VANTORELL_DATA_DIR")).filePath(QStringLiteral("imports.json"));
  // Replaces the whole history file and clears the cached count, or the next title could still be
  // told from the file before. The ASSERT inside leaves only the lambda: a failed open marks the
  // test as failed but does not stop it.
  auto write = [&](const QByteArray &json) {
    QFile file(history);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();
    ImportCountCache::clear();
  };
  // The two raw strings close around the key: for a key K the file reads {"devices":{"K":[]}}.
  write(R"({"devices":{")" + key.toUtf8() + R"(":[]}})");
  EXPECT_TRUE(bar.importTitle().startsWith(QStringLiteral("Import All ")));
  // One name in the list is enough to count as imported from, and the title drops both "All" and
  // the number.
  write(R"({"devices":{")" + key.toUtf8() + R"(":["a"]}})");
  EXPECT_EQ(bar.importTitle(), QStringLiteral("Import New"));
  // File and cache go together, so that nothing read later is told from this history.
  QFile::remove(history);
  ImportCountCache::clear();
}

// With nothing new, Import New is a plain button, not the highlighted one.
TEST_F(BrowserToolbarTest, ImportNewIsPlainWithNothingNew) {
  openWindow(fixtureWith({"Documents/a.txt"}));
  BrowserToolbar &bar = toolbar();
  ASSERT_TRUE(waitUntil([&] { return center->newCount().has_value(); }));
  // Zero is a known count, unlike no value at all: the button below stays enabled and only loses
  // its highlight.
  ASSERT_EQ(*center->newCount(), 0);
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  EXPECT_TRUE(bar.importButton()->isEnabled());
  EXPECT_FALSE(bar.importButton()->isProminent());
}

TEST_F(BrowserToolbarTest, BackUpHelpAndPress) {
  BrowserToolbar &idle = toolbar();
  EXPECT_EQ(idle.backUpButton()->help(), QStringLiteral("Connect and unlock a phone to back it up"));
  EXPECT_FALSE(idle.backUpButton()->isEnabled());
  m_items.reset();
  m_bar.reset();
  model.reset();

  openWindow();
  BackUpButton *button = toolbar().backUpButton();
  EXPECT_EQ(button->help(), QStringLiteral("Back up Test Phone to this computer"));
  // A record of another phone under the same store key is ignored.
  BackupRecord record;
  record.serial = storeKey(*center->phone());
  record.key = QStringLiteral("Other|Phone|");
  record.name = QStringLiteral("Other");
  record.folder = QStringLiteral("/tmp/b");
  // Dated by the test's clock and not the computer's, so that "today" holds whenever the test
  // runs.
  record.lastCompleted = clock.wallNow();
  BackupStore::save(record);
  button->refresh();
  EXPECT_EQ(button->help(), QStringLiteral("Back up Test Phone to this computer"));
  record.key = phoneKey(*center->phone());
  BackupStore::save(record);
  button->refresh();
  EXPECT_EQ(button->help(), QStringLiteral("Last backup today"));
  button->click();
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->id(), QStringLiteral("backup"));

  // During a backup the press opens the popover.
  model->sheets().setSheet(std::nullopt);
  // The sheet of the press above has just been closed, so a sheet found after the next press could
  // only come from that press.
  TransferJob::Fixed fixed;
  fixed.id = 5;
  fixed.direction = Direction::backup;
  // The job carries this phone's key, and the help below changes once the feed lists it, with no
  // refresh() in between.
  fixed.phoneKey = phoneKey(*center->phone());
  auto backup = std::make_shared<TransferJob>(fixed);
  feed.add(backup);
  EXPECT_EQ(button->help(), QStringLiteral("Backing up now: open Transfers"));
  button->click();
  EXPECT_TRUE(model->showTransfers());
  EXPECT_FALSE(model->sheets().sheet());
  model->setShowTransfers(false);
  settle();
}

// Phones of one model that tell one placeholder serial share one record:
// its last backup is told once the backup's check held its folder as this
// phone's (a count or a backup that got past it).
TEST_F(BrowserToolbarTest, BackUpHelpTellsALookAlikeNoLastBackupOfAnothers) {
  openWindow(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","serial":"0123456789ABCDEF",)"
             R"("files":[{"path":"DCIM/a.jpg","size":1}]})");
  // Makes sure the placeholder serial really arrived, since the rest of the test depends on it.
  ASSERT_EQ(center->phone()->details.serial, QStringLiteral("0123456789ABCDEF"));
  BackUpButton *button = toolbar().backUpButton();
  BackupRecord record;
  record.serial = storeKey(*center->phone());
  record.key = phoneKey(*center->phone());
  record.name = QStringLiteral("Test Phone");
  record.folder = QStringLiteral("/tmp/b");
  record.lastCompleted = clock.wallNow();
  BackupStore::save(record);
  button->refresh();
  EXPECT_EQ(button->help(), QStringLiteral("Back up Test Phone to this computer"));
  // Held, but for /tmp/c, while the record names /tmp/b: another folder's check says nothing about
  // this record, so the help stays as it was.
  BackupCenter::shared().heldAsThisPhones(center->phone(), QStringLiteral("/tmp/c"));
  EXPECT_EQ(button->help(), QStringLiteral("Back up Test Phone to this computer"));
  // Now the folder is the record's own. No refresh() follows, so the button has to hear of it by
  // itself.
  BackupCenter::shared().heldAsThisPhones(center->phone(), record.folder);
  EXPECT_EQ(button->help(), QStringLiteral("Last backup today"));
}

TEST_F(BrowserToolbarTest, TheTransfersRingAndItsPopover) {
  openWindow();
  TransfersButton *button = toolbar().transfersButton();
  EXPECT_EQ(button->symbolName(), QStringLiteral("checkmark.circle"));
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Transfers (Ctrl+Shift+T)"));
  auto queued = makeTransfersJob(1, {.state = State::queued});
  feed.add(queued);
  EXPECT_EQ(button->symbolName(), QStringLiteral("arrow.left.arrow.right.circle"));
  // A queued job alone gives the button its active symbol but no ring.
  EXPECT_FALSE(button->ringTrim());
  auto running = makeTransfersJob(2, {.state = State::running, .bytesDone = 1, .bytesTotal = 1000});
  feed.add(running);
  ASSERT_TRUE(button->ringTrim());
  // 1 of 1000 bytes is 0.001, too short an arc to see, so the ring is drawn from 0.03 on. The
  // spoken value is not raised with it: 0.1 percent reads as "0 percent".
  EXPECT_DOUBLE_EQ(*button->ringTrim(), 0.03);
  EXPECT_EQ(button->valueText(), QStringLiteral("0 percent"));
  button->resize(button->sizeHint());
  const QImage picture = button->grab().toImage();
  ASSERT_FALSE(picture.isNull());
  // The ring starts at the top of the 19-point circle, in amber.
  const QColor top = picture.pixelColor(6 + 9, (picture.height() - 19) / 2 + 1);
  // In a grey, red and blue are about equal; the margin of 60 tells amber from it.
  EXPECT_GT(top.red(), top.blue() + 60) << top.name().toStdString();

  // The popover opens and closes with the window's flag.
  button->click();
  EXPECT_TRUE(model->showTransfers());
  ASSERT_TRUE(button->popover());
  EXPECT_TRUE(button->popover()->isVisible());
  EXPECT_EQ(button->popover()->width(), 380);
  // Hidden directly and not through the model, so the flag has to follow the popover as well as
  // the popover the flag.
  button->popover()->hide();
  EXPECT_FALSE(model->showTransfers());
  model->setShowTransfers(true);
  EXPECT_TRUE(button->popover()->isVisible());
  model->setShowTransfers(false);
  EXPECT_FALSE(button->popover()->isVisible());
}

TEST_F(BrowserToolbarTest, BeforeAFirstCopyThePopoverHangsUnderTheToolbar) {
  openWindow();
  TransfersButton *button = toolbar().transfersButton();
  // With no job listed the button is hidden, so the popover has to take its place from the
  // toolbar.
  ASSERT_FALSE(button->isVisible());
  model->setShowTransfers(true);
  ASSERT_TRUE(button->popover());
  QWidget *popover = button->popover();
  ASSERT_TRUE(popover->isVisible());
  QWidget *bar = button->parentWidget();
  // The toolbar's corner is mapped to the screen, so that its edges can be compared with the
  // popover's position.
  const QRect barRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  // QRect::bottom() is the last row inside the rectangle: for a bar at 0 that is 40 high it is 39,
  // so a popover starting on that row still passes.
  EXPECT_GE(popover->y(), barRect.bottom()) << popover->y();
  EXPECT_LE(popover->geometry().right(), barRect.right());
  EXPECT_GE(popover->x(), barRect.left());
  // With nothing to list, no scroll bar shows.
  auto *list = popover->findChild<TransfersList *>();
  ASSERT_TRUE(list);
  // Lets the pending layout run, since it decides whether the scroll bar is needed.
  QCoreApplication::processEvents();
  EXPECT_FALSE(list->scrollArea()->verticalScrollBar()->isVisible())
      << list->scrollArea()->height() << " " << list->scrollArea()->widget()->sizeHint().height() << " "
      << list->scrollArea()->minimumHeight();
  model->setShowTransfers(false);
}

class BackDropTest : public BrowserToolbarTest {
protected:
  // Makes the drag of phone entries as the drop target reads it: one encoded entry a line, under
  // the internal type. Only storage and path are filled in. The caller owns the result.
  static QMimeData *entriesDrag(const QList<std::pair<std::uint32_t, QString>> &items) {
    auto *data = new QMimeData;
    QStringList lines;
    for (const auto &[storage, path] : items) {
      Entry entry;
      entry.storageId = storage;
      entry.path = path;
      lines << EntryPayload::encode(entry);
    }
    data->setData(QString::fromLatin1(PhonePromiseProvider::internalType), lines.join(QLatin1Char('\n')).toUtf8());
    return data;
  }
};

TEST_F(BackDropTest, TargetsHintsAndTheSpring) {
  openWindow();
  BrowserToolbar &bar = toolbar();
  BackDrop *drop = bar.backDrop();
  // An empty history: no spring, no hint, refused.
  drop->entered();
  EXPECT_FALSE(SpringLoader::shared().target());
  EXPECT_FALSE(model->sheets().dropHint());
  EXPECT_EQ(drop->updated(), Qt::IgnoreAction);
  std::unique_ptr<QMimeData> files(new QMimeData);
  files->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
  EXPECT_FALSE(drop->perform(files.get()));

  // A shortcut last: the spring, but no hint and no drop.
  model->go(Location::shortcut(Shortcut::downloads));
  settle();
  model->go(folder(QStringLiteral("/DCIM")));
  settle();
  drop->entered();
  EXPECT_TRUE(SpringLoader::shared().target());
  EXPECT_FALSE(model->sheets().dropHint());
  drop->exited();
  EXPECT_FALSE(SpringLoader::shared().target());

  // The root: "Copy to /". The disabled button's wrapper still takes drags.
  model->go(folder(QStringLiteral("/")));
  settle();
  model->go(folder(QStringLiteral("/DCIM/Camera")));
  settle();
  model->go(folder(QStringLiteral("/Documents")));
  settle();
  bar.backButton()->setEnabled(false);
  QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar.backWrapper(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  ASSERT_TRUE(model->sheets().dropHint());
  // The window has been in /, then /DCIM/Camera, and now shows /Documents, so Camera is the folder
  // to go back to. One step back leaves / as the last.
  EXPECT_EQ(model->sheets().dropHint()->label, QStringLiteral("Copy to Camera"));
  // The spring takes the window back: the hint names the folder now last.
  clock.advance(SpringLoader::kDelay);
  settle();
  ASSERT_TRUE(waitUntil([&] { return model->location() == folder(QStringLiteral("/DCIM/Camera")); }));
  settle();
  // No second drag enter was sent: the drag is still over the button, and its hint has to change
  // with the history.
  ASSERT_TRUE(model->sheets().dropHint());
  EXPECT_EQ(model->sheets().dropHint()->label, QStringLiteral("Copy to /"));
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(bar.backWrapper(), &leave);
  EXPECT_FALSE(model->sheets().dropHint());
  // An empty path has no last part to name, so the label speaks of the storage.
  EXPECT_EQ(BackDrop::hint({1, QString()}).label, QStringLiteral("Copy to the storage"));
}

TEST_F(BackDropTest, DropsMoveCopyOrUpload) {
  // The file marked "sd:" is put on a second storage, the card that the last part of the test
  // drags from.
  openWindow(fixtureWith({"A/a.txt", "B/b.txt", "sd:C/c.txt"}, true));
  BrowserToolbar &bar = toolbar();
  const std::uint32_t internal = firstStorage();
  // /A first and /B after it makes /A the previous folder, where drops on the Back button go.
  model->go(folder(QStringLiteral("/A")));
  settle();
  model->go(folder(QStringLiteral("/B")));
  settle();
  // Files of this computer: one upload into the previous folder.
  QTemporaryDir here;
  QFile file(here.filePath(QStringLiteral("up.txt")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  std::unique_ptr<QMimeData> files(new QMimeData);
  // Two addresses are dropped, but the web one names no file of this computer, so a single one
  // reaches the copy.
  files->setUrls({QUrl::fromLocalFile(file.fileName()), QUrl(QStringLiteral("https://example.com/x"))});
  EXPECT_TRUE(bar.backDrop()->perform(files.get()));
  settle(); // the names in the folder are looked at before the copy starts
  ASSERT_EQ(copies.copies.size(), 1u);
  EXPECT_EQ(copies.copies[0].folder, QStringLiteral("/A"));
  EXPECT_EQ(copies.copies[0].urls.size(), 1);
  // /A holds no up.txt, so no question is asked and the copy starts with keepBoth.
  EXPECT_EQ(copies.copies[0].sameNames, SameNames::keepBoth);
  // A name already taken there is asked about, as "Same names" says, in
  // the same-name sheet.
  QFile taken(here.filePath(QStringLiteral("a.txt")));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  files->setUrls({QUrl::fromLocalFile(taken.fileName())});
  EXPECT_TRUE(bar.backDrop()->perform(files.get()));
  settle();
  ASSERT_TRUE(model->sheets().sheet() && model->sheets().sheet()->kind == BrowserSheet::Kind::conflict);
  ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
  EXPECT_EQ(model->sheets().questions().pending[0].entry.name, QStringLiteral("a.txt"));
  ASSERT_TRUE(model->sheets().questions().toPhone);
  EXPECT_EQ(model->sheets().questions().toPhone->place, QStringLiteral("A"));
  // Answers the question directly instead of pressing a button in the sheet. The second copy then
  // carries the answer for that one file, under its path on this computer.
  model->sheets().asking()->answer(SameNames::replace, [] {});
  model->sheets().setSheet(std::nullopt);
  ASSERT_EQ(copies.copies.size(), 2u);
  EXPECT_EQ(copies.copies[1].folder, QStringLiteral("/A"));
  EXPECT_EQ(copies.copies[1].perFile.value(taken.fileName()), SameNames::replace);

  // One storage moves.
  std::unique_ptr<QMimeData> same(entriesDrag({{internal, QStringLiteral("/B/b.txt")}}));
  EXPECT_TRUE(bar.backDrop()->perform(same.get()));
  settle();
  ASSERT_TRUE(waitUntil([&] {
    // Each try goes to /A again, until the moved file is listed there. This leaves /A shown, so
    // the test returns to /B before the next drop to make /A the previous folder again.
    model->go(folder(QStringLiteral("/A")));
    settle();
    return listsAll((*model->rows().items()), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
  }));
  // An item of another storage is copied: it also stays where it was.
  const std::uint32_t card = center->phone()->storages.back().id;
  ASSERT_NE(card, internal);
  model->go(folder(QStringLiteral("/B")));
  settle();
  std::unique_ptr<QMimeData> other(entriesDrag({{card, QStringLiteral("/C/c.txt")}}));
  EXPECT_TRUE(bar.backDrop()->perform(other.get()));
  settle();
  ASSERT_TRUE(waitUntil([&] {
    model->go(folder(QStringLiteral("/A")));
    settle();
    return listsAll((*model->rows().items()),
                    {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
  }));
  model->go(Location::folder(card, QStringLiteral("/C")));
  settle();
  EXPECT_TRUE(listsAll((*model->rows().items()), {QStringLiteral("c.txt")}));
  // Nothing usable: refused.
  std::unique_ptr<QMimeData> nothing(new QMimeData);
  nothing->setText(QStringLiteral("hello"));
  model->go(folder(QStringLiteral("/B")));
  settle();
  // The place before /B is now /C on the card, a real folder, so the refusal is due to the data:
  // plain text holds neither files nor phone entries.
  EXPECT_FALSE(bar.backDrop()->perform(nothing.get()));
}

} // namespace
} // namespace vantorell::testing

namespace vantorell::testing {
namespace {

// A view chosen by keys on the toolbar's segment: the keys stay on the
// segment, which reads the same in every view, so the view shown is told.
TEST_F(BrowserToolbarTest, AViewChosenByKeysIsToldAsShown) {
  openWindow();
  BrowserToolbar &bar = toolbar();
  m_bar->addWidget(new QWidget); // the toolbar shows the items it holds
  m_bar->show();
  m_bar->activateWindow();
  // Focus and keys go to the active window, so the segments are tried only once the toolbar's
  // window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_bar.get()));
  // In this order each row chooses another view than the one the row before left, so there is a
  // change to tell after every press.
  const std::vector<std::pair<int, QString>> table = {
      {1, QStringLiteral("Shown as a list")},
      {2, QStringLiteral("Shown as columns")},
      {0, QStringLiteral("Shown as icons")},
  };
  for (const auto &[index, words] : table) {
    SCOPED_TRACE(words.toStdString());
    BarSegment *segment = bar.segment(index);
    ASSERT_TRUE(segment->isEnabled());
    segment->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(segment->hasFocus());
    // Made after the focus has moved, and anew for each row, so that it hears only what the key
    // press brings about.
    test::HeardEvents heard;
    QTest::keyClick(segment, Qt::Key_Space);
    settle();
    // The whole list is compared: the view must be told exactly once, with no other notification
    // beside it.
    EXPECT_EQ(heard.notifications(), QStringList{words});
  }
}

} // namespace
} // namespace vantorell::testing
