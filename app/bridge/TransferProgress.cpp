/*
 * Decodes a job's progress record; a missing part becomes an empty string, while a missing phase
 * stays absent and so differs from an empty one.
 */
#include "bridge/TransferProgress.h"

namespace vantorell {

TransferProgress JsonRead<TransferProgress>::read(const Json &value) {
  const RecordReader r(value);
  return TransferProgress{
      .bytesDone = r.required<std::int64_t>("bytesDone"),
      .bytesTotal = r.required<std::int64_t>("bytesTotal"),
      .filesDone = r.required<std::int64_t>("filesDone"),
      .filesTotal = r.required<std::int64_t>("filesTotal"),
      .current = r.required<QString>("current"),
      .phase = r.optional<QString>("phase"),
      .part = r.optional<QString>("part").value_or(QString()),
  };
}

} // namespace vantorell
