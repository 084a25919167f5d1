#include "shell/VantorellApp.h"

#include "model/backup/BackupCenter.h"
#include "model/backup/BackupStore.h"
#include "model/browser/BrowserModel.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/desktop/PreviewPresenter.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/notices/Toasts.h"
#include "model/phone/BackupStoreInterface.h"
#include "model/phone/PhoneCenter.h"
#include "model/transfer/StoppedCopies.h"
#include "model/transfer/TransferCenter.h"
#include "platform/AppBundle.h"
#include "platform/BackupAwake.h"
#include "platform/LauncherTaskbarSink.h"
#include "platform/SystemBackupAwake.h"
#include "platform/SystemVolumePaths.h"
#include "platform/TaskbarSink.h"
#include "shell/AppController.h"
#include "shell/LauncherDrop.h"
#include "shell/MenuBuilder.h"
#include "shell/SettingsNotice.h"
#include "shell/SingleInstance.h"
#include "shell/WindowFactory.h"
#include "shell/WindowRegistry.h"
#include "update/UpdateCommands.h"
#include "update/Updater.h"
#include "update/UpdatesSettings.h"
#include "views/QtDialogs.h"
#include "views/design/AccessibleElement.h"
#include "views/design/ChoiceRingStyle.h"
#include "views/design/IconArt.h"
#include "views/design/LeftToRightStyle.h"
#include "views/design/WindowOpener.h"
#include "views/files/EntryActions.h"
#include "views/preview/PreviewWindowPresenter.h"
#include "views/settings/SettingsWindow.h"
#include "views/sheets/EntryInfoView.h"
#include "views/sheets/StorageInfoAlert.h"
#include "views/transfers/BackupRowButtons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLoggingCategory>
#include <QPixmap>
#include <QSessionManager>
#include <QTimer>

