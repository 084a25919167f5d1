#include "shell/WindowFactory.h"

#include "views/browser/BrowserWindow.h"
#include "views/help/HelpWindow.h"
#include "views/settings/SettingsWindow.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// A window whose content comes with later work.
QWidget *windowFactoryPlaceholder(const QString &title, const QString &text, QSize size, QSize minimum) {
  auto *window = new QWidget(nullptr, Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(title);
  auto *layout = new QVBoxLayout(window);
  auto *label = new QLabel(text);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  window->setMinimumSize(minimum);
  window->resize(size);
  return window;
}

} // namespace

WindowFactory &WindowFactory::shared() {
  static WindowFactory factory;
  return factory;
}

QWidget *WindowFactory::open(const QString &id) {
  if (id == QLatin1String("browser")) {
    auto *window = new BrowserWindow;
    track(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
  }
  if (id == QLatin1String("transfers"))
    return single(m_transfers, [] {
      return windowFactoryPlaceholder(QStringLiteral("Transfers"), QStringLiteral("No transfers"), {460, 520},
                                      {380, 300});
    });
  if (id == QLatin1String("help"))
    return single(m_help, [] {
      auto *window = new HelpWindow;
      window->setAttribute(Qt::WA_DeleteOnClose);
      return window;
    });
  return nullptr;
}

QWidget *WindowFactory::openSettings() {
  return single(m_settings, [] {
    auto *window = new SettingsWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
  });
}

QWidget *WindowFactory::single(QPointer<QWidget> &slot, const std::function<QWidget *()> &make) {
  if (!slot) {
    slot = make();
    track(slot);
  }
  slot->show();
  slot->raise();
  slot->activateWindow();
  return slot;
}

void WindowFactory::track(QWidget *window) {
  m_windows.append(window);
  QObject::connect(window, &QObject::destroyed, [this] {
    // Asked once the window is gone from the list of open windows.
    QTimer::singleShot(0, [this] { windowGone(); });
  });
}

QList<QWidget *> WindowFactory::windows() const {
  QList<QWidget *> open;
  for (const auto &window : m_windows)
    if (window)
      open.append(window);
  return open;
}

void WindowFactory::windowGone() {
  m_windows.removeIf([](const QPointer<QWidget> &window) { return window.isNull(); });
  for (const auto &window : m_windows)
    if (window->isVisible())
      return;
  if (m_lastClosed)
    m_lastClosed();
}

} // namespace vantorell
