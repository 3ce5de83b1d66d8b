// The slots of a template's variable names, given once after parsing: a render then keeps its
// variables in arrays indexed by slot and finds them without comparing or hashing names.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "liquid/ast.h"

namespace orvane_tavrin::liquid {

// Lets the maps below be searched with a string_view, without building a string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Every name that a template assigns, captures, loops with or reads, each with its slot; and the
// names of its for loops, which key `offset: continue` (a loop's name shares no state with a
// variable of the same name: each kind of state has its own arrays).
class NameTable {
 public:
  static constexpr int kForloop = 0;
  static constexpr int kTablerowloop = 1;

  NameTable();
  int add(std::string_view name);
  // The slot of `name`, or -1 when the template never names it.
  int slot_of(std::string_view name) const;
  const std::string& name(int slot) const { return names_[static_cast<std::size_t>(slot)]; }
  std::size_t size() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, int, StringHash, std::equal_to<>> slots_;
};

// A parsed template with the slots of its names filled in.
struct ParsedTemplate {
  Body body;
  NameTable names;
};

// Adds every name of `body` to `names` and writes its slot into the nodes and expressions that
// hold it.
void assign_slots(Body& body, NameTable& names);

}  // namespace orvane_tavrin::liquid
