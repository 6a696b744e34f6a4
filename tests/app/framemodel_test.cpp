/*
 * Tests FrameModel, the frame-level command handler, against a CountingHost that only counts the
 * windows, about boxes and repaints it is asked for. The tests cover the cap on image windows,
 * resetting the options to their defaults, the Properties dialog and the diagnostic messages. Each
 * message a dispatch shows must be announced first on the fake ui from ZepTest, and memory figures
 * come from its fake platform.
 */
#include "app/framemodel.h"

#include "image/fpbuffer.h"
#include "params/commandids/autoquery.h"
#include "params/commandids/file.h"
#include "params/commandids/help.h"
#include "params/commandids/keys.h"
#include "params/commandids/options.h"
#include "params/dialog2.h"
#include "params/pageids/misc.h"
#include "params/recordoptions.h"
#include "platform/messages.h"
#include "support/zep_test.h"

namespace {
// ImageWindowCount reads the same counter that OpenImageWindow bumps, so a test can lower it to
// stand for a closed window.
class CountingHost : public FrameHost {
 public:
  void OpenImageWindow() override { ++windows; }
  int ImageWindowCount() const override { return windows; }
  void ShowAbout() override { ++abouts; }
  void Repaint() override { ++repaints; }
  int windows = 0, abouts = 0, repaints = 0;
};
}  // namespace

using FrameModelTest = ZepTest;

TEST_F(FrameModelTest, TenWindowsAtMost) {
  CountingHost host;
  FrameModel frame(&host);
  for (int i = 0; i < 10; ++i) frame.Dispatch(cmd::New);
  EXPECT_EQ(host.windows, 10);
  ui.ExpectMessage("Maximum Number of Windows is 10.");
  frame.Dispatch(cmd::New);
  EXPECT_EQ(host.windows, 10);
  --host.windows;  // one window closed
  // With the count lowered to 9 the cap no longer applies, so New opens a window again and no
  // message is announced.
  frame.Dispatch(cmd::New);
  EXPECT_EQ(host.windows, 10);
}

TEST_F(FrameModelTest, ResetKeepsTheReservedWordAndOptionsToggle) {
  CountingHost host;
  FrameModel frame(&host);
  RecordOptions& s = LiveOptions();
  SetLiveDefaults();
  // A marker value, so the test can tell whether the reset writes over the reserved word;
  // autoQuery and scrollAmount are moved away from their defaults so the reset has to restore
  // them.
  s.reserved = 0xBEEF;
  s.autoQuery = 0;
  s.scrollAmount = 7;
  frame.Dispatch(cmd::SetPropertiesToDefault);
  EXPECT_EQ(s.reserved, 0xBEEFu);
  EXPECT_EQ(s.autoQuery, 1);
  EXPECT_EQ(s.scrollAmount, 50);
  EXPECT_EQ(host.repaints, 1);
  EXPECT_EQ(frame.Checked(cmd::ScrollLockMultipleWindows), 1);
  frame.Dispatch(cmd::ScrollLockMultipleWindows);
  EXPECT_EQ(frame.Checked(cmd::ScrollLockMultipleWindows), 0);
  EXPECT_TRUE(frame.Dispatch(cmd::Nothing));
  EXPECT_FALSE(frame.Dispatch(cmd::OpenImage));
}

TEST_F(FrameModelTest, PropertiesOpensTheRootPageWhateverAutoQuerySays) {
  // A null host is enough here because the test expects nothing of the host.
  FrameModel frame(nullptr);
  SetLiveDefaults();
  LiveOptions().autoQuery = 0;
  PageId shownPage = page::kNone;
  ui.ExpectProperties([&](Dialog2& d) {
    shownPage = d.CurrentPage();
    return DialogResult::Cancel;
  });
  frame.Dispatch(cmd::Properties);
  EXPECT_EQ(shownPage, page::kProperties);
}

TEST_F(FrameModelTest, Diagnostics) {
  EXPECT_EQ(LargestSquareBitmap(100), 255);
  EXPECT_EQ(LargestSquareBitmap(uint64_t(GetDibBytes24(1000, 1000))), 1000);
  EXPECT_EQ(LargestSquareBitmap(uint64_t(1) << 62), 99999);  // the probe's ceiling
  FrameModel frame(nullptr);
  // 2000 × 2000 pixels at 3 bytes each is 12,000,000 bytes, so the report reads 4.000000
  // megapixels and 0.012000 gigabytes.
  platform.memory.availPhys = uint64_t(GetDibBytes24(2000, 2000));
  ui.ExpectMessage("2000 X 2000 Pixels\n\n4.000000 Megapixels\n\n0.012000 Gigabytes");
  frame.Dispatch(cmd::MaximumDibSize);
  EXPECT_EQ(ui.messages.back().caption, "Approximate Maximum Possible DIB Size");
  ui.ExpectMessageStartingWith("\n\nMEMORY STATUS:\nMemory usage: 25 Percent");
  frame.Dispatch(cmd::CurrentMemoryStatus);
  ui.ExpectMessageStartingWith("ZEP is provided \"as is\"");
  frame.Dispatch(cmd::LegalDisclaimer);
  EXPECT_EQ(ui.messages.back().caption, "Legal Notice");
  // What the user asked to see is told as a notice, never as a failure; the memory
  // report of a failed allocation is none.
  for (const auto& m : ui.messages) EXPECT_TRUE(m.style.notice) << m.caption;
  ui.ExpectMessageStartingWith("Out of memory!");
  ShowMemoryStatus("Out of memory!");
  EXPECT_FALSE(ui.messages.back().style.notice);
  EXPECT_EQ(HomePageUrl().rfind("file://", 0), 0u);
}
