// Names chosen to look like something else, over the places of a browser
// window that show them: the three file views and the tiles' accessible
// names, the sidebar, the header and the window title, the item info, the
// delete question and the failure line. Each shows the name with its
// reordering characters visible and, when it reads right to left, isolated;
// what the model stores and what a rename starts from stay the phone's own
// name, and a search finds it by either. Then every road of a browser
// window that shows such names, with a phone named to reverse the sentences
// around it: after each, no text a person or a screen reader reads holds one
// as it came. Last, every other window the application opens, walked the
// same way over such a phone.
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/WindowSheets.h"
#include "views/browser/BrowserWindowSupport.h"

#include "views/backup/BackupViewsSupport.h"
#include "views/transfers/TransfersViewsSupport.h"

#include "model/phone/PhoneKey.h"
#include "model/phone/PhoneRecords.h"
#include "shell/CommandTable.h"
#include "update/UpdateWindow.h"
#include "update/UpdaterHarness.h"
#include "update/UpdatesSettings.h"
#include "views/backup/SavedBackupRow.h"
#include "views/backup/SavedBackups.h"
#include "views/settings/PhoneSettingsRow.h"
#include "views/settings/PhonesSettings.h"
#include "views/settings/SettingsWindow.h"

#include "bridge/Decoder.h"
#include "model/jobs/TransferJob.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/notices/Toasts.h"
#include "model/text/CopyProgressText.h"
#include "views/QtDialogs.h"
#include "views/backup/BackupRunFailures.h"

#include "views/browser/ContentHeader.h"
#include "views/browser/SidebarLine.h"
#include "views/browser/StorageRow.h"
#include "views/files/ColumnBrowser.h"
#include "views/files/ColumnBrowserList.h"
#include "views/files/ColumnBrowserRows.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"
#include "views/files/ListBrowser.h"
#include "views/files/ListBrowserModel.h"
#include "views/files/TypeAhead.h"
#include "views/sheets/EntryInfoView.h"

#include "model/media/Thumbnails.h"

#include "support/RawTextWalk.h"
#include "support/Wait.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

using namespace vantorell;

namespace vantorell::testing {
namespace {

const QString kFsi = QString(QChar(0x2068));
const QString kPdi = QString(QChar(0x2069));

struct HostileName {
  QString stored;
  QString shown;
};

// The folder holding them reorders what follows it, as its isolates are
// never closed.
const QString kHostileFolder = QStringLiteral("rli\u2067y\u2068z");
const QString kHostileFolderShown = QStringLiteral("rli‹U+2067›y‹U+2068›z");

const std::vector<HostileName> &hostileNames() {
  static const std::vector<HostileName> names = {
      {QStringLiteral("evil\u202Etxt.exe"), QStringLiteral("evil‹U+202E›txt.exe")},
      {QStringLiteral("rli\u2067y\u2068z.txt"), QStringLiteral("rli‹U+2067›y‹U+2068›z.txt")},
      {QStringLiteral(" "), QStringLiteral("‹U+0020›")},
      {QStringLiteral("\u00A0"), QStringLiteral("‹U+00A0›")},
      {QStringLiteral("\u3000"), QStringLiteral("‹U+3000›")},
      {QStringLiteral("\u200D"), QStringLiteral("‹U+200D›")},
      {QStringLiteral("\u202E"), QStringLiteral("‹U+202E›")},
      {QStringLiteral("\u2069"), QStringLiteral("‹U+2069›")},
      {QStringLiteral("שלום.txt"), kFsi + QStringLiteral("שלום.txt") + kPdi},
      {QStringLiteral("notes.txt"), QStringLiteral("notes.txt")},
  };
  return names;
}

// A phone whose own name reverses what follows it.
const QString kHostilePhone = QStringLiteral("evil\u202Eenohp");

QByteArray hostileFixture(const QString &phoneName = QStringLiteral("Test Phone")) {
  QJsonArray files;
  for (const HostileName &name : hostileNames())
    files.append(QJsonObject{{"path", kHostileFolder + QLatin1Char('/') + name.stored}, {"size", 10}});
  const QJsonObject phone{{"bare", true}, {"model", phoneName}, {"manufacturer", "Maker"}, {"files", files}};
  return QJsonDocument(phone).toJson(QJsonDocument::Compact);
}

QString shownFor(const QString &stored) {
  for (const HostileName &name : hostileNames())
    if (name.stored == stored)
      return name.shown;
  ADD_FAILURE() << "not a hostile name: " << stored.toStdString();
  return {};
}

class HostileNamesTest : public BrowserWindowTest {
protected:
  BrowserWindow *openOnHostileFolder(const QString &phoneName = QStringLiteral("Test Phone")) {
    startReady(hostileFixture(phoneName));
    BrowserWindow *window = openWindow();
    BrowserModel &model = window->model();
    model.go(Location::folder(model.location()->storage(), QLatin1Char('/') + kHostileFolder));
    settle();
    EXPECT_EQ((*model.rows().items()).size(), hostileNames().size());
    return window;
  }

