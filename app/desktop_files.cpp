// The files that make an installed Vantorell known to the desktop, written by
// the install step and scripts/build-app:
//
//   desktop_files icon FILE      paints the application icon into FILE (PNG)
//   desktop_files register APP   writes the desktop entry for the installed
//                                application folder APP ("Vantorell.app")
#include "platform/DesktopRegistration.h"
#include "views/design/IconArt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (argc != 3 || (std::strcmp(argv[1], "icon") != 0 && std::strcmp(argv[1], "register") != 0)) {
    std::fprintf(stderr, "usage: desktop_files icon FILE | desktop_files register APP\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString target = QFileInfo(QFile::decodeName(argv[2])).absoluteFilePath();
  if (std::strcmp(argv[1], "icon") == 0) {
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!vantorell::IconArt::image(256).save(target, "PNG")) {
      std::fprintf(stderr, "desktop_files: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (!vantorell::DesktopRegistration::registerBundle(target, true)) {
    std::fprintf(stderr, "desktop_files: cannot write %s\n",
                 QFile::encodeName(vantorell::DesktopRegistration::entryPath()).constData());
    return 1;
  }
  std::printf("Added Vantorell to the application menu (%s)\n",
              QFile::encodeName(vantorell::DesktopRegistration::entryPath()).constData());
  return 0;
}
