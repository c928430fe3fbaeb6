// The main procedure: the command line, the platform prefix, the long-filename question, and a
// start-up that ends at a damaged stub.
#include <set>

#include "platform/win16/driver.h"
#include "platform/dos/dos.h"
#include "startup_fixture.h"

using namespace startuptest;

namespace {

class WinMainTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    zipfixture::AllocateWorkBuffers();
    ASSERT_TRUE(Guarded(LoadMessageTable));
  }
  void SetFlags(uint16_t flags) {
    SfxHeader[SFX_HDR_FLAGS] = flags & 0xFF;
    SfxHeader[SFX_HDR_FLAGS + 1] = flags >> 8;
  }
};

struct CommandLineCase {
  const char* line;
  WORD autoBefore;
  WORD autoAfter;
  WORD waitAfter;
};

const CommandLineCase kCommandLines[] = {
    {"", 1, 1, 0},                // no options: the modes stay as the flags set them
    {"", 0, 0, 0},
    {"-noauto", 1, 0, 0},         // FLAG_AUTO set, switched off
    {"/AUTO", 0, 1, 0},           // FLAG_AUTO clear, switched on
    {"-Wait", 1, 1, 1},           // wait mode on, automatic mode untouched
    {"-wAiT", 0, 0, 1},
    {"-W", 1, 1, 0},              // shorter than every keyword
    {"-wai", 1, 1, 0},
    {"-NOAUTO -WAIT", 1, 0, 0},   // only the first option acts
    {"setup-auto", 0, 1, 0},      // a '-' inside a word starts the option
    {"-waiting", 0, 0, 1},        // keywords are prefixes
    {"/Automatic", 0, 1, 0},
    {"-nothing", 1, 1, 0},        // matches nothing, changes nothing
    {"files /wait", 1, 1, 1},
};

class CommandLine : public WinMainTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, SetsTheModes) {
  const CommandLineCase& c = GetParam();
  sfx.autoMode = c.autoBefore;
  sfx.waitMode = 0;
  std::string line = c.line;
  ParseCommandLine(&line[0]);
  EXPECT_EQ(sfx.autoMode, c.autoAfter) << "'" << c.line << "'";
  EXPECT_EQ(sfx.waitMode, c.waitAfter) << "'" << c.line << "'";
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(kCommandLines));

struct PrefixCase {
  SystemProfile profile;
  std::string command;
  std::string expected;
};

const PrefixCase kPrefixes[] = {
    {PROFILE_WIN95, "SETUP.EXE", "Win32\\SETUP.EXE"},  // DOS 7
    {PROFILE_WINNT, "SETUP.EXE", "Win32\\SETUP.EXE"},  // WF_WINNT
    {PROFILE_WIN31, "SETUP.EXE", "Win16\\SETUP.EXE"},  // DOS 6
    {PROFILE_WIN31, "", "Win16\\"},
    // A command that leaves no room for the prefix loses its end instead of overflowing.
    {PROFILE_WIN31, std::string(199, 'c'), "Win16\\" + std::string(193, 'c')},
};

