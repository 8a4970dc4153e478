#include "support/terminal_memory.h"

#include <memory>

#include "runtime/console_internal.h"

namespace zb {

void MemoryKeys::type(std::string_view text) {
  for (char c : text) keys_.push_back(static_cast<unsigned char>(c));
}

int MemoryKeys::wait_key() {
  if (keys_.empty()) return kEndOfInput;
  const int k = keys_.front();
  keys_.pop_front();
  return k;
}

int MemoryKeys::poll_key() { return keys_.empty() ? kNoKey : wait_key(); }

MemoryConsole open_memory_console(int rows, int cols, bool plain) {
  auto keys = std::make_unique<MemoryKeys>();
  auto out = std::make_unique<MemoryOutput>(plain);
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
