/*
 * Tests the progress module against the fixture's scripted ui, which records the percentages drawn
 * and each pane's text, and its platform, whose CancelAtPoll makes a chosen poll report a cancel.
 * StartProgress sets a total and shows the pane; StepProgress and StepProgressBy count ticks,
 * repaint when the percentage changes and poll for a cancel. A cancel suspends the progress, and
 * ticks are then ignored until StartProgress or ResumeProgress. StepProgressOrThrow throws
 * Cancelled instead and does not suspend.
 */
#include "platform/progress.h"

#include <limits>
#include <vector>

#include "platform/errors.h"
#include "support/zep_test.h"

using ProgressTest = ZepTest;

TEST_F(ProgressTest, TwoHundredTicksReachOneHundredAtTheEnd) {
  StartProgress(200);
  EXPECT_EQ(ui.progressPaneShown, 1);
  // 0.505 is 101/200, so the percentage passes 100 only after the last tick.
  EXPECT_FLOAT_EQ(Progress().factor, 0.505f);
  std::vector<int> percents;
  std::vector<int> lastShown;
  for (int tick = 1; tick <= 201; ++tick) {
    EXPECT_FALSE(StepProgress());
    percents.push_back(Progress().percent);
    lastShown.push_back(Progress().lastShown);
  }
  // The values fit the count times the factor, truncated: tick 1 gives 0.505, so 0; tick 3 gives
  // 1.515, so 1; tick 201 gives 101.5, so 101.
  EXPECT_EQ(percents[0], 0);
  EXPECT_EQ(percents[1], 1);
  EXPECT_EQ(percents[2], 1);
  EXPECT_EQ(percents[198], 100);
  EXPECT_EQ(percents[199], 100);
  EXPECT_EQ(percents[200], 101);
  EXPECT_EQ(lastShown[200], 100);  // drawn but not stored
  // One repaint per new percentage: 0..100 once each, then 101.
  std::vector<int> expected;
  // 201 ticks draw 102 times: each percentage from 0 to 101, once.
  for (int p = 0; p <= 101; ++p) expected.push_back(p);
  EXPECT_EQ(ui.progressDrawn, expected);
}

TEST_F(ProgressTest, CancelAtTheFirstTickSuspends) {
  // The first poll reports a cancel.
  platform.CancelAtPoll(1);
  StartProgress(10);
  EXPECT_TRUE(StepProgress());
  EXPECT_TRUE(Progress().suspended);
  // The cancelled tick is not counted and draws nothing.
  EXPECT_EQ(Progress().count, 0);
  EXPECT_TRUE(ui.progressDrawn.empty());

  platform.CancelAtPoll(0);
  EXPECT_FALSE(StepProgress());  // suspended ticks neither count nor draw
  EXPECT_EQ(Progress().count, 0);
  StartProgress(10);  // a new start resumes
  EXPECT_FALSE(Progress().suspended);
  EXPECT_FALSE(StepProgress());
  EXPECT_EQ(Progress().count, 1);
}

TEST_F(ProgressTest, ThrowingTickUnwindsWithoutSuspending) {
  StartProgress(4);
  StepProgressOrThrow();
  platform.CancelAtPoll(1);
  // The cancelled tick throws without being counted, so the count stays at the one tick before it.
  EXPECT_THROW(StepProgressOrThrow(), Cancelled);
  EXPECT_FALSE(Progress().suspended);
  EXPECT_EQ(Progress().count, 1);
}

TEST_F(ProgressTest, SuspendedTicksAreIgnoredUntilResumed) {
  StartProgress(100);
  SuspendProgress();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(StepProgress());
  EXPECT_EQ(Progress().count, 0);
  ResumeProgress();
  EXPECT_FALSE(StepProgress());
  EXPECT_EQ(Progress().count, 1);
}

TEST_F(ProgressTest, StatusTextGoesToItsPane) {
  SetStatusText("Iteration 3", 4);
  EXPECT_EQ(ui.paneText[4], "Iteration 3");
}

TEST_F(ProgressTest, BatchedTicksEndAsSingleTicksDo) {
  // Batches of every length, over totals whose percentages change every tick, every few
  // ticks and past 100, and one whose percentage never moves (a factor of 0): the same
  // count, percentage and repaints as one tick at a time.
  const float never = std::numeric_limits<float>::infinity();
  for (float total : {7.0f, 200.0f, 1234.0f, 50000.0f, never}) {
    for (int64_t batch : {1, 2, 3, 17, 1000, 70000}) {
      // 1.3 times the total runs past 100; the infinite total gets a fixed 90000 ticks.
      const int64_t ticks = total == never ? 90000 : int64_t(total * 1.3f);
      StartProgress(total);
      for (int64_t i = 0; i < ticks; ++i) ASSERT_FALSE(StepProgress());
      const ProgressState single = Progress();
      const std::vector<int> drawn = ui.progressDrawn;
      ui.progressDrawn.clear();
      StartProgress(total);
      for (int64_t done = 0; done < ticks; done += batch)
        ASSERT_FALSE(StepProgressBy(std::min(batch, ticks - done)));
      EXPECT_EQ(Progress().count, single.count) << total << " " << batch;
      EXPECT_EQ(Progress().percent, single.percent) << total << " " << batch;
      EXPECT_EQ(Progress().lastShown, single.lastShown) << total << " " << batch;
      EXPECT_EQ(ui.progressDrawn, drawn) << total << " " << batch;
      ui.progressDrawn.clear();
    }
  }
}

TEST_F(ProgressTest, BatchedTicksPollOnceAndCountNothingOnACancel) {
  StartProgress(100);
  EXPECT_FALSE(StepProgressBy(0));  // nothing to issue: no poll
  EXPECT_FALSE(StepProgressBy(10));
  // Ten ticks in one call poll once, not ten times.
  EXPECT_EQ(platform.polls, 1);
  platform.CancelAtPoll(1);
  EXPECT_TRUE(StepProgressBy(10));
  EXPECT_TRUE(Progress().suspended);
  // The cancelled batch adds nothing: 10 is the first batch alone.
  EXPECT_EQ(Progress().count, 10);
  platform.CancelAtPoll(0);
  EXPECT_FALSE(StepProgressBy(5));  // suspended: nothing counts
  EXPECT_EQ(Progress().count, 10);
}
