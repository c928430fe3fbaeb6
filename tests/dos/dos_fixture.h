// A scratch folder mapped as drive D:, with the DOS stand-in and the file services reset.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "dosfs/dosfs.h"

class DosFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedCwd = cwd;
    char pattern[] = "/tmp/tvse-dos-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char canonical[4096];
    ASSERT_NE(realpath(pattern, canonical), nullptr);
    root = canonical;
    // The resets come before the mapping, since a reset would otherwise drop the drive just
    // mapped.
    DosReset();
    DosFsResetCache();
    DosMapDrive('D', root.c_str());
    sfx.lastDosError = 0;
    sfx.errorNumber = 0;
  }
  // Resets again, goes back to the working folder saved in SetUp, then removes the whole scratch
  // tree.
  void TearDown() override {
    DosReset();
    DosFsResetCache();
    ASSERT_EQ(chdir(savedCwd.c_str()), 0);
    std::filesystem::remove_all(root);
  }

  // Switches the system profile and lets the long-name test ask again.
  void UseProfile(SystemProfile profile) {
    DosSetProfile(profile);
    DosFsResetCache();
  }

  std::string Host(const std::string& relative) const { return root + "/" + relative; }
  void MakeFolder(const std::string& relative) {
    std::filesystem::create_directories(Host(relative));
  }
  void WriteFile(const std::string& relative, const std::string& bytes) {
    std::ofstream out(Host(relative), std::ios::binary);
    out << bytes;
  }
  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& relative) const {
    struct stat st;
    // lstat, so a link counts as present even when its target is not.
    return lstat(Host(relative).c_str(), &st) == 0;
  }
  void MakeReadOnly(const std::string& relative) {
    ASSERT_EQ(chmod(Host(relative).c_str(), 0444), 0);
  }
  bool Writable(const std::string& relative) const {
    struct stat st;
    // True only when the owner's write bit is set.
    return stat(Host(relative).c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
  }

  std::string root;
  std::string savedCwd;
};

// Names used in parameter names and traces; any profile other than the two tested reads as WinNT.
inline const char* ProfileName(SystemProfile p) {
  return p == PROFILE_WIN31 ? "Win31" : p == PROFILE_WIN95 ? "Win95" : "WinNT";
}
