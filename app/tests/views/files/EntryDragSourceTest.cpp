// Dragging rows out: a release within 4 points (in a straight line) of the
// press is a click, further starts one drag of the row or of the whole
// selection with stacked icons, nothing is removed whatever the target
// answers, and the drop hint is cleared at the end. Right-clicks select an
// unselected file alone and keep the selection for a folder.

#include "views/files/ListBrowserSupport.h"

#include "bridge/PhoneError.h"
#include "model/AppPaths.h"
#include "model/PhonePromiseProvider.h"
#include "views/files/ColumnBrowser.h"
#include "views/files/ColumnBrowserList.h"
#include "views/files/ColumnBrowserRows.h"
#include "views/files/EntryDragSource.h"
#include "views/files/ListBrowser.h"
#include "views/files/ListBrowserModel.h"

#include "support/FakeTransferCenter.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <thread>

using namespace vantorell;

namespace {

class EntryDragSourceTest : public vantorell::testing::FileViewTest {
protected:
  void SetUp() override {
    EntryDragSource::setRunner([this](QDrag &drag) {
      const auto *items = qobject_cast<const PhonePromiseProvider *>(drag.mimeData());
      QStringList names;
      if (items)
        for (const Entry &entry : items->promised())
          names << entry.name;
      drags.push_back(names);
      images.push_back(drag.pixmap());
      model->setDropHint(DropHint{QStringLiteral("Move"), QStringLiteral("arrow.right"), false, false});
      return Qt::MoveAction;
    });
  }
  void dropViews() override {
    EntryDragSource::setRunner({});
    columns.reset();
    list.reset();
  }
  void openColumns() {
    openAt(viewFixture({"Pics/a.jpg", "Pics/b.jpg", "Pics/c.jpg", "Pics/Folder/x.txt"}), "/Pics");
    model->setViewMode(ViewMode::columns);
    model->reload();
    settle();
    columns = std::make_unique<ColumnBrowser>(model.get(), *thumbnails, *facts);
    columns->resize(900, 300);
    columns->show();
    QCoreApplication::processEvents();
  }
  ColumnBrowserList &last() const { return *columns->columns().back(); }
  QPointF rowCenter(const QString &name) const { return QRectF(last().rowRect(listed(name).id())).center(); }
  QSet<std::uint64_t> ids(const QStringList &names) const {
    QSet<std::uint64_t> chosen;
    for (const QString &name : names)
      chosen.insert(listed(name).id());
    return chosen;
  }

  std::vector<QStringList> drags;
  std::vector<QPixmap> images;
  std::unique_ptr<ColumnBrowser> columns;
  std::unique_ptr<ListBrowser> list;
};

TEST_F(EntryDragSourceTest, AClickIsAReleaseWithinFourPointsInAStraightLine) {
  struct Case {
    QPointF by;
    bool drags;
  };
  const std::vector<Case> cases = {{{4, 0}, false}, {{0, -4}, false}, {{2.5, 2.5}, false},
                                   {{4.1, 0}, true}, {{2.9, 2.9}, true}, {{-3, 3}, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.by.x()).arg(c.by.y()).toStdString());
    EXPECT_EQ(EntryDragSource::startsDrag({10, 10}, QPointF(10, 10) + c.by), c.drags);
  }

  openColumns();
  QWidget *viewport = last().viewport();
  const QPointF a = rowCenter("a.jpg");
  // 4 points: a click, which selects the file.
  press(viewport, a);
  moveTo(viewport, a + QPointF(4, 0));
  release(viewport, a + QPointF(4, 0));
  EXPECT_TRUE(drags.empty());
  EXPECT_EQ(model->selection(), ids({"a.jpg"}));

  // 4.1 points: a drag of the unselected row alone; the release clicks
  // nothing and the selection stays.
  const QPointF b = rowCenter("b.jpg");
  press(viewport, b);
  moveTo(viewport, b + QPointF(4.1, 0));
  moveTo(viewport, b + QPointF(30, 0));
  release(viewport, b + QPointF(30, 0));
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0], QStringList{"b.jpg"});
  EXPECT_EQ(model->selection(), ids({"a.jpg"}));
  // Nothing removed, the hint gone.
  EXPECT_EQ(last().rows().rowCount(), 4);
  EXPECT_FALSE(model->dropHint());
}

// A target that asks for the files while the drag passes over it gets
// copies; a drag that then ends without a drop removes them, a drop keeps them.
TEST_F(EntryDragSourceTest, ADragEndedWithoutADropLeavesNoCopies) {
  vantorell::testing::FakeTransferCenter center;
  center.fulfilAnswer = [](const Entry &, const QUrl &destination) -> std::exception_ptr {
    QFile copy(destination.toLocalFile());
    copy.open(QIODevice::WriteOnly);
    copy.write("copy");
    return nullptr;
  };
  openColumns();
  const Entry a = listed("a.jpg");
  for (const Qt::DropAction answer : {Qt::IgnoreAction, Qt::CopyAction}) {
    QString copy;
    EntryDragSource::setRunner([&](QDrag &drag) {
      const QList<QUrl> urls = drag.mimeData()->urls();
      if (urls.size() == 1)
        copy = urls[0].toLocalFile();
      return answer;
    });
    EntryDragSource::drag({a}, *model, *thumbnails, nullptr, QPoint());
    settle();
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(QFileInfo::exists(copy), answer != Qt::IgnoreAction) << int(answer);
  }
  PhonePromiseProvider::removeCopies();
}

