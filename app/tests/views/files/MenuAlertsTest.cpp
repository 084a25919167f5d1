// The alerts a menu opens, opened and closed by the keys while a screen
// reader listens: the keys reach the application as the desktop's
// accessibility bridge hands them on (taken from the window system, then
// posted again), every accessibility event is read as a screen reader reads
// it, and the alert is the real one, run modally. Nothing of the menu may be
// touched after it is gone (the sanitizers watch).

#include "model/browser/WindowSheets.h"
#include "views/files/ListBrowserSupport.h"

#include "model/Dialogs.h"
#include "model/phone/ConnectedPhone.h"
#include "views/QtDialogs.h"
#include "views/design/ContextMenuKey.h"
#include "views/files/ColumnBrowser.h"
#include "views/files/EntryActions.h"
#include "views/files/IconBrowser.h"
#include "views/files/ListBrowser.h"
#include "views/sheets/StorageInfoAlert.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace vantorell;

namespace {

// Key events as the desktop's accessibility bridge passes them on while a
// screen reader listens to the keys: each one the window system sends is
// held back and posted again to where it was going.
class BridgedKeys final : public QObject {
public:
  BridgedKeys() { QCoreApplication::instance()->installEventFilter(this); }

protected:
  bool eventFilter(QObject *target, QEvent *event) override {
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !event->spontaneous())
      return QObject::eventFilter(target, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    QCoreApplication::postEvent(target, new QKeyEvent(key->type(), key->key(), key->modifiers(), key->text(),
                                                      key->isAutoRepeat(), ushort(key->count())));
    return true;
  }
};

// Reads what every event is about, as a screen reader does: the element's
// name, role, state and place, and its parent's and children's.
void readLikeAScreenReader(QAccessibleEvent *event) {
  QAccessibleInterface *element = event->accessibleInterface();
  if (!element || !element->isValid())
    return;
  (void)element->text(QAccessible::Name);
  (void)element->role();
  (void)element->state();
  (void)element->rect();
  if (QAccessibleInterface *parent = element->parent(); parent && parent->isValid()) {
    (void)parent->text(QAccessible::Name);
    (void)parent->indexOfChild(element);
  }
  const int count = element->childCount();
  for (int k = 0; k < count; ++k)
    if (QAccessibleInterface *child = element->child(k); child && child->isValid()) {
      (void)child->text(QAccessible::Name);
      (void)child->state();
    }
}

enum class MenuView { icons, list, columns };

class MenuAlertsTest : public vantorell::testing::FileViewTest, public ::testing::WithParamInterface<MenuView> {
protected:
  void SetUp() override {
    FileViewTest::SetUp();
    Dialogs::setShared(&dialogs);
    ContextMenuKey::install();
  }
  void dropViews() override {
    view.reset();
    StorageInfoAlertInterface::setShared(nullptr);
    Dialogs::setShared(nullptr);
  }

  void show(const QString &at) {
    openAt(viewFixture({"F/a.txt", "F/b.txt", "DCIM/Camera/p.jpg"}), at);
    storageAlert = std::make_unique<StorageInfoAlert>(*center);
    StorageInfoAlertInterface::setShared(storageAlert.get());
    switch (GetParam()) {
    case MenuView::icons: {
      auto *icons = new IconBrowser(model.get());
      icons->setCaches(*thumbnails, *facts);
      view.reset(icons);
      break;
    }
    case MenuView::list: view = std::make_unique<ListBrowser>(model.get(), *thumbnails, *facts); break;
    case MenuView::columns:
      model->setViewMode(ViewMode::columns);
      model->listing().reload();
      settle();
      view = std::make_unique<ColumnBrowser>(model.get(), *thumbnails, *facts);
      break;
    }
    view->resize(900, 500);
    view->show();
    view->activateWindow();
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  }

  // Presses `key` as the window system sends it to the active window.
  static void windowKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *active = QApplication::activePopupWidget()   ? QApplication::activePopupWidget()
                      : QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                          : QApplication::activeWindow();
    ASSERT_TRUE(active && active->windowHandle());
    QTest::keyClick(active->windowHandle(), key, modifiers);
  }

