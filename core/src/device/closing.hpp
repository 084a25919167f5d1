// The closing steps of copied files run beside the next file's read: the bus
// stays busy while this computer gives a file its name, date and record.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qx::device {

// Runs the closing steps of copied files on a thread of its own, one file at
// a time, in the order they were handed over, while the caller reads the next
// file from the phone. At most one file is closing at a time: the caller waits
// for it (wait) before it hands over the next, and learns then what became of
// it, so that every file's end is told in the order of the files. Where no
// thread can be had, each file closes on the caller's thread as it is handed
// over.
class Closing {
  public:
    Closing();
    // Waits for the file closing now, if any.
    ~Closing();
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;

    // Hands over the closing steps of the next file; the one before must be
    // closed (wait). `steps` report what they did themselves; anything they
    // throw is caught and logged.
    void hand(std::function<void()> steps);
    // Waits until the file handed over last is closed.
    void wait();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> next_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace qx::device
