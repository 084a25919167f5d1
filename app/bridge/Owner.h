#pragma once

#include <cstdint>
#include <optional>

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include "bridge/Decoder.h"
#include "bridge/RunningApps.h"

namespace vantorell {

// The process or application on this computer that holds a phone, as the core
// reports it inside a busy error or a device-list entry.
struct Owner {
  std::optional<std::int64_t> pid;
  QString process;
  QString displayName;
  QString fix;
  std::optional<QString> command;
  std::optional<QStringList> apps;

  // The photo-import applications that hold the phone by way of the camera
  // service: when `process` contains "ptpcamera" in any case, the names
  // "Preview", "Photos" and "Image Capture", in that order, of those now
  // running; otherwise none.
  QStringList photoImportApps(const RunningApps &running = RunningApps::system()) const;

  // The desktop's own phone access (GNOME's gvfs backends for MTP and
  // cameras): a background process of the user whose only job is to hold
  // the phone, so ending it frees the phone and loses nothing.
  bool isDesktopPhoneAccess() const;

  bool operator==(const Owner &) const = default;
};

size_t qHash(const Owner &owner, size_t seed = 0) noexcept;

template <> struct JsonRead<Owner> { static Owner read(const Json &value); };

template <> struct JsonRead<QStringList> { static QStringList read(const Json &value); };

} // namespace vantorell
