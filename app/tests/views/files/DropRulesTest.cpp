// What a drag over a phone folder would do and what its drop does: phone items
// moved or copied on the phone (read again first, keeping only the objects
// that were dragged), files of this computer queued as a copy to the phone
// that deals with names already taken as "Same names" says.

#include "model/browser/BrowserModelSupport.h"
#include "model/browser/CopyQuestions.h"
#include "model/browser/FolderListing.h"
#include "model/browser/WindowSheets.h"
#include "model/transfer/CopySheetModel.h"

#include "model/desktop/PhonePromiseProvider.h"
#include "views/files/DropRules.h"

#include "support/FakeDialogs.h"
#include "support/FakeTransferCenter.h"

#include <QMimeData>
#include <QTemporaryDir>

using namespace vantorell;

namespace {

// Builds an entry by hand, without asking the phone. The name is the last part of the path, so
// "/DCIM/Camera/a.jpg" gives "a.jpg". A handle of 0 means one is derived from the path, so two
// items with one path get one handle. Such made-up handles serve the tests of evaluate(); the
// tests that move phone items take their entries from the window's own rows, because there the
// handle has to match an object on the phone.
Entry dropItem(std::uint32_t storage, const QString &path, bool folder = false, std::uint32_t handle = 0) {
  Entry entry;
  entry.storageId = storage;
  entry.path = path;
  entry.name = path.section(QLatin1Char('/'), -1);
  entry.isFolder = folder;
  entry.handle = handle ? handle : static_cast<std::uint32_t>(qHash(path));
  return entry;
}

// The helpers read the open phone and the window's model, so a test calls openWindow() before any
// of them.
class DropRulesTest : public vantorell::testing::BrowserModelTest {
protected:
  // Takes the last storage of the phone. With a single storage that is also the first, so a test
  // that needs two must ask for a fixture with both.
  std::uint32_t sdStorage() const { return center->phone()->storages.back().id; }
  // A storage of 0 stands for the first one. The name is what the hint's label shows:
  // "/DCIM/Camera" becomes "Camera". The root has nothing after its slash, so its name is given by
  // hand.
  DropRules::Target target(const QString &path, std::uint32_t storage = 0) const {
    const QString name =
        path == QStringLiteral("/") ? QStringLiteral("Internal storage") : path.section(QLatin1Char('/'), -1);
    return DropRules::Target{storage ? storage : firstStorage(), path, name};
  }
  // Wraps the entries in the provider a real drag of phone items carries, so the decision is made
  // from mime data and not from the list itself. The provider lives only for this call.
  DropRules::Decision evaluate(const QList<Entry> &items, const std::optional<DropRules::Target> &to,
                               Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool framesFiles = false) {
    PhonePromiseProvider drag(items);
    return DropRules::evaluate(&drag, modifiers, to, *model, framesFiles);
  }
  // The open phone again, with copying on the phone switched off.
  void withoutPhoneCopies() {
    // Holds the present phone while its parts are read, since setPhone() puts another in its
    // place.
    const std::shared_ptr<ConnectedPhone> open = center->phone();
    // A copy, so the change below does not reach the phone that is open now. Device, id and
    // storages are passed on unchanged, which keeps entries and targets made earlier valid.
    DeviceDetails details = open->details;
    details.capabilities.copyObjects = false;
    vantorell::testing::PhoneCenterAccess::setPhone(
        *center, std::make_shared<ConnectedPhone>(open->id, open->device, details, open->storages, open->usbSerial));
  }
};

// Neither b.jpg nor DCIM2 is named in the fixture: the entries, the target and the modifiers are
// what the verdict is checked against.
TEST_F(DropRulesTest, JudgesPhoneItemsByPlaceStorageAndModifier) {
  openWindow(fixtureWith({"DCIM/Camera/a.jpg", "sd:Music/x.mp3"}, true));
  const std::uint32_t internal = firstStorage();
  const std::uint32_t sd = sdStorage();
  // The rows that expect a copy without a modifier rest on x lying on another storage than the
  // target; with one storage they would prove nothing.
  ASSERT_NE(internal, sd);
  const Entry a = dropItem(internal, QStringLiteral("/DCIM/Camera/a.jpg"));
  const Entry b = dropItem(internal, QStringLiteral("/DCIM/b.jpg"));
  const Entry dcim = dropItem(internal, QStringLiteral("/DCIM"), true);
  const Entry x = dropItem(sd, QStringLiteral("/Music/x.mp3"));

  struct Case {
    QList<Entry> items;
    QString into;
    Qt::KeyboardModifiers modifiers;
    Qt::DropAction operation;
    QString label;
    QString symbol;
  };
  const QString refused = QStringLiteral("nosign");
  const QString moves = QStringLiteral("arrow.right");
  const QString copies = QStringLiteral("plus.square.on.square");
  // One item already in the target does not refuse a drag that holds others, and it is still
  // counted: a and b into Camera reads "Move 2 files". "/DCIM2" starts with the same letters as
  // "/DCIM" but is not inside it, so paths must be compared by whole folder names. Within a
  // storage the default is a move, and Control or Alt turns it into a copy. An item from another
  // storage makes the whole drag a copy, as x with b shows.
  const std::vector<Case> cases = {
      {{a}, "/DCIM/Camera", {}, Qt::IgnoreAction, "Already in Camera", refused},
      {{a, b}, "/DCIM/Camera", {}, Qt::MoveAction, "Move 2 files to Camera", moves},
      {{dcim}, "/DCIM/Camera", {}, Qt::IgnoreAction, "A folder can't go inside itself", refused},
      {{dcim}, "/DCIM", {}, Qt::IgnoreAction, "A folder can't go inside itself", refused},
      {{dcim}, "/DCIM2", {}, Qt::MoveAction, "Move 1 folder to DCIM2", moves},
      {{dcim, b}, "/DCIM2", {}, Qt::MoveAction, "Move 1 folder and 1 file to DCIM2", moves},
      {{b}, "/Pictures", {}, Qt::MoveAction, "Move 1 file to Pictures", moves},
      {{b}, "/Pictures", Qt::ControlModifier, Qt::CopyAction, "Copy 1 file to Pictures", copies},
      {{b}, "/Pictures", Qt::AltModifier, Qt::CopyAction, "Copy 1 file to Pictures", copies},
      {{b}, "/Pictures", Qt::ShiftModifier, Qt::MoveAction, "Move 1 file to Pictures", moves},
      {{x}, "/DCIM", {}, Qt::CopyAction, "Copy 1 file to DCIM", copies},
      {{x, b}, "/DCIM", {}, Qt::CopyAction, "Copy 2 files to DCIM", copies},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label.toStdString() + " into " + c.into.toStdString());
    const DropRules::Decision decision = evaluate(c.items, target(c.into), c.modifiers);
    EXPECT_EQ(decision.operation, c.operation);
    EXPECT_EQ(decision.hint.label, c.label);
    EXPECT_EQ(decision.hint.symbol, c.symbol);
    // The table has no column for this: a hint is forbidden exactly when its operation is
    // IgnoreAction.
    EXPECT_EQ(decision.hint.forbidden, c.operation == Qt::IgnoreAction);
    EXPECT_FALSE(decision.hint.framesFiles);
  }

