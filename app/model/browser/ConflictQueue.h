#pragma once
// The same-name questions of a copy between the phone and this computer:
// the questions still open, the answers given so far and the copy's
// settings. Both ways ask alike, one file at a time. A plain value; the
// window's model holds one.

#include "bridge/Entry.h"
#include "model/SameNames.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

struct ConnectedPhone;

struct ConflictQueue {
  // A copy to the computer: a phone file (`entry`) and the file of the same
  // name already at the destination (`existing`). A copy to the phone: the
  // phone's file that has the name (`entry`) and the file of this computer
  // that would take its place (`existing`).
  struct Question {
    Entry entry;
    QUrl existing;
    friend bool operator==(const Question &, const Question &) = default;
  };

  // A copy of files of this computer into a phone folder.
  struct ToPhone {
    QList<QUrl> files;
    std::shared_ptr<ConnectedPhone> phone;
    std::uint32_t storage = 0;
    QString folder;
    QString place; // the folder's name as a person knows it
    friend bool operator==(const ToPhone &, const ToPhone &) = default;
  };

  std::vector<Question> pending;    // in the order they are asked; the dialog shows the first
  QMap<QString, SameNames> perFile; // answers by key()
  bool applyToAll = false;          // the next answer goes to every pending question
  std::vector<Entry> entries;       // the items of the copy
  std::optional<QUrl> destination;  // none: no copy starts when the questions run out
  bool deleteAfter = false;
  bool reveal = true;
  std::optional<ToPhone> toPhone; // set: the copy goes to the phone

  // The name the copy knows a question's file by: its phone path on the way
  // to the computer, its path here on the way to the phone.
  QString key(const Question &question) const {
    return toPhone ? question.existing.toLocalFile() : question.entry.path;
  }

  // Records `choice` for the first pending question (for all of them with
  // applyToAll) and removes what it answered.
  void answer(SameNames choice) {
    if (pending.empty())
      return;
    if (applyToAll) {
      for (const Question &question : pending)
        perFile.insert(key(question), choice);
      pending.clear();
      return;
    }
    perFile.insert(key(pending.front()), choice);
    pending.erase(pending.begin());
  }

  friend bool operator==(const ConflictQueue &, const ConflictQueue &) = default;
};

} // namespace vantorell
