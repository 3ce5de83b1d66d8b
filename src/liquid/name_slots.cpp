/*
 * Walks a parsed template tree once and gives every variable name it meets a slot in a NameTable,
 * writing that slot into the node or expression that holds the name. SlotWriter recurses from
 * bodies into nodes, and from nodes into loop specs, conditions, filter chains and expressions.
 * Every slot comes from NameTable::add, which hands back the existing slot for a name already
 * seen, so equal names get one slot across the whole template. The table's constructor claims the
 * first two slots before any template name is added.
 */
#include "liquid/name_slots.h"

namespace orvane_tavrin::liquid {
namespace {

class SlotWriter {
 public:
  explicit SlotWriter(NameTable& names) : names_(names) {}

  // Slots are numbered in the order names first appear in this depth-first walk.
  void body(Body& b) {
    for (auto& node : b.nodes) this->node(*node);
  }

 private:
  void node(Node& n) {
    switch (n.kind) {
      case NodeKind::Output:
        filtered(static_cast<OutputNode&>(n).value);
        break;
      case NodeKind::Assign: {
        auto& assign = static_cast<AssignNode&>(n);
        // Assign and capture targets get slots even when the template never reads them.
        assign.slot = names_.add(assign.target);
        filtered(assign.value);
        break;
      }
      case NodeKind::Capture: {
        auto& capture = static_cast<CaptureNode&>(n);
        capture.slot = names_.add(capture.target);
        body(capture.body);
        break;
      }
      case NodeKind::If:
        for (auto& branch : static_cast<IfNode&>(n).branches) {
          if (branch.condition) condition(*branch.condition);
          body(branch.body);
        }
        break;
      case NodeKind::Case: {
        auto& case_node = static_cast<CaseNode&>(n);
        expression(case_node.subject);
        for (auto& block : case_node.blocks) {
          for (auto& value : block.values) expression(value);
          body(block.body);
        }
        break;
      }
      case NodeKind::For: {
        auto& loop = static_cast<ForNode&>(n);
        // loop.name and the loop variable that spec() adds draw from the same table, so equal
        // strings get the same slot number.
        loop.name_slot = names_.add(loop.name);
        spec(loop.spec);
        body(loop.body);
        body(loop.else_body);
        break;
      }
      case NodeKind::Tablerow: {
        auto& loop = static_cast<TablerowNode&>(n);
        // Tablerow loops take no name slot; only their spec, cols and body are walked.
        spec(loop.spec);
        if (loop.cols) expression(*loop.cols);
        body(loop.body);
        break;
      }
      case NodeKind::Cycle: {
        auto& cycle = static_cast<CycleNode&>(n);
        if (cycle.group) expression(*cycle.group);
        for (auto& value : cycle.values) expression(value);
        break;
      }
      case NodeKind::Ifchanged:
        body(static_cast<IfchangedNode&>(n).body);
        break;
      // These kinds have no slot written. RenderContext::counter looks up counters by name, not by
      // slot.
      case NodeKind::Text:
      case NodeKind::Increment:
      case NodeKind::Decrement:
      case NodeKind::Break:
      case NodeKind::Continue:
        break;
    }
  }

  void spec(LoopSpec& s) {
    s.variable_slot = names_.add(s.variable);
    expression(s.collection);
    if (s.limit) expression(*s.limit);
    if (s.offset) expression(*s.offset);
  }

  void condition(Condition& c) {
    for (auto& term : c.terms) {
      expression(term.left);
      // A term with op None is a bare value, and its right side is not walked.
      if (term.op != CompareOp::None) expression(term.right);
    }
  }

  void filtered(FilteredExpression& f) {
    if (f.base) expression(*f.base);
    for (auto& call : f.filters) {
      for (auto& arg : call.args) expression(arg);
      for (auto& keyword : call.keyword_args) expression(keyword.second);
    }
  }

  void expression(Expression& e) {
    switch (e.kind) {
      case Expression::Kind::Literal:
        break;
      case Expression::Kind::Variable:
        // A variable whose name is itself an expression gets no slot of its own; only the inner
        // expression is walked.
        if (e.dynamic_name) {
          expression(*e.dynamic_name);
        } else {
          e.slot = names_.add(e.name);
        }
        // Only lookups that carry an expression are walked; the others hold plain keys.
        for (auto& lookup : e.lookups) {
          if (lookup.expression) expression(*lookup.expression);
        }
        break;
      case Expression::Kind::Range:
        expression(*e.first);
        expression(*e.last);
        break;
    }
  }

  NameTable& names_;
};

}  // namespace

// These two adds take slots 0 and 1, matching kForloop and kTablerowloop.
NameTable::NameTable() {
  add("forloop");
  add("tablerowloop");
}

// A new name takes the next index, so the first template name added after the constructor gets 2.
int NameTable::add(std::string_view name) {
  if (const int slot = slot_of(name); slot >= 0) return slot;
  const int slot = static_cast<int>(names_.size());
  names_.emplace_back(name);
  // The map key is a copy of the stored string, and the transparent StringHash with
  // std::equal_to<> lets slot_of search with a string_view.
  slots_.emplace(names_.back(), slot);
  return slot;
}

int NameTable::slot_of(std::string_view name) const {
  const auto it = slots_.find(name);
  return it == slots_.end() ? -1 : it->second;
}

void assign_slots(Body& body, NameTable& names) { SlotWriter(names).body(body); }

}  // namespace orvane_tavrin::liquid