namespace vantorell {

namespace {

Q_LOGGING_CATEGORY(lcShell, "vantorell.shell", QtWarningMsg)

VantorellApp::Scripting &vantorellAppScripting() {
  static VantorellApp::Scripting scripting;
  return scripting;
}

// The arguments after the program path that name something: relative paths
// made absolute from the folder the process started in.
QStringList vantorellAppFileArguments(int argc, char **argv, const QString &workingFolder) {
  QStringList paths;
  const QDir base(workingFolder);
  for (int i = 1; i < argc; ++i) {
    const QString argument = QFile::decodeName(argv[i]);
    if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
      continue;
    if (argument.startsWith(QLatin1String("file:")) || argument.contains(QLatin1String("://")))
      paths << argument;
    else
      paths << QDir::cleanPath(base.absoluteFilePath(argument));
  }
  return paths;
}

// Brings the most recent browser window forward, or opens one.
void vantorellAppRaise() {
  const auto windows = WindowRegistry::shared().browserWindows();
  for (const auto &window : windows) {
    if (!window.window)
      continue;
    window.window->showNormal();
    window.window->raise();
    window.window->activateWindow();
    return;
  }
  WindowFactory::shared().open(QStringLiteral("browser"));
}

} // namespace

void VantorellApp::setScripting(Scripting scripting) { vantorellAppScripting() = std::move(scripting); }

int VantorellApp::run(int argc, char **argv) {
  const QString workingFolder = QDir::currentPath();
  QApplication app(argc, argv);
  // SIGINT and SIGTERM ask to quit from here on.
  AppController &controller = AppController::shared();
  controller.watchSignals();
  const QStringList fileArguments = vantorellAppFileArguments(argc, argv, workingFolder);

  // The marker records the executable's name: take it before the
  // application's name is set.
  // A scripted run never hands its start to another instance: it runs its
  // own script in this process, beside the one that holds the marker.
  auto *instance = new SingleInstance;
  if (vantorellAppScripting().scripted) {
    instance->take();
  } else {
    switch (instance->start(fileArguments)) {
    case SingleInstance::Start::first: break;
    case SingleInstance::Start::handedOver: delete instance; return 0;
    case SingleInstance::Start::unanswered:
      qWarning("vantorell: another instance holds the marker but has not answered for %lld s; starting anyway",
               qlonglong(std::chrono::duration_cast<std::chrono::seconds>(SingleInstance::kPatience).count()));
      break;
    case SingleInstance::Start::unmarked:
      qWarning("vantorell: cannot take the running marker %s; starting without it",
               qUtf8Printable(RunningMarker::defaultPath()));
      break;
    }
  }
  // The marker and the socket go with the process, however it quits.
  controller.setBeforeExit([instance] { instance->release(); });

  QApplication::setApplicationName(QStringLiteral("Vantorell"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vantorell"));
  QGuiApplication::setDesktopFileName(QStringLiteral("com.kelvra.vantorell"));
  QApplication::setQuitOnLastWindowClosed(false);

  // The painted icon in every window and the task switcher, installed or
  // not (the installed file is the same picture).
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(IconArt::image(512))));

  // The shared services of the windowed application. They live until the
  // process ends with _exit, so none is ever destroyed.
  Dialogs::setShared(new QtDialogs);
  PreviewPresenter::setShared(&PreviewWindowPresenter::shared());
  BackupAwake::setShared(new SystemBackupAwake);
  TaskbarSink::setShared(new LauncherTaskbarSink);
  VolumePaths::setShared(new SystemVolumePaths);
  ToastsInterface::setShared(&Toasts::shared());
  BackupStoreInterface::setShared(&BackupStore::records());
  TransferCenterInterface::setShared(&TransferCenter::shared());
  BackupCenter::shared().recordFinishedBackups();
  // A screen reader finds the popovers among the windows.
  AccessibleElement::install();
  // English words read as written in a right-to-left layout.
  LeftToRightStyle::install();
  // Unticked choices keep a ring that shows in the dark appearance.
  ChoiceRingStyle::install();
  // Storage information and the item-info popover.
  StorageInfoAlert::install();
  EntryInfoView::install();
  // The updater's settings tab and menu item.
  SettingsWindow::setUpdatesPane([] { return new UpdatesSettings; });
  MenuBuilder::setUpdateCommands([](QObject *parent) { return UpdateCommands::makeAction(parent); });
  EntryActions::setOpener(
      [](const Entry &entry, bool asPreview) { TransferCenter::shared().openOnComputer(entry, asPreview); });
  // Drops and the backup request open windows through the factory.
  WindowOpener::shared().setOpenById([](const QString &id) { WindowFactory::shared().open(id); });
  // A transfers row's sheet buttons act on the first browser window.
  BackupRowButtons::setFirstWindow([] { return WindowRegistry::shared().frontModel<BrowserModel>().data(); });
  // The updater quits through the application's delegate.
  Updater::setApplicationQuit([] { return AppController::shared().asking(); },
                              [] {
                                AppController &quitting = AppController::shared();
                                quitting.requestQuit();
                                return quitting.terminating();
                              });
  if (vantorellAppScripting().install)
    vantorellAppScripting().install();

  QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [&controller](QSessionManager &session) {
    if (TransferCenter::shared().isRunning() && session.allowsInteraction())
      session.cancel();
    controller.requestQuit();
  });
  WindowFactory::shared().setLastWindowClosed([] { AppController::shared().lastWindowClosed(); });
  QObject::connect(instance, &SingleInstance::received, &app, [](const QList<QUrl> &files) {
    qCInfo(lcShell, "a later start forwarded %lld %s", qlonglong(files.size()), files.size() == 1 ? "file" : "files");
    if (files.isEmpty())
      vantorellAppRaise();
    else
      LauncherDrop::receive(files);
  });

  // Drag, hand-over and preview copies a run that ended abruptly left
  // behind.
  PhonePromiseProvider::sweepLeftovers();
  // So did copies stopped as the last run quit, on a phone too slow to end
  // them in time: their part files are never resumed.
  StoppedCopies::sweepInBackground(StoppedCopies::journalPath());
  PhoneCenter::shared().start();
  Updater::shared().start();

  WindowFactory::shared().open(QStringLiteral("browser"));
  SettingsNotice::post(DefaultsStore::shared());
  SettingsNotice::watch(DefaultsStore::shared());
  const QList<QUrl> files = LauncherDrop::existingFiles(fileArguments, workingFolder);
  if (!files.isEmpty())
    QTimer::singleShot(0, &app, [files] { LauncherDrop::receive(files); });

  app.exec();
  controller.terminate();
  return 0;
}

} // namespace vantorell
