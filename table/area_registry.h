// The engine's registries: the numbered work areas with the current one,
// and the aliases of the open tables.  Both belong to the engine state
// (engine_state.h).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "table/workarea.h"

namespace zb {

// Forwards the table's change hooks to the area's open orders, each
// evaluated with the area current (workarea.cpp).
class AreaListener : public DbfListener {
 public:
  explicit AreaListener(WorkArea* wa) : wa_(wa) {}
  void before_first_change() override;
  void after_write_back(bool appended) override;

 private:
  WorkArea* wa_;
};

// One work area and the listener its table reports to.
struct AreaSlot {
  WorkArea wa;
  AreaListener listener{&wa};
};

// Areas 1 to kMaxArea, created on first use and never freed, so that
// references handed out stay valid while blocks open and close tables.
class AreaRegistry {
 public:
  static constexpr int kMaxArea = 65534;

  // The slot of area n, created when new.
  AreaSlot& slot(int n);
  // Area n when it holds a table; nullptr otherwise.
  WorkArea* if_used(int n) const;
  int current() const { return current_; }
  void select(int n) { current_ = n; }
  WorkArea& current_area();
  // The lowest area without a table; 0 when all are in use.
  int lowest_free() const;
  // Calls f(WorkArea&) for every area created so far, in number order.
  template <class F>
  void for_each(F&& f) {
    for (auto& entry : areas_) f(entry.second->wa);
  }

 private:
  std::map<int, std::unique_ptr<AreaSlot>> areas_;
  int current_ = 1;
  AreaSlot* last_ = nullptr;  // the slot current_area() found last
};

// Upper-case aliases and the areas whose tables are open under them.
class AliasRegistry {
 public:
  // The area the alias was given to (its table may have closed since);
  // 0 when none.
  int find(const std::string& alias) const;
  void bind(const std::string& alias, int area);
  // Forgets the alias when it still names the area.
  void unbind(const std::string& alias, int area);

 private:
  std::map<std::string, int> aliases_;
};

}  // namespace zb
