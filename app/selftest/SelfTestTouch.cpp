// The touch section: the enlarged click area of a small button, and the
// actions the empty area's menu offers without a secondary click.

#include "selftest/SelfTest.h"
#include "selftest/SelfTestSections.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/Location.h"
#include "model/browser/Shortcut.h"
#include "views/files/EntryActions.h"
#include "views/files/TouchHitArea.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <memory>

namespace vantorell {

namespace {

QStringList selfTestMenuTitles(BrowserModel &model) {
  const std::unique_ptr<QMenu> menu(EntryActions::menu({}, model));
  QStringList titles;
  if (menu)
    for (const QAction *action : menu->actions())
      titles << action->text();
  return titles;
}

} // namespace

void SelfTestSections::touch(SelfTest &test) {
  // A 26-point button at (14, 14) inside a 44-point area at the origin; the
  // area's owner hands it the button's state and presses the button when
  // the area takes a release.
  int presses = 0;
  QPushButton button;
  button.setGeometry(14, 14, 26, 26);
  QObject::connect(&button, &QPushButton::clicked, [&presses] { ++presses; });
  TouchHitArea area(QRectF(0, 0, 44, 44));
  area.setEnabled(button.isEnabled());
  const QPointF beside(2, 2);

  test.check(QStringLiteral("touch area is 44 pt"), area.area().width() >= 44 && area.area().height() >= 44);
  test.check(QStringLiteral("a tap beside the small button hits the touch area"),
             area.hitTest(beside) && !button.geometry().contains(beside.toPoint()));
  if (area.press(beside) && area.release(beside))
    button.click();
  test.check(QStringLiteral("releasing inside the touch area presses the button"), presses == 1);
  area.setVisible(false);
  test.check(QStringLiteral("a hidden touch area takes no taps"), !area.hitTest(beside));

  BrowserModel model;
  model.setLocation(Location::shortcut(Shortcut::photos));
  const QStringList shortcutTitles = selfTestMenuTitles(model);
  test.check(QStringLiteral("shortcut folders reachable without right-click"),
             shortcutTitles.contains(QStringLiteral("Show Folders Included…")));
  model.setLocation(Location::folder(65537, QStringLiteral("/DCIM")));
  const QStringList folderTitles = selfTestMenuTitles(model);
  test.check(QStringLiteral("folder actions reachable without right-click"),
             folderTitles.contains(QStringLiteral("New Folder")) &&
                 folderTitles.contains(QStringLiteral("Copy to Phone…")) &&
                 folderTitles.contains(QStringLiteral("Storage Info")));
}

} // namespace vantorell
