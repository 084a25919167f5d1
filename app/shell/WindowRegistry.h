#pragma once
// The one registry of the application's windows, filled by WindowFactory
// and by its own watch on the windows shown and hidden, and read by the
// menus, the launcher, the single-instance hand-over and the automation. It
// knows four things:
//
// - Every top-level window in the order it was made. A window is entered
//   when its maker says so (WindowFactory does for browser windows) or, at
//   the latest, when it is first shown; windows that are gone drop out.
//   Windows are known by their object names: "browser-<n>", "transfers",
//   "help", "update".
// - The browser windows in the order they were last active. The menu
//   commands act on the active browser window's model (none while another
//   kind of window is active); launcher drops go to the most recently active
//   browser window that is on screen.
// - The models of the browser windows whose content appeared, in that order
//   (entries are never removed; one whose model is gone reads as none). The
//   first of them still alive is the front model a script acts on. When the
//   first model is entered, the first-window handler runs once.
// - The model of the backup clean-up sheet on screen (a BackupCleanup). The
//   registry enters it itself when a BackupCleanupSheet is shown and drops it
//   when that sheet is hidden or gone; the automation's backup commands read
//   it and act on it ("backup-cleanup all", "backup-trash").
//
// Main thread only.
//
//   for (QWidget *window : WindowRegistry::shared().windows()) ...

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace vantorell {

class BackupCleanup;
class BrowserModel;

class WindowRegistry : public QObject {
  Q_OBJECT

public:
  struct Window {
    QPointer<QWidget> window;
    QPointer<BrowserModel> model;
  };

  // The registry, made (and watching the application) on first use.
  static WindowRegistry &shared();

  // ---- every window, in the order made ----
  // Enters `window` (a top-level widget) unless it is already known.
  void add(QWidget *window);
  // The live top-level windows in the order they were entered; top-level
  // widgets that were never entered follow, so no window is left out.
  QList<QWidget *> windows();

  // ---- browser windows, by activation ----
  // A browser window that appeared; it counts as the most recently active.
  void addBrowser(QWidget *window, BrowserModel *model);
  // The window became the active window.
  void activated(QWidget *window);
  // The model of the active window when it is a browser window; none while
  // another window (or no window of the application) is active.
  BrowserModel *active() const;
  // The most recently active browser window that is visible and not
  // minimised, with its model; none when every one is hidden, minimised or
  // closed.
  Window frontVisible() const;
  // The live browser windows, most recently active first.
  QList<Window> browserWindows() const;

  // ---- the models of the browser windows, in the order they appeared ----
  // Appends a weak reference to `model` (no check for duplicates).
  template <class Model = BrowserModel> void addModel(Model *model) { addModelObject(model); }
  // The first entered model still alive; none when every one is gone.
  template <class Model = BrowserModel> QPointer<Model> frontModel() const {
    return QPointer<Model>(static_cast<Model *>(frontModelObject()));
  }
  // The models, in the order entered.
  QList<QPointer<QObject>> models() const { return m_models; }
  // Runs once, when the first model is entered (the script of a scripted
  // run starts then).
  void setFirstModelHandler(std::function<void()> handler) { m_firstModel = std::move(handler); }

  // ---- the open backup clean-up ----
  // The model of the clean-up sheet on screen; none while none is.
  BackupCleanup *cleanup() const;
  // What the watch on windows does when a clean-up sheet is shown and when
  // it is hidden; leaving a model that is not the entered one does nothing.
  void enterCleanup(BackupCleanup *cleanup);
  void leaveCleanup(BackupCleanup *cleanup);

Q_SIGNALS:
  // A clean-up model was entered: a clean-up sheet came on screen.
  void cleanupEntered(BackupCleanup *cleanup);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  WindowRegistry();
  void addModelObject(QObject *model);
  QObject *frontModelObject() const;

  struct Record {
    Window window;
    std::uint64_t stamp = 0;
  };

  QList<QPointer<QWidget>> m_windows;
  QList<Record> m_browsers;
  std::uint64_t m_clock = 0;
  QList<QPointer<QObject>> m_models;
  std::function<void()> m_firstModel;
  QPointer<BackupCleanup> m_cleanup;
};

} // namespace vantorell