  // Each listed entry's stored name and the text a view shows for it.
  using Shown = std::vector<std::pair<QString, QString>>;

  static void expectShown(const Shown &shown, const char *where) {
    EXPECT_EQ(shown.size(), hostileNames().size()) << where;
    for (const auto &[stored, text] : shown)
      EXPECT_EQ(text, shownFor(stored)) << where << ": " << stored.toStdString();
  }
};

TEST_F(HostileNamesTest, EveryViewShowsTheNamesVisiblyAndStoresThemExactly) {
  BrowserWindow *window = openOnHostileFolder();
  BrowserModel &model = window->model();
  const QString storage = model.subtitle().section(QStringLiteral(" › "), 0, 0);

  // The window title and the header: the folder's name can't reorder the
  // phone's name or the path around it.
  EXPECT_EQ(window->windowTitle(),
            QStringLiteral("Test Phone — ") + storage + QStringLiteral(" › ") + kHostileFolderShown);
  auto *header = window->findChild<ContentHeader *>();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->title(), kHostileFolderShown);

  // The sidebar lists the storage's folders once the storage is open.
  auto *storageRow = window->findChild<StorageRow *>();
  ASSERT_TRUE(storageRow);
  storageRow->setExpanded(true);
  settle();
  QStringList lines;
  for (const SidebarLine *line : window->findChildren<SidebarLine *>())
    lines << line->title();
  EXPECT_TRUE(lines.contains(kHostileFolderShown)) << lines.join(u'|').toStdString();
  EXPECT_FALSE(lines.contains(kHostileFolder));

  // Icons: the rows, and the tiles as a screen reader reads them.
  model.setViewMode(ViewMode::icons);
  settle();
  auto *icons = qobject_cast<IconBrowser *>(window->content()->fileView());
  ASSERT_TRUE(icons);
  Shown iconRows;
  for (int row = 0; row < icons->rows()->rowCount(); ++row) {
    const QModelIndex index = icons->rows()->index(row);
    const QString stored = icons->rows()->entry(row).name;
    iconRows.emplace_back(stored, index.data(Qt::DisplayRole).toString());
    // A rename starts from the phone's own name.
    EXPECT_EQ(index.data(Qt::EditRole).toString(), stored);
  }
  // A screen reader reads the tiles' names with their controls spelled out
  // too (the isolate is for the eye).
  QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(icons);
  ASSERT_TRUE(grid);
  QStringList tiles;
  for (int child = 0; child < grid->childCount(); ++child)
    if (QAccessibleInterface *tile = grid->child(child); tile && tile->role() == QAccessible::ListItem)
      tiles << tile->text(QAccessible::Name);
  for (const HostileName &name : hostileNames())
    EXPECT_TRUE(tiles.contains(QString(name.shown).remove(kFsi).remove(kPdi))) << name.stored.toStdString();
  expectShown(iconRows, "icons");

  // List.
  model.setViewMode(ViewMode::list);
  settle();
  auto *list = qobject_cast<ListBrowser *>(window->content()->fileView());
  ASSERT_TRUE(list);
  Shown listRows;
  for (int row = 0; row < list->table().rowCount(); ++row)
    listRows.emplace_back(list->table().entry(row).name,
                          list->table().index(row, ListBrowserModel::Column::Name).data(Qt::DisplayRole).toString());
  expectShown(listRows, "list");

