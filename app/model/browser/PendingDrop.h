#pragma once
// Files dropped on the application (or opened with it) while no browser
// window could take them. At most one batch waits: a new one replaces it. A
// browser window takes the batch when it can show its copy-to-phone sheet.
// Main thread only; lives for the whole process.

#include <QList>
#include <QUrl>

namespace vantorell {

class PendingDrop {
public:
  static const QList<QUrl> &urls();
  static void setUrls(const QList<QUrl> &urls);
  // Answers the waiting batch and leaves none.
  static QList<QUrl> take();
};

} // namespace vantorell
