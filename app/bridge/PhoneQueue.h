#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bridge/Decoder.h"
#include "bridge/JobRequest.h"
#include "bridge/JobSnapshot.h"
#include "bridge/PhoneError.h"

struct QXQueue;

namespace vantorell {

class PhoneDevice;

// The application's owner of one of the core's job queues on an open phone.
//
// Held by std::shared_ptr; it holds its PhoneDevice. Going, it frees the
// core's queue (which stops without waiting for its worker), ends the
// snapshot registration after the release delay, and lets go of the device.
// Snapshots the stopping queue still sends within that delay reach the
// handler; later ones are dropped.
class PhoneQueue {
public:
  using Handler = std::function<void(JobSnapshot snapshot)>;

  // A new queue on `device`. Each snapshot is decoded on the thread that
  // delivers it (the queue's delivery thread, or the thread that adds,
  // pauses, resumes or cancels a job) and handed to `handler` there; snapshots that
  // do not decode are dropped. The handler must not hold a handle (no
  // PhoneQueue, PhoneDevice or PhoneManager): it should pass the snapshot on
  // to the main thread by value. Throws "Transfers couldn't start" (code 14)
  // when the core answers without a handle.
  static std::shared_ptr<PhoneQueue> create(std::shared_ptr<PhoneDevice> device, Handler handler);

  PhoneQueue(QXQueue *raw, std::shared_ptr<PhoneDevice> device, void *context);
  ~PhoneQueue();
  PhoneQueue(const PhoneQueue &) = delete;
  PhoneQueue &operator=(const PhoneQueue &) = delete;

  QXQueue *raw() const { return raw_; }
  const std::shared_ptr<PhoneDevice> &device() const { return device_; }

  // Adds the job of `request`. The job's first snapshot reaches the handler
  // on this thread before this returns.
  std::uint64_t add(const JobRequest &request);
  // Adds a job from the core's job request as it is, passed on unread: for
  // the checks of the core's own interface. A request that cannot be written
  // as JSON throws before the core is asked.
  std::uint64_t add(const Json &request);

  // The snapshots of every job the queue holds.
  std::vector<JobSnapshot> jobs();

  // Pause, resume or cancel the job with the core's id `jobId` (every job
  // for 0). Each answers whether it changed a job's state on the spot, and
  // the snapshots of that change reach the handler on this thread before it
  // returns. A job already started is only told to stop by cancel (which
  // answers false): its worker sends the cancelled snapshot. Never throws.
  bool pause(std::uint64_t jobId);
  bool resume(std::uint64_t jobId);
  bool cancel(std::uint64_t jobId);

  // Removes the completed, failed and cancelled jobs from the queue.
  void clearFinished();

private:
  QXQueue *const raw_;
  const std::shared_ptr<PhoneDevice> device_;
  void *const context_;
};

} // namespace vantorell