  // Columns: the last column lists the folder.
  model.setViewMode(ViewMode::columns);
  settle();
  auto *columns = qobject_cast<ColumnBrowser *>(window->content()->fileView());
  ASSERT_TRUE(columns);
  ASSERT_FALSE(columns->columns().empty());
  ColumnBrowserRows &last = columns->columns().back()->rows();
  Shown columnRows;
  for (int row = 0; row < last.rowCount(); ++row)
    columnRows.emplace_back(last.entry(row).name, last.index(row).data(Qt::DisplayRole).toString());
  expectShown(columnRows, "columns");

  // The model keeps the phone's names exactly.
  QStringList stored;
  for (const Entry &entry : (*model.rows().items()))
    stored << entry.name;
  for (const HostileName &name : hostileNames())
    EXPECT_TRUE(stored.contains(name.stored)) << name.stored.toStdString();
}

TEST_F(HostileNamesTest, TheItemInfoTheQuestionAndTheFailuresShowTheNamesVisibly) {
  BrowserWindow *window = openOnHostileFolder();
  BrowserModel &model = window->model();
  const Entry spoof = listed(model, QStringLiteral("evil\u202Etxt.exe"));

  Thumbnails thumbnails(*center);
  EntryInfoView info(spoof, *center, thumbnails);
  EXPECT_EQ(info.nameLabel()->text(), QStringLiteral("evil‹U+202E›txt.exe"));
  EXPECT_EQ(info.value(QStringLiteral("Where")), QLatin1Char('/') + kHostileFolderShown);

  // The question before a delete, answered Cancel.
  dialogs.answers.push_back(AlertAnswer{0, false});
  model.edits().confirmDelete({spoof});
  settle();
  ASSERT_FALSE(dialogs.asked.empty());
  EXPECT_EQ(dialogs.asked.back().alert.message, QStringLiteral("Delete “evil‹U+202E›txt.exe” from Test Phone?"));

  // A delete that fails names the file in the line of failures.
  BrowserModelAccess::setProbe(model, calls.probe());
  calls.fail((QStringLiteral("delete ") + spoof.path).toStdString(), PhoneError(9, "not_found", "The file is gone"));
  model.edits().delete_({spoof});
  settle();
  ASSERT_TRUE(model.listing().readError());
  EXPECT_EQ(*model.listing().readError(), QStringLiteral("Not deleted: evil‹U+202E›txt.exe: The file is gone"));
}

TEST_F(HostileNamesTest, SearchAndTypeAheadFindANameByWhatIsShownAndWhatIsStored) {
  BrowserWindow *window = openOnHostileFolder();
  BrowserModel &model = window->model();
  const auto found = [&](const QString &query) {
    model.arrangement().setQuery(query);
    settle();
    QStringList names;
    for (const Entry &entry : *model.rows().snapshot())
      names << entry.name;
    return names;
  };
  EXPECT_EQ(found(QStringLiteral("evil")), QStringList{QStringLiteral("evil\u202Etxt.exe")});
  EXPECT_EQ(found(QStringLiteral("U+202E")),
            (QStringList{QStringLiteral("\u202E"), QStringLiteral("evil\u202Etxt.exe")}));
  EXPECT_EQ(found(QStringLiteral("U+0020")), QStringList{QStringLiteral(" ")});
  model.arrangement().setQuery(QString());
  settle();

  TypeAhead prefix;
  prefix.type(QStringLiteral("‹U+3"), model);
  ASSERT_EQ(model.selection().ids().size(), 1);
  EXPECT_EQ(listed(model, QStringLiteral("\u3000")).id(), *model.selection().ids().begin());
}

// Every shown window, sheet and popover after a road, walked for texts that
// hold an outside text as it came.
void expectNoRawText(const char *road) {
  settle();
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->isVisible())
      for (const QString &raw : rawTexts(top))
        ADD_FAILURE() << road << ": " << raw.toStdString();
}

