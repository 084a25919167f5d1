// The same-name conflict dialog: its texts, the keys that move with the
// question, the toggle, the copy it starts, the reading of the item on this
// computer, and the questions of a newer copy held while it asks.
#include "model/browser/CopyQuestions.h"
#include "model/browser/WindowSheets.h"
#include "model/phone/ConnectedPhone.h"
#include "views/sheets/SheetsSupport.h"

#include "model/transfer/CopySheetModel.h"
#include "views/design/ElidedLabel.h"
#include "views/design/SheetHeader.h"
#include "views/sheets/ConflictDialog.h"

#include "support/AccessibleWalk.h"
#include "support/Wait.h"
#include "views/design/AccessibleElement.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>

namespace vantorell::testing {
namespace {

class ConflictDialogTest : public SheetsTest {
protected:
  static constexpr std::int64_t kWhen = 1704467040; // 2024-01-05 15:04 UTC

  // A file on this computer at `relative` below the temporary folder, of
  // `size` bytes, modified at `when`.
  QUrl existing(const QString &relative, qint64 size = 10, std::int64_t when = kWhen) {
    const QString path = makeFile(computer.path(), relative, size);
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::fromSecsSinceEpoch(when), QFileDevice::FileModificationTime);
    return QUrl::fromLocalFile(path);
  }
  static Entry phoneFile(const QString &path, qint64 size = 10, std::optional<std::int64_t> when = kWhen) {
    Entry entry = phoneEntry(path, false, size);
    entry.modified = when;
    return entry;
  }

  // Opens the dialog on `questions`, copying `entries` (the questions'
  // files when none are given) into the temporary folder.
  ConflictDialog *ask(const std::vector<ConflictQueue::Question> &questions, std::vector<Entry> entries = {}) {
    if (entries.empty())
      for (const auto &question : questions)
        entries.push_back(question.entry);
    ConflictQueue queue;
    queue.pending = questions;
    queue.entries = entries;
    queue.destination = QUrl::fromLocalFile(computer.path());
    model->sheets().askAbout(queue);
    model->sheets().setSheet(BrowserSheet::conflict());
    return shown<ConflictDialog>();
  }
};

TEST_F(ConflictDialogTest, SameSizeAndDateMakesSkipTheDefault) {
  openSheets();
  ConflictDialog *dialog = ask({{phoneFile("/DCIM/Camera/a.jpg", 10, kWhen + 1), existing("Camera/a.jpg")}});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "“a.jpg” already exists in Camera");
  EXPECT_EQ(dialog->subtitle(), std::optional<QString>("Same size and date"));
  EXPECT_EQ(dialog->computerSideTitle()->text(), "In Camera");
  EXPECT_EQ(dialog->sizeLabel(true)->text(), "10 bytes");
  EXPECT_EQ(dialog->dateLabel(true)->text(), "Jan 5, 2024");
  EXPECT_EQ(dialog->dateLabel(false)->text(), "Jan 5, 2024");
  EXPECT_FALSE(dialog->applyToAllBox()->isVisible());
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dialog->keepBothButton()->isDefault());
  EXPECT_FALSE(dialog->keepBothButton()->autoDefault());
  if (const QByteArray where = qgetenv("VANTORELL_SHEET_PICTURES"); !where.isEmpty())
    dialog->grab().save(QString::fromLocal8Bit(where) + "/conflict.png");
  QTest::keyClick(dialog, Qt::Key_Return);
  EXPECT_EQ(host->shown(), nullptr);
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
  ASSERT_EQ(transfers.computerCopies.size(), 1u);
  EXPECT_EQ(transfers.computerCopies[0].perFile.value("/DCIM/Camera/a.jpg"), SameNames::skip);
  EXPECT_EQ(transfers.computerCopies[0].sameNames, SameNames::keepBoth);
}

