// WinExec, GetModuleUsage, GetModuleHandle and GetModuleFileName over real host programs.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "kernel/kernel_fixture.h"

extern char** environ;

namespace {

// A script that waits until the test creates "go", then records its arguments in "out".
const char* kWaiter =
    "#!/bin/sh\n"
    "n=0\n"
    "while [ ! -e go ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
    "printf '%s|' \"$#\" \"$@\" > out\n";

class WinExecTest : public KernelFolder {};

// A script extracted without its execute bit still starts, through its #! line; it runs in the
// DOS current folder; GetModuleUsage is 1 while it runs and 0 once it has ended.
TEST_F(WinExecTest, StartsAScriptWithoutExecuteBitAndSeesItEnd) {
  Write("waiter", kWaiter, 0644);
  UINT instance = WinExec("waiter one", SW_SHOWNORMAL);
  ASSERT_GE(instance, 32u);
  EXPECT_EQ(GetModuleUsage(instance), 1);
  EXPECT_EQ(GetModuleUsage(instance), 1) << "asking again does not end it";
  Write("go", "", 0644);
  ASSERT_TRUE(WaitUntilEnded(instance));
  EXPECT_EQ(Read("out"), "1|one|");
  EXPECT_EQ(GetModuleUsage(instance), 0);
}

// The program name is looked up in the current folder without regard to case, and double quotes
// keep blanks inside one argument; no shell sees the line.
TEST_F(WinExecTest, FindsTheProgramInAnyCaseAndPassesQuotedArgumentsWhole) {
  Write("Record.sh", kWaiter, 0755);
  Write("go", "", 0644);
  UINT instance = WinExec("RECORD.SH \"two words\" plain \"\" $HOME;ls", SW_SHOWNORMAL);
  ASSERT_GE(instance, 32u);
  ASSERT_TRUE(WaitUntilEnded(instance));
  EXPECT_EQ(Read("out"), "4|two words|plain||$HOME;ls|");
}

// A plain name is looked up along PATH: in each folder in turn the exact name, then the name in
// another case, then the same with ".EXE"; a folder that holds it only as a folder is passed by.
TEST_F(WinExecTest, FindsTheProgramAlongPathInAnyCaseAndWithExe) {
  struct Row {
    const char* command;
    const char* ran;   // the tag of the script that must run
  };
  const Row rows[] = {
      {"early", "p1/EARLY"},       // another case in an earlier folder wins over an exact name later
      {"both", "p2/both"},         // the exact name wins over another case in the same folder
      {"tool", "p2/Tool.exe"},     // ".EXE" added, in another case
      {"dirname", "p2/dirname"},   // p1 has a folder of that name
  };
  for (const char* folder : {"p1", "p2", "p1/dirname"}) ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
  for (const char* script : {"p1/EARLY", "p2/early", "p2/BOTH", "p2/both", "p2/Tool.exe", "p2/dirname"})
    Write(script, std::string("#!/bin/sh\necho ") + script + " > ran\n", 0755);
  const char* saved = getenv("PATH");
  std::string savedPath = saved ? saved : "";
  setenv("PATH", (Path("p1") + ":" + Path("p2") + ":/usr/bin:/bin").c_str(), 1);
  for (const Row& row : rows) {
    unlink(Path("ran").c_str());
    UINT instance = WinExec(row.command, SW_SHOWNORMAL);
    EXPECT_GE(instance, 32u) << row.command;
    if (instance >= 32) {
      EXPECT_TRUE(WaitUntilEnded(instance));
      EXPECT_EQ(Read("ran"), std::string(row.ran) + "\n") << row.command;
    }
  }
  setenv("PATH", savedPath.c_str(), 1);
}

// An ELF program without its execute bit starts too (through its interpreter), with its
// arguments, in the current folder.
TEST_F(WinExecTest, StartsAnElfProgramWithoutExecuteBit) {
  std::string copy = "cp /usr/bin/touch '" + Path("maker") + "' && chmod 644 '" + Path("maker") + "'";
  ASSERT_EQ(system(copy.c_str()), 0);
  UINT instance = WinExec("MAKER made.txt", SW_SHOWNORMAL);
  ASSERT_GE(instance, 32u);
  ASSERT_TRUE(WaitUntilEnded(instance));
  EXPECT_TRUE(Exists("made.txt"));
}

// When a started program ends, the child-event descriptor becomes readable, so a waiting loop
// can sleep on it; draining empties it again.
TEST_F(WinExecTest, ChildEndWakesTheEventDescriptor) {
  UINT instance = WinExec("true", SW_SHOWNORMAL);
  ASSERT_GE(instance, 32u) << "true is found on PATH";
  int fd = KernelChildEventFd();
  ASSERT_GE(fd, 0);
  struct pollfd p = {fd, POLLIN, 0};
  int ready;
  do ready = poll(&p, 1, 20000);   // the signal itself may interrupt the wait
  while (ready < 0 && errno == EINTR);
  ASSERT_EQ(ready, 1);
  ASSERT_TRUE(WaitUntilEnded(instance));
  KernelDrainChildEvents();
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

struct FailCase {
  const char* command;
  UINT expected;
};

class WinExecFailure : public KernelFolder, public ::testing::WithParamInterface<FailCase> {};

// Start failures give the numbers Windows gives: 2 no such file, 3 no such folder, 11 not a
// program.
TEST_P(WinExecFailure, GivesAResultBelow32) {
  Write("notes.txt", "just some text\n", 0644);
  Write("plain.sh", "echo hello\n", 0755);
  EXPECT_EQ(WinExec(GetParam().command, SW_SHOWNORMAL), GetParam().expected) << GetParam().command;
}

INSTANTIATE_TEST_SUITE_P(Table, WinExecFailure,
                         ::testing::Values(FailCase{"NOSUCHPROGRAM.EXE", 2},
                                           FailCase{"tvse-no-such-program-anywhere", 2},
                                           FailCase{"", 2}, FailCase{"   ", 2},
                                           FailCase{"NOFOLDER\\SETUP.EXE", 3},
                                           FailCase{"notes.txt", 11},
                                           FailCase{"plain.sh", 11}));

class Modules : public KernelFolder {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, 0, 0);
    }
    KernelFolder::TearDown();
  }
  // Starts `file` (made executable) with one argument, the way another program would.
  void Spawn(const std::string& file, const char* arg) {
    char* argv[] = {(char*)file.c_str(), (char*)arg, nullptr};
    ASSERT_EQ(posix_spawn(&pid_, file.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  pid_t pid_ = 0;
};

// A running program is found by its module name, in any case, with or without ".EXE", and by
// the DOS path of its file; GetModuleFileName gives that DOS path; usage falls to 0 when it ends.
TEST_F(Modules, FindsARunningProgramByNameAndPath) {
  std::string file = Path("tvsewait");
  ASSERT_EQ(system(("cp /bin/sleep '" + file + "'").c_str()), 0);
  Spawn(file, "60");
  std::string dos = Dos(file);
  HMODULE byPath = 0;
  for (int i = 0; i < 2000 && !byPath; i++) {   // until the new program has replaced the spawner
    byPath = GetModuleHandle(dos.c_str());
    if (!byPath) usleep(10000);
  }
  ASSERT_NE(byPath, 0);
  for (const char* name : {"tvsewait", "TVSEWAIT", "TvseWait.EXE", "tvsewait.exe"}) {
    HMODULE module = GetModuleHandle(name);
    ASSERT_NE(module, 0) << name;
    char found[261] = "";
    EXPECT_GT(GetModuleFileName(module, found, sizeof found), 0);
    EXPECT_EQ(lstrcmpi(found, dos.c_str()), 0) << name << ": " << found;
    EXPECT_EQ(GetModuleUsage(module), 1);
  }
  for (const char* other : {"tvsewai", "tvsewaitx", "tvsewait.com"})
    EXPECT_EQ(GetModuleHandle(other), 0) << other;
  EXPECT_EQ(GetModuleHandle((dos + "X").c_str()), 0) << "no such file";
  Write("idle.txt", "", 0644);
  EXPECT_EQ(GetModuleHandle(Dos(Path("idle.txt")).c_str()), 0) << "a file nobody runs";

  HMODULE module = GetModuleHandle("TVSEWAIT");
  kill(pid_, SIGKILL);
  waitpid(pid_, 0, 0);
  pid_ = 0;
  EXPECT_EQ(GetModuleUsage(module), 0);
  EXPECT_EQ(GetModuleHandle("TVSEWAIT"), 0);
}

// A script started by the system under its own name is found by that name too, and so are the
// programs WinExec started without an execute bit, which run through an interpreter.
TEST_F(Modules, FindsScriptsAndProgramsStartedThroughAnInterpreter) {
  Write("setup", kWaiter, 0755);
  Spawn(Path("setup"), "x");
  std::string copy = "cp /bin/sleep '" + Path("snooze") + "' && chmod 644 '" + Path("snooze") + "'";
  ASSERT_EQ(system(copy.c_str()), 0);
  UINT snooze = WinExec("snooze 60", SW_SHOWNORMAL);
  ASSERT_GE(snooze, 32u);
  Write("later", kWaiter, 0644);
  UINT later = WinExec("later", SW_SHOWNORMAL);
  ASSERT_GE(later, 32u);

  HMODULE setup = 0;
  for (int i = 0; i < 2000 && !setup; i++) {
    setup = GetModuleHandle("SETUP.EXE");
    if (!setup) usleep(10000);
  }
  EXPECT_NE(setup, 0);
  EXPECT_NE(GetModuleHandle("SNOOZE"), 0);
  EXPECT_NE(GetModuleHandle("LATER"), 0);
  char found[261] = "";
  GetModuleFileName(GetModuleHandle("snooze"), found, sizeof found);
  EXPECT_EQ(lstrcmpi(found, Dos(Path("snooze")).c_str()), 0) << found;
  EXPECT_NE(GetModuleHandle(Dos(Path("snooze")).c_str()), 0) << "its file is in use";
  Write("go", "", 0644);
  EXPECT_TRUE(WaitUntilEnded(later));
}

// The program's own instance gives its own file in DOS form; a short buffer gets a prefix.
TEST_F(Modules, OwnInstanceGivesOwnFile) {
  char own[261];
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  int length = GetModuleFileName(1, own, sizeof own);
  EXPECT_STREQ(own, Dos(exe).c_str());
  EXPECT_EQ(length, (int)strlen(own));
  char shortBuffer[5];
  EXPECT_EQ(GetModuleFileName(1, shortBuffer, sizeof shortBuffer), 4);
  EXPECT_EQ(std::string(shortBuffer), Dos(exe).substr(0, 4));
  EXPECT_EQ(GetModuleUsage(1), 1);
  EXPECT_EQ(GetModuleFileName(0x7777, own, sizeof own), 0);
  EXPECT_EQ(GetModuleUsage(0x7777), 0);
}

TEST(Libraries, NoThreeDControlsLibraryExists) {
  for (const char* name : {"CTL3DV2.DLL", "CTL3D.DLL"}) {
    HINSTANCE library = LoadLibrary(name);
    EXPECT_LT(library, 32) << name;
    EXPECT_EQ(GetProcAddress(library, "Ctl3dRegister"), nullptr);
  }
}

}  // namespace
