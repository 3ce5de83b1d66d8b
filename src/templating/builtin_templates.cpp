// Placeholder texts until the built-in templates are embedded at build time.
#include "templating/options.h"

namespace orvane_tavrin::templating {

std::string_view builtin_vrn3_liquid_template() { return "{{ 'vorn 3 liquid template not built yet' }}"; }
std::string_view builtin_vrn4_liquid_template() { return "{{ 'vorn 4 liquid template not built yet' }}"; }

}  // namespace orvane_tavrin::templating
