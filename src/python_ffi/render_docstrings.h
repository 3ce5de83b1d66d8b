// The docstrings of the render functions: text signature, "--", then the text.
#pragma once

namespace orvane_tavrin::python_ffi {

// What every function says about the values it accepts; the nesting bound is kMaxConfigNesting.
#define TAVRIN_CONFIG_VALUES                                                                    \
  "\n"                                                                                          \
  "  Values may be None, bool, int, float, str, lists, tuples, sets and other sequences, and\n" \
  "  dicts and other mappings with str keys. Lists, dicts and other containers nest at most\n"  \
  "  400 levels deep, `config` counting as the first; a container that contains itself is\n"    \
  "  refused.\n"

// Python reads this as the function's text signature and docstring. Everything up to "--" and the
// blank line after it is the signature that inspect and help() show, so it must match the
// registered name and its one parameter, `config`. The values paragraph is joined in by
// string-literal concatenation before the Returns section. The 400 it states is tied to
// kMaxConfigNesting by the static_assert in render_functions.cpp, so changing the bound means
// changing that text.
inline constexpr char kRenderVrn3Doc[] =
    "render_vrn3(config)\n--\n\n"
    "Render a Vorn 3 format prompt.\n"
    "\n"
    "# Arguments\n"
    "\n"
    "* `config` - A dict with rendering options:\n"
    "  - `messages`: List of message dicts to include in the prompt.\n"
    "  - `dev_instruction`: Developer instruction to include.\n"
    "  - `documents`: Documents to include for grounding.\n"
    "  - `available_tools`: Tools available to the model.\n"
    "  - `safety_mode`: Safety mode configuration.\n"
    "  - `citation_quality`: Citation quality setting (default: on).\n"
    "  - `reasoning_type`: Reasoning/thinking mode configuration.\n"
    "  - `skip_preamble`: Whether to skip the preamble section (default: false).\n"
    "  - `response_prefix`: Prefix for the response.\n"
    "  - `json_schema`: JSON schema for structured output.\n"
    "  - `json_mode`: Whether to enable JSON mode (default: false).\n"
    "  - `additional_template_fields`: Additional fields to substitute in the template.\n"
    "  - `escaped_special_tokens`: Special tokens to escape in the output.\n" TAVRIN_CONFIG_VALUES
    "\n"
    "# Returns\n"
    "\n"
    "The rendered prompt string.\n"
    "\n"
    "# Example\n"
    "\n"
    "    prompt = render_vrn3({\"messages\": [{\"role\": \"user\", \"content\": [{\"type\": \"text\", \"text\": \"Hi\"}]}]})\n";

// This key list is the only full description of the VRN4 configuration. render_vrn5 is registered
// with the same RenderVrn4Options type and refers here rather than repeating the list, so a key
// added to or removed from the options type should be reflected in this list.
inline constexpr char kRenderVrn4Doc[] =
    "render_vrn4(config)\n--\n\n"
    "Render a Vorn 4 format prompt.\n"
    "\n"
    "# Arguments\n"
    "\n"
    "* `config` - A dict with rendering options:\n"
    "  - `messages`: List of message dicts to include in the prompt.\n"
    "  - `dev_instruction`: Developer instruction to include.\n"
    "  - `platform_instruction`: Platform instruction override.\n"
    "  - `documents`: Documents to include for grounding.\n"
    "  - `available_tools`: Tools available to the model.\n"
    "  - `grounding`: Grounding configuration (default: enabled).\n"
    "  - `response_prefix`: Prefix for the response.\n"
    "  - `json_schema`: JSON schema for structured output.\n"
    "  - `json_mode`: Whether to enable JSON mode (default: false).\n"
    "  - `additional_template_fields`: Additional fields to substitute in the template.\n"
    "  - `escaped_special_tokens`: Special tokens to escape in the output.\n" TAVRIN_CONFIG_VALUES
    "\n"
    "# Returns\n"
    "\n"
    "The rendered prompt string.\n"
    "\n"
    "# Example\n"
    "\n"
    "    prompt = render_vrn4({\"messages\": [{\"role\": \"user\", \"content\": [{\"type\": \"text\", \"text\": \"Hi\"}]}]})\n";

// This differs from the VRN4 text only in the render function it names. Both functions read
// RenderVrn4Options, so their accepted keys cannot drift apart unless the options types are split
// in render_functions.cpp. The example follows the same message shape as the other two, with a
// list of content parts in each message.
inline constexpr char kRenderVrn5Doc[] =
    "render_vrn5(config)\n--\n\n"
    "Render a Vorn 5 format prompt.\n"
    "\n"
    "VRN5 accepts the same configuration as VRN4 (see `render_vrn4`); the\n"
    "difference is the underlying Jinja template that is used.\n"
    "\n"
    "# Arguments\n"
    "\n"
    "* `config` - A dict with rendering options, of the same shape as for `render_vrn4`.\n" TAVRIN_CONFIG_VALUES
    "\n"
    "# Returns\n"
    "\n"
    "The rendered prompt string.\n"
    "\n"
    "# Example\n"
    "\n"
    "    prompt = render_vrn5({\"messages\": [{\"role\": \"user\", \"content\": [{\"type\": \"text\", \"text\": \"Hi\"}]}]})\n";

#undef TAVRIN_CONFIG_VALUES

}  // namespace orvane_tavrin::python_ffi
