#pragma once
// The end-to-end script suite: runs the built application on one automation
// script in a temporary home of its own, offscreen, and compares the lines it
// prints with an expected file.
//
// A script may hold lines for the suite itself, "#@ <word> ...", which the
// application skips as comments:
//   #@ mock sample|none|<fixture>   the simulated phone (default sample; a
//                                   fixture is a file beside the scripts)
//   #@ mkdir PATH                   a folder made before the run
//   #@ make PATH SIZE SEED          a file of SIZE sample bytes made before
//   #@ bytes PATH SIZE SEED         after the run: PATH holds exactly those
//   #@ text PATH TEXT               after the run: PATH holds TEXT (\n = LF)
//   #@ png PATH WIDTH HEIGHT        after the run: a PNG of that pixel size
//                                   ("*": any size twice a whole point size)
//   #@ absent PATH                  after the run: nothing is at PATH
// {TMP} in the script (directives included) stands for the run's temporary
// folder; the application sees the script with it replaced.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vantorell::scripts {

// The exit statuses of the suite's program; ctest counts 77 as skipped.
inline constexpr int kPassed = 0;
inline constexpr int kFailed = 1;
inline constexpr int kSkipped = 77;

// Each start of the application gets this long before it is killed.
inline constexpr int kRunLimitMs = 60000;

// A script read from its file, with the suite's lines picked out.
struct Script {
  QString name;
  QString text; // as the application gets it, {TMP} replaced
  QString mock = QStringLiteral("sample");
  QStringList before; // directives carried out before the run
  QStringList after;  // checks made after the run
};

// Reads `<folder>/<name>.script` with {TMP} replaced by `tmp`.
std::optional<Script> readScript(const QString &folder, const QString &name, const QString &tmp);

// The bytes the simulated phone makes for a sample file: byte i is bits
// 13..20 of i * 1538481 (modulo 2^32), XOR `seed`.
QByteArray sampleBytes(uint8_t seed, qint64 size);

// Carries out the "before" directives; false (with a message) on a bad one.
bool prepare(const Script &script, QString &problem);
// Makes the "after" checks; each failure is one line in `problems`.
void check(const Script &script, QStringList &problems);

// What one start of the application gave.
struct RunOutcome {
  bool finished = false; // ended by itself within the limit
  int exitCode = -1;     // -1 when it crashed or was killed
  QStringList lines;     // the "automation: " lines, in order
  QByteArray output;     // all of standard output
  QByteArray errors;     // all of standard error
};

// The environment of a run: the caller's, without anything of Vantorell's
// own and without a display or session bus, with HOME, the XDG folders, the
// runtime and temporary folders and the data and cache folders inside `tmp`.
QProcessEnvironment isolatedEnvironment(const QString &tmp);

// Runs `program` with `arguments` in `environment` until it ends or the limit
// passes (then it is killed). The event loop turns meanwhile, so a server of
// this process answers.
RunOutcome runApp(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                  int limitMs = kRunLimitMs);

// The lines with the temporary folder written {TMP} and the bundle folder
// written {BUNDLE} (the temporary folder first). A folder inside the
// temporary one that a path label shortens ("…/vantorell-script-1a2b3c/Mac",
// when the temporary folder lies deep) is written {TMP}/Mac as well, so that
// the expected lines hold wherever the run's folder is.
QStringList normalised(const QStringList &lines, const QString &tmp, const QString &bundle);

// Compares printed lines with expected ones: equal, except that an expected
// line ending in "(" (an updater phase with a release) only has to begin the
// printed one, and that "{ANY}" in an expected line stands for any text (a
// clock time, the free space of this machine's disk). Prints a diff and
// answers false on a mismatch.
bool sameLines(const QStringList &expected, const QStringList &actual);

// The lines of the expected file `<folder>/<name>.expected`; none when it
// cannot be read.
std::optional<QStringList> readExpected(const QString &folder, const QString &name);

// Prints why a run failed: its state and the end of its standard error.
void reportRun(const RunOutcome &run);

// The folder the updater takes for the bundle of `executable`: "X.app" for
// ".../X.app/Contents/MacOS/<exe>", else the executable's folder.
QString bundleOf(const QString &executable);

} // namespace vantorell::scripts
