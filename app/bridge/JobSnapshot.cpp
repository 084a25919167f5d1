/*
 * Decodes a job's snapshot from JSON and converts its state to and from the core's words. One
 * table serves both directions, so a word read for a state is the same word written for it.
 */
#include "bridge/JobSnapshot.h"

#include "bridge/EnumWords.h"

namespace vantorell {

bool JobSnapshot::isFinished() const {
  return state == State::completed || state == State::failed || state == State::cancelled;
}

namespace {

using JobState = JobSnapshot::State;
// A state added to the enum needs a row here: without one its word fails to decode, and
// jobStateWord answers "queued" for it.
constexpr EnumWord<JobState> kJobStateWords[] = {
    {"queued", JobState::queued},       {"running", JobState::running}, {"paused", JobState::paused},
    {"completed", JobState::completed}, {"failed", JobState::failed},   {"cancelled", JobState::cancelled},
};

} // namespace

QString jobStateWord(JobSnapshot::State state) {
  for (const auto &w : kJobStateWords)
    if (w.value == state)
      return QString::fromLatin1(w.word.data(), qsizetype(w.word.size()));
  return QStringLiteral("queued");
}

JobSnapshot::State JsonRead<JobSnapshot::State>::read(const Json &value) { return readEnumWord(value, kJobStateWords); }

JobSnapshot JsonRead<JobSnapshot>::read(const Json &value) {
  const RecordReader r(value);
  // The report stays a raw JSONValue, so its contents aren't checked against any fixed set of
  // fields here.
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
