// The new-photo count in a browser window when the import history cannot be
// read: nothing may say that everything is imported.

#include "model/browser/EntryArrangement.h"
#include "model/browser/FolderListing.h"
#include "views/browser/BrowserWindowSupport.h"

#include "model/phone/ImportRecord.h"
#include "views/browser/ContentHeader.h"
#include "views/browser/ShortcutRow.h"
#include "views/design/BarSegment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

const QByteArray kFourPhotos = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                               R"({"path":"DCIM/Camera/IMG_0001.jpg","size":10},)"
                               R"({"path":"DCIM/Camera/IMG_0002.jpg","size":10},)"
                               R"({"path":"DCIM/Camera/IMG_0003.jpg","size":10},)"
                               R"({"path":"Pictures/p.png","size":10},)"
                               R"({"path":"Documents/notes.txt","size":10}]})";

bool badged(BrowserWindow *window) {
  for (ShortcutRow *row : window->findChildren<ShortcutRow *>())
    if (row->badge())
      return true;
  return false;
}

} // namespace

// A truncated or garbled history, or something that is no file in its place,
// leaves the count unknown: no "New (0)", no badge, no "already imported"; the
// header and the New filter say that the history can't be read and where it
// was left, and the file stays as it was. Moved away, the count comes back.
TEST_F(BrowserWindowTest, AnUnreadableImportHistoryLeavesTheNewPhotoCountUnknown) {
  const QString history = ImportRecord::historyPath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(history).path()));
  const QByteArray truncated = R"({"version":1,"devices":{"Maker|Test Phone|MOCK0001":[{"storage_id":65537,"pa)";
  const struct {
    const char *what;
    std::function<void()> make;
  } cases[] = {
      {"truncated",
       [&] {
         QFile file(history);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(truncated);
       }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(history).constData(), 0600), 0); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    if (!center->manager())
      startReady(kFourPhotos);
    BrowserWindow *window = openWindow();
    BrowserModel &model = window->model();
    model.go(Location::shortcut(Shortcut::photos));
    settle();
    ASSERT_EQ((*model.rows().items()).size(), 4u);
    center->countNew();
    settle();

    EXPECT_EQ(center->newCount(), std::nullopt);
    ASSERT_TRUE(center->historyProblem());
    const QString problem = *center->historyProblem();
    EXPECT_TRUE(problem.startsWith(QStringLiteral("The import history can't be read"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("kept at ") + history)) << problem.toStdString();

    auto *header = window->findChild<ContentHeader *>();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->filterNew()->text(), QStringLiteral("New"));
    EXPECT_TRUE(header->historyNote()->isVisible());
    EXPECT_EQ(header->historyNote()->text(), problem);
    EXPECT_FALSE(header->detail().contains(QStringLiteral("new"))) << header->detail().toStdString();
    EXPECT_FALSE(badged(window));

    model.arrangement().setPhotoFilter(EntryArrangement::PhotoFilter::new_);
    settle();
    const BrowserContent::EmptyState state = window->content()->emptyState();
    EXPECT_EQ(state.title, QStringLiteral("New photos and videos can't be counted"));
    EXPECT_EQ(state.message, problem);
    EXPECT_FALSE(state.message.contains(QStringLiteral("already imported")));

    // Left where it was, as it was.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(history).constData(), &info), 0);
    if (S_ISREG(info.st_mode)) {
      QFile file(history);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), truncated);
    } else {
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }

    // Moved away, the history is no longer in the way.
    ASSERT_EQ(::rename(QFile::encodeName(history).constData(), QFile::encodeName(history + ".old").constData()), 0);
    model.listing().reload();
    settle();
    EXPECT_EQ(center->newCount(), 4);
    EXPECT_EQ(center->historyProblem(), std::nullopt);
    EXPECT_EQ(header->filterNew()->text(), QStringLiteral("New (4)"));
    EXPECT_FALSE(header->historyNote()->isVisible());
    EXPECT_TRUE(badged(window));
    QFile::remove(history + ".old");
    delete window;
    settle();
  }
}
