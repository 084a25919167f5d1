#pragma once
// The notice card of a job, worded with the job's own texts
// (TransferJobTexts): what the notice stack shows of the newest jobs. Made
// afresh from the job on each call. Main thread only.

#include "model/notices/ToastItem.h"

#include <memory>
#include <vector>

namespace vantorell {

class TransferJob;

class TransferJobCards {
public:
  TransferJobCards() = delete;

  // The notice card of a job.
  static ToastItem card(const TransferJob &job);
  // The cards of the five newest listed jobs of `jobs` (newest first).
  static std::vector<ToastItem> cards(const std::vector<std::shared_ptr<TransferJob>> &jobs);
};

} // namespace vantorell
