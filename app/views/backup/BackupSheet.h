#pragma once
// The sheet in which the user backs the phone up into a folder here. It owns
// one BackupSheetModel from the moment it is first shown until it goes, binds
// it to the phone center's open phone whenever the phone center's state
// changes (on a later turn, after the change), and calls the model's close()
// when it is hidden (not when the window system hides it, as a minimised
// window does). It shows one of three screens, chosen from the phone
// center's state: a waiting screen for a phone that is charging only, locked
// or held by another application; the ready form (destination, folder
// checklist, earlier backups, the footer's status and actions); and, in every
// other state, the no-phone screen with the backups recorded here.
//
// The clean-up sheet and the run failures open window-modal over it while the
// model's `showCleanup` is set or its `failuresRun` holds a run; closing one
// resets its flag.

#include "bridge/TransferProgress.h"
#include "model/PhoneState.h"
#include "model/backup/BackupManifest.h"
#include "model/backup/BackupSheetModel.h"
#include "views/backup/EarlierBackups.h"
#include "views/backup/SavedBackups.h"
#include "views/backup/WhatSection.h"
#include "views/backup/WhereSection.h"
#include "views/design/EmptyStateView.h"
#include "views/design/ModelHolder.h"
#include "views/design/MoreMenu.h"
#include "views/sheets/SheetDialog.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantorell {

class BusySpinner;
class PhoneCenter;
class SheetStatus;
class TransferCenter;

class BackupSheet : public SheetDialog {
  Q_OBJECT

public:
  enum class Screen { waiting, ready, noPhone };

  // How long "Copy Back to Phone…" waits after the sheet closed before the
  // window's file chooser opens.
  static constexpr std::chrono::milliseconds copyBackDelay{300};

  BackupSheet(BrowserModel *model, BrowserSheet sheet, QWidget *parent = nullptr);
  ~BackupSheet() override;

  // Tests: the environment every new sheet gives its model (none: the
  // application's own).
  static void setModelEnvironment(std::optional<BackupSheetModel::Environment> environment);

  // The sheet's model; none before the sheet was first shown.
  BackupSheetModel *sheetModel() const { return holder_ ? &holder_->value() : nullptr; }
  PhoneCenter &center() const;

  Screen screen() const { return screen_; }
  // The screen for `state` with a model whose phone is bound or not.
  static Screen screenFor(const PhoneState &state, bool phoneBound);
  // "Back Up " and the phone's name, or "Back Up Phone".
  static QString titleFor(const PhoneState &state, const QString &centerTitle);
  // The charging-only screen's title for the phone's name.
  static QString chargingTitle(const QString &name);
  // The status of a backup under way.
  static QString progressText(const TransferProgress &progress);

  // The text of the last refused start, until the ticks, the folder, its
  // facts or the count change.
  const std::optional<QString> &problem() const { return problem_; }

  // ---- what shows ----
  EmptyStateView *emptyState() const { return emptyState_; }
  SavedBackups *savedBackups() const { return saved_; }
  WhereSection *whereSection() const { return where_; }
  WhatSection *whatSection() const { return what_; }
  EarlierBackups *earlierBackups() const { return earlier_; }
  // The ready form's stack of sections.
  QWidget *form() const { return form_; }
  // The status line as read: the error, or the status and the note on their
  // lines; empty when nothing shows.
  QString statusText() const;
  bool statusIsError() const;
  bool statusSpins() const;
  // The footer's buttons that show, in order (the More menu is not one).
  QList<QPushButton *> actionButtons() const;
  QPushButton *actionButton(const QString &text) const;
  MoreMenu *moreMenu() const { return more_; }
  QAction *menuItem(const QString &text) const;
  // The open sub-sheets.
  QDialog *cleanupSheet() const { return cleanup_; }
  QDialog *failuresSheet() const { return failures_; }

  // The More menu's items and the primary button.
  void showInFinder();
  QCoro::Task<void> copyBackToPhone();
  QCoro::Task<void> confirmForget();
  void primary();

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  struct ScreenKey {
    Screen screen = Screen::noPhone;
    PhoneState state;
    qint64 records = -1; // the records' revision, on the no-phone screen
    bool operator==(const ScreenKey &) const = default;
  };

  void stateChanged();
  void bind();
  // Builds the screen when what it shows changed.
  void rebuild(bool force = false);
  void clearScreen();
  void buildWaiting(const PhoneState &state);
  void buildNoPhone();
  void buildReady();
  QPushButton *action(const QString &text);
  void refreshReady();
  void refreshEarlier();
  void watchJobs();
  void showCleanupChanged();
  void failuresRunChanged();

  std::unique_ptr<ModelHolder<BackupSheetModel>> holder_;
  TransferCenter *transfers_;
  Screen screen_ = Screen::noPhone;
  std::optional<ScreenKey> key_;
  std::optional<QString> problem_;

  QWidget *body_;
  QVBoxLayout *bodyLayout_;
  QWidget *statusBox_;
  QVBoxLayout *statusLayout_;
  QPointer<QWidget> page_;
  QPointer<QWidget> statusPage_;
  QList<QPointer<QWidget>> actions_;

  QPointer<EmptyStateView> emptyState_;
  QPointer<SavedBackups> saved_;
  QPointer<WhereSection> where_;
  QPointer<WhatSection> what_;
  QPointer<EarlierBackups> earlier_;
  QPointer<QVBoxLayout> formLayout_;
  QPointer<QWidget> form_;
  QPointer<QLabel> plainStatus_;
  QPointer<SheetStatus> errorStatus_;
  QPointer<QLabel> readyStatus_;
  QPointer<BusySpinner> readySpinner_;
  QPointer<QLabel> readyNote_;
  QPointer<QLabel> runningStatus_;
  QPointer<MoreMenu> more_;
  QPointer<QAction> moreShow_;
  QPointer<QAction> moreCopyBack_;
  QPointer<QAction> moreForget_;
  QPointer<QPushButton> finder_;
  QPointer<QPushButton> cancel_;
  QPointer<QPushButton> primary_;
  QPointer<QPushButton> done_;
  QPointer<QPushButton> showTransfers_;
  QPointer<QObject> jobWatch_;

  QPointer<QDialog> cleanup_;
  QPointer<QDialog> failures_;
};

} // namespace vantorell
