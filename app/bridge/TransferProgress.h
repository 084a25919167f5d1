#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "bridge/Decoder.h"

namespace vantorell {

// How far a job has come.
struct TransferProgress {
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;
  std::int64_t filesDone = 0;
  std::int64_t filesTotal = 0;
  QString current;              // the item in hand, as the core names it
  std::optional<QString> phase; // the step of a job that has steps
  QString part;                 // the hidden part file being filled here; empty when none

  bool operator==(const TransferProgress &) const = default;
};

template <> struct JsonRead<TransferProgress> { static TransferProgress read(const Json &value); };

} // namespace vantorell
