#pragma once
// The desktop's notifications: a title and a body shown by the notification
// service, which D-Bus activation starts when it is not running yet. Posting
// never blocks and never fails for the caller; when the service answers with
// an error the notification is written to the log instead. Tests
// install a recording fake. Main thread only.

#include <QString>

namespace vantorell {

class Notifications {
public:
  virtual ~Notifications() = default;

  // Shows a notification now. `title` is plain text; `body` is plain text
  // too (the service's markup is escaped by the implementation). Both as
  // the application shows outside text: the caller passes them through
  // ShownText::sentence().
  virtual void post(const QString &title, const QString &body) = 0;

  // The installed notifications, else the one that only logs.
  static Notifications &shared();
  // Installs `notifications` (not owned); nullptr restores the logging one.
  static void setShared(Notifications *notifications);
};

} // namespace vantorell
