#pragma once
// Stands in for the X server's drop targets: records what each drag offers
// and sends the requests a test makes to the drag's handler; installed as
// the shared drag requests for its lifetime.

#include "platform/DragRequests.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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
  // A drag begins at the time `now` says, as the server's time goes.
  quint64 begin(const QString &fileName, Handler handler) override {
    offered = fileName;
    m_served.push_back({++m_drag, std::move(handler), now});
    return m_drag;
  }
  void end(quint64 drag) override {
    std::erase_if(m_served, [drag](const Served &each) { return each.drag == drag; });
  }

  // A target's request made at `time` (none: the last drag that began), sent
  // where the X11 side sends it: to the drag it belongs to, or refused when
  // that drag is over; not answered at all (Qt's business) when no drag is
  // served.
  std::shared_ptr<Reply> request(Kind kind, const QString &address = {}, std::uint32_t time = 0) {
    auto reply = std::make_shared<Reply>();
    Answer answer = [reply](const std::optional<QByteArray> &data) {
      reply->answered = true;
      ++reply->answers;
      reply->data = data;
    };
    if (m_served.empty())
      return reply;
    std::vector<std::uint32_t> began;
    for (const Served &each : m_served)
      began.push_back(each.began);
    if (const std::optional<std::size_t> drag = dragOf(began, time))
      m_served[*drag].handler(kind, address, answer);
    else
      answer(std::nullopt);
    return reply;
  }

  QString offered;
  std::uint32_t now = 1;

private:
  struct Served {
    quint64 drag = 0;
    Handler handler;
    std::uint32_t began = 0;
  };
  std::vector<Served> m_served;
  quint64 m_drag = 0;
};

} // namespace vantorell::testing