// A finished copy or backup into a folder of this computer named after the
// phone, that failed on a file whose name the core quoted as it came.
std::shared_ptr<TransferJob> hostileJob(std::uint64_t id, TransferJob::Direction direction) {
  const bool backup = direction == TransferJob::Direction::backup;
  TransferJob::Fixed fixed;
  fixed.id = id;
  fixed.coreId = id;
  fixed.direction = direction;
  fixed.phoneName = kHostilePhone;
  const QString folder =
      QDir::homePath() + (backup ? QStringLiteral("/Phone Backups/") : QStringLiteral("/Downloads/")) + kHostilePhone;
  fixed.destinationLabel = CopyProgressText::computerLabel(QUrl::fromLocalFile(folder));
  fixed.destination = QUrl::fromLocalFile(folder);
  fixed.noun = QStringLiteral("file");
  auto job = std::make_shared<TransferJob>(std::move(fixed));
  const QString source = QLatin1Char('/') + kHostileFolder + QStringLiteral("/evil\u202Etxt.exe");
  const QJsonObject written{{"source", source}, {"destination", folder + source}, {"bytes", 10}, {"outcome", "copied"}};
  const QJsonObject error{{"kind", "io"},
                          {"message", QStringLiteral("The phone sent an unexpected answer: it sent more of "
                                                     "\u201Cevil\u202Etxt.exe.bin\u201D than its storage can hold")}};
  const QJsonObject failed{{"source", QLatin1Char('/') + kHostileFolder + QStringLiteral("/\u3000")}, {"error", error}};
  const QJsonObject report{{"files", QJsonArray{written}}, {"failed", QJsonArray{failed}}};
  JobSnapshot snapshot;
  snapshot.id = id;
  snapshot.kind = backup ? QStringLiteral("backup") : QStringLiteral("download");
  snapshot.state = JobSnapshot::State::completed;
  snapshot.report = Decoder::decode<JSONValue>(QJsonDocument(report).toJson(QJsonDocument::Compact).toStdString());
  job->setSnapshot(snapshot);
  return job;
}

