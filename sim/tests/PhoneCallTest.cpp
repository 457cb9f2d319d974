// The telephone's call plans as a user writes them on the command line.
#include <gtest/gtest.h>

#include "PhoneCall.h"

namespace {

using tavrix::sim::ParsePhoneCall;
using tavrix::sim::PhoneAction;
using tavrix::sim::PhoneCallPlan;

// Every action is written as its word, any argument and an @ moment, so the line yields three
// actions. The words record, quiet and limit fill fields of the plan and add no action, even when
// they come last.
TEST(PhoneCallPlan, ActionsInTheOrderWritten) {
  PhoneCallPlan plan;
  std::string error;
  ASSERT_TRUE(ParsePhoneCall({"2", "100", "0301234", "keys", "1", "@silence", "keys", "42#", "@2.5", "hangup",
                              "@30", "record", "heard.wav", "quiet", "300", "limit", "60"},
                             plan, error))
      << error;
  EXPECT_EQ(plan.ctrl, 2);
  EXPECT_EQ(plan.called, "100");
  EXPECT_EQ(plan.calling, "0301234");
  ASSERT_EQ(plan.actions.size(), 3u);
  EXPECT_TRUE(plan.actions[0].onSilence);
  EXPECT_EQ(plan.actions[0].digits, "1");
  // An action waits either for silence or for a time: @2.5 leaves onSilence false and puts 2.5 in
  // at.
  EXPECT_FALSE(plan.actions[1].onSilence);
  EXPECT_DOUBLE_EQ(plan.actions[1].at, 2.5);
  EXPECT_EQ(plan.actions[2].kind, PhoneAction::Hangup);
  EXPECT_DOUBLE_EQ(plan.actions[2].at, 30);
  EXPECT_EQ(plan.recordPath, "heard.wav");
  EXPECT_EQ(plan.quietMs, 300);
  EXPECT_DOUBLE_EQ(plan.limitSeconds, 60);
}

TEST(PhoneCallPlan, TheCallingNumberIsOptional) {
  PhoneCallPlan plan;
  std::string error;
  // The word hangup stands where a calling number could, so the parser must see that it begins an
  // action and leave calling empty.
  ASSERT_TRUE(ParsePhoneCall({"1", "100", "hangup", "@silence"}, plan, error)) << error;
  EXPECT_EQ(plan.calling, "");
  ASSERT_EQ(plan.actions.size(), 1u);
  EXPECT_TRUE(plan.actions[0].onSilence);
}

TEST(PhoneCallPlan, WhatCannotBeReadIsNamed) {
  const struct {
    std::vector<std::string> args;
    const char* names;
  } cases[] = {
      {{"1"}, "CALLED"},
      {{"1", "100", "keys", "1", "soon"}, "soon"},
      {{"1", "100", "keys", "1", "@-2"}, "@-2"},
      {{"1", "100", "hangup"}, "hangup"},
      {{"1", "100", "quiet", "0"}, "quiet"},
      {{"1", "100", "0301", "jump"}, "jump"},
  };
  // Plan and error are new for each case, so text left by an earlier failure cannot satisfy the
  // search below.
  for (const auto& c : cases) {
    PhoneCallPlan plan;
    std::string error;
    EXPECT_FALSE(ParsePhoneCall(c.args, plan, error)) << c.names;
    // Only the offending word is looked for, which leaves the rest of the message free to change.
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
}

}  // namespace