// A screen reader meets the question first and by its name: the dialog is
// named by its whole question, which reads before the buttons, and each
// question starts with the focus on its default answer (Skip for the same
// file, else Replace), not on "Apply to all".
TEST_F(ConflictDialogTest, TheQuestionNamesTheDialogAndTheFocusStartsOnItsAnswer) {
  QAccessible::setActive(true);
  auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
  openSheets();
  ConflictDialog *dialog = ask({{phoneFile("/DCIM/Camera/a.jpg", 10, kWhen + 1), existing("Camera/a.jpg")},
                                {phoneFile("/DCIM/Camera/b.jpg", 99), existing("Camera/b.jpg")}});
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->applyToAllBox()->isVisible());
  const QString question = QStringLiteral("“a.jpg” already exists in Camera");
  QAccessibleInterface *element = QAccessible::queryAccessibleInterface(dialog);
  EXPECT_EQ(element->role(), QAccessible::Dialog);
  EXPECT_EQ(element->text(QAccessible::Name), question);
  const auto order = [&](const QString &name) {
    const std::vector<AccessibleElementSeen> seen = accessibleWalk(dialog);
    for (size_t k = 0; k < seen.size(); ++k)
      if (seen[k].name == name && seen[k].shown)
        return static_cast<int>(k);
    return -1;
  };
  EXPECT_GE(order(question), 0);
  EXPECT_LT(order(question), order(QStringLiteral("Cancel"))) << "the question reads first";
  EXPECT_LT(order(question), order(QStringLiteral("Skip")));
  EXPECT_EQ(dialog->focusWidget(), dialog->skipButton());

  // The next question: named by it, the focus on its own default.
  dialog->skipButton()->click();
  settle();
  EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("“b.jpg” already exists in Camera"));
  EXPECT_EQ(dialog->focusWidget(), dialog->replaceButton());
}

// Both ways ask the one question alike: the file being copied in the first
// panel, the one already there in the second, and the same default (Skip
// for the same file, else Replace), where the focus starts and which Return
// gives.
TEST_F(ConflictDialogTest, BothWaysAskAlikeWithTheSameDefault) {
  openSheets();
  const struct {
    const char *what;
    bool toPhone;
    std::int64_t phoneWhen;
    const char *first;
    SameNames byReturn;
  } cases[] = {
      {"to the computer, the same file", false, kWhen + 1, "On the phone", SameNames::skip},
      {"to the computer, another file", false, kWhen + 5, "On the phone", SameNames::replace},
      {"to the phone, the same file", true, kWhen + 1, "On this computer", SameNames::skip},
      {"to the phone, another file", true, kWhen + 5, "On this computer", SameNames::replace},
  };
  int index = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    transfers.computerCopies.clear();
    transfers.copies.clear();
    const QString name = QStringLiteral("a%1.jpg").arg(index++);
    const Entry onPhone = phoneFile(QStringLiteral("/DCIM/Camera/") + name, 10, c.phoneWhen);
    const QUrl here = existing(QStringLiteral("Camera/") + name);
    ConflictQueue queue;
    queue.pending = {{onPhone, here}};
    if (c.toPhone) {
      queue.toPhone = ConflictQueue::ToPhone{{here}, center->phone(), onPhone.storageId, "/DCIM/Camera", "Camera"};
    } else {
      queue.entries = {onPhone};
      queue.destination = QUrl::fromLocalFile(computer.path());
    }
    model->sheets().askAbout(queue);
    model->sheets().setSheet(BrowserSheet::conflict());
    ConflictDialog *dialog = shown<ConflictDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("“") + name + QStringLiteral("” already exists in Camera"));
    EXPECT_EQ(dialog->sideTitle(false)->text(), QString::fromUtf8(c.first));
    EXPECT_EQ(dialog->sideTitle(true)->text(), QStringLiteral("In Camera"));
    QPushButton *expected = c.byReturn == SameNames::skip ? dialog->skipButton() : dialog->replaceButton();
    EXPECT_TRUE(expected->isDefault());
    EXPECT_EQ(dialog->focusWidget(), expected);
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(model->sheets().sheet(), std::nullopt);
    if (c.toPhone) {
      ASSERT_EQ(transfers.copies.size(), 1u);
      EXPECT_EQ(transfers.copies[0].perFile.value(here.toLocalFile()), c.byReturn);
      EXPECT_EQ(transfers.copies[0].sameNames, SameNames::keepBoth);
      EXPECT_TRUE(transfers.computerCopies.empty());
    } else {
      ASSERT_EQ(transfers.computerCopies.size(), 1u);
      EXPECT_EQ(transfers.computerCopies[0].perFile.value(onPhone.path), c.byReturn);
      EXPECT_TRUE(transfers.copies.empty());
    }
  }
}