TEST_F(HostileNamesTest, NoRoadShowsAnOutsideTextAsItCame) {
  // The walk tells a text as it came from one the gate showed.
  EXPECT_TRUE(holdsRawText(QStringLiteral("evil\u202Etxt.exe")));
  EXPECT_TRUE(holdsRawText(QStringLiteral("a\u2068b")));
  EXPECT_TRUE(holdsRawText(QStringLiteral("Copied \u201C\u3000\u201D")));
  EXPECT_TRUE(holdsRawText(QStringLiteral("\u200D")));
  EXPECT_TRUE(holdsRawText(QStringLiteral("Delete “a\nb” from it?")));
  EXPECT_FALSE(holdsRawText(QStringLiteral("two\nlines ") + kFsi + QStringLiteral("שלום") + kPdi));
  {
    QLabel raw(QStringLiteral("evil\u202Etxt.exe"));
    raw.show();
    EXPECT_FALSE(rawTexts(&raw).isEmpty());
  }

  BrowserWindow *window = openOnHostileFolder(kHostilePhone);
  BrowserModel &model = window->model();
  EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("evil‹U+202E›enohp — ")))
      << window->windowTitle().toStdString();

  // Browsing in the three views, the sidebar open.
  if (auto *storageRow = window->findChild<StorageRow *>())
    storageRow->setExpanded(true);
  for (const auto &[mode, road] : {std::pair{ViewMode::icons, "icons"}, std::pair{ViewMode::list, "list"},
                                   std::pair{ViewMode::columns, "columns"}}) {
    model.setViewMode(mode);
    expectNoRawText(road);
  }

  // A search.
  model.arrangement().setQuery(QStringLiteral("evil"));
  expectNoRawText("search");
  model.arrangement().setQuery(QString());
  settle();

  // Properties.
  const Entry spoof = listed(model, QStringLiteral("evil\u202Etxt.exe"));
  {
    Thumbnails thumbnails(*center);
    EntryInfoView info(spoof, *center, thumbnails);
    info.show();
    expectNoRawText("properties");
  }

  // The question before a delete as the alert shows it, then a delete the
  // core refuses in a sentence that quotes the name as it came.
  dialogs.answers.push_back(AlertAnswer{0, false});
  model.edits().confirmDelete({spoof});
  settle();
  ASSERT_FALSE(dialogs.asked.empty());
  {
    const std::unique_ptr<QMessageBox> box = QtDialogs::messageBox(dialogs.asked.back().alert, nullptr);
    box->show();
    expectNoRawText("delete question");
  }
  BrowserModelAccess::setProbe(model, calls.probe());
  calls.fail((QStringLiteral("delete ") + spoof.path).toStdString(),
             PhoneError(9, "not_found", "\u201Cevil\u202Etxt.exe\u201D is gone from rli\u2067y\u2068z"));
  model.edits().delete_({spoof});
  ASSERT_TRUE(waitUntil([&] { return model.listing().readError().has_value(); }));
  expectNoRawText("delete failure");

  // Notices: a drag's and the core's sentences as they came.
  Toasts::shared().post(QStringLiteral("exclamationmark.triangle.fill"),
                        QStringLiteral("evil\u202Etxt.exe wasn't copied: the phone said \u2069\u202E no"),
                        ToastTone::failure);
  Toasts::shared().postWithDetail(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u201C\u3000\u201D"),
                                  QStringLiteral("rli\u2067y\u2068z\u2028\u0085"), ToastTone::failure);
  expectNoRawText("notices");
  Toasts::shared().setNotices({});

  // A copy and a backup with failures: their cards, the transfers popover,
  // the failures sheet and the backup's problems.
  const auto copy = hostileJob(41, TransferJob::Direction::toComputer);
  const auto backup = hostileJob(42, TransferJob::Direction::backup);
  copies.setJobs({copy, backup});
  expectNoRawText("job cards");
  // The names written that a file manager shows otherwise: the folder and
  // the file.
  EXPECT_TRUE(TransferJobTexts::detail(*copy).value_or(QString()).contains(
      QStringLiteral("2 names hold invisible or direction characters; they were kept as the phone has them")))
      << TransferJobTexts::detail(*copy).value_or(QString()).toStdString();
  model.setShowTransfers(true);
  expectNoRawText("transfers popover");
  model.setShowTransfers(false);
  model.sheets().setSheet(BrowserSheet::failures(41));
  expectNoRawText("failures sheet");
  model.sheets().setSheet(std::nullopt);
  settle();
  {
    BackupManifest::Run run;
    run.state = QStringLiteral("completed");
    run.failedCount = 2;
    for (const QString &name : {QStringLiteral("evil\u202Etxt.exe"), QStringLiteral("\u3000")}) {
      BackupManifest::Run::Failure failure;
      failure.path = QLatin1Char('/') + kHostileFolder + QLatin1Char('/') + name;
      failure.error.message = QStringLiteral("\u201C") + name + QStringLiteral("\u201D went away");
      run.failed.push_back(failure);
    }
    BackupRunFailures problems(run, nullptr);
    problems.show();
    expectNoRawText("backup problems");
  }
  copies.setJobs({});

  // Copying to the phone names the phone and its folder; copying from it
  // names the folder here.
  model.sheets().setSheet(BrowserSheet::copyToPhone({localFile(QStringLiteral("evil\u202Etxt.exe"))}));
  expectNoRawText("copy to phone");
  model.sheets().setSheet(BrowserSheet::copyToComputer({spoof}));
  expectNoRawText("copy sheet");
  model.sheets().setSheet(std::nullopt);
}

// Every window the application opens, over a phone named to reverse the
// sentences around its name, a drive named likewise and backups kept in
// folders named after them: Settings with each of its panes, the Back Up
// sheet with the phone and without one, Clean Up, Properties, the Transfers
// window, the update window, About and Help. No text a person or a screen
// reader reads in any of them holds an outside text as it came.

// The phone's name as it came, and as the application shows it.
const QString kWalkedPhone = QStringLiteral("Pixel \u202Eenohp");
const QString kWalkedPhoneShown = QStringLiteral("Pixel ‹U+202E›enohp");
// Another phone remembered, and the drive its backup is on.
const QString kOtherWalkedPhone = QStringLiteral("Old\u2067 phone\n2");
const QString kWalkedDrive = QStringLiteral("T\u202E7");

