/*
 * Sets up a console whose keys come from a scripted queue and whose output stays in memory,
 * handing tests raw pointers to both ends.
 */
#include "support/terminal_memory.h"

#include <memory>

#include "runtime/console_internal.h"

namespace zb {

void MemoryKeys::type(std::string_view text) {
  // The cast keeps bytes above 127 from turning into negative key codes.
  for (char c : text) keys_.push_back(static_cast<unsigned char>(c));
}

KeyEvent MemoryKeys::wait_key() {
  if (keys_.empty()) return KeyEvent::end_of_input();
  const int k = keys_.front();
  keys_.pop_front();
  return KeyEvent::key(k);
}

KeyEvent MemoryKeys::poll_key() { return keys_.empty() ? KeyEvent::none() : wait_key(); }

MemoryConsole open_memory_console(int rows, int cols, bool plain) {
  auto keys = std::make_unique<MemoryKeys>();
  auto out = std::make_unique<MemoryOutput>(plain);
  // Taken before the moves below empty the unique_ptrs; the terminal becomes the owner.
  MemoryConsole handles{keys.get(), out.get()};
  Terminal t;
  t.in = std::move(keys);
  t.out = std::move(out);
  t.rows = rows;
  t.cols = cols;
  console_open_with(std::move(t));
  return handles;
}

}  // namespace zb
