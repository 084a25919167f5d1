#include "bridge/Bridge.h"

#include <mutex>

#include "qx.h"

#include "bridge/CallbackBox.h"
#include "bridge/CoreCall.h"
#include "bridge/Utf8.h"

namespace vantorell::Bridge {

namespace {

// The context of the installed log callback; guarded by logMutex.
std::mutex logMutex;
void *logContext = nullptr;

void logEntry(void *context, std::uint8_t level, const char *message) noexcept {
  if (!context || !message)
    return;
  try {
    const auto box = CallbackBox::find(context);
    if (!box || !box->call)
      return;
    box->call("[" + std::to_string(level) + "] " + validUtf8(message));
  } catch (...) {
    // A log line is never worth unwinding into the core.
  }
}

} // namespace

std::int32_t abiVersion() { return qx_abi_version(); }

const char *coreVersion() { return qx_version(); }

bool isPhoneVendor(std::uint16_t vendor) { return qx_is_phone_vendor(vendor); }

bool keyTellsPhonesApart(const QString &key) { return qx_key_tells_phones_apart(key.toUtf8().constData()); }

std::vector<QString> localNames(const std::vector<QString> &phoneNames) {
  Json names = Json::array();
  for (const QString &name : phoneNames)
    names.push_back(name.toStdString());
  const std::string text = names.dump(); // throws before any call when it cannot be written
  CoreCall call;
  call.check(qx_local_names(text.c_str(), call.result(), call.error()));
  return call.decode<std::vector<QString>>();
}

QString localName(const QString &phoneName) {
  const std::vector<QString> local = localNames({phoneName});
  return local.empty() ? QString() : local.front();
}

PhoneError invalidArgument(const QString &message) {
  return PhoneError(kInvalidArgument, QStringLiteral("invalid_argument"), message);
}

PhoneError error(std::int32_t status, const char *text) noexcept {
  if (text) {
    try {
      return Decoder::decode<PhoneError>(text);
    } catch (...) {
      // Falls back to the status below.
    }
  }
  const QString message = status == -1 ? QStringLiteral("The phone isn't open")
                                       : QStringLiteral("Something went wrong inside Vantorell (%1)").arg(status);
  return PhoneError(status, QStringLiteral("internal"), message);
}

void setLog(LogHandler handler) {
  std::lock_guard lock(logMutex);
  void *previous = logContext;
  if (handler) {
    logContext = CallbackBox::registerCall(std::move(handler));
    qx_set_log_callback(&logEntry, logContext, 3);
  } else {
    logContext = nullptr;
    qx_set_log_callback(nullptr, nullptr, 3);
  }
  // Installing or removing waits for running log calls, so the earlier box
  // has no caller left.
  CallbackBox::releaseNow(previous);
}

bool isLogging() {
  std::lock_guard lock(logMutex);
  return logContext != nullptr;
}

void warn(std::string_view message) {
  void *context = nullptr;
  {
    std::lock_guard lock(logMutex);
    context = logContext;
  }
  if (!context)
    return;
  const auto box = CallbackBox::find(context);
  if (box && box->call)
    box->call("[2] " + std::string(message));
}

} // namespace vantorell::Bridge
