#include <functional>
#include <new>

#include "app/imageview.h"
#include "fake_host.h"
#include "image/rgbbuffer.h"
#include "numeric/core/bitmask.h"
#include "numeric/core/matrix.h"
#include "numeric/filters/localfilters.h"
#include "params/commandids/blur.h"
#include "support/zep_test.h"

namespace {
class AllocationRefusalTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    v.currentLayer().dim(4, 3, 0x17);
    v.currentBitmap() = DisplayBitmap(4, 3);
  }
  FakeHost host;
  CImageView v{&host};
};

// Every container that refuses a size before allocating (absurd, or beyond the memory
// available) shows nothing itself: the command road must then say "Out of Memory", and
// never stay silent as it does for a refusal that has shown its own message.
TEST_F(AllocationRefusalTest, ARefusalThatShowedNothingIsToldByTheCommandRoad) {
  struct Case {
    const char* what;
    std::function<void()> allocate;
  } cases[] = {
      {"display bitmap, absurd", [] { DisplayBitmap(-1, 5); }},
      {"display bitmap, beyond memory", [] { DisplayBitmap(40000, 40000); }},
      {"bit mask, absurd", [] { bitmask().dim(70000, 70000); }},
      {"bit mask, beyond memory", [] { bitmask().dim(40000, 40000); }},
      {"byte mask, absurd", [] { bytemask().dim(-3, 4); }},
      {"byte mask, beyond memory", [] { bytemask().dim(40000, 40000); }},
      {"byte matrix, absurd", [] { cmatrix().dim(70000, 70000); }},
      {"byte matrix, beyond memory", [] { cmatrix().dim(40000, 40000); }},
      {"disc wider than a plane holds",
       [] {
         matrix m;
         m.dim(2, 2);
         discmean(m, 30000, nullptr, false);
       }},
  };
  platform.memory.availPhys = 64u << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static std::function<void()> allocate;
    allocate = c.allocate;
    const CommandEntry row{cmd::Fast3x3Average, [](CImageView&, int) { allocate(); }, nullptr};
    CImageView::RegisterCommands({&row, 1});
    ui.ExpectMessage("Out of Memory");
    EXPECT_EQ(v.Dispatch(cmd::Fast3x3Average), StepOutcome::Failed);
    ui.VerifyAllAnswered();
  }
}
}  // namespace
