#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "bridge/DeviceSummary.h"
#include "bridge/ManagerEvent.h"
#include "bridge/PhoneError.h"

struct QXManager;

namespace vantorell {

class PhoneDevice;

// The application's owner of the core's device manager: lists the phones on
// USB (or the simulated phone), opens one, and reports changes of the list.
// Every method is one blocking C call and throws PhoneError (or DecodeError
// for an answer that does not decode); any thread may call them.
//
// Held by std::shared_ptr; each PhoneDevice opened from it holds it too, so
// the manager goes last. Going, it stops watching, frees the core's manager
// and ends the watch registration after the release delay.
class PhoneManager : public std::enable_shared_from_this<PhoneManager> {
public:
  using Handler = std::function<void(ManagerEvent event)>;

  // A manager over USB. Throws "Vantorell couldn't start" (code 14) when the
  // core answers without a handle.
  static std::shared_ptr<PhoneManager> create();

  // A manager over the simulated phone, built from the fixture JSON text
  // (passed through unread); without one, the core's default phone.
  static std::shared_ptr<PhoneManager> createMock(const std::optional<QString> &fixture = std::nullopt);
  // The same from the fixture's UTF-8 bytes, as read from a file: a big
  // fixture is not held a second and third time as text.
  static std::shared_ptr<PhoneManager> createMockFromUtf8(const std::optional<QByteArray> &fixture);

  // Takes over `raw`; create() and createMock() are the usual way.
  PhoneManager(QXManager *raw, bool isMock);
  ~PhoneManager();
  PhoneManager(const PhoneManager &) = delete;
  PhoneManager &operator=(const PhoneManager &) = delete;

  QXManager *raw() const { return raw_; }
  bool isMock() const { return isMock_; }

  // The core's phone list. The core rescans first, so watch events may reach
  // the handler during this call, on this thread.
  std::vector<DeviceSummary> devices();

  // Opens the phone with this id. Throws "The phone didn't open" (code 14)
  // when the core answers without a handle.
  std::shared_ptr<PhoneDevice> open(const QString &id);

  // Starts or replaces watching the device list. Each event is decoded on
  // the core's thread and handed to `handler` there, starting with the
  // phones already known, before this returns; events that do not decode are
  // dropped. The handler must not call back into the manager and must not
  // hold a handle: it should pass the event on to the main thread by value.
  // The earlier registration stays alive for the release delay. Not to be
  // called from two threads at once.
  void watch(Handler handler);

  // Sends a command JSON text to the simulated phone, unread; a manager over
  // USB throws the core's "unsupported" error.
  void mockCommand(const QString &command);

private:
  QXManager *raw_;
  bool isMock_;
  void *watchContext_ = nullptr;
};

} // namespace vantorell
