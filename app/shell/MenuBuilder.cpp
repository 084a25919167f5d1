#include "shell/MenuBuilder.h"

#include "shell/CommandFacts.h"
#include "shell/CommandState.h"
#include "shell/CommandTable.h"
#include "shell/TextFieldKeys.h"
#include "views/design/KeyNotation.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include <map>

namespace vantorell {

namespace {

MenuBuilder::UpdateCommands &menuBuilderUpdateCommands() {
  static MenuBuilder::UpdateCommands make;
  return make;
}

} // namespace

void MenuBuilder::setUpdateCommands(UpdateCommands make) { menuBuilderUpdateCommands() = std::move(make); }

CommandState *MenuBuilder::attach(QMainWindow *window) { return attach(window, CommandEnvironment()); }

CommandState *MenuBuilder::attach(QMainWindow *window, const CommandEnvironment &given) {
  return fill(window, window->menuBar(), given);
}

CommandState *MenuBuilder::attach(QWidget *window) {
  if (auto *main = qobject_cast<QMainWindow *>(window))
    return attach(main);
  QLayout *layout = window->layout();
  if (!layout)
    layout = new QVBoxLayout(window);
  auto *bar = qobject_cast<QMenuBar *>(layout->menuBar());
  if (!bar) {
    bar = new QMenuBar(window);
    layout->setMenuBar(bar);
  }
  return fill(window, bar, CommandEnvironment());
}

CommandState *MenuBuilder::fill(QWidget *window, QMenuBar *bar, const CommandEnvironment &given) {
  const CommandEnvironment environment = given.complete();
  TextFieldKeys::install();
  auto *state = new CommandState(environment, window, window);
  bar->clear();

  std::map<MenuCommand::Menu, QMenu *> menus;
  const auto menuFor = [&](MenuCommand::Menu which) {
    QMenu *&menu = menus[which];
    if (!menu)
      menu = bar->addMenu(CommandTable::menuTitle(which));
    return menu;
  };

  for (const MenuCommand &command : CommandTable::commands()) {
    QMenu *menu = menuFor(command.menu);
    if (command.isSeparator()) {
      menu->addSeparator();
      continue;
    }
    if (command.id == QLatin1String("settings"))
      if (const UpdateCommands &make = menuBuilderUpdateCommands())
        if (QAction *update = make(window))
          menu->addAction(update);

    auto *action = new QAction(command.title, window);
    action->setObjectName(command.id);
    if (!command.keys.isEmpty()) {
      action->setShortcut(KeyNotation::sequence(command.keys));
      action->setShortcutContext(Qt::WindowShortcut);
    }
    if (command.id == QLatin1String("settings"))
      action->setMenuRole(QAction::PreferencesRole);
    else if (command.id == QLatin1String("quit"))
      action->setMenuRole(QAction::QuitRole);
    else
      action->setMenuRole(QAction::NoRole);
    // The rules are asked again when the item runs: the active window may
    // have changed since the items were last brought up to date.
    const MenuCommand *row = &command;
    QObject::connect(action, &QAction::triggered, window, [row, environment] {
      if (row->enabled || row->visible) {
        const CommandFacts facts = CommandFacts::read(environment.focused(), *environment.center);
        if ((row->enabled && !row->enabled(facts)) || (row->visible && !row->visible(facts)))
          return;
      }
      row->run(environment);
    });
    menu->addAction(action);
    // On the window too, so its shortcut works with the menus closed.
    window->addAction(action);
    state->add(command, action);
  }
  state->refocus();
  return state;
}

} // namespace vantorell