  // The hint frames the files when the caller says so; no target refuses.
  EXPECT_TRUE(evaluate({b}, target("/Pictures"), {}, true).hint.framesFiles);
  const DropRules::Decision shortcut = evaluate({b}, std::nullopt);
  EXPECT_EQ(shortcut.operation, Qt::IgnoreAction);
  // The last two fields are framesFiles and forbidden, in that order.
  EXPECT_EQ(shortcut.hint, (DropHint{"Shortcuts can't take files. Drop on a folder.", "nosign", false, true}));
  // Evaluating changes nothing.
  EXPECT_FALSE(model->sheets().dropHint());
}

// A copy can come about in two ways, by crossing storages (x) or by holding Control (b). Both must
// be refused when the phone lacks the capability, while a plain move of b stays allowed.
TEST_F(DropRulesTest, CopiesOnThePhoneNeedAPhoneThatCanCopy) {
  openWindow(fixtureWith({"DCIM/Camera/a.jpg"}, true));
  const Entry b = dropItem(firstStorage(), QStringLiteral("/DCIM/b.jpg"));
  const Entry x = dropItem(sdStorage(), QStringLiteral("/Music/x.mp3"));
  withoutPhoneCopies();

  const QString cannot = QStringLiteral("This phone can't copy files between folders");
  EXPECT_EQ(evaluate({x}, target("/DCIM")).hint.label, cannot);
  EXPECT_EQ(evaluate({b}, target("/Pictures"), Qt::ControlModifier).hint.label, cannot);
  EXPECT_EQ(evaluate({b}, target("/Pictures"), Qt::ControlModifier).operation, Qt::IgnoreAction);
  // A move needs no copying.
  EXPECT_EQ(evaluate({b}, target("/Pictures")).operation, Qt::MoveAction);

  // With no phone open at all, the same.
  PhoneCenter idle;
  // The target still names the fixture's storage, so the missing phone of this window is the one
  // thing that differs.
  BrowserModel window(idle);
  // Built here because the evaluate() helper passes the fixture's own model.
  PhonePromiseProvider drag({x});
  EXPECT_EQ(DropRules::evaluate(&drag, {}, target("/DCIM"), window, false).hint.label, cannot);
}

