// The two fixtures the run tests share: real runs of built files in a work folder of their own,
// and runs over freshly reset stand-ins inside the test process.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace runfixture {

// A work folder `dir` with `content` (what gets packed) and `home`, a private folder (0700) that
// is the runs' HOME and TMPDIR; all removed after a test that passed, kept after one that failed.
class RealRunTest : public ::testing::Test {
 protected:
  std::string dir, home, content;

  void MakeFolders(const std::string& tag);   // call from SetUp
  void TearDown() override;
  // `tvse build -o out OPTIONS content`: expected to succeed; returns out.
  std::string BuildFile(const std::string& out, const std::string& options);
  // The start of a shell line that runs a file from `dir` as a user without a display would.
  std::string AsUser() const;
};

// The stand-ins reset (screen, DOS, KERNEL, the engine's state) and a private folder `dir`;
// afterwards the stand-ins are reset again, the current folder restored and `dir` removed.
class StandInTest : public ::testing::Test {
 protected:
  std::string dir, savedCwd;

  void ResetStandIns(const std::string& tag);   // call from SetUp
  void TearDown() override;
};

}  // namespace runfixture
