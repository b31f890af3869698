/*
 * Decides from a map of each process to its parent whether a capture may start and which streams
 * it takes. Both functions rest on platform::is_ancestor_or_self, but treat its failure
 * differently: the check before the capture returns the error, while the choice of streams merely
 * leaves that stream out.
 */
#include "process_tree.hpp"

namespace zorvel::audio_host {

namespace {
constexpr const char* kTreeOverlap = "selected process tree includes the translator or belongs to it";
}

std::expected<void, std::string> check_process_tree(const CaptureTarget& target, ProcessId excluded,
                                                    ProcessId self, const ParentMap& parents) {
  const auto own = parents.find(self);
  if (own == parents.end() || own->second != excluded)
    return std::unexpected(std::string("excluded PID must be the helper's parent application"));
  if (!parents.contains(excluded)) return std::unexpected(std::string("parent process is no longer present"));
  const auto* process = std::get_if<ProcessTarget>(&target);
  if (process == nullptr) return {};
  if (!parents.contains(process->pid))
    return std::unexpected(std::string("selected process is no longer present"));
  // Both directions are needed. With 100 excluded, a target 200 started by 100 is caught in the
  // first round, and a target 50 that started 100 in the second; equal PIDs already match in the
  // first.
  for (const auto& [ancestor, pid] : {std::pair{excluded, process->pid}, std::pair{process->pid, excluded}}) {
    const auto contained = platform::is_ancestor_or_self(ancestor, pid, parents);
    if (!contained) return std::unexpected(contained.error());
    if (*contained) return std::unexpected(std::string(kTreeOverlap));
  }
  return {};
}

bool stream_selected(const CaptureTarget& target, ProcessId excluded, std::optional<ProcessId> owner,
                     const ParentMap& parents) {
  if (const auto* process = std::get_if<ProcessTarget>(&target)) {
    if (!owner) return false;
    const auto inside = platform::is_ancestor_or_self(process->pid, *owner, parents);
    return inside.value_or(false);
  }
  if (!owner) return true;
  const auto ours = platform::is_ancestor_or_self(excluded, *owner, parents);
  // The answer must exist and be no: negating value_or(false) would let in a stream whose ancestry
  // cannot be told.
  return ours.has_value() && !*ours;
}

}  // namespace zorvel::audio_host
