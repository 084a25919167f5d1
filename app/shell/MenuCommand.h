#pragma once
// One row of the menu bar's command table: where it goes, its title and keys,
// when it is enabled and present, and what it does. A row without a title is
// a separator. Its keys are CommandKeys' row of the same id.

#include "shell/CommandFacts.h"

#include <QString>

#include <functional>

namespace vantorell {

struct CommandEnvironment;

struct MenuCommand {
  enum class Menu { file, view, go, window, help };

  Menu menu = Menu::file;
  // The action's object name, stable for tests and the automation ("newFolder").
  QString id;
  QString title;
  // Empty: always enabled, always present.
  std::function<bool(const CommandFacts &)> enabled;
  std::function<bool(const CommandFacts &)> visible;
  // Set: the item carries a check mark while this holds. Items of one
  // `choice` are one choice: at most one of them is checked.
  std::function<bool(const CommandFacts &)> checked;
  QString choice;
  // Reads the active model afresh from the environment.
  std::function<void(const CommandEnvironment &)> run;

  bool isSeparator() const { return title.isEmpty(); }
};

} // namespace vantorell