TEST_F(ConflictDialogTest, DifferentFilesMakeReplaceTheDefault) {
  openSheets();
  for (const auto &[key, answer] : {std::pair{Qt::Key_Return, SameNames::replace}}) {
    transfers.computerCopies.clear();
    ConflictDialog *dialog = ask({{phoneFile("/DCIM/Camera/a.jpg", 10, kWhen + 2), existing("Camera/a.jpg")}});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->subtitle(), std::nullopt);
    EXPECT_TRUE(dialog->replaceButton()->isDefault());
    EXPECT_FALSE(dialog->skipButton()->isDefault());
    QTest::keyClick(dialog, key);
    ASSERT_EQ(transfers.computerCopies.size(), 1u);
    EXPECT_EQ(transfers.computerCopies[0].perFile.value("/DCIM/Camera/a.jpg"), answer);
  }
}

// On the way to the phone, Replace says beforehand that the phone's file
// goes first, only where it does: on a phone that can't rename files, or
// whose storage has no room for both; never on the way to the computer.
TEST_F(ConflictDialogTest, ReplaceSaysWhenThePhonesFileGoesFirst) {
  openSheets();
  const std::shared_ptr<ConnectedPhone> open = center->phone();
  ASSERT_TRUE(open);
  const QString name = open->shownName();
  const struct {
    const char *what;
    bool toPhone;
    bool canRename;
    std::optional<std::int64_t> free;
    QString note; // empty: none
  } cases[] = {
      {"a phone that renames, with room", true, true, 1'000'000, {}},
      {"free space unknown", true, true, std::nullopt, {}},
      {"room for exactly the new file", true, true, 10, {}},
      {"a phone that can't rename", true, false, 1'000'000,
       QStringLiteral("Replace removes the phone's “a.jpg” before the new one is sent, as ") + name +
           QStringLiteral(" can't rename files.")},
      {"no room for both", true, true, 9,
       QStringLiteral("Replace removes the phone's “a.jpg” before the new one is sent, as ") + name +
           QStringLiteral(" has no room for both.")},
      {"to the computer", false, false, 9, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Entry onPhone = phoneFile("/DCIM/Camera/a.jpg", 4, kWhen + 5);
    const QUrl here = existing(QStringLiteral("Camera/a.jpg"), 10);
    DeviceDetails details = open->details;
    details.capabilities.rename = c.canRename;
    std::vector<Storage> storages = open->storages;
    for (Storage &storage : storages)
      storage.free = c.free;
    const auto phone = std::make_shared<ConnectedPhone>(open->id, open->device, details, storages, std::nullopt);
    ConflictQueue queue;
    queue.pending = {{onPhone, here}};
    if (c.toPhone) {
      queue.toPhone = ConflictQueue::ToPhone{{here}, phone, onPhone.storageId, "/DCIM/Camera", "Camera"};
    } else {
      queue.entries = {onPhone};
      queue.destination = QUrl::fromLocalFile(computer.path());
    }
    model->sheets().askAbout(queue);
    model->sheets().setSheet(BrowserSheet::conflict());
    ConflictDialog *dialog = shown<ConflictDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->replaceNoteLabel()->isVisibleTo(dialog), !c.note.isEmpty());
    if (!c.note.isEmpty()) {
      EXPECT_EQ(dialog->replaceNoteLabel()->text(), c.note);
    }
    EXPECT_EQ(dialog->replaceButton()->accessibleDescription(), c.note);
    dialog->cancel();
  }
}

