#include "platform/DefaultsStore.h"

#include "model/Observable.h"
#include "platform/SetAside.h"
#include "task/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <memory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcDefaults, "vantorell.defaults")

namespace {

const QString kType = QStringLiteral("type");
const QString kData = QStringLiteral("data");
const QString kBase64 = QStringLiteral("base64");
const QString kUrl = QStringLiteral("url");

DefaultsStore *installed = nullptr;

} // namespace

DefaultsStore::DefaultsStore(const QString &filePath) : m_filePath(filePath) { load(); }

QString DefaultsStore::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vantorell/defaults.json");
}

DefaultsStore &DefaultsStore::shared() {
  if (installed)
    return *installed;
  static DefaultsStore own(defaultFilePath());
  return own;
}

void DefaultsStore::setShared(DefaultsStore *store) { installed = store; }

void DefaultsStore::load() {
  QFile file(m_filePath);
  if (!file.exists())
    return;
  QString problem;
  if (!file.open(QIODevice::ReadOnly)) {
    problem = file.errorString();
  } else {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
      problem = error.errorString();
    else if (!document.isObject())
      problem = QStringLiteral("not a JSON object");
    else
      m_values = document.object();
  }
  if (problem.isEmpty())
    return;

  file.close();
  const QString aside = setAsideName(m_filePath, Clock::shared().wallNow(),
                                     [](const QString &name) { return QFileInfo::exists(name); });
  if (QFile::rename(m_filePath, aside)) {
    qCWarning(lcDefaults, "%s could not be read (%s); it was moved to %s", qUtf8Printable(m_filePath),
              qUtf8Printable(problem), qUtf8Printable(aside));
  } else {
    // Keep the file as it is: nothing is saved over it in this run.
    m_writable = false;
    qCWarning(lcDefaults, "%s could not be read (%s) nor moved aside; settings will not be saved",
              qUtf8Printable(m_filePath), qUtf8Printable(problem));
  }
}

std::optional<bool> DefaultsStore::boolValue(const QString &key) const {
  const QJsonValue value = m_values.value(key);
  if (!value.isBool())
    return std::nullopt;
  return value.toBool();
}

std::optional<double> DefaultsStore::doubleValue(const QString &key) const {
  const QJsonValue value = m_values.value(key);
  if (!value.isDouble())
    return std::nullopt;
  return value.toDouble();
}

std::optional<QString> DefaultsStore::stringValue(const QString &key) const {
  const QJsonValue value = m_values.value(key);
  if (!value.isString())
    return std::nullopt;
  return value.toString();
}

std::optional<QByteArray> DefaultsStore::dataValue(const QString &key) const {
  const QJsonValue value = m_values.value(key);
  if (!value.isObject())
    return std::nullopt;
  const QJsonObject tagged = value.toObject();
  if (tagged.value(kType) != kData || !tagged.value(kBase64).isString())
    return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(tagged.value(kBase64).toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded)
    return std::nullopt;
  return decoded.decoded;
}

std::optional<QUrl> DefaultsStore::urlValue(const QString &key) const {
  const QJsonValue value = m_values.value(key);
  if (!value.isObject())
    return std::nullopt;
  const QJsonObject tagged = value.toObject();
  if (tagged.value(kType) != kUrl || !tagged.value(kUrl).isString())
    return std::nullopt;
  const QUrl url(tagged.value(kUrl).toString(), QUrl::StrictMode);
  if (!url.isValid() || url.isEmpty())
    return std::nullopt;
  return url;
}

bool DefaultsStore::contains(const QString &key) const { return m_values.contains(key); }

void DefaultsStore::set(const QString &key, bool value) { store(key, QJsonValue(value)); }

void DefaultsStore::set(const QString &key, double value) {
  if (!std::isfinite(value)) {
    qCWarning(lcDefaults, "%s: %f has no stored form; the old value stays", qUtf8Printable(key), value);
    return;
  }
  store(key, QJsonValue(value));
}

void DefaultsStore::set(const QString &key, const QString &value) { store(key, QJsonValue(value)); }

void DefaultsStore::set(const QString &key, const QByteArray &value) {
  store(key, QJsonObject{{kType, kData}, {kBase64, QString::fromLatin1(value.toBase64())}});
}

void DefaultsStore::set(const QString &key, const QUrl &value) {
  store(key, QJsonObject{{kType, kUrl}, {kUrl, value.toString(QUrl::FullyEncoded)}});
}

void DefaultsStore::remove(const QString &key) {
  assertMainThread();
  if (!m_values.contains(key))
    return;
  m_values.remove(key);
  save();
}

void DefaultsStore::rename(const QString &from, const QString &to) {
  assertMainThread();
  if (!m_values.contains(from) || from == to)
    return;
  m_values.insert(to, m_values.value(from));
  m_values.remove(from);
  save();
}

void DefaultsStore::store(const QString &key, const QJsonValue &value) {
  assertMainThread();
  m_values.insert(key, value);
  save();
}

void DefaultsStore::save() {
  if (!m_writable) {
    m_lastWriteOk = false;
    return;
  }
  QDir().mkpath(QFileInfo(m_filePath).absolutePath());
  QSaveFile file(m_filePath);
  m_lastWriteOk = file.open(QIODevice::WriteOnly) &&
                  file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented)) >= 0 && file.commit();
  if (!m_lastWriteOk)
    qCWarning(lcDefaults, "%s could not be written: %s", qUtf8Printable(m_filePath), qUtf8Printable(file.errorString()));
}

} // namespace vantorell
