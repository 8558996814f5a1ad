// Tests of StatusMsg: the starting state, the text and range setters, progress and the countdown.
#include "core/status_msg.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the fields of a status message after creation and after each call that changes them. The
// setters overlap only in part: each replaces the text, but they differ in what happens to value,
// range, progress and flag, so the tests set fields beforehand and see which survive. The
// countdown keeps a counter and a limit between calls and must be restarted to report false again
// after it has run out.
TEST(StatusMsgTest, StartsAtZeroIncludingTheCountdown) {
  Type* made = StatusMsg::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), StatusMsg::ClassRecord());
  EXPECT_STREQ(StatusMsg::ClassRecord()->name, "StatusMsg");
  EXPECT_EQ(StatusMsg::ClassRecord()->parent, Type::ClassRecord());
  auto* msg = static_cast<StatusMsg*>(made);
  EXPECT_TRUE(msg->text.IsNull());
  EXPECT_EQ(msg->lines.Count(), 0);
  const int32_t fields[] = {msg->value,    msg->rangeStart,       msg->rangeEnd,
                            msg->progress, msg->countdownCounter, msg->countdownLimit,
                            msg->flag};
  for (int32_t f : fields) EXPECT_EQ(f, 0);
  delete made;
}

TEST(StatusMsgTest, CountdownTicks) {
  // With limit 3 the first two ticks report false, and the third and later ones true. Limits of 0
  // and below are already reached at the first tick.
  const struct {
    int32_t limit;
    std::vector<bool> ticks;
  } cases[] = {
      {3, {false, false, true, true}},
      {0, {true, true}},
      {1, {true, true}},
      {-2, {true}},
  };
  for (const auto& c : cases) {
    StatusMsg msg;
    msg.StartCountdown(c.limit);
    for (size_t i = 0; i < c.ticks.size(); ++i) {
      EXPECT_EQ(msg.Tick(), c.ticks[i]) << "limit " << c.limit << " tick " << i;
    }
  }
  // Restarting counts from 0 again.
  StatusMsg msg;
  msg.StartCountdown(2);
  // The second tick uses up limit 2, so the false after restarting shows that the counter was
  // cleared.
  msg.Tick();
  msg.Tick();
  msg.StartCountdown(2);
  EXPECT_FALSE(msg.Tick());
  EXPECT_TRUE(msg.Tick());
}

TEST(StatusMsgTest, SettersResetWhatTheySay) {
  StatusMsg msg;
  msg.SetFlag(7);
  msg.AddProgress(5);
  msg.AddProgress(-2);
  EXPECT_EQ(msg.progress, 3);

  // Progress stands at 3 here, so the 0 checked below comes from this call.
  msg.SetTextAndRange("loading", 10, 20);
  EXPECT_STREQ(msg.text.Text(), "loading");
  EXPECT_EQ(msg.rangeStart, 10);
  EXPECT_EQ(msg.rangeEnd, 20);
  EXPECT_EQ(msg.progress, 0);
  EXPECT_EQ(msg.flag, 7);  // the range keeps the flag

  msg.AddProgress(4);
  msg.SetTextAndValue("lighting", 99);
  EXPECT_STREQ(msg.text.Text(), "lighting");
  EXPECT_EQ(msg.value, 99);
  EXPECT_EQ(msg.progress, 0);
  EXPECT_EQ(msg.flag, 0);  // the value clears it
  // Setting a value leaves the earlier range in place.
  EXPECT_EQ(msg.rangeStart, 10);

  msg.SetText("done");
  EXPECT_STREQ(msg.text.Text(), "done");
  EXPECT_EQ(msg.value, 99);
  msg.SetText(nullptr);
  EXPECT_TRUE(msg.text.IsNull());
}

TEST(StatusMsgTest, TakeLinesEmptiesTheOtherList) {
  StrList source;
  ASSERT_EQ(source.Append(new Str("first")), 1);
  ASSERT_EQ(source.Append(new Str("second")), 1);
  StatusMsg msg;
  // This line must vanish: the lines taken replace the old ones, giving a count of 2 and not 3.
  ASSERT_EQ(msg.lines.Append(new Str("old")), 1);
  msg.TakeLines(source);
  EXPECT_EQ(source.Count(), 0);
  ASSERT_EQ(msg.lines.Count(), 2);
  EXPECT_STREQ(msg.lines.ItemAt(0)->Text(), "first");
  EXPECT_STREQ(msg.lines.ItemAt(1)->Text(), "second");
  // The emptied list is still usable.
  ASSERT_EQ(source.Append(new Str("again")), 1);
  EXPECT_EQ(source.Count(), 1);
}

}  // namespace
