#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/Decoder.h"
#include "bridge/PhoneError.h"
#include "bridge/StatusCode.h"

namespace vantorell {

// What every wrapper of the core's C functions shares: decoding results,
// turning failures into PhoneError, and the core's log.
namespace Bridge {

// The code and kind of the errors the bridge makes itself.
inline constexpr std::int64_t kInvalidArgument = static_cast<std::int64_t>(StatusCode::invalidArgument);

// An error of the bridge's own: code 14, kind "invalid_argument".
PhoneError invalidArgument(const QString &message);

// Decodes a result of the core. An absent text throws PhoneError code 14
// "The phone sent nothing"; text that does not decode throws DecodeError.
template <class T> T decode(const std::optional<std::string> &text) {
  if (!text)
    throw invalidArgument(QStringLiteral("The phone sent nothing"));
  return Decoder::decode<T>(*text);
}

// The error of a failed call: the core's error JSON when `text` decodes as
// one (with the code it carries, whatever the status), else a fallback of
// kind "internal" with the status as code: "The phone isn't open" for -1,
// else "Something went wrong inside Vantorell (<status>)". Never throws;
// does not release `text`.
PhoneError error(std::int32_t status, const char *text) noexcept;

// The version of the core's calling convention (1 for this application).
std::int32_t abiVersion();

// The core's version text as the core answers it; null when it answers none.
const char *coreVersion();

// Whether a USB device of `vendor` is made by a phone maker.
bool isPhoneVendor(std::uint16_t vendor);

// Whether a phone key names one phone: false for a serial many phones of a
// model share (or none), whose backup only a check of its files can tell.
bool keyTellsPhonesApart(const QString &key);

// The local file names that copies to this computer give `phoneNames`, in
// the same order: the core's own rule, so a name is tested where the core
// writes it (unsafe characters replaced, a name too long for the local file
// system shortened). Throws PhoneError when the core fails.
std::vector<QString> localNames(const std::vector<QString> &phoneNames);

// The local file name of one phone name, as localNames gives it.
QString localName(const QString &phoneName);

using LogHandler = std::function<void(const std::string &line)>;

// Sends the core's warnings and information lines (levels 2 and 3) to
// `handler`, each as "[<level>] <message>", on the thread that logged; the
// handler must accept several threads at once and must not change the log.
// Without a handler the core's log callback is removed.
void setLog(LogHandler handler);

// Whether a log handler is installed (logging was asked for).
bool isLogging();

// Passes a warning line of the application's own ("[2] " + message) to the
// log handler; nothing when no handler is installed.
void warn(std::string_view message);

} // namespace Bridge

} // namespace vantorell
