// The touch section: the enlarged click area of a tile's copy button in the
// icon view, and the actions the empty area's menu offers without a
// secondary click.

#include "selftest/SelfTest.h"
#include "selftest/SelfTestSections.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/Location.h"
#include "model/browser/Shortcut.h"
#include "model/browser/WindowSheets.h"
#include "views/files/EntryActions.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"
#include "views/files/TileGeometry.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>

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
  // The icon view over a folder holding one photo, as a window shows it.
  // The tile's small copy button sits inside a larger area that takes the
  // presses beside it and starts the copy when the press ends inside.
  BrowserModel tiles;
  tiles.setLocation(Location::folder(65537, QStringLiteral("/DCIM")));
  Entry photo;
  photo.handle = 7;
  photo.storageId = 65537;
  photo.name = QStringLiteral("photo.jpg");
  photo.path = QStringLiteral("/DCIM/photo.jpg");
  photo.size = 1000;
  photo.kind = QStringLiteral("image");
  // A listing of the self-test's own, as a load hands it over.
  tiles.rows().takeItems(std::make_shared<std::vector<Entry>>(std::vector<Entry>{photo}));
  int copies = 0;
  QObject::connect(&tiles.sheets(), &WindowSheets::sheetChanged, [&tiles, &copies] {
    const auto &sheet = tiles.sheets().sheet();
    if (sheet && sheet->kind == BrowserSheet::Kind::copyToComputer && sheet->entries.size() == 1 &&
        sheet->entries.front().id() == (std::uint64_t{65537} << 32 | 7))
      ++copies;
  });
  IconBrowser view(&tiles);
  view.resize(600, 400);
  view.show();
  QCoreApplication::processEvents();
  QWidget *port = view.viewport();
  const QModelIndex tile = view.rows() && view.rows()->rowCount() == 1 ? view.rows()->index(0) : QModelIndex();
  const QRectF area = tile.isValid() ? QRectF(view.copyAreaRect(tile)) : QRectF();
  const QRectF button = TileGeometry::copyButton(area);
  // Inside the area, beside the 26-point button.
  const QPointF beside = area.topLeft() + QPointF(2, 2);
  const auto mouse = [port](QEvent::Type type, const QPointF &at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton;
    QMouseEvent event(type, at, port->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &event);
  };

  test.check(QStringLiteral("touch area is 44 pt"), area.width() >= 44 && area.height() >= 44 &&
                                                        area.contains(button) && button.width() < area.width() &&
                                                        area == TileGeometry::copyArea(view.boxRect(tile)));
  // The button shows on the selected tile.
  tiles.selection().setIds({photo.id()});
  mouse(QEvent::MouseButtonPress, beside);
  test.check(QStringLiteral("a tap beside the small button hits the touch area"),
             !button.contains(beside) && tile.isValid() && view.look(tile).copyPressed && copies == 0);
  mouse(QEvent::MouseButtonRelease, beside);
  test.check(QStringLiteral("releasing inside the touch area presses the button"), copies == 1);
  // Neither selected nor under the pointer, the tile hides its button: a
  // press there is the tile's.
  tiles.sheets().setSheet(std::nullopt);
  tiles.selection().setIds({});
  mouse(QEvent::MouseButtonPress, beside);
  mouse(QEvent::MouseButtonRelease, beside);
  test.check(QStringLiteral("a hidden touch area takes no taps"),
             copies == 1 && tile.isValid() && !view.look(tile).copyPressed);
  view.hide();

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
