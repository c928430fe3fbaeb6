// The in-use question: an entry whose target is the executable of a running program is skipped
// on OK (the walk goes on) and stops the pass with code 1 on Cancel.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "extract_fixture.h"

using namespace zipfixture;

class InUseTest : public ExtractTest {
 protected:
  pid_t child = 0;
  std::string busy;

  // Starts a copy of a system program from the extraction folder, so that its path there is the
  // file of a loaded module.
  void StartBusyProgram() {
    busy = out + "/busy.exe";
    WriteHostFile(busy, ReadHostFile("/bin/sleep"));
    chmod(busy.c_str(), 0755);
    child = fork();
    if (child == 0) {
      execl(busy.c_str(), busy.c_str(), "30", (char*)0);
      _exit(127);
    }
    ASSERT_GT(child, 0);
    // Wait until the program runs from its new path.
    for (int i = 0; i < 200; i++) {
      char link[512] = {};
      std::string exe = "/proc/" + std::to_string(child) + "/exe";
      if (readlink(exe.c_str(), link, sizeof link - 1) > 0 && busy == link) return;
      usleep(10000);
    }
    FAIL() << "the busy program did not start";
  }

  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, 0, 0);
    }
    ExtractTest::TearDown();
  }

  std::string Archive() {
    RawEntry skipped{"busy.exe", "replacement"};
    RawEntry encrypted{"BUSY.EXE", "0123456789ab-never-deciphered"};   // same target, any case
    encrypted.flags = 1;
    return RawZip({RawEntry{"before.txt", "1"}, skipped, encrypted, RawEntry{"after.txt", "2"}});
  }
};

TEST_F(InUseTest, OkSkipsOnlyThatEntry) {
  StartBusyProgram();
  std::string original = ReadHostFile(busy);
  DriverQueueAnswer(IDOK);
  DriverQueueAnswer(IDOK);
  ASSERT_EQ(RunPass(Archive()), 0) << LastBoxText();
  ASSERT_EQ(Boxes(), 2);
  for (int i = 0; i < 2; i++) {
    const MessageBoxRecord* box = DriverMessageBox(i);
    EXPECT_STREQ(box->caption, "Tarvix Self-Extractor");
    EXPECT_EQ(box->type, (UINT)MB_OKCANCEL);
    EXPECT_EQ(box->owner, sfx.mainDialog);
  }
  EXPECT_EQ(BoxText(0), "File " + std::string(sfx.extractFolder) + "\\busy.exe is in use by the system.  Skipping ...");
  EXPECT_EQ(ReadHostFile(busy), original);
  EXPECT_EQ(Read("before.txt"), "1");
  EXPECT_EQ(Read("after.txt"), "2");   // the skipped data, encryption header included, was passed over
}

TEST_F(InUseTest, CancelStopsThePassWithCodeOneAndNoFurtherMessage) {
  StartBusyProgram();
  std::string original = ReadHostFile(busy);
  DriverQueueAnswer(IDCANCEL);
  EXPECT_EQ(RunPass(Archive()), 1);
  EXPECT_EQ(Boxes(), 1);
  EXPECT_EQ(ReadHostFile(busy), original);
  EXPECT_FALSE(Exists("after.txt"));
}

TEST_F(InUseTest, AFileThatNoProgramRunsIsReplacedWithoutAQuestion) {
  WriteHostFile(out + "/busy.exe", "an old copy");
  EXPECT_EQ(RunPass(RawZip({RawEntry{"busy.exe", "replacement"}})), 0);
  EXPECT_EQ(Boxes(), 0);
  EXPECT_EQ(Read("busy.exe"), "replacement");
}

// A skipped entry whose size, taken as a signed seek, would lead back to its own header: the
// walk must go forward to the read error, not ask again and again.
TEST_F(InUseTest, ASkippedEntryWithAHugeSizeNeverLeadsBack) {
  StartBusyProgram();
  RawEntry loop{"busy.exe", "xx"};
  loop.sizeGiven = true;
  loop.compressedSize = 0u - (30 + 8);   // minus the local header and name
  DriverQueueAnswer(IDOK);
  DriverQueueAnswer(IDCANCEL);   // a second question would mean the walk went back
  EXPECT_EQ(RunPass(RawZip({loop}, "", true)), 2);
  ASSERT_EQ(Boxes(), 2);
  EXPECT_EQ(BoxText(1), ReadErrorText());
}
