/*
 * Gates the stored workspace id: an empty id comes back as an engaged empty string, an invalid one
 * as nullopt.
 */
#include "settings/settings.hpp"

#include "zorvel/providers/qwen_workspace.hpp"

namespace zorvel::app {

std::optional<std::string> Settings::usable_qwen_workspace_id() const {
  if (qwen_workspace_id.empty() || providers::is_qwen_workspace_label(qwen_workspace_id)) {
    return qwen_workspace_id;
  }
  return std::nullopt;
}

}  // namespace zorvel::app