// Cancel and Escape stop the copy, whatever was answered before: nothing is
// copied before the last answer, and nothing is after them.
TEST_F(ConflictDialogTest, CancelAndEscapeStopTheCopy) {
  openSheets();
  // What became of the copy is said once the dialog has gone.
  QStringList said;
  AccessibleElement::setAnnounceProbe([&said](QWidget *news) { said << news->accessibleName(); });
  const auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  struct Case {
    const char *what;
    qint64 phoneSize;
    bool escape;
  };
  for (const Case &c : {Case{"Escape, same file", 10, true}, Case{"Escape, different files", 11, true},
                        Case{"Cancel after an answer", 11, false}}) {
    SCOPED_TRACE(c.what);
    transfers.computerCopies.clear();
    ConflictDialog *dialog =
        ask({{phoneFile("/DCIM/Camera/a.jpg", c.phoneSize), existing("Camera/a.jpg")},
             {phoneFile("/DCIM/Camera/b.jpg", c.phoneSize), existing("Camera/b.jpg")}},
            {phoneFile("/DCIM/Camera/a.jpg"), phoneFile("/DCIM/Camera/b.jpg"), phoneFile("/DCIM/Camera/c.jpg")});
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->cancelButton());
    EXPECT_EQ(dialog->cancelButton()->text(), "Cancel");
    EXPECT_FALSE(dialog->cancelButton()->isDefault());
    if (c.escape) {
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      QTest::mouseClick(dialog->keepBothButton(), Qt::LeftButton);
      ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
      QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(host->shown(), nullptr);
    EXPECT_EQ(model->sheets().sheet(), std::nullopt);
    EXPECT_TRUE(model->sheets().questions().pending.empty());
    EXPECT_TRUE(transfers.computerCopies.empty());
    (void)QTest::qWaitFor([&] { return !said.isEmpty(); }, 2000);
    EXPECT_EQ(said, QStringList{QStringLiteral("Copy cancelled. Nothing was copied.")});
    said.clear();
  }
}

TEST_F(ConflictDialogTest, TheToggleAppliesOneAnswerToTheRest) {
  openSheets();
  std::vector<ConflictQueue::Question> five;
  for (int i = 0; i < 5; ++i)
    five.push_back({phoneFile(QString("/DCIM/f%1.jpg").arg(i), 1), existing(QString("f%1.jpg").arg(i), 2)});
  // A file without a question is still copied.
  std::vector<Entry> entries;
  for (const auto &question : five)
    entries.push_back(question.entry);
  entries.push_back(phoneFile("/DCIM/free.jpg"));
  ConflictDialog *dialog = ask(five, entries);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->applyToAllBox()->isVisible());
  EXPECT_EQ(dialog->applyToAllBox()->text(), "Apply to all 4 remaining");
  QTest::mouseClick(dialog->keepBothButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->applyToAllBox()->text(), "Apply to all 3 remaining");
  EXPECT_EQ(dialog->title(), "“f1.jpg” already exists in " + QFileInfo(computer.path()).fileName());
  QTest::mouseClick(dialog->skipButton(), Qt::LeftButton);
  QTest::mouseClick(dialog->skipButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->applyToAllBox()->text(), "Apply to the other one too");
  clickChoice(dialog->applyToAllBox());
  EXPECT_TRUE(model->sheets().questions().applyToAll);
  EXPECT_TRUE(transfers.computerCopies.empty());
  QTest::mouseClick(dialog->replaceButton(), Qt::LeftButton);
  ASSERT_EQ(transfers.computerCopies.size(), 1u);
  const auto &copy = transfers.computerCopies[0];
  EXPECT_EQ(copy.items, entries);
  EXPECT_EQ(copy.into, QUrl::fromLocalFile(computer.path()));
  EXPECT_EQ(copy.perFile.size(), 5);
  EXPECT_EQ(copy.perFile.value("/DCIM/f0.jpg"), SameNames::keepBoth);
  EXPECT_EQ(copy.perFile.value("/DCIM/f2.jpg"), SameNames::skip);
  EXPECT_EQ(copy.perFile.value("/DCIM/f3.jpg"), SameNames::replace);
  EXPECT_EQ(copy.perFile.value("/DCIM/f4.jpg"), SameNames::replace);
  EXPECT_FALSE(copy.perFile.contains("/DCIM/free.jpg"));
}

