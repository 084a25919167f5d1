#pragma once
// Typed access to the preferences that browser windows, the settings panes and
// the copy and import sheets share. Every access goes straight to the user
// defaults (DefaultsStore::shared()); nothing is cached, so what one window
// writes the next read anywhere sees. A missing or malformed value reads as
// its default. Main thread only.

#include "model/SameNames.h"
#include "model/SortKey.h"
#include "model/ViewMode.h"

#include <QString>
#include <QUrl>

namespace vantorell {

class Prefs {
public:
  // The remembered "Copy to Computer" choice of one phone.
  struct CopyChoice {
    QUrl folder;           // the destination folder
    bool newFolder = true; // copy into a new folder inside `folder`
    QString sameNames;     // a SameNames raw value, kept as stored even when no case matches
    friend bool operator==(const CopyChoice &, const CopyChoice &) = default;
  };

  // The user-defaults keys.
  static inline const QString kViewMode = QStringLiteral("view.mode");
  static inline const QString kTileSize = QStringLiteral("view.tileSize");
  static inline const QString kShowHidden = QStringLiteral("view.showHidden");
  static inline const QString kCopyFolder = QStringLiteral("copy.folder");
  static inline const QString kImportFolder = QStringLiteral("import.folder");
  static inline const QString kImportByMonth = QStringLiteral("import.byMonth");
  static inline const QString kSameNames = QStringLiteral("copy.sameNames");
  static inline const QString kCopyDestinationPrefix = QStringLiteral("copy.destination.");
  static inline const QString kDeleteConfirmFiles = QStringLiteral("delete.confirmFiles");

  static constexpr double kDefaultTileSize = 112;
  static constexpr double kMinTileSize = 80;
  static constexpr double kMaxTileSize = 200;

  // "view.mode": "list" and "columns" as such, anything else icons.
  static ViewMode viewMode();
  static void setViewMode(ViewMode mode);

  // "view.tileSize": the stored size when it is a finite number above 0
  // (a hand-written 300 is used as 300), else 112.
  static double tileSize();
  // Stores `size` clamped to 80...200; the window keeps its own unclamped size.
  static void setTileSize(double size);

  // "view.showHidden": keep names that begin with "." in listings and searches.
  static bool showHidden();
  static void setShowHidden(bool show);

  // "copy.folder": else the user's Downloads folder.
  static QUrl copyFolder();
  static void setCopyFolder(const QUrl &folder);

  // "import.folder": else "Phone imports" in the user's Pictures folder.
  static QUrl importFolder();
  static void setImportFolder(const QUrl &folder);

  // "import.byMonth": the stored Bool, true when none is stored or it is not
  // a Bool.
  static bool importByMonth();
  static void setImportByMonth(bool byMonth);

  // "copy.sameNames": unknown text reads as ask.
  static SameNames sameNames();
  static void setSameNames(SameNames rule);

  // "copy.destination." + `key` (the phone's serial, else its device id).
  // Nothing stored or not decodable: the copy folder, a new folder, and the
  // same-names rule.
  static CopyChoice copyChoice(const QString &key);
  static CopyChoice defaultCopyChoice();
  static void setCopyChoice(const QString &key, const CopyChoice &choice);

  // "delete.confirmFiles": true when the user asked not to confirm deleting
  // files (folders still ask).
  static bool deleteConfirmFiles();
  static void setDeleteConfirmFiles(bool dontAsk);
};

} // namespace vantorell
