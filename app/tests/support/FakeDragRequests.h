#pragma once
// Stands in for the X server's drop targets: records what each drag offers
// and sends the requests a test makes to the drag's handler; installed as
// the shared drag requests for its lifetime.

#include "platform/DragRequests.h"

#include <memory>
#include <optional>

namespace vantorell::testing {

class FakeDragRequests final : public DragRequests {
public:
  // What a request got: nothing yet, then the data or a refusal (none).
  struct Reply {
    bool answered = false;
    int answers = 0;
    std::optional<QByteArray> data;
  };

  FakeDragRequests() { DragRequests::setShared(this); }
  ~FakeDragRequests() override { DragRequests::setShared(nullptr); }
  FakeDragRequests(const FakeDragRequests &) = delete;
  FakeDragRequests &operator=(const FakeDragRequests &) = delete;

  bool serves() const override { return true; }
  quint64 begin(const QString &fileName, Handler handler) override {
    offered = fileName;
    m_handler = std::move(handler);
    return ++m_drag;
  }
  void end(quint64 drag) override {
    if (drag == m_drag)
      m_handler = nullptr;
  }

  // A target's request to the last drag that began.
  std::shared_ptr<Reply> request(Kind kind, const QString &address = {}) {
    auto reply = std::make_shared<Reply>();
    if (m_handler)
      m_handler(kind, address, [reply](const std::optional<QByteArray> &data) {
        reply->answered = true;
        ++reply->answers;
        reply->data = data;
      });
    return reply;
  }

  QString offered;

private:
  Handler m_handler;
  quint64 m_drag = 0;
};

} // namespace vantorell::testing
