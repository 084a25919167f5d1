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
#include "model/backup/BackupSheetModel.h"
#include "model/backuprules/BackupManifest.h"
#include "model/phone/PhoneState.h"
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
  BackupSheetModel *sheetModel() const { return m_holder ? &m_holder->value() : nullptr; }
  PhoneCenter &center() const;

  Screen screen() const { return m_screen; }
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
  const std::optional<QString> &problem() const { return m_problem; }

  // ---- what shows ----
  EmptyStateView *emptyState() const { return m_emptyState; }
  SavedBackups *savedBackups() const { return m_saved; }
  WhereSection *whereSection() const { return m_where; }
  WhatSection *whatSection() const { return m_what; }
  EarlierBackups *earlierBackups() const { return m_earlier; }
  // The ready form's stack of sections.
  QWidget *form() const { return m_form; }
  // The status line as read: the error, or the status and the note on their
  // lines; empty when nothing shows.
  QString statusText() const;
  bool statusIsError() const;
  bool statusSpins() const;
  // The footer's buttons that show, in order (the More menu is not one).
  QList<QPushButton *> actionButtons() const;
  QPushButton *actionButton(const QString &text) const;
  MoreMenu *moreMenu() const { return m_more; }
  QAction *menuItem(const QString &text) const;
  // The open sub-sheets.
  QDialog *cleanupSheet() const { return m_cleanup; }
  QDialog *failuresSheet() const { return m_failures; }

  // The More menu's items and the primary button.
  void showInFileManager();
  QCoro::Task<void> copyBackToPhone();
  QCoro::Task<void> confirmForget();
  void primary();

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  // Tab and Shift+Tab meet the form's sections in the order they show.
  bool focusNextPrevChild(bool next) override;

private:
  // The ready form's controls in the order a person reads them: the folder
  // and its Choose…, then what to back up, then the earlier backups and
  // their rows; the footer's controls after all of them.
  void orderForm();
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
  // Once the folders show, the keys start on the first of them, unless the
  // person has put them elsewhere; the footer follows them in the Tab order.
  void settleFirstFocus();
  void refreshEarlier();
  void showCleanupChanged();
  void failuresRunChanged();

  std::unique_ptr<ModelHolder<BackupSheetModel>> m_holder;
  Screen m_screen = Screen::noPhone;
  std::optional<ScreenKey> m_key;
  std::optional<QString> m_problem;

  QWidget *m_body;
  QVBoxLayout *m_bodyLayout;
  QWidget *m_statusBox;
  QVBoxLayout *m_statusLayout;
  QPointer<QWidget> m_page;
  QPointer<QWidget> m_statusPage;
  QList<QPointer<QWidget>> m_actions;

  QPointer<EmptyStateView> m_emptyState;
  QPointer<SavedBackups> m_saved;
  QPointer<WhereSection> m_where;
  QPointer<WhatSection> m_what;
  QPointer<EarlierBackups> m_earlier;
  QPointer<QVBoxLayout> m_formLayout;
  QPointer<QWidget> m_form;
  QPointer<QLabel> m_plainStatus;
  QPointer<SheetStatus> m_errorStatus;
  QPointer<QLabel> m_readyStatus;
  QPointer<BusySpinner> m_readySpinner;
  QPointer<QLabel> m_readyNote;
  QPointer<QLabel> m_runningStatus;
  QPointer<MoreMenu> m_more;
  QPointer<QAction> m_moreShow;
  QPointer<QAction> m_moreCopyBack;
  QPointer<QAction> m_moreForget;
  QPointer<QPushButton> m_fileManager;
  QPointer<QPushButton> m_cancel;
  QPointer<QPushButton> m_primary;
  QPointer<QPushButton> m_done;
  QPointer<QPushButton> m_showTransfers;

  bool m_firstFocusSettled = false;
  QPointer<QDialog> m_cleanup;
  QPointer<QDialog> m_failures;
};

} // namespace vantorell
