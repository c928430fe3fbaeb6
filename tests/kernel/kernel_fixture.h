// A private scratch folder that is also the DOS current folder, for the KERNEL tests.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/win16/kernel.h"

// Each test gets a new folder made by mkdtemp under /tmp, and the DOS current folder is moved into
// it, so relative names that WinExec, GetTempFileName or a script use reach the same files that
// Path, Write and Read name.
class KernelFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both resets come before the folder is made, so the DosChangeDir below works on a fresh DOS
    // and kernel state.
    DosReset();
    KernelReset();
    char pattern[] = "/tmp/tvse-kernel-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char dos[300];
    ASSERT_TRUE(HostPathToDos(dir_.c_str(), dos, sizeof dos));
    ASSERT_EQ(DosChangeDir(dos), 0) << dos;
  }
  // Undoes SetUp in reverse order; a failed removal is recorded as a test failure but does not
  // stop teardown.
  void TearDown() override {
    KernelReset();
    DosReset();
    std::string command = "rm -rf '" + dir_ + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir_;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The ofstream is a temporary destroyed at the end of this statement, so the file is closed
  // before chmod sets its mode; a 0644 script therefore really lacks its execute bit.
  void Write(const std::string& name, const std::string& text, mode_t mode) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    chmod(Path(name).c_str(), mode);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
  std::string Dos(const std::string& host) const {
    char dos[300] = "";
    EXPECT_TRUE(HostPathToDos(host.c_str(), dos, sizeof dos)) << host;
    return dos;
  }

  // Waits, within a bound, until the program behind `instance` has ended.
  static bool WaitUntilEnded(HINSTANCE instance, int maxMs = 20000) {
    // Counts steps, not clock time: 20000 ms allows 2000 checks 10 ms apart, and the real wait can
    // be longer.
    for (int waited = 0; waited < maxMs; waited += 10) {
      if (GetModuleUsage(instance) == 0) return true;
      usleep(10000);
    }
    return false;
  }

  std::string dir_;
};
