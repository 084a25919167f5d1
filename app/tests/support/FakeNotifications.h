#pragma once
// Records the notifications posted; installed as the shared notifications for
// its lifetime.

#include "platform/Notifications.h"

#include <utility>
#include <vector>

namespace vantorell::testing {

class FakeNotifications final : public Notifications {
public:
  FakeNotifications() { Notifications::setShared(this); }
  ~FakeNotifications() override { Notifications::setShared(nullptr); }
  FakeNotifications(const FakeNotifications &) = delete;
  FakeNotifications &operator=(const FakeNotifications &) = delete;

  void post(const QString &title, const QString &body) override { posted.emplace_back(title, body); }

  // Title and body of each notification, in order.
  std::vector<std::pair<QString, QString>> posted;
};

} // namespace vantorell::testing
