/*
 * Writes an updater phase as one line of text. phaseText picks the word for the case, and for the
 * cases with a release it passes the manifest to manifestText, which writes its fields in a set
 * order. Free text goes through phaseQuoted on the way, so the quoting matches that of the string
 * lists. Nothing is kept between calls.
 */
#include "automation/PhaseText.h"

#include "automation/AutomationContext.h"

namespace vantorell::automation {

namespace {

// A text in double quotes, escaped as the string lists are.
QString phaseQuoted(const QString &text) {
  // Relies on stringList putting exactly one character before and one after a lone item; those two
  // are cut off and the quoted item is left.
  const QString list = stringList({text});
  return list.mid(1, list.size() - 2);
}

// A missing text is a bare nil, while the text "nil" comes out as Optional("nil"), so the two stay
// apart.
QString phaseOptional(const std::optional<QString> &text) {
  return text ? QStringLiteral("Optional(") + phaseQuoted(*text) + QLatin1Char(')') : QStringLiteral("nil");
}

QString phaseBool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString phaseArtifact(const UpdateManifest::Artifact &artifact) {
  // The four values go into one arg call, which fills the markers in a single pass. With chained
  // calls a "%2" inside the url would be taken for a marker.
  return QStringLiteral("Artifact(url: %1, size: %2, sha256: %3, signature: %4)")
      .arg(phaseQuoted(artifact.url), QString::number(artifact.size), phaseQuoted(artifact.sha256),
           phaseQuoted(artifact.signature));
}

} // namespace

QString manifestText(const UpdateManifest &manifest) {
  QStringList fields;
  fields << QStringLiteral("app: ") + phaseQuoted(manifest.app)
         << QStringLiteral("version: ") + phaseQuoted(manifest.version)
         << QStringLiteral("build: ") + QString::number(manifest.build)
         << QStringLiteral("minimumSystemVersion: ") + phaseQuoted(manifest.minimumSystemVersion)
         << QStringLiteral("architectures: ") + stringList(manifest.architectures)
         << QStringLiteral("url: ") + phaseQuoted(manifest.url)
         << QStringLiteral("size: ") + QString::number(manifest.size)
         << QStringLiteral("sha256: ") + phaseQuoted(manifest.sha256)
         << QStringLiteral("signature: ") + phaseQuoted(manifest.signature)
         << QStringLiteral("publishedAt: ") + phaseOptional(manifest.publishedAt)
         << QStringLiteral("notes: ") + stringList(manifest.notes)
         << QStringLiteral("critical: ") + phaseBool(manifest.critical)
         << QStringLiteral("displayName: ") + phaseOptional(manifest.displayName)
         << QStringLiteral("dmg: ") +
                (manifest.dmg ? QStringLiteral("Optional(") + phaseArtifact(*manifest.dmg) + QLatin1Char(')')
                              : QStringLiteral("nil"));
  return QStringLiteral("UpdateManifest(") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString phaseText(const Updater::Phase &phase) {
  using Kind = Updater::Phase::Kind;
  // A phase without a release still gets its parentheses, as in "ready(nil)".
  const auto withRelease = [&phase](const char *name) {
    const QString value = phase.release ? manifestText(*phase.release) : QStringLiteral("nil");
    return QString::fromLatin1(name) + QLatin1Char('(') + value + QLatin1Char(')');
  };
  switch (phase.kind) {
  case Kind::idle: return QStringLiteral("idle");
  case Kind::checking: return QStringLiteral("checking");
  case Kind::upToDate: return QStringLiteral("upToDate");
  case Kind::available: return withRelease("available");
  case Kind::downloading: return withRelease("downloading");
  case Kind::ready: return withRelease("ready");
  case Kind::failed: return QStringLiteral("failed(") + phaseQuoted(phase.message) + QLatin1Char(')');
  }
  // Reached only when the kind matches none of the cases above.
  return QStringLiteral("idle");
}

} // namespace vantorell::automation
