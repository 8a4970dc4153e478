// Decoded chunks settled in input order whatever the threads do: the
// duplicates kept are the first of each id, chunks deposited in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/lean/decoded_slots.h"

namespace {

TEST(DecodedSlots, SettledInInputOrderCountedOnce) {
  zb::ReadOptions options;
  zb::PostFilter filter(options, {});
  zb::DecodedSlots slots(filter, 6);
  auto input = std::make_shared<zb::InputInfo>();
  constexpr uint64_t kChunks = 400;
  std::atomic<uint64_t> next_chunk{0};
  std::mutex mu;
  std::vector<uint64_t> kept;  // the chunks whose post was kept
  std::multiset<uint64_t> counted;
  auto body = [&](unsigned thread) {
    for (;;) {
      bool ready = false;
      zb::Slot* s = slots.take(&ready);
      ASSERT_NE(s, nullptr);
      if (!ready) {
        const uint64_t k = next_chunk++;
        if (k >= kChunks) {
          slots.give_back(s);
          break;
        }
        // Uneven work, so that deposits come out of order.
        if ((k + thread) % 7 == 0) std::this_thread::yield();
        s->seq = s->filter_seq = k;
        s->input = input;
        zb::Post& p = s->posts.add(1);
        p.source = zb::PostSource::Mastodon;
        p.id = std::to_string(k % 50);
        ASSERT_TRUE(slots.deposit(s));
        continue;
      }
      std::lock_guard<std::mutex> lock(mu);
      counted.insert(s->seq);
      if (s->posts[0].keep) kept.push_back(s->seq);
      slots.give_back(s);
    }
    slots.finish();
    while (zb::Slot* s = slots.take_ready()) {
      std::lock_guard<std::mutex> lock(mu);
      counted.insert(s->seq);
      if (s->posts[0].keep) kept.push_back(s->seq);
      slots.give_back(s);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(body, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counted.size(), kChunks);
  EXPECT_EQ(std::set<uint64_t>(counted.begin(), counted.end()).size(), kChunks);
  std::sort(kept.begin(), kept.end());
  std::vector<uint64_t> first(50);
  for (uint64_t i = 0; i < 50; ++i) first[i] = i;
  EXPECT_EQ(kept, first);
  EXPECT_EQ(filter.summary().duplicates, kChunks - 50);
}

}  // namespace
