#include "automation/AutomationCommands.h"

#include "automation/ActiveLook.h"
#include "automation/AutomationWindows.h"
#include "automation/PhaseText.h"
#include "automation/Snapshot.h"
#include "model/browser/BrowserModel.h"
#include "shell/AppController.h"
#include "shell/WindowFactory.h"
#include "task/Clock.h"
#include "update/InstalledApp.h"
#include "update/UpdateWindow.h"
#include "update/Updater.h"
#include "views/design/Theme.h"
#include "views/files/TileGridView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantorell::automation {

namespace {

constexpr double kWindowLookPause = 0.3;
constexpr double kWindowAppearancePause = 0.4;
constexpr double kWindowClickPause = 0.5;
constexpr double kWindowHoverPause = 0.6;
constexpr double kWindowScrollPause = 0.5;
constexpr double kWindowClosePause = 0.5;
constexpr double kWindowOpenPause = 1.0;
constexpr double kWindowSnapshotPause = 0.25;
constexpr double kWindowUpdatePoll = 0.25;
constexpr double kWindowUpdateWait = 60;
constexpr int kWindowLeft = 80;
constexpr int kWindowTop = 80;

// The class name of `object` without its namespace.
QString windowClassName(const QObject *object) {
  const QString name = QString::fromLatin1(object->metaObject()->className());
  return name.section(QStringLiteral("::"), -1);
}

// The deepest widget of `window` under `point` (window coordinates); the
// window itself where no child lies; none outside the window.
QWidget *windowHit(QWidget *window, const QPoint &point) {
  if (!window || !window->rect().contains(point))
    return nullptr;
  QWidget *child = window->childAt(point);
  return child ? child : window;
}

// Delivers a mouse event at `point` of `content` through its window's own
// event dispatch, as the window system delivers a real one: an open popup
// takes it (and closes when it lies outside), a grab or the widget pressed
// receives the release. Nothing outside `content`.
void windowSendMouse(QWidget *content, const QPointF &point, QEvent::Type type) {
  if (!windowHit(content, point.toPoint()))
    return;
  QWidget *top = content->window();
  const QPointF inWindow = content->mapTo(top, point);
  const QPointF global = content->mapToGlobal(point);
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton;
  QMouseEvent event(type, inWindow, inWindow, global, Qt::LeftButton, buttons, Qt::NoModifier);
  if (QWindow *handle = top->windowHandle())
    QCoreApplication::sendEvent(handle, &event);
}

// Splits "title|path" at the first "|", empty pieces dropped; the rest after
// that "|" is the path, further "|" included.
QStringList windowTitleAndPath(const QString &argument) {
  QStringList pieces;
  QString rest = argument;
  while (!rest.isEmpty() && pieces.size() < 1) {
    const qsizetype bar = rest.indexOf(QLatin1Char('|'));
    if (bar < 0) {
      pieces << rest;
      rest.clear();
    } else {
      if (bar > 0)
        pieces << rest.left(bar);
      rest = rest.mid(bar + 1);
    }
  }
  if (!rest.isEmpty())
    pieces << rest;
  return pieces;
}

bool windowUpdateWaits(const Updater::Phase &phase) {
  using Kind = Updater::Phase::Kind;
  return phase.kind == Kind::idle || phase.kind == Kind::checking || phase.kind == Kind::downloading;
}

Task<void> windowUpdate(const QString &argument) {
  const QStringList parts = words(argument);
  const QString sub = parts.isEmpty() ? QString() : parts.first();
  Updater &updater = Updater::shared();
  if (sub == QLatin1String("check")) {
    QCoro::Task<void> checking = updater.check(false);
    co_await checking;
    co_return;
  }
  if (sub == QLatin1String("wait")) {
    const double limit = seconds(number(parts.last()), kWindowUpdateWait);
    const Clock::Instant deadline = Clock::shared().now() + std::chrono::milliseconds(std::llround(limit * 1000));
    while (Clock::shared().now() < deadline && windowUpdateWaits(Updater::shared().phase()))
      co_await pause(kWindowUpdatePoll);
    print(QStringLiteral("update ") + phaseText(Updater::shared().phase()));
    co_return;
  }
  if (sub == QLatin1String("restart")) {
    if (updater.phase().kind == Updater::Phase::Kind::ready)
      updater.restartToUpdate();
    else
      print(QStringLiteral("no update to restart into"));
    co_return;
  }
  if (sub == QLatin1String("window")) {
    UpdateWindow::show(true, false);
    co_return;
  }
  print(QStringLiteral("running ") + updater.versionLabel() + QStringLiteral(" from ") +
        InstalledApp::mainBundlePath() + QStringLiteral(", ") + phaseText(updater.phase()));
}

void windowClick(const QString &argument) {
  const std::vector<double> xy = numbers(argument);
  if (xy.size() != 2 || !std::isfinite(xy[0]) || !std::isfinite(xy[1]))
    return;
  QWidget *main = mainWindow();
  if (!main)
    return;
  // The content is what lies below the menu bar and the toolbars, as a Mac
  // window's content view lies below its title bar; points count from its
  // top left, with no flip.
  const auto *frame = qobject_cast<QMainWindow *>(main);
  QPointer<QWidget> window = frame && frame->centralWidget() ? frame->centralWidget() : main;
  const QPointF point(xy[0], xy[1]);
  windowSendMouse(window, point, QEvent::MouseButtonPress);
  if (window)
    windowSendMouse(window, point, QEvent::MouseButtonRelease);
  QWidget *hit = window ? windowHit(window, point.toPoint()) : nullptr;
  print(QStringLiteral("clicked ") + (hit ? windowClassName(hit) : QStringLiteral("nothing")));
}

void windowSize(const QString &argument) {
  const std::vector<double> size = numbers(argument);
  if (size.size() != 2)
    return;
  QWidget *window = mainWindow();
  if (!window)
    return;
  window->move(kWindowLeft, kWindowTop);
  window->resize(sizeOf(size[0]), sizeOf(size[1]));
  window->update();
}

void windowHover(const QString &name) {
  QWidget *window = mainWindow();
  if (!window)
    return;
  for (TileGridView *view : window->findChildren<TileGridView *>())
    view->markHovered([&name](const Entry &entry) { return same(entry.name, name); });
}

// "scroll FRACTION": each visible file view of the main window scrolled to
// that part of its height (0 the top, 1 the end), as a drag of its scroll bar
// would; prints the view's scroll position and range.
void windowScroll(const QString &argument) {
  const std::optional<double> fraction = number(argument);
  QWidget *window = mainWindow();
  if (!window || !fraction || !std::isfinite(*fraction))
    return;
  for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
    if (!view->isVisible())
      continue;
    QScrollBar *bar = view->verticalScrollBar();
    const double part = std::clamp(*fraction, 0.0, 1.0);
    bar->setValue(bar->minimum() + static_cast<int>(std::lround(part * (bar->maximum() - bar->minimum()))));
    print(QStringLiteral("scrolled ") + windowClassName(view) + QLatin1Char(' ') + QString::number(bar->value()) +
          QStringLiteral(" of ") + QString::number(bar->maximum()));
  }
}

