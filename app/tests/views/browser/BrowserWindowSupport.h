#pragma once
// Browser windows over the simulated phone for the window and launcher-drop
// tests: the phone center of PhoneCenterTest, a transfer center that records
// copies, and windows shown offscreen. The process-wide drop state (waiting
// files, the window opener, the backup sheet request) starts empty and is
// emptied again.

#include "model/browser/BrowserModelSupport.h"

#include "model/backup/BackupCenter.h"
#include "model/browser/PendingDrop.h"
#include "shell/WindowFactory.h"
#include "views/browser/BrowserContent.h"
#include "views/browser/BrowserWindow.h"
#include "views/design/WindowOpener.h"

#include "support/FakeDialogs.h"
#include "support/FakeTransferCenter.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace vantorell::testing {

class BrowserWindowTest : public PhoneCenterTest {
protected:
  static inline const QByteArray kWindowFixture =
      R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
      R"({"path":"DCIM/Camera/IMG_0001.jpg","size":10},)"
      R"({"path":"Documents/notes.txt","size":10}]})";

  BrowserWindowTest() {
    resetDropState();
    WindowOpener::shared().setOpenById([this](const QString &id) { opened << id; });
  }
  void TearDown() override {
    calls.release();
    for (auto &window : windows)
      delete window.data();
    windows.clear();
    settle();
    resetDropState();
    PhoneCenterTest::TearDown();
  }
  static void spin() { vantorell::testing::settle(); }
  static void resetDropState() {
    PendingDrop::take();
    WindowOpener::shared().setOpenById({});
    BackupCenter::shared().setPendingSheet(false);
  }

  // A window on the center, shown, and its content appeared. `before` gets
  // the model before the window shows; with it, the blocking calls are not
  // waited for (a test may hold one).
  BrowserWindow *openWindow(const std::function<void(BrowserModel &)> &before = {}) {
    auto *window = new BrowserWindow(*center);
    WindowFactory::attachBrowser(window);
    windows.push_back(window);
    if (before)
      before(window->model());
    window->show();
    if (before)
      spin();
    else
      settle();
    // Drops in these tests are answered by the recorder, not by new windows.
    WindowOpener::shared().setOpenById([this](const QString &id) { opened << id; });
    return window;
  }

  // A local file for drops.
  QUrl localFile(const QString &name) {
    const QString path = m_files.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
      ADD_FAILURE() << "cannot make " << path.toStdString();
    return QUrl::fromLocalFile(path);
  }

  BrowserCalls calls;
  FakeTransferCenter copies;
  FakeDialogs dialogs;
  std::vector<QPointer<BrowserWindow>> windows;
  QStringList opened;

private:
  QTemporaryDir m_files;
};

} // namespace vantorell::testing
