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
// and join() raises either on the joining thread and is then false.
#pragma once

#include <atomic>
#include <functional>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/error.h"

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
    threads_.reserve(threads_.size() + 1);
    threads_.emplace_back([this, body = std::move(body)]() mutable {
      try {
        body();
      } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
      }
    });
  }

  // Waits for every thread; false, after raising it, when one of them
  // failed or ran out of memory.
  bool join() {
    wait();
    bool ok = !raise_worker_failure();
    if (out_of_memory_.exchange(false)) {
      raise_worker_memory_low();
      ok = false;
    }
    return ok;
  }

 private:
  void wait() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  std::vector<std::thread> threads_;
  std::function<void()> stop_;
  std::atomic<bool> out_of_memory_{false};
};

}  // namespace zb
