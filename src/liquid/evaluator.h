// Fourth stage: renders a parsed template against a context into one output buffer. break and
// continue travel back up as the Flow of the nodes that met them.
#pragma once

#include <string>
#include <vector>

#include "liquid/ast.h"
#include "liquid/render_context.h"

namespace orvane_tavrin::liquid {

enum class Flow { Normal, Break, Continue };

class Evaluator {
 public:
  explicit Evaluator(RenderContext& context) : ctx_(context) {}

  // Appends the body's output to `out`; raises LiquidError with the line of the node that failed.
  Flow render(const Body& body, std::string& out);

 private:
  Flow render_node(const Node& node, std::string& out);
  Flow render_if(const IfNode& node, std::string& out);
  Flow render_case(const CaseNode& node, std::string& out);
  Flow render_for(const ForNode& node, std::string& out);
  Flow render_tablerow(const TablerowNode& node, std::string& out);
  void render_cycle(const CycleNode& node, std::string& out);
  void render_counter(const CounterNode& node, std::string& out);
  Flow render_capture(const CaptureNode& node);
  Flow render_ifchanged(const IfchangedNode& node, std::string& out);

  // The value of `e`, read in place where it is held (the template, the render's variables, the
  // caller's data) or else computed into `scratch`; valid until the next assignment.
  const Value& evaluate(const Expression& e, Value& scratch);
  const Value& evaluate(const FilteredExpression& e, Value& scratch);
  const Value& lookup(const Expression& e, Value& scratch);
  bool test(const Condition& c);
  bool compare(const Comparison& c);
  void emit(const std::string& text, std::string& out);

  RenderContext& ctx_;
  // The arguments of the filter being applied, and where those computed are held; kept to reuse
  // their buffers.
  std::vector<const Value*> filter_args_;
  std::vector<Value> filter_arg_scratch_;
};

}  // namespace orvane_tavrin::liquid
