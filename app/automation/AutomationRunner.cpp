#include "automation/AutomationRunner.h"

#include "automation/AutomationCommands.h"
#include "automation/ScriptText.h"
#include "model/browser/BrowserModel.h"
#include "shell/WindowRegistry.h"

#include <QFile>
#include <QLoggingCategory>

#include <array>
#include <cstdio>
#include <exception>

namespace vantorell::automation {

Q_LOGGING_CATEGORY(lcAutomationRunner, "vantorell.automation")

std::optional<QStringList> AutomationRunner::scriptFromEnvironment() {
  if (!qEnvironmentVariableIsSet("VANTORELL_AUTOMATION"))
    return std::nullopt;
  const QString path = qEnvironmentVariable("VANTORELL_AUTOMATION");
  if (path.isEmpty())
    return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    return std::nullopt;
  const std::optional<QString> text = decodeScript(bytes);
  if (!text)
    return std::nullopt;
  return scriptLines(*text);
}

bool AutomationRunner::startIfScripted() {
  std::optional<QStringList> lines = scriptFromEnvironment();
  if (!lines)
    return false;
  // Each line reaches a pipe or a file as soon as it is written.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  startDetached(run(std::move(*lines)), "run the automation script");
  return true;
}

Task<void> AutomationRunner::run(QStringList lines) {
  co_await pause(kStartDelay);
  Task<void> rest = carryOut(std::move(lines));
  co_await rest;
}

Task<void> AutomationRunner::carryOut(QStringList lines) {
  const std::array<Task<bool> (*)(const Line &), 4> commandSets{phoneCommand, windowCommand, transferCommand,
                                                                backupCommand};
  for (const QString &text : std::as_const(lines)) {
    const std::optional<ScriptLine> split = splitLine(text);
    if (!split || isComment(split->word))
      continue;
    print(text);
    Line line{split->word, split->argument, WindowRegistry::shared().frontModel<BrowserModel>()};
    if (!line.model) {
      print(QStringLiteral("no window"));
      continue;
    }
    bool known = false;
    for (auto *commandSet : commandSets) {
      // Bound to a local first: a command that does not pause is over when
      // it returns, and awaiting it then does not suspend the run.
      try {
        Task<bool> command = commandSet(line);
        known = co_await command;
      } catch (const std::exception &error) {
        // A command never stops the script: one that failed counts as done.
        qCWarning(lcAutomationRunner, "%s failed: %s", qUtf8Printable(line.word), error.what());
        known = true;
      }
      if (known)
        break;
    }
    if (!known)
      print(QStringLiteral("unknown command ") + line.word);
  }
}

} // namespace vantorell::automation
