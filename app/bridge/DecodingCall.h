#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "bridge/Bridge.h"
#include "bridge/CallbackBox.h"

namespace vantorell {

// The closure of a registration whose texts are records of type T: decodes
// each text on the calling thread and hands the record to `handler` there.
// A text that does not decode is dropped whole and the handler is not
// called; with logging on, a warning names what was dropped. The same goes
// for an exception that leaves the handler.
template <class T> CallbackBox::Call decodingCall(std::function<void(T)> handler, const char *what) {
  return [handler = std::move(handler), what](const std::string &text) {
    std::optional<T> record;
    try {
      record = Decoder::decode<T>(text);
    } catch (const std::exception &e) {
      Bridge::warn(std::string(what) + " did not decode and was dropped: " + e.what());
      return;
    }
    try {
      handler(std::move(*record));
    } catch (const std::exception &e) {
      Bridge::warn(std::string("The handler of ") + what + " failed: " + e.what());
    }
  };
}

} // namespace vantorell
