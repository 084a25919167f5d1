#pragma once
// A way to ask one running process to quit, held from the moment the process
// was looked up, so that the request reaches that process and never another
// that took its number later.

namespace vantorell {

class QuitHandle {
public:
  virtual ~QuitHandle() = default;

  // Asks the process to quit (a polite request it may refuse or ignore, never
  // a forced end). False when the process has already ended or the request
  // could not be sent.
  virtual bool requestQuit() = 0;
};

} // namespace vantorell
