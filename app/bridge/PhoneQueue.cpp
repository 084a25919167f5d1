#include "bridge/PhoneQueue.h"

#include "qx.h"

#include "bridge/Bridge.h"
#include "bridge/CallbackBox.h"
#include "bridge/CoreCall.h"
#include "bridge/DecodingCall.h"
#include "bridge/PhoneDevice.h"

namespace vantorell {

std::shared_ptr<PhoneQueue> PhoneQueue::create(std::shared_ptr<PhoneDevice> device, Handler handler) {
  void *context = CallbackBox::registerCall(decodingCall<JobSnapshot>(std::move(handler), "A job snapshot"));
  CoreCall call;
  QXQueue *raw = nullptr;
  try {
    call.check(qx_queue_new(device->raw(), &CallbackBox::trampoline, context, &raw, call.error()));
    if (!raw)
      throw Bridge::invalidArgument(QStringLiteral("Transfers couldn't start"));
  } catch (...) {
    CallbackBox::releaseNow(context);
    throw;
  }
  return std::make_shared<PhoneQueue>(raw, std::move(device), context);
}

PhoneQueue::PhoneQueue(QXQueue *raw, std::shared_ptr<PhoneDevice> device, void *context)
    : raw_(raw), device_(std::move(device)), context_(context) {}

PhoneQueue::~PhoneQueue() {
  qx_queue_free(raw_);
  CallbackBox::releaseLater(context_);
  // device_ goes after this body, possibly taking the device and the manager
  // with it.
}

std::uint64_t PhoneQueue::add(const JobRequest &request) { return add(jobRequestJson(request)); }

std::uint64_t PhoneQueue::add(const Json &request) {
  const std::string text = request.dump(); // throws before any call when it cannot be written
  CoreCall call;
  std::uint64_t id = 0;
  call.check(qx_queue_add(raw_, text.c_str(), &id, call.error()));
  return id;
}

std::vector<JobSnapshot> PhoneQueue::jobs() {
  CoreCall call;
  call.check(qx_queue_jobs(raw_, call.result(), call.error()));
  return call.decode<std::vector<JobSnapshot>>();
}

// The core answers 1 when a job changed, 0 when none did, and a negative
// status for a fault; only a change counts.
bool PhoneQueue::pause(std::uint64_t jobId) { return qx_queue_pause(raw_, jobId) == 1; }
bool PhoneQueue::resume(std::uint64_t jobId) { return qx_queue_resume(raw_, jobId) == 1; }
bool PhoneQueue::cancel(std::uint64_t jobId) { return qx_queue_cancel(raw_, jobId) == 1; }

void PhoneQueue::clearFinished() { qx_queue_clear_finished(raw_); }

} // namespace vantorell
