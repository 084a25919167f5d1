// Return on the button that has the focus presses it, as Space and a click
// do, in every window and sheet the application opens: the browser window in
// each view and at the photos, the sheets of every kind, the popovers, the
// transfers, help, settings and update windows, a question and a file panel.
// The buttons are those each window shows, walked one by one.
#include "views/browser/BrowserWindowSupport.h"

#include "model/Alert.h"
#include "model/Dialogs.h"
#include "model/browser/BrowserSheet.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/WindowSheets.h"
#include "update/UpdateWindow.h"
#include "update/UpdaterHarness.h"
#include "views/QtDialogs.h"
#include "views/design/AccessibleElement.h"
#include "views/settings/SettingsWindow.h"
#include "views/sheets/SheetDialog.h"
#include "views/transfers/BrowserToolbar.h"

#include "support/ReturnWalk.h"
#include "support/Wait.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTabWidget>

#include <functional>

using namespace vantorell;

namespace vantorell::testing {
namespace {

// Adds to the browser window fixture the phone's files, the sheet to build for each kind, and a
// teardown that also removes the update window.
class ReturnOnEveryButtonTest : public BrowserWindowTest {
protected:
  // Only the first file lies in DCIM/Camera, the folder the test goes to, so the entries taken
  // there for the sheets come from that folder and not from Download or Documents.
  static inline const QByteArray kFixture = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                                            R"({"path":"DCIM/Camera/IMG_0001.jpg","size":10},)"
                                            R"({"path":"Download/a.pdf","size":10},)"
                                            R"({"path":"Documents/notes.txt","size":10}]})";

  // The update window is the one window of its own that the walk leaves open, since its place has
  // no close step. It is deleted here, before the base class tears down the rest.
  void TearDown() override {
    if (QWidget *update = UpdateWindow::window())
      delete update;
    BrowserWindowTest::TearDown();
  }