// A question with long names wraps; a name too long for a line is shortened
// in its middle. The sentence always ends with the whole folder name.
TEST_F(ConflictDialogTest, TheQuestionShowsWholeHoweverLongTheNames) {
  openSheets();
  const QString folder = "Ana's Pictures from the Summer Holiday";
  const struct {
    QString name;
    bool shortened;
  } conflictTitleCases[] = {
      {"IMG_20240105_150405_at_the_beach.jpg", false},
      {"A photo of everyone on the beach at sunset.jpg", false},
      {QString(250, 'x') + ".jpg", true},
  };
  for (const auto &c : conflictTitleCases) {
    SCOPED_TRACE(c.name.toStdString());
    ConflictDialog *dialog = ask({{phoneFile("/DCIM/" + c.name), existing(folder + "/" + c.name)}});
    ASSERT_NE(dialog, nullptr);
    QApplication::processEvents();
    ElidedLabel *title = dialog->header()->titleLabel();
    const QStringList lines = title->visibleLines();
    const QString shown = lines.join(' ');
    EXPECT_TRUE(shown.endsWith(" already exists in " + folder)) << shown.toStdString();
    EXPECT_EQ(dialog->title().contains(QChar(0x2026)), c.shortened) << dialog->title().toStdString();
    if (c.shortened) {
      EXPECT_TRUE(dialog->title().startsWith("“xxx"));
      EXPECT_TRUE(dialog->title().contains("x.jpg” already exists in " + folder));
    } else {
      EXPECT_EQ(dialog->title(), "“" + c.name + "” already exists in " + folder);
    }
    // Every line has its room, inside the header, inside the sheet.
    EXPECT_GE(lines.size(), 2);
    EXPECT_GE(title->height(), title->heightForWidth(title->width()));
    const QRect inSheet(title->mapTo(dialog, QPoint(0, 0)), title->size());
    EXPECT_TRUE(dialog->rect().contains(inSheet));
    EXPECT_LE(inSheet.bottom(), dialog->header()->mapTo(dialog, QPoint(0, dialog->header()->height())).y());
    // The side's title wraps too, inside its panel.
    QLabel *side = dialog->computerSideTitle();
    EXPECT_EQ(side->text(), "In " + folder);
    EXPECT_LE(side->minimumSizeHint().width(), side->width());
    EXPECT_GE(side->height(), side->heightForWidth(side->width()));
    if (const QByteArray where = qgetenv("VANTORELL_SHEET_PICTURES"); !where.isEmpty())
      dialog->grab().save(QString::fromLocal8Bit(where) + QStringLiteral("/conflict-long-%1.png").arg(c.shortened));
    QTest::mouseClick(dialog->skipButton(), Qt::LeftButton);
    settle();
  }
}

TEST_F(ConflictDialogTest, ReadsTheItemHereOnceAndOnlyAPicturesHeader) {
  openSheets();
  // A 4 GiB file of nothing: no picture, read at once.
  const QUrl big = existing("big.jpg", qint64(4) << 30);
  const ConflictDialog::Facts facts = ConflictDialog::readComputerFacts(big.toLocalFile(), 128);
  EXPECT_TRUE(facts.image.isNull());
  EXPECT_EQ(facts.size, qint64(4) << 30);
  ConflictDialog *dialog = ask({{phoneFile("/DCIM/big.jpg", 1, std::nullopt), big}});
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->computerFacts().image.isNull());
  EXPECT_EQ(dialog->sizeLabel(true)->text(), "4.29 GB");
  EXPECT_EQ(dialog->dateLabel(false)->text(), "No date");
  EXPECT_TRUE(dialog->timeLabel(false)->isHidden());

  // A real picture is decoded to fill the box, not at full size.
  QImage picture(400, 200, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString png = computer.path() + "/wide.png";
  ASSERT_TRUE(picture.save(png, "PNG"));
  const QString renamed = computer.path() + "/wide.dat"; // the name says nothing
  QFile::rename(png, renamed);
  const QImage read = ConflictDialog::readPicture(renamed, 128);
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.height(), 128);
  EXPECT_EQ(read.width(), 256);
  EXPECT_TRUE(ConflictDialog::readPicture(computer.path() + "/missing.png", 128).isNull());

  // Gone meanwhile: 0 bytes and no date, the same only as an empty,
  // undated phone file.
  const ConflictDialog::Facts gone = ConflictDialog::readComputerFacts(computer.path() + "/gone", 128);
  EXPECT_EQ(gone.size, 0);
  EXPECT_FALSE(gone.date);
  ConflictDialog::Facts empty;
  EXPECT_TRUE(ConflictDialog::sameSizeAndDate(empty, gone));
  empty.date = QDateTime::fromSecsSinceEpoch(1);
  EXPECT_TRUE(ConflictDialog::sameSizeAndDate(empty, gone));
  empty.date = QDateTime::fromSecsSinceEpoch(2);
  EXPECT_FALSE(ConflictDialog::sameSizeAndDate(empty, gone));
}

