/*
 * Reads a bundle's identity from its Info.plist and finds the running bundle from the executable's
 * path. of() fills gaps with defaults and always answers, while at() refuses a bundle without an
 * identifier. current() keeps the result of of() for the main bundle, and at() borrows its system
 * version. Build numbers and the C library's version both go through wholeNumber().
 */
#include "update/InstalledApp.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gnu/libc-version.h>

#include <climits>
#include <cstdlib>

namespace vantorell {

namespace {

const QString kDefaultIdentifier = QStringLiteral("com.kelvra.vantorell");

QString infoPlistPath(const QString &bundlePath) { return bundlePath + QStringLiteral("/Contents/Info.plist"); }

} // namespace

std::optional<int64_t> InstalledApp::wholeNumber(QStringView text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
    negative = text[i++] == QLatin1Char('-');
  if (i == text.size())
    return std::nullopt;
  uint64_t value = 0;
  // The negative range reaches one further, to 2^63, so that INT64_MIN can be read.
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < '0' || c > '9')
      return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Tested before multiplying, so value never passes the limit. With 922337203685477580 read so
    // far, a further 7 is accepted as INT64_MAX, but an 8 is refused.
    if (value > (limit - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  // Subtracting in unsigned arithmetic avoids the signed overflow that negating 2^63 would cause.
  return negative ? int64_t(0 - value) : int64_t(value);
}

int64_t InstalledApp::buildFrom(const std::optional<QString> &text) {
  return text ? wholeNumber(*text).value_or(0) : 0;
}

std::vector<int64_t> InstalledApp::runningSystem() {
  std::vector<int64_t> numbers;
  for (const QString &chunk : QString::fromLatin1(gnu_get_libc_version()).split(QLatin1Char('.'))) {
    if (numbers.size() == 3)
      break;
    numbers.push_back(wholeNumber(chunk).value_or(0));
  }
  // A shorter version is padded: "2.39" becomes 2, 39, 0.
  numbers.resize(3, 0);
  return numbers;
}

QString InstalledApp::mainBundlePathFor(const QString &executablePath) {
  const QString clean = QDir::cleanPath(executablePath);
  const QStringList names = clean.split(QLatin1Char('/'));
  // "/opt/X.app/Contents/MacOS/X" splits into six names, the first one empty, and dropping the
  // last three leaves "/opt/X.app". Five names are the least, for a bundle directly under "/". A
  // folder called just ".app" is not taken for a bundle.
  if (names.size() >= 5 && names[names.size() - 2] == QLatin1String("MacOS") &&
      names[names.size() - 3] == QLatin1String("Contents") && names[names.size() - 4].endsWith(QLatin1String(".app")) &&
      names[names.size() - 4].size() > 4)
    return names.mid(0, names.size() - 3).join(QLatin1Char('/'));
  return QFileInfo(clean).path();
}

QString InstalledApp::mainBundlePath() {
  char resolved[PATH_MAX];
  // realpath() follows the link to the executable's real file. If that fails, the working folder
  // stands in for the bundle.
  if (!::realpath("/proc/self/exe", resolved))
    return QDir::currentPath();
  return mainBundlePathFor(QFile::decodeName(resolved));
}

std::optional<QString> InstalledApp::mainBundleShortVersion() {
  const auto plist = PropertyList::read(infoPlistPath(mainBundlePath()));
  return plist ? plist->text(QStringLiteral("CFBundleShortVersionString")) : std::nullopt;
}

InstalledApp InstalledApp::of(const QString &bundlePath) {
  const auto plist = PropertyList::read(infoPlistPath(bundlePath));
  InstalledApp app;
  app.system = runningSystem();
  app.bundleIdentifier =
      plist ? plist->text(QStringLiteral("CFBundleIdentifier")).value_or(kDefaultIdentifier) : kDefaultIdentifier;
  app.version = plist ? plist->text(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("0.0.0"))
                      : QStringLiteral("0.0.0");
  app.build = plist ? buildFrom(plist->text(QStringLiteral("CFBundleVersion"))) : 0;
  return app;
}

const InstalledApp &InstalledApp::current() {
  // Initialised once, even with several threads calling. A bundle replaced on disk later doesn't
  // change the answer while this process runs.
  static const InstalledApp app = of(mainBundlePath());
  return app;
}

std::optional<InstalledApp> InstalledApp::at(const QString &bundlePath) {
  const auto plist = PropertyList::read(infoPlistPath(bundlePath));
  if (!plist || plist->isEmpty())
    return std::nullopt;
  const auto identifier = plist->text(QStringLiteral("CFBundleIdentifier"));
  if (!identifier)
    return std::nullopt;
  InstalledApp app;
  app.bundleIdentifier = *identifier;
  app.version = plist->text(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("0.0.0"));
  app.build = buildFrom(plist->text(QStringLiteral("CFBundleVersion")));
  // The first use of current() also reads the main bundle's Info.plist.
  app.system = current().system;
  return app;
}

} // namespace vantorell