  // The sheet of `kind`, for the entries and files at hand.
  BrowserSheet sheetOf(BrowserSheet::Kind kind, const std::vector<Entry> &entries, const QUrl &file) {
    switch (kind) {
    case BrowserSheet::Kind::copyToComputer: return BrowserSheet::copyToComputer(entries);
    case BrowserSheet::Kind::importNew: return BrowserSheet::importNew(entries);
    case BrowserSheet::Kind::copyToPhone: return BrowserSheet::copyToPhone({file});
    case BrowserSheet::Kind::failures: return BrowserSheet::failures(1);
    case BrowserSheet::Kind::conflict: return BrowserSheet::conflict();
    case BrowserSheet::Kind::backup: return BrowserSheet::backup();
    }
    // Reached only by a value that matches no case, which the cast from int in the test would
    // allow.
    return BrowserSheet::conflict();
  }
};

TEST_F(ReturnOnEveryButtonTest, ReturnPressesEveryButtonOfEveryWindowAsAClickDoes) {
  startReady(kFixture);
  BrowserWindow *browser = openWindow();
  browser->resize(1100, 700);
  BrowserModel &model = browser->model();
  // The storage is read from where the window starts, so the test needs no fixed id; the location
  // must therefore be set once the window is open.
  const std::uint32_t storage = model.location()->storage();
  model.go(Location::folder(storage, QStringLiteral("/DCIM/Camera")));
  settle();
  // Several steps below call front() on the entries, which is undefined on an empty list, so the
  // test stops here if the folder has no rows.
  ASSERT_FALSE(model.rows().entries().empty());
  // A copy, because the place at the photos moves the model elsewhere before the sheets open; they
  // still get the entries of DCIM/Camera.
  const std::vector<Entry> photos = model.rows().entries();
  const QUrl file = localFile(QStringLiteral("f.jpg"));
  UpdaterHarness harness;
  harness.make();

  // Only a visible dialog counts, so one that is hidden but still a child of the browser is passed
  // over. With none visible the result is null, which the loop at the end reports as a failure.
  const auto shownSheet = [browser]() -> QWidget * {
    for (SheetDialog *shown : browser->findChildren<SheetDialog *>())
      if (shown->isVisible())
        return shown;
    return nullptr;
  };
  const auto closeSheet = [&model] {
    model.sheets().setSheet(std::nullopt);
    settle();
  };
  // One stop of the walk. Nothing opens while the list is built: `open` runs when the loop reaches
  // the place and gives null if no window came, and `close` does nothing unless the place sets it.
  struct Place {
    QString where;
    std::function<QWidget *()> open;
    std::function<void()> close = [] {};
  };
  // The order matters: the view modes need the model still at DCIM/Camera, while the place after
  // them goes to the photos and nothing goes back. The Properties popover thus takes its entry
  // from the rows shown there.
  std::vector<Place> places;
  for (ViewMode mode : {ViewMode::icons, ViewMode::list, ViewMode::columns})
    places.push_back({QStringLiteral("the browser window as ") + rawValue(mode), [&model, browser, mode] {
                        model.setViewMode(mode);
                        model.selection().setIds({model.rows().entries().front().id()});
                        settle();
                        return static_cast<QWidget *>(browser);
                      }});
  places.push_back({QStringLiteral("the browser window at the photos"), [&model, browser] {
                      model.go(Location::shortcut(Shortcut::photos));
                      settle();
                      // Unlike the folder, the photos were not checked for rows beforehand, so the
                      // selection is made only if there is a first entry.
                      if (!model.rows().entries().empty())
                        model.selection().setIds({model.rows().entries().front().id()});
                      settle();
                      return static_cast<QWidget *>(browser);
                    }});
  // Counts through the kinds by number, which holds as long as they run from 0 without gaps and
  // `backup` is the last. A kind added after it needs a new bound here and a case in sheetOf.
  for (int kind = 0; kind <= int(BrowserSheet::Kind::backup); ++kind) {
    const BrowserSheet sheet = sheetOf(BrowserSheet::Kind(kind), photos, file);
    places.push_back({QStringLiteral("the sheet ") + sheet.id(),
                      [&model, shownSheet, sheet, photos, this]() -> QWidget * {
                        // This kind is built without entries, so what it asks about comes from the
                        // queue, which must be filled before the sheet is set. The same photo is
                        // queued twice, so a second question is pending behind the first.
                        if (sheet.kind == BrowserSheet::Kind::conflict) {
                          ConflictQueue queue;
                          const QUrl taken = localFile(photos.front().name);
                          queue.pending = {{photos.front(), taken}, {photos.front(), taken}};
                          queue.entries = {photos.front(), photos.front()};
                          // Drops the file name and keeps the folder with its trailing slash:
                          // “…/IMG_0001.jpg” becomes “…/”.
                          queue.destination = taken.adjusted(QUrl::RemoveFilename);
                          model.sheets().askAbout(queue);
                        }
                        model.sheets().setSheet(sheet);
                        settle();
                        // A missing sheet ends the wait at once and fails in the loop. The result
                        // of the wait is ignored, as a sheet whose buttons never come fails there
                        // too, with no button pressed.
                        QWidget *shown = shownSheet();
                        // A sheet that reads what it copies enables its buttons once read.
                        (void)QTest::qWaitFor([&] { return !shown || !walkableButtons(shown).isEmpty(); }, 5000);
                        return shown;
                      },
                      closeSheet});
  }
  places.push_back({QStringLiteral("the Properties popover"),
                    [&model] {
                      // The popover is reached as the active popup. If none appears in time, the
                      // null returned here fails the loop's check.
                      model.sheets().setInfoEntry(model.rows().entries().front());
                      (void)waitUntil([] { return QApplication::activePopupWidget() != nullptr; });
                      return QApplication::activePopupWidget();
                    },
                    [&model] {
                      model.sheets().setInfoEntry(std::nullopt);
                      settle();
                    }});
  places.push_back({QStringLiteral("the Transfers popover"),
                    [&model] {
                      model.setShowTransfers(true);
                      (void)waitUntil([] { return QApplication::activePopupWidget() != nullptr; });
                      return QApplication::activePopupWidget();
                    },
                    [&model] {
                      model.setShowTransfers(false);
                      settle();
                    }});
  // The windows of their own go again once walked: the next tests count
  // the open windows.
  QPointer<QWidget> own;
  // One pointer serves the three windows in turn, as each is closed before the next opens. If a
  // pressed button has already destroyed the window, the QPointer is null and the delete does
  // nothing.
  const auto closeOwn = [&own] {
    delete own.data();
    settle();
  };
  for (const char *id : {"transfers", "help"})
    places.push_back({QString::fromLatin1(id),
                      [id, &own] {
                        own = WindowFactory::shared().open(QString::fromLatin1(id));
                        settle();
                        return own.data();
                      },
                      closeOwn});
  places.push_back({QStringLiteral("Settings"),
                    [&own] {
                      own = WindowFactory::shared().openSettings();
                      settle();
                      return own.data();
                    },
                    closeOwn});
  places.push_back({QStringLiteral("Software Update"), [] {
                      UpdateWindow::show(false, false);
                      settle();
                      return UpdateWindow::window();
                    }});
  // Held outside the lambda, which hands out only a raw pointer: the box has to outlive the
  // opening and last through the walk. The file panel below is held the same way.
  std::unique_ptr<QMessageBox> question;
  places.push_back({QStringLiteral("a question"), [&question, browser] {
                      Alert alert;
                      alert.message = QStringLiteral("Delete “a.jpg”?");
                      alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
                      question = QtDialogs::messageBox(alert, browser);
                      // Shown with show() and not exec(), which would block in its own event loop
                      // before the walk could begin.
                      question->show();
                      settle();
                      return static_cast<QWidget *>(question.get());
                    }});
  std::unique_ptr<QFileDialog> panel;
  places.push_back({QStringLiteral("a file panel"), [&panel, browser] {
                      OpenPanelOptions options;
                      options.chooseDirectories = true;
                      options.allowsMultiple = true;
                      options.prompt = QStringLiteral("Copy to Phone");
                      panel = QtDialogs::filePanel(options, browser);
                      panel->show();
                      settle();
                      return static_cast<QWidget *>(panel.get());
                    }});

  for (const Place &place : places) {
    SCOPED_TRACE(place.where.toStdString());
    QWidget *window = place.open();
    // Ends the whole test, leaving later places unwalked, whereas the expectations below record a
    // failure and let the walk go on.
    ASSERT_TRUE(window);
    // Each pane of a window with panes.
    auto *settings = qobject_cast<SettingsWindow *>(window);
    // Settings is walked once for each tab; a window of another type gives a null cast and a
    // single pass.
    const int panes = settings ? settings->tabs()->count() : 1;
    for (int pane = 0; pane < panes; ++pane) {
      if (settings) {
        // The pane is brought to the front and settled first, since the walk takes the buttons
        // that are shown.
        settings->tabs()->setCurrentIndex(pane);
        settle();
      }
      const ReturnWalked walked = walkReturn(window);
      // The browser window and every sheet hold buttons: a walk that found
      // none looked in the wrong place.
      if (place.where.startsWith(QStringLiteral("the browser")) ||
          place.where.startsWith(QStringLiteral("the sheet"))) {
        EXPECT_FALSE(walked.pressed.isEmpty()) << "no button to walk";
      }
      EXPECT_TRUE(walked.missed.isEmpty()) << "missed: " << walked.missed.join(QStringLiteral(", ")).toStdString()
                                           << "; pressed: " << walked.pressed.join(QStringLiteral(", ")).toStdString();
    }
    place.close();
  }
}

} // namespace
} // namespace vantorell::testing
