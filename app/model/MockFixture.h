#pragma once
// The simulated phone that VANTORELL_MOCK asks for.

#include <QString>

#include <cstdint>
#include <optional>

namespace vantorell {

class MockFixture {
public:
  // Larger files are not fixtures.
  static constexpr std::int64_t kMaxFileSize = 16 * 1024 * 1024;

  // The fixture text for the setting's value: none for "1" and "sample" (the
  // core's default phone); the text of the file when something exists at the
  // path `value`; else `value` itself. Only a regular file of at most
  // kMaxFileSize bytes holding UTF-8 is read; anything else found at the path
  // (a folder, a FIFO, a device, a larger or unreadable file) gives no
  // fixture, with a warning in the log.
  static std::optional<QString> fromSetting(const QString &value);
};

} // namespace vantorell
