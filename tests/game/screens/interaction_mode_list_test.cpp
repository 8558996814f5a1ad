// Tests of the screen stack: push, pop, replace and top with their refusal rules, and the stack
// never owning its screens.
#include "game/screens/interaction_mode_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/screens/interaction_mode.h"
#include "game/screens/shell_context.h"

namespace {

// A screen that logs its activations and can refuse them; active tells whether it believes it
// is the top.
class ScriptedScreen : public InteractionMode {
public:
  ScriptedScreen(std::string screenName, std::vector<std::string>& sharedLog)
      : InteractionMode(&shellContext), name(std::move(screenName)), log(sharedLog) {}
  int Activate() override {
    log.push_back(name + "+");
    if (refuseActivate) return 0;
    active = true;
    return 1;
  }
  int Deactivate() override {
    log.push_back(name + "-");
    if (refuseDeactivate) return 0;
    active = false;
    return 1;
  }
  std::string name;
  std::vector<std::string>& log;
  bool refuseActivate = false;
  bool refuseDeactivate = false;
  bool active = false;
};

class ScreenStack : public ::testing::Test {
protected:
  std::vector<std::string> log;
  ScriptedScreen a{"a", log}, b{"b", log}, c{"c", log};
  InteractionModeList stack;

  void TearDown() override {
    while (stack.Count() > 0) stack.DetachAt(0);
  }
  std::vector<InteractionMode*> Screens() {
    std::vector<InteractionMode*> out;
    for (int32_t i = 0; i < stack.Count(); ++i) {
      out.push_back(static_cast<InteractionMode*>(stack.At(i)));
    }
    return out;
  }
  using Log = std::vector<std::string>;
};

TEST_F(ScreenStack, EmptyStackHasNoTopAndCannotPopOrReplace) {
  EXPECT_EQ(stack.Top(), nullptr);
  EXPECT_EQ(stack.Pop(), 0);
  EXPECT_EQ(stack.Replace(&a), 0);
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(ScreenStack, PushOntoEmptyOnlyActivatesAndAppends) {
  EXPECT_EQ(stack.Push(&a), 1);
  EXPECT_EQ(log, (Log{"a+"}));
  EXPECT_EQ(stack.Top(), &a);
  EXPECT_TRUE(a.active);
}

TEST_F(ScreenStack, PushDeactivatesTheTopThenActivatesTheNewScreen) {
  ASSERT_EQ(stack.Push(&a), 1);
  log.clear();
  EXPECT_EQ(stack.Push(&b), 1);
  EXPECT_EQ(log, (Log{"a-", "b+"}));
  EXPECT_EQ(Screens(), (std::vector<InteractionMode*>{&a, &b}));
  EXPECT_FALSE(a.active);
  EXPECT_TRUE(b.active);
}

TEST_F(ScreenStack, PushFailsWhenTheTopRefusesToLeave) {
  ASSERT_EQ(stack.Push(&a), 1);
  a.refuseDeactivate = true;
  log.clear();
  EXPECT_EQ(stack.Push(&b), 0);
  EXPECT_EQ(log, (Log{"a-"}));  // b is never asked
  EXPECT_EQ(stack.Top(), &a);
  EXPECT_TRUE(a.active);
}

TEST_F(ScreenStack, RefusedPushActivatesTheOldTopAgain) {
  ASSERT_EQ(stack.Push(&a), 1);
  b.refuseActivate = true;
  log.clear();
  EXPECT_EQ(stack.Push(&b), 0);
  EXPECT_EQ(log, (Log{"a-", "b+", "a+"}));
  EXPECT_EQ(Screens(), (std::vector<InteractionMode*>{&a}));
  EXPECT_TRUE(a.active);  // it keeps receiving frames, so it must be active
}

TEST_F(ScreenStack, RefusedPushOntoEmptyLeavesItEmpty) {
  a.refuseActivate = true;
  EXPECT_EQ(stack.Push(&a), 0);
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.Push(nullptr), 0);
}

// The screens live on the test's frame: a stack that deleted one would fail under ASan.
TEST_F(ScreenStack, PopActivatesTheScreenBelowAndDetachesWithoutDeleting) {
  ASSERT_EQ(stack.Push(&a), 1);
  ASSERT_EQ(stack.Push(&b), 1);
  log.clear();
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_EQ(log, (Log{"b-", "a+"}));
  EXPECT_EQ(stack.Top(), &a);
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_EQ(stack.Top(), nullptr);
}

TEST_F(ScreenStack, PopRefusals) {
  ASSERT_EQ(stack.Push(&a), 1);
  ASSERT_EQ(stack.Push(&b), 1);
  // The top refuses to leave: nothing changes.
  b.refuseDeactivate = true;
  log.clear();
  EXPECT_EQ(stack.Pop(), 0);
  EXPECT_EQ(log, (Log{"b-"}));
  EXPECT_EQ(stack.Top(), &b);
  // The screen below refuses: the top stays, active again.
  b.refuseDeactivate = false;
  a.refuseActivate = true;
  log.clear();
  EXPECT_EQ(stack.Pop(), 0);
  EXPECT_EQ(log, (Log{"b-", "a+", "b+"}));
  EXPECT_EQ(Screens(), (std::vector<InteractionMode*>{&a, &b}));
  EXPECT_TRUE(b.active);
}

TEST_F(ScreenStack, ReplaceOfTheOnlyScreen) {
  ASSERT_EQ(stack.Push(&a), 1);
  log.clear();
  EXPECT_EQ(stack.Replace(&b), 1);
  EXPECT_EQ(log, (Log{"a-", "b+"}));
  EXPECT_EQ(Screens(), (std::vector<InteractionMode*>{&b}));
}

TEST_F(ScreenStack, ReplaceKeepsTheDepth) {
  ASSERT_EQ(stack.Push(&a), 1);
  ASSERT_EQ(stack.Push(&b), 1);
  log.clear();
  EXPECT_EQ(stack.Replace(&c), 1);
  // The pop activates a, which then leaves again for c.
  EXPECT_EQ(log, (Log{"b-", "a+", "a-", "c+"}));
  EXPECT_EQ(Screens(), (std::vector<InteractionMode*>{&a, &c}));
  EXPECT_FALSE(a.active);
  EXPECT_TRUE(c.active);
}

TEST_F(ScreenStack, RefusedReplaceActivatesTheScreenLeftOnTop) {
  ASSERT_EQ(stack.Push(&a), 1);
  ASSERT_EQ(stack.Push(&b), 1);
  c.refuseActivate = true;
  log.clear();
  EXPECT_EQ(stack.Replace(&c), 0);
  EXPECT_EQ(log, (Log{"b-", "a+", "a-", "c+", "a+"}));
  EXPECT_EQ(Screens(), (std::vector<InteractionMode*>{&a}));
  EXPECT_TRUE(a.active);
  EXPECT_FALSE(b.active);
}

TEST_F(ScreenStack, ReplaceStopsWhereARefusalComes) {
  ASSERT_EQ(stack.Push(&a), 1);
  ASSERT_EQ(stack.Push(&b), 1);
  // The top refuses to leave: nothing changes.
  b.refuseDeactivate = true;
  log.clear();
  EXPECT_EQ(stack.Replace(&c), 0);
  EXPECT_EQ(log, (Log{"b-"}));
  EXPECT_EQ(stack.Top(), &b);
  // The screen uncovered refuses to leave again: it stays the top, active.
  b.refuseDeactivate = false;
  a.refuseDeactivate = true;
  log.clear();
  EXPECT_EQ(stack.Replace(&c), 0);
  EXPECT_EQ(log, (Log{"b-", "a+", "a-"}));
  EXPECT_EQ(Screens(), (std::vector<InteractionMode*>{&a}));
  EXPECT_TRUE(a.active);
}

TEST_F(ScreenStack, IsAListOfItsOwnClass) {
  EXPECT_TRUE(IsKindOf(stack.GetType(), List::ClassRecord()));
  Type* made = InteractionModeList::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), InteractionModeList::ClassRecord());
  delete made;
}

}  // namespace