void windowCloseAll() {
  QList<QPointer<QWidget>> open;
  for (QWidget *window : windows())
    open << window;
  for (const QPointer<QWidget> &window : std::as_const(open))
    if (window && window->isVisible() && canBecomeMain(window))
      window->close();
}

Task<void> windowSnapshot(const QString &path) {
  QPointer<QWidget> window = mainWindow();
  if (window && ActiveLook::isOn()) {
    ActiveLook::refresh(window);
    co_await pause(kWindowSnapshotPause);
  }
  // The window that is main after the pause is the one pictured.
  snapshot(path);
}

Task<void> windowSnapshotOf(const QString &argument) {
  const QStringList pieces = windowTitleAndPath(argument);
  QPointer<QWidget> found;
  if (pieces.size() == 2)
    for (QWidget *window : windows())
      if (window->isVisible() && window->windowTitle() == pieces.first()) {
        found = window;
        break;
      }
  if (!found) {
    print(QStringLiteral("no window ") + argument);
    co_return;
  }
  if (ActiveLook::isOn()) {
    ActiveLook::refresh(found);
    co_await pause(kWindowSnapshotPause);
    if (!found) {
      print(QStringLiteral("no window ") + argument);
      co_return;
    }
  }
  snapshot(pieces.at(1), found);
}

} // namespace

Task<bool> windowCommand(const Line &line) {
  const QString &word = line.word;
  const QString &argument = line.argument;
  if (word == QLatin1String("active-look")) {
    ActiveLook::set(argument != QLatin1String("off"));
    co_await pause(kWindowLookPause);
  } else if (word == QLatin1String("appearance")) {
    Theme::setAppearance(argument == QLatin1String("dark")     ? Appearance::dark
                         : argument == QLatin1String("system") ? Appearance::system
                                                               : Appearance::light);
    co_await pause(kWindowAppearancePause);
  } else if (word == QLatin1String("window-size")) {
    windowSize(argument);
  } else if (word == QLatin1String("click")) {
    windowClick(argument);
    co_await pause(kWindowClickPause);
  } else if (word == QLatin1String("hover")) {
    windowHover(argument);
    co_await pause(kWindowHoverPause);
  } else if (word == QLatin1String("scroll")) {
    windowScroll(argument);
    co_await pause(kWindowScrollPause);
  } else if (word == QLatin1String("close-windows")) {
    windowCloseAll();
    co_await pause(kWindowClosePause);
  } else if (word == QLatin1String("open-window")) {
    WindowFactory::shared().open(argument);
    co_await pause(kWindowOpenPause);
  } else if (word == QLatin1String("snapshot")) {
    co_await windowSnapshot(argument);
  } else if (word == QLatin1String("snapshot-window")) {
    co_await windowSnapshotOf(argument);
  } else if (word == QLatin1String("quit")) {
    // The Quit menu item's road; a scripted run is never asked to confirm.
    AppController::shared().requestQuit();
  } else if (word == QLatin1String("update")) {
    co_await windowUpdate(argument);
  } else {
    co_return false;
  }
  co_return true;
}

} // namespace vantorell::automation
