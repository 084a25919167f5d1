#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "bridge/Decoder.h"
#include "bridge/JSONValue.h"
#include "bridge/PhoneError.h"
#include "bridge/TransferProgress.h"

namespace vantorell {

// A job's state at one moment, as a job queue reports it.
struct JobSnapshot {
  enum class State { queued, running, paused, completed, failed, cancelled };

  std::uint64_t id = 0; // unique within its queue
  QString kind;         // "download", "upload", "import" or "backup"
  QString title;
  State state = State::queued;
  TransferProgress progress;
  std::optional<JSONValue> report; // raw keys; read it through TransferReport
  std::optional<PhoneError> error;

  // Completed, failed or cancelled.
  bool isFinished() const;

  bool operator==(const JobSnapshot &) const = default;
};

// The words "queued", "running", "paused", "completed", "failed",
// "cancelled", exactly.
// The word of a state, as the core writes it.
QString jobStateWord(JobSnapshot::State state);

template <> struct JsonRead<JobSnapshot::State> { static JobSnapshot::State read(const Json &value); };

template <> struct JsonRead<JobSnapshot> { static JobSnapshot read(const Json &value); };

} // namespace vantorell
