#pragma once
// The application's top-level windows in the order they were made. A window
// is entered when it is made by a caller that says so (the browser window
// does) or, at the latest, when it is first shown; windows that are gone drop
// out. Windows are known by their object names: "browser-<n>", "transfers",
// "help", "update". Main thread only.
//
//   for (QWidget *window : WindowRegistry::shared().windows()) ...

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vantorell {

class WindowRegistry : public QObject {
  Q_OBJECT

public:
  // The registry, made (and watching the application) on first use.
  static WindowRegistry &shared();

  // Enters `window` (a top-level widget) unless it is already known.
  void add(QWidget *window);
  // The live top-level windows in the order they were entered; top-level
  // widgets that were never entered follow, so no window is left out.
  QList<QWidget *> windows();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  WindowRegistry();

  QList<QPointer<QWidget>> m_windows;
};

} // namespace vantorell
