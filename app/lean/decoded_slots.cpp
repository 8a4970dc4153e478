// Settling decoded chunks in order without holding the threads up.
#include "app/lean/decoded_slots.h"

namespace zb {

Slot* DecodedSlots::ready_one() {
  if (ready_.empty()) return nullptr;
  // The oldest first, so that a slot does not wait long after its turn.
  Slot* s = ready_.front();
  ready_.erase(ready_.begin());
  return s;
}

Slot* DecodedSlots::take(bool* ready) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (abandoned_) return nullptr;
    if (Slot* s = ready_one()) {
      *ready = true;
      return s;
    }
    if (!free_.empty() || owned_.size() < limit_) {
      if (free_.empty()) {
        owned_.push_back(std::make_unique<Slot>());
        free_.push_back(owned_.back().get());
      }
      Slot* s = free_.back();
      free_.pop_back();
      ++out_;
      *ready = false;
      return s;
    }
    changed_.wait(lock);
  }
}

bool DecodedSlots::deposit(Slot* s) {
  std::lock_guard<std::mutex> lock(mu_);
  if (abandoned_) return false;
  waiting_[s->filter_seq] = s;
  // Every slot next in turn is settled now, by this thread.
  for (auto it = waiting_.find(next_); it != waiting_.end(); it = waiting_.find(next_)) {
    Slot* t = it->second;
    waiting_.erase(it);
    if (!filter_.settle(next_, *t->input, t->posts, t->counts)) {
      abandoned_ = true;
      changed_.notify_all();
      return false;
    }
    ++next_;
    ready_.push_back(t);
  }
  changed_.notify_all();
  return true;
}

Slot* DecodedSlots::take_ready() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (abandoned_) return nullptr;
    if (Slot* s = ready_one()) return s;
    // Every chunk taken and every slot back: nothing more will be ready.
    if (finished_ && out_ == 0) return nullptr;
    changed_.wait(lock);
  }
}

void DecodedSlots::give_back(Slot* s) {
  std::lock_guard<std::mutex> lock(mu_);
  s->posts.clear();
  free_.push_back(s);
  --out_;
  changed_.notify_all();
}

void DecodedSlots::finish() {
  std::lock_guard<std::mutex> lock(mu_);
  finished_ = true;
  changed_.notify_all();
}

void DecodedSlots::abandon() {
  std::lock_guard<std::mutex> lock(mu_);
  abandoned_ = true;
  changed_.notify_all();
}

}  // namespace zb
