#pragma once
// The release manifest: what the update site's newest release is, which
// archive to download, how to check it and what to tell the user. Also kept
// beside a staged release as "manifest.json".

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vantorell {

struct UpdateManifest {
  // A disk-image download of the same release: carried, compared and
  // written back only.
  struct Artifact {
    QString url;
    int64_t size = 0;
    QString sha256;
    QString signature;
    friend bool operator==(const Artifact &, const Artifact &) = default;
  };

  QString app;
  QString version;
  int64_t build = 0;
  QString minimumSystemVersion;
  QStringList architectures;
  QString url;
  int64_t size = 0;
  QString sha256;
  QString signature;
  std::optional<QString> publishedAt;
  QStringList notes;
  bool critical = false;
  std::optional<QString> displayName;
  std::optional<Artifact> dmg;

  friend bool operator==(const UpdateManifest &, const UpdateManifest &) = default;

  // The JSON document: the nine first keys required with their JSON types
  // (integers for build and size), the last five read leniently, unknown
  // keys ignored, blank notes dropped. Nothing when it does not decode; the
  // callers have their own sentence for that.
  static std::optional<UpdateManifest> decode(const QByteArray &json);
  // Compact JSON with the same keys; absent optional fields left out.
  QByteArray encode() const;
};

} // namespace vantorell
