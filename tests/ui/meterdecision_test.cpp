// The one-shot meter decision of the Setup job: the meter replaces the status line when the first
// timer tick finds less than a third written, or at once when no timer can be had. Two in-use
// questions (running programs at two entries' targets) hold the pass where the script looks.
#include <filesystem>

#include "ui/ui.h"
#include "ui_harness.h"

namespace fs = std::filesystem;
using namespace uitest;

namespace {

enum class Tick { Fails, Early, AfterAThird };

struct DecisionCase {
  const char* name;
  Tick tick;
  bool meterShown;
};

class MeterDecisionTest : public UiTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(MeterDecisionTest, TheFirstTickDecidesOnceForThePass) {
  const DecisionCase& c = GetParam();
  Job job;
  job.flags = FLAG_WAIT_MODE;   // the dialog stays up after the pass, so it can be looked at
  job.command = "setup.sh";
  job.zip = InfoZip(h.dir, {{"setup.sh", "#!/bin/sh\nexit 0\n"},
                            {"big1.bin", zipfixture::Pattern(60000, 1)},
                            {"busy1.exe", "replacement"},
                            {"big2.bin", zipfixture::Pattern(60000, 2)},
                            {"busy2.exe", "replacement"}});
  h.Prepare(job);
  BusyProgram busy1, busy2;
  HWND blocker = 0;
  struct Look {
    bool meter, status, meterVisible;
    WORD timer;
  } atFirstPause{}, atSecondPause{}, afterPass{};
  auto look = [&](Look& l) {
    l.meter = h.Visible(ID_METER);
    l.status = h.Visible(ID_STATUS);
    l.meterVisible = sfx.meterVisible != 0;
    l.timer = sfx.meterTimer;
  };
  h.steps = {
      Note([&] { return h.MainIsModal(); },
           [&] {
             std::string folder = h.FolderHost();
             EXPECT_TRUE(busy1.Start(folder + "/busy1.exe"));
             EXPECT_TRUE(busy2.Start(folder + "/busy2.exe"));
             if (c.tick == Tick::Fails) DriverFailTimers(true);
             DriverAdvanceClock(20);   // the script is looked at right at the first write
             DriverClick(h.Item(ID_SETUP));
           },
           "Setup"),
      Note([&] { return sfx.extracting != 0; },
           [&] {
             DriverFailTimers(false);
             if (c.tick == Tick::Early) {
               DriverAdvanceClock(20);   // the meter's tick is due at once
             } else if (c.tick == Tick::AfterAThird) {
               // An owned window above the dialog: ticks are ignored while it is up.
               blocker = CreateWindow("BUTTON", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, h.Dialog(), 0,
                                      sfx.instance, nullptr);
               EXPECT_NE(blocker, 0);
             }
           },
           "first write"),
      Note([&] { return InUseQuestionUp(h, "busy1.exe"); },
           [&] {
             look(atFirstPause);
             EXPECT_GE(sfx.bytesDone, HeaderTotalSize() / 3);
             Snapshot(h.Dialog(), c.meterShown ? "main-dialog-meter" : "main-dialog-status-line");
             if (blocker) DestroyWindow(blocker);
             // The tick is due at the next write: the box is closed by the click before its
             // loop takes another timer message.
             DriverAdvanceClock(20);
             DriverClick(GetDlgItem(h.TopModal(), IDOK));
           },
           "first pause"),
      Note([&] { return InUseQuestionUp(h, "busy2.exe"); }, [&] { look(atSecondPause); },
           "second pause"),
      Note([&] { return sfx.waitingForDone && h.MainIsModal(); },
           [&] {
             look(afterPass);
             DriverQueueAnswer(IDYES);
             DriverClick(h.Item(ID_SETUP));
           },
           "Done")};
  EXPECT_EQ(h.Run(), 1);
  EXPECT_EQ(h.next, h.steps.size());

  if (c.tick == Tick::AfterAThird) {
    // Nothing decided before the pause; the tick after it kept the status line.
    EXPECT_FALSE(atFirstPause.meter);
    EXPECT_TRUE(atFirstPause.status);
    EXPECT_NE(atFirstPause.timer, 0);
  } else {
    EXPECT_TRUE(atFirstPause.meter);
    EXPECT_FALSE(atFirstPause.status);
    EXPECT_TRUE(atFirstPause.meterVisible);
    EXPECT_EQ(atFirstPause.timer, 0);
  }
  // By the second pause the decision has been taken, once, either way.
  EXPECT_EQ(atSecondPause.meter, c.meterShown);
  EXPECT_EQ(atSecondPause.status, !c.meterShown);
  EXPECT_EQ(atSecondPause.meterVisible, c.meterShown);
  EXPECT_EQ(atSecondPause.timer, 0);
  // After the pass the meter is gone; a status line it replaced stays hidden.
  EXPECT_FALSE(afterPass.meter);
  EXPECT_EQ(afterPass.status, !c.meterShown);
  EXPECT_EQ(afterPass.timer, 0);
}

const DecisionCase kDecisionCases[] = {
    {"NoTimerShowsTheMeterAtOnce", Tick::Fails, true},
    {"AnEarlyTickShowsTheMeter", Tick::Early, true},
    {"AThirdWrittenBeforeTheFirstTickKeepsTheStatusLine", Tick::AfterAThird, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, MeterDecisionTest, ::testing::ValuesIn(kDecisionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
