// The compiled template decides per attribute name which kinds of value have a method of that name;
// the decision must match what a render finds on the value itself.
#include <gtest/gtest.h>

#include "jinja/operators.h"

namespace orvane_tavrin::jinja {
namespace {

TEST(MethodKinds, AgreeWithTheMethodsAValueHas) {
  const Value samples[] = {Value::string("s"),         Value::map(),           Value::list(),
                           Value::tuple({}),           Value::integer(1),      Value::none(),
                           Value::namespace_object(),  Value::undefined()};
  const char* names[] = {"strip", "split", "join", "items", "keys", "get", "pop", "copy", "update", "append", "index",
                         "count", "cycle", "reverse", "role", "content", "", "x", "itemz", "Items"};
  for (const char* name : names) {
    for (const Value& sample : samples) {
      EXPECT_EQ((method_kinds(name) & kind_bit(sample.kind())) != 0, has_method(sample, name)) << name << " on " << sample.type_name();
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::jinja