// The dialog reports the answers and leaves the deciding to the copy's
// model: on its own it changes no question and starts no copy.
TEST_F(ConflictDialogTest, TheDialogOnlyReportsItsAnswers) {
  openSheets();
  ConflictQueue queue;
  queue.pending = {{phoneFile("/DCIM/a.jpg"), existing("a.jpg")}, {phoneFile("/DCIM/b.jpg"), existing("b.jpg")}};
  queue.entries = {queue.pending[0].entry, queue.pending[1].entry};
  queue.destination = QUrl::fromLocalFile(computer.path());
  model->sheets().askAbout(queue);
  ConflictDialog dialog(model.get(), BrowserSheet::conflict());
  QSignalSpy answered(&dialog, &ConflictDialog::answered);
  QSignalSpy cancelled(&dialog, &ConflictDialog::cancelled);
  QSignalSpy toggled(&dialog, &ConflictDialog::applyToAllToggled);
  dialog.show();
  clickChoice(dialog.applyToAllBox());
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_TRUE(toggled.takeFirst().at(0).toBool());
  const std::vector<std::pair<QPushButton *, SameNames>> buttons = {{dialog.skipButton(), SameNames::skip},
                                                                    {dialog.keepBothButton(), SameNames::keepBoth},
                                                                    {dialog.replaceButton(), SameNames::replace}};
  for (const auto &[button, choice] : buttons) {
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_FALSE(answered.isEmpty());
    EXPECT_EQ(answered.takeLast().at(0).value<SameNames>(), choice);
  }
  EXPECT_EQ(model->sheets().questions(), queue);
  EXPECT_TRUE(transfers.computerCopies.empty());
  QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_EQ(model->sheets().questions(), queue);
}

TEST_F(ConflictDialogTest, ANewerCopyWaitsForTheQuestionsBeingAnswered) {
  openSheets();
  const QUrl first = existing("first.jpg");
  const QUrl second = existing("second.jpg");
  ConflictDialog *dialog = ask({{phoneFile("/DCIM/first.jpg", 3), first}});
  ASSERT_NE(dialog, nullptr);

  // The second copy's scan ends while the first is being asked about.
  CopySheetModel::askAboutSameNames(model.get(), {phoneEntry("/DCIM/second.jpg")}, QUrl::fromLocalFile(computer.path()),
                                    center->phone(), false, true);
  settle();
  clock.advance(std::chrono::seconds(1));
  settle();
  ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
  EXPECT_EQ(model->sheets().questions().pending[0].entry.path, "/DCIM/first.jpg");
  EXPECT_EQ(shown<ConflictDialog>(), dialog);

  // Answered: the first copy starts, then the second copy's questions show.
  QTest::mouseClick(dialog->replaceButton(), Qt::LeftButton);
  ASSERT_EQ(transfers.computerCopies.size(), 1u);
  EXPECT_TRUE(transfers.computerCopies[0].perFile.contains("/DCIM/first.jpg"));
  settle();
  ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
  EXPECT_EQ(model->sheets().questions().pending[0].entry.path, "/DCIM/second.jpg");
  EXPECT_EQ(model->sheets().questions().pending[0].existing, second);
  // The questions are the second copy's own, and the first copy, answered,
  // is let go once they are asked.
  auto *asking = qobject_cast<CopySheetModel *>(model->sheets().asking());
  ASSERT_NE(asking, nullptr);
  EXPECT_EQ(asking->questions().pending[0].entry.path, "/DCIM/second.jpg");
  settle();
  EXPECT_EQ(model->sheets().copies(), std::vector<CopyQuestions *>{asking});
  clock.advance(CopySheetModel::kDialogDelay);
  settle();
  ConflictDialog *next = shown<ConflictDialog>();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->title(), "“second.jpg” already exists in " + QFileInfo(computer.path()).fileName());
  QTest::mouseClick(next->skipButton(), Qt::LeftButton);
  ASSERT_EQ(transfers.computerCopies.size(), 2u);
  EXPECT_EQ(transfers.computerCopies[1].perFile.value("/DCIM/second.jpg"), SameNames::skip);

  // A dialog that went away unanswered holds nothing back.
  ask({{phoneFile("/DCIM/first.jpg", 3), first}});
  model->sheets().setSheet(std::nullopt);
  CopySheetModel::askAboutSameNames(model.get(), {phoneEntry("/DCIM/second.jpg")}, QUrl::fromLocalFile(computer.path()),
                                    center->phone(), false, true);
  settle();
  ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
  EXPECT_EQ(model->sheets().questions().pending[0].entry.path, "/DCIM/second.jpg");

  // The last road waits out its delay and shows its dialog; closing it leaves
  // nothing suspended.
  clock.advance(CopySheetModel::kDialogDelay);
  settle();
  model->sheets().setSheet(std::nullopt);
  settle();
}

