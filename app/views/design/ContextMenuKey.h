#pragma once
// Shift+F10 opens the context menu of the focused widget, as the Menu key
// does (laptops often have no Menu key): the widget gets a context menu
// event of the keyboard reason, which widgets without a menu pass to their
// parents. Installed once for the whole application. Main thread only.

#include <QObject>

namespace vantorell {

class ContextMenuKey : public QObject {
  Q_OBJECT
public:
  // Installs the one filter on the application; later calls do nothing.
  static void install();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  using QObject::QObject;
};

} // namespace vantorell