QByteArray walkedPhoneFixture() {
  const QJsonObject phone{
      {"bare", true},
      {"model", kWalkedPhone},
      {"manufacturer", "Maker"},
      {"files", QJsonArray{QJsonObject{{"path", QStringLiteral("DCIM/\u202Ea.jpg")}, {"size", 1024}},
                           QJsonObject{{"path", "Music/b.mp3"}, {"size", 10}}}}};
  return QJsonDocument(phone).toJson(QJsonDocument::Compact);
}

// A finished job of the phone into a folder here named after it, that failed
// on a file whose name the core quoted as it came.
std::shared_ptr<TransferJob> walkedPhoneJob(std::uint64_t id, TransferJob::Direction direction, const QString &folder) {
  TransferJob::Fixed fixed;
  fixed.id = id;
  fixed.coreId = id;
  fixed.direction = direction;
  fixed.phoneName = kWalkedPhone;
  fixed.destinationLabel = CopyProgressText::computerLabel(QUrl::fromLocalFile(folder));
  fixed.destination = QUrl::fromLocalFile(folder);
  fixed.noun = QStringLiteral("file");
  auto job = std::make_shared<TransferJob>(std::move(fixed));
  const QString source = QStringLiteral("/DCIM/\u202Ea.jpg");
  const QJsonObject written{{"source", source}, {"destination", folder + source}, {"bytes", 10}, {"outcome", "copied"}};
  const QJsonObject error{{"kind", "io"}, {"message", QStringLiteral("“\u202Ea.jpg\nb” went away")}};
  const QJsonObject failed{{"source", source}, {"error", error}};
  JobSnapshot snapshot;
  snapshot.id = id;
  snapshot.kind = direction == TransferJob::Direction::backup ? QStringLiteral("backup") : QStringLiteral("download");
  snapshot.state = JobSnapshot::State::completed;
  snapshot.report = Decoder::decode<JSONValue>(
      QJsonDocument(QJsonObject{{"files", QJsonArray{written}}, {"failed", QJsonArray{failed}}})
          .toJson(QJsonDocument::Compact)
          .toStdString());
  job->setSnapshot(snapshot);
  return job;
}

class EveryWindowShowsOutsideTextTest : public BackupSheetTest {
protected:
  void TearDown() override {
    for (QWidget *window : WindowFactory::shared().windows())
      delete window;
    BackupSheetTest::TearDown();
  }
};

