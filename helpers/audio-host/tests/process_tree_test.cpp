#include "process_tree.hpp"

#include <gtest/gtest.h>

namespace zh = zorvel::audio_host;

namespace {

// init(1) -> shell(10) -> app(100) -> host(200)
//                                  -> app child(101)
//         -> meeting(300) -> meeting helper(301)
//         -> 500 <-> 501 (a cycle from a reused id)
const zh::ParentMap kParents{{1, 0},     {10, 1},    {100, 10},  {200, 100}, {101, 100},
                             {300, 1},   {301, 300}, {500, 501}, {501, 500}, {600, 501}};

zh::CaptureTarget process(zh::ProcessId pid) { return zh::ProcessTarget{pid, "/x", 1}; }

TEST(CheckProcessTree, ProvesParentTargetAndSeparateTrees) {
  const std::string kNotParent = "excluded PID must be the helper's parent application";
  const std::string kOverlap = "selected process tree includes the translator or belongs to it";
  const struct {
    const char* name;
    zh::CaptureTarget target;
    zh::ProcessId excluded, self;
    zh::ParentMap parents;
    std::string error;  // empty: passes
  } cases[] = {
      {"system capture", zh::SystemTarget{}, 100, 200, kParents, ""},
      {"another application", process(300), 100, 200, kParents, ""},
      {"a descendant of another application", process(301), 100, 200, kParents, ""},
      {"system, started by someone else", zh::SystemTarget{}, 10, 200, kParents, kNotParent},
      {"process, started by someone else", process(300), 300, 200, kParents, kNotParent},
      {"host missing from the snapshot", zh::SystemTarget{}, 100, 999, kParents, kNotParent},
      {"parent gone", zh::SystemTarget{}, 77, 200, {{200, 77}}, "parent process is no longer present"},
      {"target gone", process(444), 100, 200, kParents, "selected process is no longer present"},
      {"target is the translator", process(100), 100, 200, kParents, kOverlap},
      {"target is the translator's child", process(101), 100, 200, kParents, kOverlap},
      {"target is the host itself", process(200), 100, 200, kParents, kOverlap},
      {"target is the translator's shell", process(10), 100, 200, kParents, kOverlap},
      {"target is init", process(1), 100, 200, kParents, kOverlap},
      {"cyclic ancestry", process(600), 100, 200, kParents, "cyclic process ancestry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = zh::check_process_tree(c.target, c.excluded, c.self, c.parents);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(StreamSelected, FollowsTheTargetTreeOrEverythingOutsideTheExcludedTree) {
  const struct {
    const char* name;
    zh::CaptureTarget target;
    std::optional<zh::ProcessId> owner;
    bool selected;
  } cases[] = {
      {"target's own stream", process(300), 300, true},
      {"target's descendant", process(300), 301, true},
      {"stream of the target's parent", process(301), 300, false},
      {"stream of another tree", process(300), 101, false},
      {"unknown owner, process capture", process(300), std::nullopt, false},
      {"owner not in the snapshot, process capture", process(300), 4242, false},
      {"system: another application", zh::SystemTarget{}, 300, true},
      {"system: the translator", zh::SystemTarget{}, 100, false},
      {"system: the translator's child", zh::SystemTarget{}, 101, false},
      {"system: the translator's parent", zh::SystemTarget{}, 10, true},
      {"system: unknown owner", zh::SystemTarget{}, std::nullopt, true},
      {"system: owner not in the snapshot", zh::SystemTarget{}, 4242, true},
      {"system: cyclic ancestry", zh::SystemTarget{}, 600, false},
      {"process: cyclic ancestry", process(300), 600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zh::stream_selected(c.target, 100, c.owner, kParents), c.selected);
  }
}

}  // namespace
