// Shared helpers of the start-up tests: self-extracting files built by tvse, the process state
// as the main procedure prepares it, and guarded calls that catch the abort exit.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "startup/startup.h"
#include "support/zipfixture.h"

namespace startuptest {

extern const char kHeaderCorrupt[];
extern const char kMessage43[];

std::string TvsePath();
std::string RealStubPath();

// Runs a command through the shell; fills what it printed; returns its exit status.
int Run(const std::string& command, std::string* out = nullptr, std::string* err = nullptr);

// A stand-in stub image: filler, one blank header, more filler. Tests that run the start-up code
// in-process only need the file layout, not a runnable stub.
std::string FakeStub(const std::string& folder);

// An archive written by Info-ZIP zip from a small folder (text, binary, a subfolder).
std::string InfoZipArchive(const std::string& work);

// tvse build with these options; the output path. Fails the test if tvse fails.
std::string BuildWithTvse(const std::string& work, const std::string& name, const std::string& input,
                          const std::string& options);

// Position of the first copy of the header signature in the bytes (npos when none).
size_t FindHeader(const std::string& bytes);
// Loads the 42 header bytes found at `at` into SfxHeader.
void LoadHeader(const std::string& bytes, size_t at);
// Recomputes the stub CRC of the file bytes as tvse does, for the header at `at`, in the bytes.
void Reseal(std::string& bytes, size_t at);

// The state the main procedure prepares before the self-check: zeroed record, text blocks,
// own path set to the host file, start-up catch point active.
void PrepareProcess(const std::string& ownHostPath);
// Hands back everything the start-up code allocated.
void ReleaseProcess();

// Calls fn; false when it left through the abort exit to the start-up catch point.
bool Guarded(void (*fn)());
// Text of every message box shown since the last DriverReset.
std::vector<std::string> BoxTexts();

// Names the tests of a parameterised suite after their case's `name`: every character other
// than a letter or digit becomes '_'.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string n = info.param.name;
    for (char& ch : n)
      if (!isalnum((unsigned char)ch)) ch = '_';
    return n;
  }
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string work_;
};

}  // namespace startuptest
