#pragma once
// The simulated phone that VANTORELL_MOCK asks for.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vantorell {

class MockFixture {
public:
  // Larger files are not fixtures (a camera folder of 200,000 photos, as
  // scripts/big-phone-fixture writes it, takes about 30 MiB).
  static constexpr std::int64_t kMaxFileSize = 64 * 1024 * 1024;

  // The fixture text (UTF-8) for the setting's value: none for "1" and "sample" (the
  // core's default phone); the text of the file when a regular file exists
  // at the path `value`; else `value` itself. Anything else found at the path
  // (a folder, a FIFO, a device) gives no fixture, with a warning in the log.
  // A regular file that cannot serve (unreadable, larger than kMaxFileSize
  // bytes, not UTF-8) throws std::runtime_error saying so: the phone center
  // then fails with that message rather than showing another phone.
  static std::optional<QByteArray> fromSetting(const QString &value);
};

} // namespace vantorell
