#pragma once
// The self-test: built-in checks of the core's C interface, the phone bridge
// against the simulated phone, the application's rules, the updater and the
// backups, run by "vantorell --self-test".
//
// Everything runs on the calling (main) thread, synchronously, with no event
// loop. Each check is counted once, as passed or failed; a failed one prints
// "FAILED: " and its name (with the error's text in parentheses when its own
// call threw). A section that meets an error it does not expect counts one
// failure, prints "FAILED: <label>: <text>" and ends; the next one runs. A
// part of a check that cannot run on this machine says so on a line of its
// own, "SKIPPED: <what> (<why>)", and the check holds on what did run. The
// summary line "Self-test: N passed, M failed" closes the run.
//
// Core callbacks handed out by the sections only record what they saw under
// a lock and release a semaphore; they hold their state by shared pointer,
// so a call that comes after its section ended touches nothing freed.

#include "selftest/SelfTestFolder.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace vantorell {

class SelfTest {
public:
  using Printer = std::function<void(const QString &line)>;
  // One section; it may throw, which ends it as an unexpected error.
  struct Section {
    QString label; // printed before the error's text when the section stops
    std::function<void(SelfTest &)> body;
  };

  // Lines go to `print`; the default writes them to standard output.
  explicit SelfTest(Printer print = {});

  // The whole self-test: the run folder, the C interface's two version
  // checks, the first section, two checks that always hold, the other
  // sections, the summary; then the folder goes. True when nothing failed.
  bool run();
  // The same frame over other sections (the first one runs before the two
  // constant checks).
  bool run(const std::vector<Section> &sections);

  // The sections in their order.
  static std::vector<Section> standardSections();

  // Counts `condition()` (evaluated once, here) as passed or failed.
  template <class Condition> bool check(const QString &name, Condition &&condition) {
    try {
      const bool ok = static_cast<bool>(std::forward<Condition>(condition)());
      record(name, ok, {});
      return ok;
    } catch (...) {
      record(name, false, errorText(std::current_exception()));
      return false;
    }
  }
  // Counts a check whose outcome is already known.
  bool check(const QString &name, bool ok) {
    record(name, ok, {});
    return ok;
  }

  // Says that `what` (a check or part of one) could not run here, and why.
  void skipped(const QString &what, const QString &why) const {
    print(QStringLiteral("SKIPPED: %1 (%2)").arg(what, why));
  }

  // Runs `body` in the error scope of a section labelled `label`.
  void section(const QString &label, const std::function<void()> &body);
  // Counts the unexpected error that ended the section `label`.
  void sectionFailed(const QString &label, const std::exception_ptr &error);

  std::int64_t passed() const { return m_passed; }
  std::int64_t failed() const { return m_failed; }
  // The run's folder ("vantorell-selftest-<pid>" in the temporary folder, or
  // a fresh folder with that prefix when the name is taken).
  const QString &folder() const { return m_folder.path(); }

  // The text of an error for people: a PhoneError's message, an update
  // error's sentence, else what() of any standard exception.
  static QString errorText(const std::exception_ptr &error);

  void print(const QString &line) const;

private:
  void record(const QString &name, bool ok, const QString &errorText);

  Printer m_print;
  std::int64_t m_passed = 0;
  std::int64_t m_failed = 0;
  SelfTestFolder m_folder;
};

} // namespace vantorell