// The list and column views' drags end cleanly when the platform deletes a
// cancelled drag from inside a file manager's wait for the files (Escape
// while it rests over the file manager, on X11): the running copy stops and
// its half-made file goes.
TEST_F(EntryDragSourceTest, ADragThePlatformDeletesWhileACopyRunsEndsCleanly) {
  QTemporaryDir temporary;
  vantorell::testing::ScopedEnv tmp{"TMPDIR", temporary.path().toUtf8()};
  vantorell::testing::FakeTransferCenter center;
  center.fulfilAnswer = [&center](const Entry &, const QUrl &destination) -> std::exception_ptr {
    QFile copy(destination.toLocalFile());
    copy.open(QIODevice::WriteOnly);
    copy.write("half");
    copy.close();
    const FulfilStop stop = center.stops.back(); // the fake holds its lock for us
    for (int wait = 0; wait < 300 && !stop.stopped(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return stop.stopped() ? std::make_exception_ptr(PhoneError(14, "invalid_argument", "Stopped")) : nullptr;
  };
  openColumns();
  QByteArray answered = "never asked";
  EntryDragSource::setRunner([&](QDrag &drag) {
    QMimeData *promise = drag.mimeData();
    QTimer::singleShot(50, &drag, [&drag] { drag.deleteLater(); });
    answered = promise->data("text/uri-list");
    return Qt::IgnoreAction;
  });
  EXPECT_EQ(EntryDragSource::drag({listed("a.jpg")}, *model, *thumbnails, columns.get(), QPoint()),
            Qt::IgnoreAction);
  EXPECT_TRUE(answered.isEmpty());
  const auto leftovers = [] {
    return QDir(AppPaths::temporary())
        .entryList({"drag-*", "promise-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  };
  EXPECT_TRUE(vantorell::testing::waitUntil([&] { return leftovers().isEmpty(); }))
      << leftovers().join(", ").toStdString();
  std::lock_guard lock(center.mutex);
  ASSERT_EQ(center.stops.size(), 1u);
  EXPECT_TRUE(center.stops[0].stopped());
  EXPECT_FALSE(model->dropHint());
}

TEST_F(EntryDragSourceTest, DraggingOneOfSeveralSelectedRowsDragsThemAllStacked) {
  openColumns();
  model->setSelection(ids({"a.jpg", "b.jpg", "c.jpg"}));
  QWidget *viewport = last().viewport();
  const QPointF c = rowCenter("c.jpg");
  press(viewport, c);
  moveTo(viewport, c + QPointF(0, 10));
  release(viewport, c + QPointF(0, 10));
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0], (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
  const int side = EntryDragSource::kImageSide + 2 * EntryDragSource::kImageStep;
  EXPECT_EQ(images[0].deviceIndependentSize(), QSizeF(side, side));
  EXPECT_EQ(model->selection(), ids({"a.jpg", "b.jpg", "c.jpg"}));
}

TEST_F(EntryDragSourceTest, RightClickSelectsAnUnselectedFileButNotAFolder) {
  openColumns();
  model->setSelection(ids({"a.jpg", "b.jpg"}));
  QWidget *viewport = last().viewport();
  rightClick(viewport, rowCenter("Folder").toPoint());
  EXPECT_EQ(model->selection(), ids({"a.jpg", "b.jpg"}));
  QMenu *menu = openMenu(&last());
  ASSERT_TRUE(menu);
  EXPECT_TRUE(titlesOf(*menu).contains("New Folder Inside"));
  menu->close();
  QCoreApplication::processEvents();

  rightClick(viewport, rowCenter("c.jpg").toPoint());
  EXPECT_EQ(model->selection(), ids({"c.jpg"}));
  menu = openMenu(&last());
  ASSERT_TRUE(menu);
  EXPECT_TRUE(titlesOf(*menu).contains("Rename"));
  menu->close();
}

TEST_F(EntryDragSourceTest, TheListDragsItsSelectedRowsAndRemovesNothing) {
  openAt(viewFixture({"Pics/a.jpg", "Pics/b.jpg", "Pics/c.jpg"}), "/Pics");
  list = std::make_unique<ListBrowser>(model.get(), *thumbnails, *facts);
  list->resize(800, 300);
  list->show();
  QCoreApplication::processEvents();
  model->setSelection(ids({"a.jpg", "c.jpg"}));
  const QPoint c = list->visualRect(list->table().index(list->table().rowOf(listed("c.jpg").id()), 0)).center();
  press(list->viewport(), c);
  moveTo(list->viewport(), c + QPoint(0, 20));
  moveTo(list->viewport(), c + QPoint(0, 40));
  release(list->viewport(), c + QPoint(0, 40));
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0], (QStringList{"a.jpg", "c.jpg"}));
  EXPECT_EQ(list->model()->rowCount(), 3);
  EXPECT_FALSE(model->dropHint());
}

} // namespace
