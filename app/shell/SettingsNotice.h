#pragma once
// Tells the user once, in the notices of the browser windows, that the
// settings file could not be read at start-up: where the damaged copy is
// kept, or that a file whose permissions forbid reading it is left as it is
// and not overwritten. Main thread only.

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

  static inline const QString kId = QStringLiteral("settings-unreadable");
};

} // namespace vantorell
