#pragma once
// The colours and numbers every transfers view shares: amber for work under
// way, green for success, orange for problems; the done fraction of a job's
// progress and how a fraction becomes a bar value and a whole percentage;
// the job id inside a notice card's id.

#include "bridge/TransferProgress.h"
#include "views/design/DynamicColor.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vantorell::TransferLook {

const DynamicColor &amber();
const DynamicColor &green();
const DynamicColor &orange();

// bytesDone / bytesTotal when the byte total is at least 1, else filesDone /
// filesTotal when the file total is at least 1, else none. Not clamped.
std::optional<double> doneFraction(const TransferProgress &progress);
// A fraction as a progress bar can hold it: clamped to 0…1, 0 for none or
// for a value that is not a number.
double barValue(std::optional<double> fraction);
// fraction × 100 cut towards zero; a value beyond what 64 bits hold
// saturates, one that is not a number gives 0.
std::int64_t wholePercent(double fraction);
// The bar's scale: a QProgressBar holds whole numbers from 0 to this.
constexpr int kBarScale = 1000;
int barSteps(std::optional<double> fraction);
// The job id of a card id "job:<decimal>"; none for any other id, and for a
// number that is not plain decimal digits fitting 64 bits.
std::optional<std::uint64_t> cardJobId(const QString &cardId);

} // namespace vantorell::TransferLook
