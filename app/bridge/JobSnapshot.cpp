#include "bridge/JobSnapshot.h"

#include "bridge/EnumWords.h"

namespace vantorell {

bool JobSnapshot::isFinished() const {
  return state == State::completed || state == State::failed || state == State::cancelled;
}

JobSnapshot::State JsonRead<JobSnapshot::State>::read(const Json &value) {
  using State = JobSnapshot::State;
  static constexpr EnumWord<State> words[] = {
      {"queued", State::queued},       {"running", State::running}, {"paused", State::paused},
      {"completed", State::completed}, {"failed", State::failed},   {"cancelled", State::cancelled},
  };
  return readEnumWord(value, words);
}

JobSnapshot JsonRead<JobSnapshot>::read(const Json &value) {
  const RecordReader r(value);
  return JobSnapshot{
      .id = r.required<std::uint64_t>("id"),
      .kind = r.required<QString>("kind"),
      .title = r.required<QString>("title"),
      .state = r.required<JobSnapshot::State>("state"),
      .progress = r.required<TransferProgress>("progress"),
      .report = r.optional<JSONValue>("report"),
      .error = r.optional<PhoneError>("error"),
  };
}

} // namespace vantorell
