#pragma once
// Application folders for the update helper's tests: "<name>.app" folders
// with an Info.plist and a program, a home folder of the test's own (so that
// the Trash is the test's), and the helper's log read back.

#include "ReleaseFixture.h"
#include "platform/ProcessSpawner.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Texts show as text in the helper tests' failure messages.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace vantorell::testing {

// The program of a test bundle: writes its environment and its arguments
// beside itself ("<program>.env", "<program>.args"), each complete once it
// appears.
inline const QByteArray kRecordingProgram =
    "#!/bin/sh\n"
    "env > \"$0.env.part\" && mv \"$0.env.part\" \"$0.env\"\n"
    "printf '%s\\n' \"$@\" > \"$0.args.part\" && mv \"$0.args.part\" \"$0.args\"\n";

// The bundle folder `app` (a path ending in ".app") with `identifier`,
// `version` and `build`; its program is `program`.
inline QString makeApp(const QString &app, const QString &version, const QString &build,
                       const QString &identifier = QStringLiteral("com.kelvra.vantorell"),
                       const QByteArray &program = kRecordingProgram) {
  writeFile(app + QStringLiteral("/Contents/Info.plist"),
            infoPlist({{QStringLiteral("CFBundleIdentifier"), identifier},
                       {QStringLiteral("CFBundleShortVersionString"), version},
                       {QStringLiteral("CFBundleVersion"), build},
                       {QStringLiteral("CFBundleExecutable"), QStringLiteral("Vantorell")}}));
  writeFile(app + QStringLiteral("/Contents/MacOS/Vantorell"), program, kExecutable);
  return app;
}

// CFBundleVersion of the bundle at `app`, or nothing.
inline std::optional<int64_t> buildAt(const QString &app) {
  const auto found = InstalledApp::at(app);
  return found ? std::optional<int64_t>(found->build) : std::nullopt;
}

// Starts /bin/true, which ends at once; the caller reaps it.
inline pid_t startTrue() {
  ProcessSpawner::Request request;
  request.program = QStringLiteral("/bin/true");
  return ProcessSpawner::spawn(request);
}

// The entries of `folder`, hidden ones included, sorted.
inline QStringList namesIn(const QString &folder) {
  QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

// The messages of the helper's log lines, each checked to be
// "<ISO time> helper: <message>".
inline QStringList helperMessages(const QString &log) {
  static const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ helper: (.*)$"));
  QStringList messages;
  const QString text = QString::fromUtf8(readFile(log));
  for (const QString &each : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const auto match = line.match(each);
    EXPECT_TRUE(match.hasMatch()) << each.toStdString();
    messages << match.captured(1);
  }
  return messages;
}

// A home folder of the test's own: HOME and XDG_DATA_HOME point into it for
// the object's lifetime, so the Trash is "<home>/.local/share/Trash".
class HelperHome {
public:
  HelperHome()
      : m_home("HOME", m_dir.path().toUtf8()),
        m_data("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/.local/share")).toUtf8()) {}
  QString path() const { return m_dir.path(); }
  QString dataHome() const { return m_dir.path() + QStringLiteral("/.local/share"); }
  QString trash() const { return dataHome() + QStringLiteral("/Trash/files"); }

private:
  QTemporaryDir m_dir;
  ScopedEnv m_home;
  ScopedEnv m_data;
};

} // namespace vantorell::testing