TEST_F(EveryWindowShowsOutsideTextTest, OverAPhoneNamedToReverseTheSentences) {
  // Remembered: another phone, with a local name, whose backup is on a drive
  // not connected; and this phone, once it opens, with a backup in a folder
  // named after it.
  PhoneRecords::save({{QStringLiteral("OLD1"), kOtherWalkedPhone, QStringLiteral("Maker|Old|OLD1"),
                       QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC), QStringLiteral("Mine \u202Eeno")}});
  BackupRecord away;
  away.serial = QStringLiteral("OLD1");
  away.key = QStringLiteral("Maker|Old|OLD1");
  away.name = kOtherWalkedPhone;
  away.folder = root.filePath(kWalkedDrive + QStringLiteral("/") + kOtherWalkedPhone);
  away.volumeName = kWalkedDrive;
  away.lastRun = BackupRecord::LastRun{QDateTime::currentDateTimeUtc().addDays(-3), "completed", 1, 10, 1, 10, 0};
  BackupStore::save(away);

  openSheets(walkedPhoneFixture());
  ASSERT_EQ(center->phone()->name(), kWalkedPhone);
  const QString folder = root.filePath(kWalkedPhone);
  ASSERT_TRUE(QDir().mkpath(folder));
  BackupRecord here = away;
  here.serial = storeKey(*center->phone());
  here.key = phoneKey(*center->phone());
  here.name = kWalkedPhone;
  here.folder = folder;
  here.volumeName.reset();
  BackupStore::save(here);

  // Settings, each pane; the Phones pane lists both phones, this one with
  // its backup folder to show.
  {
    SettingsWindow settings;
    settings.show();
    ASSERT_EQ(settings.phones()->rows().size(), 2);
    bool folderButton = false;
    for (const PhoneSettingsRow *row : settings.phones()->rows())
      folderButton = folderButton || (row->showInFileManagerButton() && row->showInFileManagerButton()->isEnabled());
    EXPECT_TRUE(folderButton);
    for (int tab = 0; tab < settings.tabs()->count(); ++tab) {
      settings.tabs()->setCurrentIndex(tab);
      expectNoRawText(settings.tabs()->tabText(tab).toUtf8().constData());
    }
  }

  // Properties of a file of the phone.
  {
    Thumbnails thumbnails(*center);
    EntryInfoView info(phoneItem(QStringLiteral("/DCIM/\u202Ea.jpg")), *center, thumbnails);
    info.show();
    expectNoRawText("properties");
  }

  // The Transfers window with a copy and a backup of the phone.
  {
    RecordingTransfersFeed feed;
    feed.setJobs({walkedPhoneJob(41, TransferJob::Direction::toComputer, computer.filePath(kWalkedPhone)),
                  walkedPhoneJob(42, TransferJob::Direction::backup, folder)});
    QWidget *transfers = WindowFactory::shared().open(QStringLiteral("transfers"));
    ASSERT_TRUE(transfers);
    expectNoRawText("transfers window");
    delete transfers;
  }

  // The Back Up sheet with the phone, then its Clean Up.
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitUntil([&] { return sheet->screen() == BackupSheet::Screen::ready; }));
  EXPECT_EQ(sheet->sheetModel()->folder(), folder);
  expectNoRawText("backup sheet");
  sheet->sheetModel()->setShowCleanup(true);
  ASSERT_TRUE(waitUntil([&] { return sheet->cleanupSheet() && sheet->cleanupSheet()->isVisible(); }));
  expectNoRawText("clean up");
  sheet->sheetModel()->setShowCleanup(false);
  settle();

  // Without the phone: the backups on this computer.
  center->disconnect();
  ASSERT_TRUE(waitUntil([&] { return sheet->screen() == BackupSheet::Screen::noPhone && sheet->savedBackups(); }));
  ASSERT_EQ(sheet->savedBackups()->rows().size(), 2);
  QStringList names;
  for (const SavedBackupRow *row : sheet->savedBackups()->rows())
    names << row->nameLabel()->text();
  EXPECT_TRUE(names.contains(kWalkedPhoneShown)) << names.join(u'|').toStdString();
  EXPECT_TRUE(names.contains(QStringLiteral("Old‹U+2067› phone‹U+000A›2"))) << names.join(u'|').toStdString();
  expectNoRawText("backup sheet without a phone");
}

// The windows that show the update site's words and the application's own,
// and the Updates pane: the site names a release with an override too.
TEST(EveryWindowShowsOutsideText, TheUpdateWindowAboutAndHelp) {
  UpdaterHarness h;
  h.manifest.notes = {QStringLiteral("Faster \u202Egnitsil"), QStringLiteral("“\u2067x\ny”")};
  Updater &updater = h.make();
  updater.setInstallAutomatically(false);
  finish(updater.check(false));
  ASSERT_EQ(updater.phase().kind, Updater::Phase::Kind::available);

  SettingsWindow::setUpdatesPane([&updater] { return new UpdatesSettings(&updater); });
  {
    SettingsWindow settings;
    SettingsWindow::setUpdatesPane({});
    settings.show();
    settings.tabs()->setCurrentIndex(settings.tabs()->count() - 1);
    expectNoRawText("updates pane");
  }

  UpdateWindow::show(false, false);
  expectNoRawText("update window");
  UpdateWindow::window()->close();

  CommandTable::showAbout(nullptr);
  ASSERT_TRUE(waitUntil([] {
    const QWidgetList tops = QApplication::topLevelWidgets();
    return std::any_of(tops.begin(), tops.end(),
                       [](QWidget *top) { return qobject_cast<QMessageBox *>(top) && top->isVisible(); });
  }));
  expectNoRawText("about");
  for (QWidget *top : QApplication::topLevelWidgets())
    if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible())
      box->close();

  QWidget *help = WindowFactory::shared().open(QStringLiteral("help"));
  ASSERT_TRUE(help);
  expectNoRawText("help");
  help->close();
  settle();
}

} // namespace
} // namespace vantorell::testing
