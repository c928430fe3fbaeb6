// Fatal errors outside a pass: one stop box with the program caption, owned by the main dialog
// when there is one, then the start-up catch point with code 2.
#include "extract_fixture.h"

using namespace zipfixture;

struct FatalCase {
  const char* label;
  void (*raise)();
  const char* text;   // 0: the read error naming ownPath
};
class FatalTable : public ExtractTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalTable, ShowsOneStopBoxAndLandsOnTheStartupCatchPoint) {
  strcpy(sfx.ownPath, "C:\\SETUP\\INSTALL.EXE");
  for (HWND owner : {(HWND)0, (HWND)1}) {
    DriverReset();
    if (owner) {
      owner = CreateWindow("STATIC", "Setup", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, 0, 0, 0, 0);
      ASSERT_NE(owner, 0);
    }
    sfx.mainDialog = owner;
    volatile int reached = 0;
    int code = Catch(sfx.startupCatch);
    if (code == 0) {
      GetParam().raise();
      reached = 1;
    }
    EXPECT_EQ(code, 2);
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(OnlyStopBox(), GetParam().text ? GetParam().text : ReadErrorText());
    EXPECT_EQ(DriverMessageBox(0)->owner, owner);
  }
}

INSTANTIATE_TEST_SUITE_P(Reports, FatalTable, ::testing::Values(
    FatalCase{"any_text", [] { FatalError("Something went wrong"); }, "Something went wrong"},
    FatalCase{"header_corrupt", [] { FatalHeaderCorrupt(); },
              "Tarvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"},
    FatalCase{"read_error", [] { ReportReadError(); }, nullptr}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.label); });

TEST(FixedTexts, AreTheProgramsOwn) {
  EXPECT_STREQ(ProgramCaption, "Tarvix Self-Extractor");
  EXPECT_STREQ(NotEnoughMemoryText, "not enough memory");
  EXPECT_STREQ(NoMemoryForResourcesText, "no memory for resources");
}

TEST_F(ExtractTest, ExtractAbortCarriesItsCodeToTheInnermostCatchPoint) {
  for (int wanted : {1, 2}) {
    CATCHBUF inner;
    sfx.activeCatch = &inner;
    int code = Catch(inner);
    if (code == 0) ExtractAbort(wanted);
    EXPECT_EQ(code, wanted);
  }
  EXPECT_EQ(Boxes(), 0);
}

// A fatal error during an in-memory decode ends that decode: its noted blocks are released once
// and the engine is back in file mode.
TEST_F(ExtractTest, AFatalErrorDuringAMemoryDecodeEndsIt) {
  for (int round = 0; round < 2; round++) {
    NoteMemoryDecodeBlocks(LocalAlloc(LPTR, 100), LocalAlloc(LPTR, 200));
    sfx.memoryMode = 1;
    int code = Catch(sfx.startupCatch);
    if (code == 0) FatalError(NotEnoughMemoryText);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(sfx.memoryMode, 0);
  }
  // A later fatal error outside a decode releases nothing more.
  int code = Catch(sfx.startupCatch);
  if (code == 0) FatalError("later");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(Boxes(), 3);
}
