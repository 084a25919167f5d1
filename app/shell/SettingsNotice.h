#pragma once
// Tells the user once, in the notices of the browser windows, that the
// settings file could not be read at start-up: where the damaged copy is
// kept, or that a file whose permissions forbid reading it is left as it is
// and not overwritten; and that a change could not be saved. Main thread
// only.

#include "platform/DefaultsStore.h"

#include <QString>

namespace vantorell {

class SettingsNotice {
public:
  struct Text {
    QString title;
    QString detail;
    friend bool operator==(const Text &, const Text &) = default;
  };

  // The notice for `problem`.
  static Text text(const DefaultsStore::LoadProblem &problem);
  // Posts the notice for `store`'s problem, once; nothing when the file was
  // read.
  static void post(DefaultsStore &store);

  // The notice for a change that couldn't be written to `path`.
  static Text unsavedText(const QString &path, const QString &reason);
  // From now on, a change `store` can't write is told in a notice (once,
  // until a write succeeds again), not only logged.
  static void watch(DefaultsStore &store);

  static inline const QString kId = QStringLiteral("settings-unreadable");
  static inline const QString kUnsavedId = QStringLiteral("settings-unsaved");
};

} // namespace vantorell
