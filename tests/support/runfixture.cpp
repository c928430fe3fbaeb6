// The fixtures the run tests share (see runfixture.h).
#include "support/runfixture.h"

#include <unistd.h>

#include <filesystem>

#include "platform/win16/driver.h"
#include "dosfs/dosfs.h"
#include "platform/dos/dos.h"
#include "platform/win16/kernel.h"
#include "support/zipfixture.h"

namespace fs = std::filesystem;
using zipfixture::Quote;

namespace runfixture {

void RealRunTest::MakeFolders(const std::string& tag) {
  dir = zipfixture::MakeTempDir(tag);
  home = dir + "/home";
  content = dir + "/content";
  fs::create_directories(home);
  // Replace leaves exactly owner read, write and search, so no other user can reach the runs'
  // files.
  fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(content);
}

void RealRunTest::TearDown() {
  // A failed test keeps its folder for inspection.
  if (!HasFailure()) zipfixture::RemoveTree(dir);
}

std::string RealRunTest::BuildFile(const std::string& out, const std::string& options) {
  std::string line = Quote(std::string(TVSE_BINARY_DIR) + "/tvse") + " build -o " + Quote(out) + " " + options +
                     " " + Quote(content) + " >" + Quote(dir + "/build.log") + " 2>&1";
  EXPECT_EQ(zipfixture::Shell(line), 0) << zipfixture::ReadHostFile(dir + "/build.log");
  return out;
}

std::string RealRunTest::AsUser() const {
  // DISPLAY and XDG_RUNTIME_DIR are removed, so a run finds no desktop session. The trailing space
  // lets the caller append the command.
  return "cd " + Quote(dir) + " && env -u DISPLAY -u XDG_RUNTIME_DIR HOME=" + Quote(home) + " TMPDIR=" + Quote(home) +
         " ";
}

void StandInTest::ResetStandIns(const std::string& tag) {
  char cwd[4096];
  // Saved so TearDown can return here after a test changes folder. Falls back to '.' when getcwd
  // fails.
  savedCwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
  DriverReset();
  DosReset();
  DosFsResetCache();
  KernelReset();
  zipfixture::FreshEngine();
  dir = zipfixture::MakeTempDir(tag);
}

void StandInTest::TearDown() {
  KernelReset();
  DriverReset();
  DosReset();
  DosFsResetCache();
  // A failed return is recorded as a test failure instead of being ignored.
  if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE();
  zipfixture::RemoveTree(dir);
}

}  // namespace runfixture
