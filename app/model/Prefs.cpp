/*
 * Maps typed settings onto the loosely typed values of the user defaults. Each getter asks the
 * store for an optional of its type and supplies the default itself, so reading a missing setting
 * writes nothing back. Enums travel as their raw texts, and a phone's copy choice as one small
 * JSON object under a key of its own. A choice that doesn't read completely is replaced whole by
 * defaultCopyChoice.
 */
#include "model/Prefs.h"

#include "platform/DefaultsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace vantorell {

namespace {

DefaultsStore &prefsStore() { return DefaultsStore::shared(); }

const QString kFolder = QStringLiteral("folder");
const QString kNewFolder = QStringLiteral("newFolder");
const QString kSameNamesMember = QStringLiteral("sameNames");

} // namespace

ViewMode Prefs::viewMode() {
  // Two fallbacks in a row: the first covers a missing value, the second a text that matches no
  // case. Both end as icons.
  return viewModeFromRaw(prefsStore().stringValue(kViewMode).value_or(QString())).value_or(ViewMode::icons);
}

void Prefs::setViewMode(ViewMode mode) { prefsStore().set(kViewMode, rawValue(mode)); }

double Prefs::tileSize() {
  const std::optional<double> stored = prefsStore().doubleValue(kTileSize);
  // Infinity would pass the test against 0, and NaN compares false with everything, so finiteness
  // is tested first.
  if (!stored || !std::isfinite(*stored) || *stored <= 0)
    return kDefaultTileSize;
  return *stored;
}

void Prefs::setTileSize(double size) {
  // clamp compares, and NaN fails each comparison, so it would come through unchanged and be
  // stored. Other sizes are pulled in: 250 is stored as 200, 40 as 80.
  if (std::isnan(size))
    return;
  prefsStore().set(kTileSize, std::clamp(size, kMinTileSize, kMaxTileSize));
}

bool Prefs::showHidden() { return prefsStore().boolValue(kShowHidden).value_or(false); }

void Prefs::setShowHidden(bool show) { prefsStore().set(kShowHidden, show); }

QUrl Prefs::copyFolder() {
  if (auto stored = prefsStore().urlValue(kCopyFolder))
    return *stored;
  return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

void Prefs::setCopyFolder(const QUrl &folder) { prefsStore().set(kCopyFolder, folder); }

QUrl Prefs::importFolder() {
  if (auto stored = prefsStore().urlValue(kImportFolder))
    return *stored;
  return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
                             QStringLiteral("/Phone imports"));
}

void Prefs::setImportFolder(const QUrl &folder) { prefsStore().set(kImportFolder, folder); }

bool Prefs::importByMonth() { return prefsStore().boolValue(kImportByMonth).value_or(true); }

void Prefs::setImportByMonth(bool byMonth) { prefsStore().set(kImportByMonth, byMonth); }

SameNames Prefs::sameNames() {
  return sameNamesFromRaw(prefsStore().stringValue(kSameNames).value_or(QString())).value_or(SameNames::ask);
}

void Prefs::setSameNames(SameNames rule) { prefsStore().set(kSameNames, rawValue(rule)); }

// Built from the current general settings at each call, so a changed copy folder also reaches
// phones that have no choice of their own.
Prefs::CopyChoice Prefs::defaultCopyChoice() { return CopyChoice{copyFolder(), true, rawValue(sameNames())}; }

Prefs::CopyChoice Prefs::copyChoice(const QString &key) {
  const std::optional<QByteArray> data = prefsStore().dataValue(kCopyDestinationPrefix + key);
  if (!data)
    return defaultCopyChoice();
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return defaultCopyChoice();
  const QJsonObject object = document.object();
  const QJsonValue folder = object.value(kFolder);
  const QJsonValue newFolder = object.value(kNewFolder);
  const QJsonValue sameNames = object.value(kSameNamesMember);
  // One missing or wrongly typed member rejects the whole object; a half-read choice would mix
  // stored values with made-up ones.
  if (!folder.isString() || !newFolder.isBool() || !sameNames.isString())
    return defaultCopyChoice();
  const QUrl url(folder.toString(), QUrl::StrictMode);
  if (!url.isValid() || url.isEmpty())
    return defaultCopyChoice();
  return CopyChoice{url, newFolder.toBool(), sameNames.toString()};
}

void Prefs::setCopyChoice(const QString &key, const CopyChoice &choice) {
  // Written fully encoded so that the strict parse in copyChoice takes it back: a folder "My
  // Files" is stored as "My%20Files".
  const QJsonObject object{{kFolder, choice.folder.toString(QUrl::FullyEncoded)},
                           {kNewFolder, choice.newFolder},
                           {kSameNamesMember, choice.sameNames}};
  prefsStore().set(kCopyDestinationPrefix + key, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool Prefs::deleteConfirmFiles() { return prefsStore().boolValue(kDeleteConfirmFiles).value_or(false); }

void Prefs::setDeleteConfirmFiles(bool dontAsk) { prefsStore().set(kDeleteConfirmFiles, dontAsk); }

} // namespace vantorell