class PlatformPrefix : public WinMainTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(PlatformPrefix, FollowsTheRunningSystem) {
  const PrefixCase& c = GetParam();
  DosSetProfile(c.profile);
  snprintf(sfx.command, sizeof sfx.command, "%s", c.command.c_str());
  ApplyPlatformPrefix();
  EXPECT_EQ(std::string(sfx.command), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Profiles, PlatformPrefix, ::testing::ValuesIn(kPrefixes));

TEST_F(WinMainTest, LongFilenameQuestionAnsweredYesAndNo) {
  const char* question = GetMessageText(23);
  struct Row {
    SystemProfile profile;
    uint16_t flags;
    int answer;     // queued answer, 0 for none
    BOOL goesOn;
    bool asked;
  };
  const Row rows[] = {
      {PROFILE_WIN31, FLAG_WARN_NO_LFN, IDYES, TRUE, true},
      {PROFILE_WIN31, FLAG_WARN_NO_LFN, IDNO, FALSE, true},
      {PROFILE_WIN31, 0, 0, TRUE, false},                 // flag clear: never asked
      {PROFILE_WIN95, FLAG_WARN_NO_LFN, 0, TRUE, false},  // long names there: not asked
  };
  for (const Row& r : rows) {
    DriverReset();
    DosSetProfile(r.profile);
    SetFlags(r.flags);
    if (r.answer) DriverQueueAnswer(r.answer);
    EXPECT_EQ(ConfirmLongNames(), r.goesOn) << "answer " << r.answer;
    ASSERT_EQ(DriverMessageBoxCount(), r.asked ? 1 : 0) << "answer " << r.answer;
    if (r.asked) {
      const MessageBoxRecord* box = DriverMessageBox(0);
      EXPECT_STREQ(box->text, question);
      EXPECT_STREQ(box->caption, "Tarvix Self-Extractor");
      EXPECT_EQ(box->type, (UINT)(MB_YESNO | MB_ICONQUESTION));
      EXPECT_EQ(box->owner, 0);
    }
  }
}

TEST_F(WinMainTest, Ctl3dIsNeverLoadedOnWindows95AndAbsentElsewhere) {
  sfx.windows95 = 1;
  Ctl3dSetup(TRUE, 1);
  EXPECT_EQ(sfx.ctl3dRegistered, 0);
  EXPECT_EQ(sfx.ctl3dLibrary, 0);
  sfx.windows95 = 0;
  Ctl3dSetup(TRUE, 1);  // the stand-in has no 3-D controls library: plain controls, silently
  EXPECT_EQ(sfx.ctl3dRegistered, 0);
  Ctl3dSetup(FALSE, 1);
  EXPECT_EQ(DriverMessageBoxCount(), 0);
}

// Runs the whole main procedure in this process, whose own file is the test program: with a
// stub check that cannot pass it must end at the header-corrupt box without any dialog.
TEST_F(WinMainTest, DamagedStubEndsWithTheHeaderCorruptBoxAndNoDialog) {
  ReleaseProcess();
  DriverReset();
  SfxHeader[SFX_HDR_STUB_CRC] = 0x78;  // any non-zero CRC
  SfxHeader[SFX_HDR_STUB_SIZE] = 100;  // a region that holds no header signature
  static std::set<HWND> modal;
  modal.clear();
  DriverSetIdleHook([](HWND window, void*) { modal.insert(window); }, nullptr);
  char line[] = "";
  EXPECT_EQ(WinMain(1, 0, line, SW_SHOWNORMAL), 0);
  DriverSetIdleHook(nullptr, nullptr);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kHeaderCorrupt});
  EXPECT_LE(modal.size(), 1u) << "a window besides the message box was modal";
  EXPECT_EQ(sfx.messageText, nullptr) << "the text blocks are handed back";
  EXPECT_EQ(sfx.archiveHandle, 0);
}

// The whole main procedure in this process (whose own file is the test program, with a blank
// header: no checks, no record): the main dialog comes up from the template and Cancel ends it.
TEST_F(WinMainTest, MainDialogComesUpFromTheTemplateAndShutdownHandsEverythingBack) {
  ReleaseProcess();
  DriverReset();
  struct Seen {
    int calls = 0;
    std::string setup, cancel, about;
  };
  static Seen seen;
  seen = Seen();
  DriverSetIdleHook(
      [](HWND modal, void*) {
        if (seen.calls++ > 0) return;  // after the first look, the fallback ends the dialog
        char text[64];
        const struct {
          int id;
          std::string* into;
        } controls[] = {{1, &seen.setup}, {2, &seen.cancel}, {112, &seen.about}};
        for (const auto& c : controls) {
          HWND child = DriverFindChild(modal, c.id);
          if (child && DriverGetText(child, text, sizeof text) >= 0) *c.into = text;
        }
        DriverClick(DriverFindChild(modal, 2));
      },
      nullptr);
  char line[] = "-noauto";
  EXPECT_EQ(WinMain(1, 0, line, SW_SHOWNORMAL), 0);
  DriverSetIdleHook(nullptr, nullptr);
  EXPECT_GE(seen.calls, 1);
  EXPECT_EQ(seen.setup, "&Setup");
  EXPECT_EQ(seen.cancel, "Cancel");
  EXPECT_EQ(seen.about, "&About");
  EXPECT_EQ(sfx.messageText, nullptr);
  EXPECT_EQ(sfx.scratchText, nullptr);
  EXPECT_EQ(sfx.SlidingWindow, nullptr);
  EXPECT_EQ(sfx.archiveHandle, 0);
}

}  // namespace
