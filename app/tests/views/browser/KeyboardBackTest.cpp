// After a sheet, a question or a file panel closes, the window it came from
// is the active window again, with the keys where they were, and a screen
// reader is told where they are: otherwise it hears nothing of the window
// until the window is left and come back to.
#include "views/browser/BrowserWindowSupport.h"

#include "model/browser/BrowserSheet.h"
#include "model/browser/EntryList.h"
#include "model/browser/WindowSheets.h"
#include "views/QtDialogs.h"
#include "views/design/KeyboardReturn.h"
#include "views/sheets/SheetDialog.h"

#include "support/Wait.h"

#include <QAccessible>
#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using namespace vantorell;

namespace vantorell::testing {
namespace {

class KeyboardBackTest : public BrowserWindowTest {};

// Every widget given the focus: Qt tells a screen reader of each as it
// gets it (offscreen no bridge listens to Qt's own events).
class FocusGiven final : public QObject {
public:
  FocusGiven() { qApp->installEventFilter(this); }
  ~FocusGiven() override { qApp->removeEventFilter(this); }
  std::vector<QPointer<QObject>> given;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::FocusIn && watched->isWidgetType())
      given.push_back(watched);
    return false;
  }
};

TEST_F(KeyboardBackTest, TheWindowIsActiveAndItsFocusToldAfterEachSheetQuestionAndPanel) {
  FocusGiven focus;
  // Photos in two folders: no new folder can be made among them.
  startReady(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
             R"({"path":"DCIM/Camera/IMG_0001.jpg","size":10},)"
             R"({"path":"Pictures/IMG_0002.png","size":10}]})");
  QtDialogs asking;
  Dialogs::setShared(&asking);
  auto answered = qScopeGuard([this] { Dialogs::setShared(&dialogs); });
  BrowserWindow *window = openWindow();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  BrowserModel &model = window->model();
  const std::uint32_t storage = model.location()->storage();
  model.go(Location::folder(storage, QStringLiteral("/DCIM/Camera")));
  settle();
  ASSERT_FALSE(model.rows().entries().empty());
  const std::vector<Entry> photos = model.rows().entries();
  const QUrl file = localFile(QStringLiteral("f.jpg"));

  const auto command = [window](const char *id) {
    return [window, id] {
      auto *action = window->findChild<QAction *>(QString::fromLatin1(id));
      ASSERT_TRUE(action && action->isEnabled()) << id;
      action->trigger();
    };
  };
  struct Road {
    QString what;
    std::function<void()> open;
  };
  std::vector<Road> roads;
  for (BrowserSheet sheet : {BrowserSheet::copyToComputer(photos), BrowserSheet::importNew(photos),
                             BrowserSheet::copyToPhone({file}), BrowserSheet::backup()})
    roads.push_back({QStringLiteral("the sheet ") + sheet.id(), [&model, sheet] { model.sheets().setSheet(sheet); }});
  roads.push_back({QStringLiteral("File › Copy to Phone…"), command("copyToPhone")});
  roads.push_back({QStringLiteral("the question of Ctrl+Shift+N at the photos"), [&model, command] {
                     model.go(Location::shortcut(Shortcut::photos));
                     settle();
                     command("newFolder")();
                   }});

  for (const Road &road : roads) {
    SCOPED_TRACE(road.what.toStdString());
    model.go(Location::folder(storage, QStringLiteral("/DCIM/Camera")));
    settle();
    QWidget *files = window->content()->fileView();
    files->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(files->hasFocus());
    road.open();
    ASSERT_TRUE(QTest::qWaitFor(
        [window] {
          QWidget *modal = QApplication::activeModalWidget();
          return modal && modal != window && modal->isVisible();
        },
        5000))
        << "nothing opened";
    // The window manager gives it the keys.
    QWidget *shown = QApplication::activeModalWidget();
    QApplication::setActiveWindow(shown);
    ASSERT_EQ(QApplication::activeWindow(), shown);
    focus.given.clear();
    // Closed as a person closes it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shown, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); })) << "still open";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 5000))
        << "active: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    QWidget *back = window->content()->fileView();
    EXPECT_TRUE(QTest::qWaitFor([&] { return back->hasFocus(); }, 5000))
        << "focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return std::any_of(focus.given.begin(), focus.given.end(), [back](const QPointer<QObject> &told) {
            for (QObject *at = told; at; at = at->parent())
              if (at == back)
                return true;
            return false;
          });
        },
        5000))
        << "the focus was not told";
  }
}

// The keys go back to the control that opened a question once the question
// has closed, but a control that took them since keeps them: the name field
// of a folder that the next command made (Return, then Ctrl+Shift+N, typed
// ahead on a busy machine) would end without a name typed.
TEST(KeyboardBack, AControlThatTookTheKeysSinceTheQuestionClosedKeepsThem) {
  QWidget window;
  auto *opener = new QLineEdit(&window);
  auto *field = new QLineEdit(&window);
  auto *column = new QVBoxLayout(&window);
  column->addWidget(opener);
  column->addWidget(field);
  window.show();
  QWidget question;
  question.show();
  QApplication::setActiveWindow(&question);
  ASSERT_EQ(QApplication::activeWindow(), &question);
  question.hide();

  giveKeyboardBack(opener);
  field->setFocus(Qt::OtherFocusReason);
  // Past the moment the keys are given back once more, however slowly this
  // runs: a timer that is due fires at the next turn of the event loop.
  QElapsedTimer since;
  since.start();
  while (!since.hasExpired(250))
    QTest::qWait(10);
  settle();
  EXPECT_EQ(window.focusWidget(), field);
  if (window.isActiveWindow())
    EXPECT_EQ(QApplication::focusWidget(), field);
}

} // namespace
} // namespace vantorell::testing