TEST_F(DropRulesTest, JudgesFilesOfThisComputerByTheirURLs) {
  openWindow();
  QTemporaryDir place;
  ASSERT_TRUE(place.isValid());
  // The folders and the file really exist on disk: a URL such as ".../one" has no trailing slash
  // and does not tell which kind it is, yet the label counts folders and files apart.
  ASSERT_TRUE(QDir(place.path()).mkpath("one") && QDir(place.path()).mkpath("two"));
  QFile file(place.filePath("note.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const QUrl one = QUrl::fromLocalFile(place.filePath("one"));
  const QUrl two = QUrl::fromLocalFile(place.filePath("two"));
  const QUrl note = QUrl::fromLocalFile(place.filePath("note.txt"));

  // Fills fresh mime data for each call, so nothing carries over from the case before. It passes
  // true for framesFiles, which is why the hint expected below has that field set.
  const auto judge = [&](const std::function<void(QMimeData &)> &fill) {
    QMimeData data;
    fill(data);
    return DropRules::evaluate(&data, {}, target("/Download"), *model, true);
  };
  const DropRules::Decision folders = judge([&](QMimeData &d) { d.setUrls({one, two}); });
  EXPECT_EQ(folders.operation, Qt::CopyAction);
  EXPECT_EQ(folders.hint, (DropHint{"Copy 2 folders to Download", "arrow.up.to.line", true, false}));
  // Folders and files together are counted by kind.
  EXPECT_EQ(judge([&](QMimeData &d) { d.setUrls({one, note}); }).hint.label, "Copy 1 folder and 1 file to Download");
  EXPECT_EQ(judge([&](QMimeData &d) {
              d.setUrls({one, two, note});
            }).hint.label,
            "Copy 2 folders and 1 file to Download");
  EXPECT_EQ(judge([&](QMimeData &d) { d.setUrls({note}); }).hint.label, "Copy 1 file to Download");
  // Modifiers do not matter: files of this computer are always copied.
  EXPECT_EQ(DropRules::evaluate(nullptr, {}, target("/Download"), *model, false).operation, Qt::IgnoreAction);

  const QString onlyFiles = QStringLiteral("Only files and folders can be copied to the phone");
  // Neither the plain text nor a web address is a local file, so having URLs on the drag is not
  // enough.
  const DropRules::Decision text = judge([](QMimeData &d) {
    d.setText("hello");
    d.setUrls({QUrl("https://example.com/page")});
  });
  EXPECT_EQ(text.operation, Qt::IgnoreAction);
  EXPECT_EQ(text.hint.label, onlyFiles);
  EXPECT_TRUE(text.hint.forbidden);

  // The private entry type from another program is not trusted: only its
  // file URLs count.
  const QByteArray foreign = QByteArray::number(firstStorage()) + "\t/DCIM/Camera/IMG_0001.jpg\t1";
  EXPECT_EQ(judge([&](QMimeData &d) { d.setData(PhonePromiseProvider::internalType, foreign); }).hint.label, onlyFiles);
  EXPECT_EQ(judge([&](QMimeData &d) {
              d.setData(PhonePromiseProvider::internalType, foreign);
              d.setUrls({note});
            }).hint.label,
            "Copy 1 file to Download");
}

TEST_F(DropRulesTest, DropMovesTheDraggedItemsAndClearsTheHint) {
  openWindow(fixtureWith({"Documents/a.txt", "Documents/b.txt", "Pictures/p.png"}));
  model->go(folder("/Documents"));
  settle();
  // These entries come from the listing, so they carry the handles the phone really gave them.
  PhonePromiseProvider drag({listed("a.txt"), listed("b.txt")});
  // Set by hand, because evaluating a drag leaves the window's hint alone; perform() is what must
  // clear it.
  model->sheets().setDropHint(DropHint{"Move 2 files to Pictures", "arrow.right", false, false});

  EXPECT_TRUE(DropRules::perform(&drag, {}, target("/Pictures"), *model));
  // Checked before settle(): the hint goes within the call, while the move itself finishes later.
  EXPECT_FALSE(model->sheets().dropHint());
  settle();
  EXPECT_TRUE(onPhone("/Pictures/a.txt"));
  EXPECT_TRUE(onPhone("/Pictures/b.txt"));
  EXPECT_FALSE(onPhone("/Documents/a.txt"));

  // No target takes nothing.
  model->sheets().setDropHint(DropHint{"x", "nosign", false, true});
  // A refused drop has to clear the hint as well, or it would stay on screen after the drag has
  // ended.
  EXPECT_FALSE(DropRules::perform(&drag, {}, std::nullopt, *model));
  EXPECT_FALSE(model->sheets().dropHint());
}

TEST_F(DropRulesTest, DroppedItemReplacedOnThePhoneIsLeftOut) {
  openWindow(fixtureWith({"Documents/a.txt", "Documents/b.txt", "Documents/c.txt", "Pictures/p.png"}));
  model->go(folder("/Documents"));
  settle();
  const Entry a = listed("a.txt");
  const Entry b = listed("b.txt");
  const Entry c = listed("c.txt");
  PhonePromiseProvider drag({a, b, c});

  // While the drag is under way a.txt is replaced by another object of that
  // name (b.txt renamed over its place), and c.txt is deleted.
  const std::shared_ptr<PhoneDevice> device = center->phone()->device;
  // The changes go straight to the device, behind the window's back, so the drag keeps the entries
  // as they were when it began.
  device->delete_(firstStorage(), a.path);
  device->delete_(firstStorage(), c.path);
  const Entry replacement = device->rename(firstStorage(), b.path, QStringLiteral("a.txt"));
  ASSERT_EQ(replacement.path, a.path);
  // The test depends on this: same path, different handle. If the handles were equal, a check by
  // path alone would pass too.
  ASSERT_NE(replacement.handle, a.handle);
  // Brings the window's rows up to date, so the drag is the only holder of old entries when the
  // drop comes.
  model->listing().reload();
  settle();

  // True means that the drop was taken, not that anything moved: here a.txt has another handle,
  // and nothing is left at the paths of b.txt and c.txt.
  EXPECT_TRUE(DropRules::perform(&drag, {}, target("/Pictures"), *model));
  settle();
  // The object now at /Documents/a.txt was not the one dragged: it stays.
  EXPECT_TRUE(onPhone("/Documents/a.txt"));
  EXPECT_FALSE(onPhone("/Pictures/a.txt"));
  EXPECT_FALSE(onPhone("/Pictures/c.txt"));
  // Dragged items that are gone are left out without being shown as a read error.
  EXPECT_FALSE(model->listing().readError());
}

// Of two files with one name, the one dragged is the one moved.
TEST_F(DropRulesTest, TheDraggedOneOfTwoSameNamedFilesIsMoved) {
  // Two objects share one path, and their sizes, 1 and 2, tell them apart.
  openWindow(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
             R"({"path":"Documents/dup.txt","size":1},{"path":"Documents/dup.txt","size":2}]})");
  model->go(folder("/Documents"));
  settle();
  std::vector<Entry> dups;
  for (const Entry &entry : (*model->rows().items()))
    if (entry.name == "dup.txt")
      dups.push_back(entry);
  ASSERT_EQ(dups.size(), 2u);
  ASSERT_EQ(dups[1].size, 2);
  // The second one is dragged on purpose: a lookup that took the first object at that path would
  // move the wrong file.
  PhonePromiseProvider drag({dups[1]});
  EXPECT_TRUE(DropRules::perform(&drag, {}, target("/Pictures"), *model));
  settle();
  const std::shared_ptr<PhoneDevice> device = center->phone()->device;
  // Handles are compared because the names are equal. Once one of the two has left, each path
  // leads to a single object again.
  EXPECT_EQ(device->stat(firstStorage(), "/Pictures/dup.txt").handle, dups[1].handle);
  EXPECT_EQ(device->stat(firstStorage(), "/Documents/dup.txt").handle, dups[0].handle);
}

TEST_F(DropRulesTest, PhoneItemsNeedAnOpenPhone) {
  openWindow(fixtureWith({"Documents/a.txt"}));
  model->go(folder("/Documents"));
  settle();
  PhonePromiseProvider drag({listed("a.txt")});
  // Drag and target both belong to the fixture's phone and would do for a drop there; the refusal
  // comes from the window, which has no phone.
  PhoneCenter idle;
  BrowserModel window(idle);
  EXPECT_FALSE(DropRules::perform(&drag, {}, target("/Pictures"), window));
}

TEST_F(DropRulesTest, FilesOfThisComputerAreCopiedOnlyWithAPhoneOpen) {
  vantorell::testing::FakeTransferCenter transfers;
  openWindow();
  QTemporaryDir place;
  QMimeData files;
  // A folder together with a web address. The address is dropped from the copy and does not refuse
  // the rest, so one URL is expected in the queue.
  files.setUrls({QUrl::fromLocalFile(place.path()), QUrl("https://example.com/")});

  // No phone open: the drop is not taken and nothing is queued.
  PhoneCenter idle;
  BrowserModel window(idle);
  window.sheets().setDropHint(DropHint{"Copy 1 folder to Download", "arrow.up.to.line", false, false});
  EXPECT_FALSE(DropRules::perform(&files, {}, target("/Download"), window));
  // The hint is cleared although the drop was not taken.
  EXPECT_FALSE(window.sheets().dropHint());
  EXPECT_TRUE(transfers.copies.empty());

  // Nothing usable on the drag.
  QMimeData text;
  text.setText("hello");
  EXPECT_FALSE(DropRules::perform(&text, {}, target("/Download"), *model));
  EXPECT_TRUE(transfers.copies.empty());

  // Control changes nothing here, since files from the computer are copied in any case.
  EXPECT_TRUE(DropRules::perform(&files, Qt::ControlModifier, target("/Download"), *model));
  settle(); // the names in the folder are looked at before the copy starts
  ASSERT_EQ(transfers.copies.size(), 1u);
  EXPECT_EQ(transfers.copies[0].urls, QList<QUrl>{QUrl::fromLocalFile(place.path())});
  EXPECT_EQ(transfers.copies[0].phone, center->phone());
  EXPECT_EQ(transfers.copies[0].storage, firstStorage());
  EXPECT_EQ(transfers.copies[0].folder, "/Download");
}

// A file of this computer dropped on a folder that already holds its name
// is kept, replaced or skipped as "Same names" says; with "Ask what to do"
// the same-name sheet asks which, or the copy is cancelled.
TEST_F(DropRulesTest, FilesOfThisComputerWithTakenNamesFollowSameNames) {
  vantorell::testing::FakeTransferCenter transfers;
  vantorell::testing::FakeDialogs dialogs;
  openWindow(fixtureWith({"Download/report.txt"}));
  QMimeData files;
  // The test does not create this file. The same path is later the key under which the answer for
  // it is looked up.
  const QString dropped = QStringLiteral("/tmp/drop/report.txt");
  files.setUrls({QUrl::fromLocalFile(dropped)});
  // With "ask", the copy as a whole runs under keepBoth and the answer is stored for the one file:
  // "ask, replace" gives sameNames keepBoth and perFile replace. With a fixed setting no question
  // comes up and the setting itself becomes the rule of the copy.
  const struct {
    const char *what;
    SameNames setting;
    std::optional<SameNames> answer; // asked: the answer, none for a cancel
    bool asked;
    std::optional<SameNames> copied; // the copy's rule; none: nothing copied
  } cases[] = {
      {"ask, keep both", SameNames::ask, SameNames::keepBoth, true, SameNames::keepBoth},
      {"ask, replace", SameNames::ask, SameNames::replace, true, SameNames::keepBoth},
      {"ask, skip", SameNames::ask, SameNames::skip, true, SameNames::keepBoth},
      {"ask, cancel", SameNames::ask, std::nullopt, true, std::nullopt},
      {"keep both", SameNames::keepBoth, std::nullopt, false, SameNames::keepBoth},
      {"replace", SameNames::replace, std::nullopt, false, SameNames::replace},
      {"skip", SameNames::skip, std::nullopt, false, SameNames::skip},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Prefs::setSameNames(c.setting);
    // The same center and window serve all rows, so the copies of the last row must go before they
    // are counted again.
    transfers.copies.clear();
    EXPECT_TRUE(DropRules::perform(&files, {}, target("/Download"), *model));
    settle();
    // The question belongs to the window's sheet; no separate dialog may appear.
    EXPECT_TRUE(dialogs.asked.empty());
    ASSERT_EQ(model->sheets().sheet().has_value(), c.asked);
    if (c.asked) {
      ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
      EXPECT_EQ(model->sheets().questions().pending[0].entry.name, QStringLiteral("report.txt"));
      EXPECT_EQ(model->sheets().questions().toPhone->place, QStringLiteral("Download"));
      // Answering lets the copy go ahead with that choice, while forgetting the questions is the
      // cancel, after which nothing may be queued.
      if (c.answer)
        model->sheets().asking()->answer(*c.answer, [] {});
      else
        model->sheets().asking()->forgetQuestions();
      // Closes the sheet by hand, or the next row would find it still there and take it for a new
      // question.
      model->sheets().setSheet(std::nullopt);
    }
    ASSERT_EQ(transfers.copies.size(), c.copied ? 1u : 0u);
    if (c.copied) {
      EXPECT_EQ(transfers.copies[0].sameNames, *c.copied);
      EXPECT_EQ(transfers.copies[0].folder, "/Download");
      if (c.answer) {
        EXPECT_EQ(transfers.copies[0].perFile.value(dropped), *c.answer);
      }
    }
  }
}

} // namespace
