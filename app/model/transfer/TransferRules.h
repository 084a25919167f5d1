#pragma once
// Sizes of files and folders on this computer, and the sorting of chosen
// items by a phone storage's largest file size. A folder is measured over
// everything below it, hidden items included; links are measured as links
// and never followed, so a link loop ends. An entry that cannot be read
// counts 0 and the walk goes on. Reads the file system on the caller's
// thread.

#include <QList>
#include <QUrl>

#include <cstdint>

namespace vantorell {

class TransferRules {
public:
  TransferRules() = delete;

  struct Split {
    QList<QUrl> fit;
    QList<QUrl> tooBig;
  };

  // The size of the largest file at or below `url`; 0 when none or unreadable.
  static std::int64_t largestFile(const QUrl &url);
  // The sum of the sizes at or below `url`; 0 when unreadable.
  static std::int64_t totalSize(const QUrl &url);
  // The URLs whose largest file is at most `max`, and the others, both in
  // input order. A folder goes whole into one list.
  static Split splitBySize(const QList<QUrl> &urls, std::int64_t max);
};

} // namespace vantorell