  // Opens the menu of the focused view with the menu key, chooses `title`
  // with the arrows and Return, and closes the alert it opens with `close`.
  void chooseAndClose(const QString &title, Qt::Key close) {
    // The view's window has the keys again (an alert closed before).
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    windowKey(Qt::Key_F10, Qt::ShiftModifier);
    QPointer<QMenu> menu;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
      return menu && menu->isVisible() && menu->activeAction();
    }));
    bool found = false;
    for (int step = 0; step < menu->actions().size() && !found; ++step) {
      found = menu->activeAction() && AccessibleWords::menuItemName(menu->activeAction()->text()) == title;
      if (!found) {
        windowKey(Qt::Key_Down);
        QCoreApplication::processEvents();
      }
    }
    ASSERT_TRUE(found) << title.toStdString();
    // The menu is done with its choice (it tells it last) before the alert
    // comes: the alert's event loop never runs under the menu's key.
    bool told = false;
    QObject::connect(menu, &QMenu::triggered, menu, [&told] { told = true; });
    // The alert, once shown, is closed by the key.
    int shown = 0;
    bool toldFirst = false;
    bool closedByKey = false;
    Watch watch([&](QMessageBox *box) {
      ++shown;
      toldFirst = told;
      const QPointer<QMessageBox> alert(box);
      QTimer::singleShot(0, box, [alert, close, &closedByKey] {
        if (!alert)
          return;
        QTest::keyClick(alert.data(), close);
        // After the key (posted before this check): closed by it, or
        // closed here so that the test goes on and fails.
        QMetaObject::invokeMethod(
            qApp,
            [alert, &closedByKey] {
              closedByKey = !alert || !alert->isVisible();
              if (alert && alert->isVisible())
                alert->reject();
            },
            Qt::QueuedConnection);
      });
    });
    windowKey(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(toldFirst);
    EXPECT_TRUE(closedByKey);
    // Whatever the menu left to do is done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu);
  }

  // Calls `shown` with each message box that comes on screen.
  class Watch final : public QObject {
  public:
    explicit Watch(std::function<void(QMessageBox *)> shown) : m_shown(std::move(shown)) {
      QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
      if (event->type() == QEvent::Show)
        if (auto *box = qobject_cast<QMessageBox *>(watched))
          m_shown(box);
      return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void(QMessageBox *)> m_shown;
  };

  QtDialogs dialogs;
  std::unique_ptr<StorageInfoAlert> storageAlert;
  std::unique_ptr<QWidget> view;
};

} // namespace

// Storage Info and Show Folders Included… from the file area's menu, closed
// by Escape and by Return on OK, with a screen reader listening.
TEST_P(MenuAlertsTest, TheFileAreasMenuAlertsCloseWithAScreenReaderListening) {
  QAccessible::installUpdateHandler(&readLikeAScreenReader);
  QAccessible::setActive(true);
  auto quiet = qScopeGuard([] {
    QAccessible::setActive(false);
    QAccessible::installUpdateHandler(nullptr);
  });
  BridgedKeys bridge;
  show(QStringLiteral("/F"));
  for (const Qt::Key close : {Qt::Key_Escape, Qt::Key_Return}) {
    SCOPED_TRACE(close == Qt::Key_Escape ? "Escape" : "Return");
    model->selection().setIds({});
    QCoreApplication::processEvents();
    chooseAndClose(QStringLiteral("Storage Info"), close);
    EXPECT_TRUE(view->isVisible());
  }
}

// At a shortcut the same menu item is Show Folders Included….
TEST_P(MenuAlertsTest, TheShortcutsFoldersCloseWithAScreenReaderListening) {
  QAccessible::installUpdateHandler(&readLikeAScreenReader);
  QAccessible::setActive(true);
  auto quiet = qScopeGuard([] {
    QAccessible::setActive(false);
    QAccessible::installUpdateHandler(nullptr);
  });
  BridgedKeys bridge;
  show(QStringLiteral("/F"));
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  QCoreApplication::processEvents();
  if (auto *columns = qobject_cast<ColumnBrowser *>(view.get()); columns && columns->list())
    columns->list()->setFocus();
  else
    view->setFocus();
  QCoreApplication::processEvents();
  chooseAndClose(QStringLiteral("Show Folders Included\u2026"), Qt::Key_Escape);
}

INSTANTIATE_TEST_SUITE_P(EachView, MenuAlertsTest,
                         ::testing::Values(MenuView::icons, MenuView::list, MenuView::columns),
                         [](const ::testing::TestParamInfo<MenuView> &info) {
                           switch (info.param) {
                           case MenuView::icons: return std::string("Icons");
                           case MenuView::list: return std::string("List");
                           case MenuView::columns: return std::string("Columns");
                           }
                           return std::string();
                         });
