// The temporary folder inside the run's private area: a folder swapped for a link after the
// dialog opened, and the folders that --keep, --noexec and --target ask for.
#include <gtest/gtest.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dosfs/dosfs.h"
#include "platform/win16/driver.h"
#include "platform/dos/dos.h"
#include "platform/win16/area.h"
#include "platform/win16/kernel.h"
#include "platform/win16/runmode.h"
#include "setup/setup.h"
#include "startup/startup.h"
#include "support/runfixture.h"
#include "support/zipfixture.h"

namespace fs = std::filesystem;
using zipfixture::HostPathExists;
using zipfixture::ReadHostFile;

namespace {

class AreaTest : public runfixture::StandInTest {
 protected:
  std::string user;

  void SetUp() override {
    ResetStandIns("area");
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    fs::create_directories(dir + "/tmp");
    user = dir + "/tmp/tvse-" + std::to_string(geteuid());
  }
  void TearDown() override {
    TheRunMode.keep = TheRunMode.noexec = false;
    TheRunMode.target = nullptr;
    LocalFree(sfx.scratchText);
    sfx.scratchText = nullptr;
    unsetenv("TMPDIR");
    StandInTest::TearDown();
  }
  // The run folder made for this process (its name in the user's folder).
  std::string RunFolder() {
    glob_t g;
    std::string found;
    if (glob((user + "/run-*").c_str(), 0, nullptr, &g) == 0 && g.gl_pathc == 1) found = g.gl_pathv[0];
    globfree(&g);
    return found;
  }
  std::string Real(const char* dos) {
    char host[1024] = "", real[1024];
    DosPathToHost(dos, host, sizeof host);
    AreaRealPath(host, real, sizeof real);
    return real;
  }
  // Writes a file into the extraction folder through the DOS services, as the pass does.
  bool WriteThroughDos(const char* name, const char* text) {
    std::string path = std::string(sfx.extractFolder) + "\\" + name;
    WORD handle, done;
    if (DosCreate(path.c_str(), 0, &handle)) return false;
    DosWrite(handle, text, (WORD)strlen(text), &done);
    DosClose(handle);
    return true;
  }
};

// An attacker who can write the folder above ours swaps our folder for a link to a folder of
// theirs between the dialog's opening and Setup. The run goes on in its own folder, reached
// through its handle: nothing lands in the attacker's folder, and ours stays closed.
struct SwapCase {
  const char* name;
  bool userFolder;   // swap the user's folder (in TMPDIR), else the run's folder (in the user's)
};

class SwapTest : public AreaTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapTest, NothingIsWrittenThroughTheLink) {
  ReserveTempName();
  ASSERT_EQ(sfx.keepFolder, 0);
  std::string run = RunFolder();
  ASSERT_FALSE(run.empty());
  std::string swapped = GetParam().userFolder ? user : run;
  std::string evil = dir + "/evil";
  fs::create_directories(evil + "/" + fs::path(run).filename().string() + "/temp");
  fs::create_directories(evil + "/temp");
  chmod(fs::path(swapped).parent_path().c_str(), 0777);   // the parent open to everyone
  ASSERT_EQ(rename(swapped.c_str(), (swapped + ".moved").c_str()), 0);
  ASSERT_EQ(symlink(evil.c_str(), swapped.c_str()), 0);

  ASSERT_TRUE(CreateExtractFolder());
  EXPECT_TRUE(WriteThroughDos("secret.txt", "secret"));
  EXPECT_TRUE(zipfixture::ListFiles(evil).empty()) << ::testing::PrintToString(zipfixture::ListFiles(evil));
  struct stat st;
  ASSERT_EQ(stat((swapped + ".moved").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  // With the swap undone, the file is found in our own folder.
  unlink(swapped.c_str());
  ASSERT_EQ(rename((swapped + ".moved").c_str(), swapped.c_str()), 0);
  EXPECT_EQ(ReadHostFile(Real(sfx.extractFolder) + "/secret.txt"), "secret");
}

INSTANTIATE_TEST_SUITE_P(Cases, SwapTest,
                         ::testing::Values(SwapCase{"UserFolder", true}, SwapCase{"RunFolder", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --keep and --noexec: the program extracts into the Windows directory's TEMP, which it never
// removes; at the end the area stays, without its record, and its place is told.
TEST_F(AreaTest, KeepExtractsIntoAFolderTheProgramKeeps) {
  TheRunMode.keep = true;
  ReserveTempName();
  EXPECT_EQ(sfx.keepFolder, 1);
  ASSERT_TRUE(CreateExtractFolder());
  ASSERT_TRUE(WriteThroughDos("kept.txt", "kept"));
  std::string run = RunFolder();
  EXPECT_EQ(Real(sfx.extractFolder), run + "/windows/TEMP");
  testing::internal::CaptureStderr();
  AreaFinish();
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "Tarvix Self-Extractor: files left in " + run + "/windows/TEMP\n");
  EXPECT_EQ(ReadHostFile(run + "/windows/TEMP/kept.txt"), "kept");
  EXPECT_FALSE(HostPathExists(run + "/owner")) << "a later run must not take it for a leftover";
}

// --noexec: WinExec starts nothing and reports a program that has already ended.
TEST_F(AreaTest, NoexecStartsNothing) {
  TheRunMode.noexec = true;
  std::string marker = dir + "/started";
  UINT instance = WinExec(("/bin/sh -c 'touch " + marker + "'").c_str(), SW_SHOWNORMAL);
  EXPECT_GE(instance, 32u);
  EXPECT_EQ(GetModuleUsage(instance), 0);
  usleep(100000);
  EXPECT_FALSE(HostPathExists(marker));
}

// --target: a missing folder is made, the files go there and stay; the area itself goes.
TEST_F(AreaTest, TargetReceivesTheFilesAndKeepsThem) {
  std::string target = dir + "/wanted/here";
  fs::create_directories(dir + "/wanted");
  TheRunMode.target = target.c_str();
  ReserveTempName();
  EXPECT_EQ(sfx.keepFolder, 1);
  ASSERT_TRUE(CreateExtractFolder());
  ASSERT_TRUE(WriteThroughDos("file.txt", "there"));
  EXPECT_EQ(ReadHostFile(target + "/file.txt"), "there");
  std::string run = RunFolder();
  AreaFinish();
  EXPECT_FALSE(HostPathExists(run));
  EXPECT_EQ(ReadHostFile(target + "/file.txt"), "there");
}

// The fallback of the Windows directory is the run's own: two runs never share TVT00000, and
// the end of the run removes it with everything in it.
TEST_F(AreaTest, TheFallbackFolderIsTheRunsOwnAndGoesWithIt) {
  ReserveTempName();
  std::string first = Real(sfx.extractFolder);
  fs::remove(fs::path(first).parent_path());   // the temporary folder is gone at Setup
  ASSERT_TRUE(CreateExtractFolder());
  std::string run = RunFolder();
  EXPECT_EQ(Real(sfx.extractFolder), run + "/windows/TVT00000");
  ASSERT_TRUE(WriteThroughDos("x.txt", "x"));
  AreaFinish();
  EXPECT_FALSE(HostPathExists(run));
}

}  // namespace
