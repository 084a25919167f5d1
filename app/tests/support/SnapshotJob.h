#pragma once
// A transfer job of the tests with a plain fixed part, and a snapshot set on
// it by hand: its state, files, bytes and report.

#include "bridge/Decoder.h"
#include "model/jobs/TransferJob.h"

#include <cstdint>
#include <memory>

namespace vantorell::testing {

inline std::shared_ptr<TransferJob> snapshotJob(TransferJob::Direction direction, std::uint64_t id = 1,
                                                TransferJob::Lane lane = TransferJob::Lane::down) {
  TransferJob::Fixed fixed;
  fixed.id = id;
  fixed.coreId = id;
  fixed.lane = lane;
  fixed.direction = direction;
  fixed.phoneName = QStringLiteral("Pixel");
  fixed.destinationLabel = QStringLiteral("L");
  fixed.noun = QStringLiteral("file");
  return std::make_shared<TransferJob>(std::move(fixed));
}

inline void setSnapshot(TransferJob &job, JobSnapshot::State state, std::int64_t filesDone, std::int64_t filesTotal,
                        const Json &report = nullptr, std::int64_t bytesDone = 0, std::int64_t bytesTotal = 0) {
  JobSnapshot snapshot = job.snapshot();
  snapshot.state = state;
  snapshot.progress.filesDone = filesDone;
  snapshot.progress.filesTotal = filesTotal;
  snapshot.progress.bytesDone = bytesDone;
  snapshot.progress.bytesTotal = bytesTotal;
  snapshot.progress.current = QStringLiteral("IMG_1.jpg");
  if (!report.is_null())
    snapshot.report = Decoder::read<JSONValue>(report);
  job.setSnapshot(snapshot);
}

} // namespace vantorell::testing
