/*
 * Carries the helper's job across a process start as a flat list of words. arguments() writes the
 * words; parse() reads them in two passes, first sorting them into trash entries, valued options
 * and flags, then checking the required ones and filling an Options with absolute paths. Nothing
 * is touched on disk here apart from what the default paths need. destination() stands apart: it
 * picks the path that an update is installed at.
 */
#include "update/UpdateInstallerOptions.h"

#include "model/AppPaths.h"
#include "update/InstalledApp.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <limits>

namespace vantorell::UpdateInstaller {

namespace {

// "--trash" is left out because it may repeat: parse() keeps these values in a hash, where a
// second entry would replace the first.
const QStringList &valuedHelperOptions() {
  static const QStringList options{QStringLiteral("--pid"),   QStringLiteral("--source"), QStringLiteral("--target"),
                                   QStringLiteral("--eject"), QStringLiteral("--log"),    QStringLiteral("--result")};
  return options;
}

// "/opt/A.app" gives "/opt". A bundle directly under the root ("/A.app", slash at 0) and a name
// without a slash (-1) both give "/".
QString optionsFolderOfBundle(const QString &bundle) {
  const qsizetype slash = bundle.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : bundle.left(slash);
}

} // namespace

std::optional<int32_t> Options::pidValue(const QString &text) {
  const std::optional<int64_t> value = InstalledApp::wholeNumber(text);
  // The range is checked in 64 bits before the cast, so 2147483648 is refused instead of wrapping
  // to a negative number.
  if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return int32_t(*value);
}

QString Options::absolute(const QString &path) {
  if (path.startsWith(QLatin1Char('/')))
    return path;
  return QDir::currentPath() + QLatin1Char('/') + path;
}

QString Options::defaultLog() { return AppPaths::temporary() + QStringLiteral("/vantorell-update.log"); }

QString Options::defaultResult() { return AppPaths::temporary() + QStringLiteral("/vantorell-update-result.json"); }

std::optional<Options> Options::parse(const QStringList &words) {
  QStringList trash;
  QHash<QString, QString> values;
  QSet<QString> flags;
  for (qsizetype i = 0; i < words.size();) {
    const QString &word = words[i];
    const bool hasNext = i + 1 < words.size();
    if (word == QLatin1String("--trash") && hasNext) {
      trash << words[i + 1];
      i += 2;
    } else if (hasNext && valuedHelperOptions().contains(word)) {
      values.insert(word, words[i + 1]);
      i += 2;
    } else {
      // A valued option standing last lands here too, so a trailing "--pid" counts as missing.
      flags.insert(word);
      i += 1;
    }
  }
  const auto pidText = values.constFind(QStringLiteral("--pid"));
  if (pidText == values.constEnd() || !values.contains(QStringLiteral("--source")) ||
      !values.contains(QStringLiteral("--target")))
    return std::nullopt;
  const std::optional<int32_t> pid = pidValue(*pidText);
  // To POSIX calls such as kill(), 0 and negative numbers mean groups of processes, not one
  // process to wait for.
  if (!pid || *pid <= 0)
    return std::nullopt;

  Options options;
  options.pid = *pid;
  options.source = absolute(values.value(QStringLiteral("--source")));
  options.target = absolute(values.value(QStringLiteral("--target")));
  for (const QString &entry : trash)
    options.trash << absolute(entry);
  if (values.contains(QStringLiteral("--eject")))
    options.eject = absolute(values.value(QStringLiteral("--eject")));
  options.relaunch = flags.contains(QStringLiteral("--relaunch"));
  options.credentialsOnStdin = flags.contains(QStringLiteral("--credentials-on-stdin"));
  options.log =
      values.contains(QStringLiteral("--log")) ? absolute(values.value(QStringLiteral("--log"))) : defaultLog();
  options.result = values.contains(QStringLiteral("--result")) ? absolute(values.value(QStringLiteral("--result")))
                                                               : defaultResult();
  return options;
}

// operator== compares these words, so a new field must be written here to count in comparisons as
// well as to reach parse().
QStringList Options::arguments() const {
  QStringList words{QString::fromLatin1(kHelperSwitch),
                    QStringLiteral("--pid"),
                    QString::number(pid),
                    QStringLiteral("--source"),
                    source,
                    QStringLiteral("--target"),
                    target};
  for (const QString &entry : trash)
    words << QStringLiteral("--trash") << entry;
  if (eject)
    words << QStringLiteral("--eject") << *eject;
  if (relaunch)
    words << QStringLiteral("--relaunch");
  if (credentialsOnStdin)
    words << QStringLiteral("--credentials-on-stdin");
  words << QStringLiteral("--log") << log << QStringLiteral("--result") << result;
  return words;
}

QString destination(const QString &bundle, const std::function<bool(const QString &)> &exists) {
  const QString folder = optionsFolderOfBundle(bundle);
  const QString standard =
      (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) + QLatin1String(kBundleName);
  // With "Vantorell.app" already beside it, "/opt/Old.app" stays its own destination, so the
  // neighbour is not overwritten; without one the answer is "/opt/Vantorell.app".
  if (bundle.section(QLatin1Char('/'), -1) == QLatin1String(kBundleName) || exists(standard))
    return bundle;
  return standard;
}

} // namespace vantorell::UpdateInstaller
