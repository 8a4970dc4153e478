// The threads of one step of a run (the counters, the merge, the result
// writers), joined before the step's state goes away.
//
// WorkerThreads starts bodies on threads.  join() waits for them; when the
// step is left early instead (the end of the program unwinds through it,
// or an exception), the destructor calls the stop callback, which makes
// the bodies return soon, and joins them, so no thread outlives the state
// it works on.  A body cannot end the program nor ask the error handler:
// a failure it raises waits for the thread that joins (see
// raise_worker_failure), an allocation that fails in it is caught here,
// and so is a thread that cannot be started (the system has no room for
// it: that is "Memory low" as well); either calls the stop callback at
// once, so that the other bodies and the thread that feeds them stop
// instead of waiting for work that will never be done.  failed() tells
// the feeding thread so; join() hands the failure back as a Status.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/error.h"
#include "runtime/status.h"

namespace zb {

class WorkerThreads {
 public:
  explicit WorkerThreads(std::function<void()> stop = {}) : stop_(std::move(stop)) {}
  // Raises nothing: the step is being left already.
  ~WorkerThreads() {
    if (threads_.empty()) return;
    if (stop_) stop_();
    wait();
  }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  template <class Body>
  void start(Body body) {
    try {
      threads_.reserve(threads_.size() + 1);
      threads_.emplace_back([this, body = std::move(body)]() mutable {
        try {
          body();
        } catch (const std::bad_alloc&) {
          fail();
        }
        const std::lock_guard<std::mutex> lock(mu_);
        ++finished_;
        done_.notify_all();
      });
    } catch (const std::bad_alloc&) {
      fail();
    } catch (const std::system_error&) {
      fail();
    }
  }

  // True once a body ran out of memory or a thread could not start.
  bool failed() const { return out_of_memory_.load(); }

  // Waits for every thread, calling poll (when given) every 50 ms or so
  // while they run; poll may end the program (the destructor then stops
  // and joins them).  The failure of the step: the first error a body
  // raised, else "Memory low" when one ran out of memory or could not
  // start; OK when none failed.  The failure is handed out once.
  Status join(const std::function<void()>& poll = {}) {
    if (poll) {
      std::unique_lock<std::mutex> lock(mu_);
      while (finished_ < threads_.size()) {
        done_.wait_for(lock, std::chrono::milliseconds(50));
        lock.unlock();
        poll();
        lock.lock();
      }
    }
    wait();
    Status status;
    if (RtError raised; take_worker_failure(&raised)) status = Status(std::move(raised));
    if (out_of_memory_.exchange(false)) status.update(Status(worker_memory_low()));
    return status;
  }

 private:
  void fail() {
    out_of_memory_ = true;
    if (stop_) stop_();
  }
  void wait() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    finished_ = 0;
  }

  std::vector<std::thread> threads_;
  std::function<void()> stop_;
  std::atomic<bool> out_of_memory_{false};
  std::mutex mu_;
  std::condition_variable done_;
  size_t finished_ = 0;
};

}  // namespace zb
