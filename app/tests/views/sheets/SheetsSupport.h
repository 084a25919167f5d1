#pragma once
// What the sheets' tests share: one window's model over the simulated phone
// (in UTC, en_US), a window widget with its sheet host, scripted dialogs, a
// settable free space, and a recording transfer center that lists the test's
// own jobs.

#include "model/browser/BrowserModelSupport.h"

#include "views/browser/SheetHost.h"
#include "views/sheets/SheetDialog.h"

#include "support/FakeDialogs.h"
#include "support/FakeFreeSpace.h"
#include "support/FakeTransferCenter.h"
#include "support/ShownHelp.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QWidget>

namespace vantorell::testing {

class SheetsTest : public BrowserModelTest {
protected:
  void TearDown() override {
    host.reset();
    window.reset();
    BrowserModelTest::TearDown();
  }

  // The phone of `fixture` open in a window with its sheet host.
  void openSheets(const QByteArray &fixture = kFixture) {
    openWindow(fixture);
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    window->show();
    host = std::make_unique<SheetHost>(model.get(), window.get());
  }

  // The shown sheet as `T`, or null.
  template <class T> T *shown() const { return host ? qobject_cast<T *>(host->shown()) : nullptr; }

  // A file of `size` bytes (sparse, nothing written) at `relative` below
  // `root`, with its folders.
  static QString makeFile(const QString &root, const QString &relative, qint64 size = 0) {
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    if (size > 0)
      file.resize(size);
    return path;
  }

  static Entry phoneEntry(const QString &path, bool folder = false, qint64 size = 0) {
    Entry entry;
    entry.storageId = 0x00010001;
    entry.path = path;
    entry.name = path.section(QLatin1Char('/'), -1);
    entry.isFolder = folder;
    entry.size = size;
    entry.kind = folder ? QStringLiteral("folder") : QStringLiteral("image");
    return entry;
  }

  // Clicks a radio button or check box on its label, as a person does.
  static void clickChoice(QAbstractButton *button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }

  // The open phone's entry at `path`.
  Entry phoneItem(const QString &path) {
    const auto phone = center->phone();
    return phone->device->stat(phone->storages.front().id, path);
  }

  FakeDialogs dialogs;
  FakeFreeSpace freeSpace;
  FakeTransferCenter transfers;
  QTemporaryDir computer;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<SheetHost> host;
};

} // namespace vantorell::testing
