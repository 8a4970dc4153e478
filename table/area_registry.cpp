// The work-area and alias registries.
#include "table/area_registry.h"

namespace zb {

AreaSlot& AreaRegistry::slot(int n) {
  auto it = areas_.find(n);
  if (it != areas_.end()) return *it->second;
  auto s = std::make_unique<AreaSlot>();
  // current_area() compares this number with the selected one to tell whether its remembered slot
  // still fits, so it must equal the map key.
  s->wa.number = n;
  AreaSlot& ref = *s;
  areas_.emplace(n, std::move(s));
  return ref;
}

WorkArea* AreaRegistry::if_used(int n) const {
  auto it = areas_.find(n);
  if (it == areas_.end() || !it->second->wa.used()) return nullptr;
  return &it->second->wa;
}

WorkArea& AreaRegistry::current_area() {
  // Slots are never freed, so the last one looked up stays valid.
  if (!last_ || last_->wa.number != current_) last_ = &slot(current_);
  return last_->wa;
}

// Walks the keys in ascending order up to the first gap or slot without a table: with tables in 1,
// 2 and 4, n reaches 3 and key 4 ends the loop.
int AreaRegistry::lowest_free() const {
  int n = 1;
  for (auto& [num, s] : areas_) {
    if (num < n) continue;
    if (num > n) break;
    if (!s->wa.used()) break;
    ++n;
  }
  return n > kMaxArea ? 0 : n;
}

int AliasRegistry::find(const std::string& alias) const {
  auto it = aliases_.find(alias);
  return it == aliases_.end() ? 0 : it->second;
}

void AliasRegistry::bind(const std::string& alias, int area) { aliases_[alias] = area; }

void AliasRegistry::unbind(const std::string& alias, int area) {
  auto it = aliases_.find(alias);
  // An alias bound to another area in the meantime keeps that newer entry.
  if (it != aliases_.end() && it->second == area) aliases_.erase(it);
}

}  // namespace zb
