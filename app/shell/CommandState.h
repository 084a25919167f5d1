#pragma once
// Keeps one menu bar's command items up to date: enabled and present as the
// command table's rules say for the active browser window's model and the
// phone state. It listens to every change signal the rules read (the model's
// location, selection, listing, search, filters and sort, the phone center's
// state) and to focus changes, so that a shortcut fires while the menus are
// closed exactly when its item would be enabled.
//
// Changes come in bursts (a navigation sets the location, the selection, the
// query and the sort one after another): they are gathered into one refresh
// after the current step. A window's state that is not the active window's
// waits until its window becomes active. Main thread only.

#include "shell/CommandEnvironment.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

namespace vantorell {

class BrowserModel;
struct MenuCommand;

class CommandState : public QObject {
  Q_OBJECT
public:
  // `window`: the window whose menu bar this is; none keeps the items up to
  // date whatever window is active.
  explicit CommandState(CommandEnvironment environment, QWidget *window = nullptr, QObject *parent = nullptr);
  ~CommandState() override;

  // Keeps `action` enabled, present and checked by `command`'s rules.
  void add(const MenuCommand &command, QAction *action);

  // Reads the active model again (after a focus change) and refreshes.
  void refocus();
  // Applies the rules now.
  void refresh();
  // Applies the rules after this step.
  void scheduleRefresh();
  // The model the items were last set for.
  BrowserModel *model() const;

private:
  struct Item {
    const MenuCommand *command;
    QPointer<QAction> action;
  };

  void watch(BrowserModel *model);

  CommandEnvironment m_environment;
  QPointer<QWidget> m_window;
  QList<Item> m_items;
  QPointer<BrowserModel> m_model;
  QList<QMetaObject::Connection> m_modelConnections;
  bool m_scheduled = false;
  bool m_stale = true;
};

} // namespace vantorell
