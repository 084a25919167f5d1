// Dragging rows out: a release within 4 points (in a straight line) of the
// press is a click, further starts one drag of the row, nothing is removed
// whatever the target answers, and the drop hint is cleared at the end; a
// copy made for a target is removed unless it was dropped, also when the
// platform deletes the drag. (A drag of the whole selection and the
// right-click are tested over every view in FileViewsTest.)

#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/WindowSheets.h"
#include "views/files/ListBrowserSupport.h"

#include "bridge/PhoneError.h"
#include "model/AppPaths.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "views/files/ColumnBrowser.h"
#include "views/files/ColumnBrowserList.h"
#include "views/files/ColumnBrowserRows.h"
#include "views/files/EntryDragSource.h"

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
      model->sheets().setDropHint(DropHint{QStringLiteral("Move"), QStringLiteral("arrow.right"), false, false});
      return Qt::MoveAction;
    });
  }
  void dropViews() override {
    EntryDragSource::setRunner({});
    columns.reset();
  }
  void openColumns() {
    openAt(viewFixture({"Pics/a.jpg", "Pics/b.jpg", "Pics/c.jpg", "Pics/Folder/x.txt"}), "/Pics");
    model->setViewMode(ViewMode::columns);
    model->listing().reload();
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
  std::unique_ptr<ColumnBrowser> columns;
};

TEST_F(EntryDragSourceTest, AClickIsAReleaseWithinFourPointsInAStraightLine) {
  struct Case {
    QPointF by;
    bool drags;
  };
  const std::vector<Case> cases = {{{4, 0}, false},  {{0, -4}, false},   {{2.5, 2.5}, false},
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
  EXPECT_EQ(model->selection().ids(), ids({"a.jpg"}));

  // 4.1 points: a drag of the unselected row alone; the release clicks
  // nothing and the selection stays.
  const QPointF b = rowCenter("b.jpg");
  press(viewport, b);
  moveTo(viewport, b + QPointF(4.1, 0));
  moveTo(viewport, b + QPointF(30, 0));
  release(viewport, b + QPointF(30, 0));
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0], QStringList{"b.jpg"});
  EXPECT_EQ(model->selection().ids(), ids({"a.jpg"}));
  // Nothing removed, the hint gone.
  EXPECT_EQ(last().rows().rowCount(), 4);
  EXPECT_FALSE(model->sheets().dropHint());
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
  EXPECT_EQ(EntryDragSource::drag({listed("a.jpg")}, *model, *thumbnails, columns.get(), QPoint()), Qt::IgnoreAction);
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
  EXPECT_FALSE(model->sheets().dropHint());
}

} // namespace
