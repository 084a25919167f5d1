#pragma once
// The same-name questions of a copy from the phone to this computer: the
// questions still open, the answers given so far (by phone path) and the
// copy's settings. A plain value; the window's model holds one.

#include "bridge/Entry.h"
#include "model/SameNames.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace vantorell {

struct ConflictQueue {
  // A phone file and the file of the same name already at the destination.
  struct Question {
    Entry entry;
    QUrl existing;
    friend bool operator==(const Question &, const Question &) = default;
  };

  std::vector<Question> pending;    // in the order they are asked; the dialog shows the first
  QMap<QString, SameNames> perFile; // answers by the phone file's path
  bool applyToAll = false;          // the next answer goes to every pending question
  std::vector<Entry> entries;       // the items of the copy
  std::optional<QUrl> destination;  // none: no copy starts when the questions run out
  bool deleteAfter = false;
  bool reveal = true;

  // Records `choice` for the first pending question (for all of them with
  // applyToAll) and removes what it answered.
  void answer(SameNames choice) {
    if (pending.empty())
      return;
    if (applyToAll) {
      for (const Question &question : pending)
        perFile.insert(question.entry.path, choice);
      pending.clear();
      return;
    }
    perFile.insert(pending.front().entry.path, choice);
    pending.erase(pending.begin());
  }

  friend bool operator==(const ConflictQueue &, const ConflictQueue &) = default;
};

} // namespace vantorell
