// The prompt renderer's entry points. Each returns the prompt text or throws errors::TavrinError.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "templating/options.h"

namespace orvane_tavrin::templating {

std::string render_vrn3(const RenderVrn3Options& options);
std::string render_vrn4(const RenderVrn4Options& options);
// Resolves the Vorn 5 template ids, then takes the Vorn 4 steps in Jinja mode with Vorn 5 messages.
std::string render_vrn5(const RenderVrn4Options& options);

enum class VRN3JinjaTemplates { V1, V2, V3 };

// "vrn3-v1", "vrn3-v2", "vrn3-v3"; anything else gives std::nullopt ("unknown template id: {}").
std::optional<VRN3JinjaTemplates> vrn3_jinja_template_from_str(std::string_view id);

}  // namespace orvane_tavrin::templating