// A scan that ends while the user fills in another sheet, or just before
// one opens, keeps its questions until that sheet closes; it never closes it.
TEST_F(ConflictDialogTest, TheQuestionsWaitForAnotherSheetToClose) {
  openSheets();
  existing("second.jpg");
  const BrowserSheet other = BrowserSheet::copyToComputer({phoneEntry("/DCIM/other.jpg")});
  for (const bool openedDuringPause : {false, true}) {
    SCOPED_TRACE(openedDuringPause ? "opened before the dialog's delay ended" : "open when the scan ended");
    if (!openedDuringPause)
      model->sheets().setSheet(other);
    settle();
    CopySheetModel::askAboutSameNames(model.get(), {phoneEntry("/DCIM/second.jpg")},
                                      QUrl::fromLocalFile(computer.path()), center->phone(), false, true);
    settle();
    if (openedDuringPause) {
      ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
      model->sheets().setSheet(other);
      settle();
    }
    clock.advance(CopySheetModel::kDialogDelay);
    settle();
    EXPECT_EQ(model->sheets().sheet(), other);

    model->sheets().setSheet(std::nullopt);
    settle();
    clock.advance(CopySheetModel::kDialogDelay);
    settle();
    ConflictDialog *dialog = shown<ConflictDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "“second.jpg” already exists in " + QFileInfo(computer.path()).fileName());
    QTest::mouseClick(dialog->skipButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(model->sheets().sheet());
  }
}

// A screen reader here reads a dialog's texts each once and leaves out those
// of fewer than three words: each side's size, date and time are heard, with
// the side they are of, also when both sides share a date, in both
// directions.
TEST_F(ConflictDialogTest, BothSidesAreReadWithTheirSizesAndDates) {
  openSheets();
  struct Case {
    const char *what;
    qint64 phoneSize;
    std::optional<std::int64_t> phoneWhen;
    QStringList heard;
  };
  const std::vector<Case> cases = {
      {"the same date on both sides",
       2048,
       kWhen,
       {"On the phone: 2 KB, Jan 5, 2024, 3:04 PM", "In Camera: 10 bytes, Jan 5, 2024, 3:04 PM"}},
      {"a phone file with no date",
       10,
       std::nullopt,
       {"On the phone: 10 bytes, No date", "In Camera: 10 bytes, Jan 5, 2024, 3:04 PM"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    model->sheets().setSheet(std::nullopt);
    settle();
    ConflictDialog *dialog =
        ask({{phoneFile("/DCIM/Camera/a.jpg", c.phoneSize, c.phoneWhen), existing("Camera/a.jpg")}});
    ASSERT_NE(dialog, nullptr);
    // The texts as such a reader takes them: each distinct one of three
    // words or more, once.
    QStringList heard;
    for (const AccessibleElementSeen &element : accessibleWalk(dialog))
      if ((element.role == QAccessible::StaticText) && element.shown &&
          element.name.split(QLatin1Char(' ')).size() >= 3 && !heard.contains(element.name))
        // The time's narrow space before "PM" is read as any space.
        heard << QString(element.name).replace(QChar(0x202F), QLatin1Char(' '));
    for (const QString &facts : c.heard)
      EXPECT_TRUE(heard.contains(facts)) << facts.toStdString() << " among "
                                         << heard.join(QLatin1String(" | ")).toStdString();
  }
}

} // namespace
} // namespace vantorell::testing
