// The self-check at start, on files built by tvse from archives written by Info-ZIP zip: every
// failure row in-process, and the real stub binary as a process for the visible outcome.
#include <sys/stat.h>

#include "platform/win16/driver.h"
#include "platform/win16/kernel.h"
#include "startup_fixture.h"

using namespace startuptest;

namespace {

// Made once in SetUpTestSuite and shared by the whole suite. Rows copy these bytes before changing
// them, so one row cannot affect the next.
std::string gWork;
std::string gBuilt;       // crc checked
std::string gBuiltNoCrc;  // built with --no-crc

class SelfCheckTest : public StartupTest {
 protected:
  // Both files come from the same Info-ZIP archive and fake stub and differ only in --no-crc; the
  // row that changes a stub byte without failing relies on that.
  static void SetUpTestSuite() {
    gWork = zipfixture::MakeTempDir("selfcheck-suite");
    std::string zip = InfoZipArchive(gWork);
    std::string stub = FakeStub(gWork);
    gBuilt = zipfixture::ReadHostFile(
        BuildWithTvse(gWork, "good.exe", zip, "--stub " + zipfixture::Quote(stub) + " --message Hello --command setup.exe"));
    gBuiltNoCrc = zipfixture::ReadHostFile(
        BuildWithTvse(gWork, "nocrc.exe", zip, "--stub " + zipfixture::Quote(stub) + " --no-crc --message Hello --command setup.exe"));
  }
  static void TearDownTestSuite() { zipfixture::RemoveTree(gWork); }
};

// Each row expects one of three results: OpenAndVerifySelf returns with no box, or it stops with
// exactly one box showing either the header-corrupt text or kMessage43.
enum Outcome { PASSES, HEADER_CORRUPT, MESSAGE_43 };

struct SelfCheckCase {
  const char* name;
  bool noCrc;
  // Changes the file; `header` is where the real header stands.
  void (*mutate)(std::string& file, size_t header);
  Outcome outcome;
};

// Reads a 32-bit little-endian header field as it stands in the file, so a row can locate the stub
// end or the record in the bytes it changes.
uint32_t Field(const std::string& file, size_t header, int offset) {
  return ReadLe32((const uint8_t*)file.data() + header + offset);
}

// Byte 10 and the record byte lie in the region covered by the stub CRC, so changing either fails
// the check, while the --no-crc file accepts the same change. Cutting 5 bytes short of the stub
// size breaks that region. Cutting 2000 bytes past it, or inserting 4 bytes into the archive,
// leaves the region whole but fails later with message 43.
const SelfCheckCase kCases[] = {
    {"good file", false, [](std::string&, size_t) {}, PASSES},
    {"one stub byte changed", false, [](std::string& f, size_t) { f[10] ^= 0x01; }, HEADER_CORRUPT},
    {"one record byte changed", false,
     [](std::string& f, size_t h) { f[Field(f, h, SFX_HDR_CONFIG_OFFSET) + 2] ^= 0x40; }, HEADER_CORRUPT},
    {"cut inside the archive", false,
     [](std::string& f, size_t h) { f.resize(Field(f, h, SFX_HDR_STUB_SIZE) + 2000); }, MESSAGE_43},
    {"cut inside the stub region", false,
     [](std::string& f, size_t h) { f.resize(Field(f, h, SFX_HDR_STUB_SIZE) - 5); }, HEADER_CORRUPT},
    {"bytes appended after the archive", false, [](std::string& f, size_t) { f += std::string(1000, 'x'); }, PASSES},
    {"stubCrc 0 skips the check", true, [](std::string& f, size_t) { f[10] ^= 0x01; }, PASSES},
    {"end record moved", false,
     [](std::string& f, size_t h) { f.insert(Field(f, h, SFX_HDR_STUB_SIZE) + 10, "junk"); }, MESSAGE_43},
    // A stray copy of the signature before the header: the check zeroes the wrong four bytes.
    // The CRC is recomputed as a correct tool would, so only the stray copy can fail it.
    {"stray signature copy earlier", false,
     [](std::string& f, size_t h) {
       // Offset 100 receives the header's first eight bytes.
       f.replace(100, 8, f.substr(h, 8));
       Reseal(f, h);
     },
     HEADER_CORRUPT},
};

class SelfCheckTable : public SelfCheckTest, public ::testing::WithParamInterface<SelfCheckCase> {};

TEST_P(SelfCheckTable, OutcomeAndMessage) {
  const SelfCheckCase& c = GetParam();
  std::string file = c.noCrc ? gBuiltNoCrc : gBuilt;
  size_t header = FindHeader(file);
  ASSERT_NE(header, std::string::npos);
  c.mutate(file, header);
  std::string path = work_ + "/case.exe";
  zipfixture::WriteHostFile(path, file);
  // The header is loaded from the changed file at the real header position, not from any stray
  // copy.
  LoadHeader(file, header);
  PrepareProcess(path);

  bool returned = Guarded([] { OpenAndVerifySelf(); });
  std::vector<std::string> boxes = BoxTexts();
  if (c.outcome == PASSES) {
    EXPECT_TRUE(returned);
    // The text after << is evaluated only when the expectation fails, which is exactly when boxes
    // has an element, so boxes[0] is never read from an empty vector.
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    // A passing check leaves the archive open, the window, input and output buffers allocated, and
    // the record read, which is where Hello comes from.
    EXPECT_NE(sfx.archiveHandle, 0);
    EXPECT_NE(sfx.SlidingWindow, nullptr);
    EXPECT_NE(sfx.InputBuffer, nullptr);
    EXPECT_NE(sfx.OutputBuffer, nullptr);
    EXPECT_STREQ(sfx.messageText, "Hello");
  } else {
    EXPECT_FALSE(returned);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.outcome == HEADER_CORRUPT ? kHeaderCorrupt : kMessage43);
    const MessageBoxRecord* box = DriverMessageBox(0);
    EXPECT_STREQ(box->caption, "Tarvix Self-Extractor");
    EXPECT_EQ(box->type, (UINT)(MB_OK | MB_ICONSTOP));
    EXPECT_EQ(box->owner, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SelfCheckTable, ::testing::ValuesIn(kCases), CaseName());

TEST_F(SelfCheckTest, OwnFileMissingGivesHeaderCorrupt) {
  LoadHeader(gBuilt, FindHeader(gBuilt));
  PrepareProcess(work_ + "/no-such-file.exe");
  EXPECT_FALSE(Guarded([] { OpenAndVerifySelf(); }));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kHeaderCorrupt});
}

// The end-record offset is zeroed and the file resealed so the stub check still passes. The file
// is then cut to 100 bytes past the stub, a cut that fails the end check in other rows. Passing
// here shows that a zero offset skips the end check.
TEST_F(SelfCheckTest, EndRecordOffsetZeroSkipsTheEndCheck) {
  std::string file = gBuilt;
  size_t header = FindHeader(file);
  for (int k = 0; k < 4; k++) file[header + SFX_HDR_END_RECORD_OFFSET + k] = 0;
  Reseal(file, header);
  file.resize(ReadLe32((const uint8_t*)file.data() + header + SFX_HDR_STUB_SIZE) + 100);
  std::string path = work_ + "/noend.exe";
  zipfixture::WriteHostFile(path, file);
  LoadHeader(file, header);
  PrepareProcess(path);
  EXPECT_TRUE(Guarded([] { OpenAndVerifySelf(); }));
  EXPECT_TRUE(BoxTexts().empty());
}

// Allocation 1, the CRC table, is not tested; n from 2 to 4 fails the window, input and output
// allocations in turn. Each round starts from a released process and a reset driver, and
// KernelFailNthAlloc(0) turns the failure off again.
TEST_F(SelfCheckTest, EachExtractionBufferAllocationFailureGivesHeaderCorrupt) {
  std::string path = work_ + "/good.exe";
  zipfixture::WriteHostFile(path, gBuiltNoCrc);
  // With no stub check the allocations in order are: CRC table, window, input, output.
  for (int n = 2; n <= 4; n++) {
    ReleaseProcess();
    DriverReset();
    LoadHeader(gBuiltNoCrc, FindHeader(gBuiltNoCrc));
    PrepareProcess(path);
    KernelFailNthAlloc(n);
    EXPECT_FALSE(Guarded([] { OpenAndVerifySelf(); })) << "allocation " << n;
    KernelFailNthAlloc(0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kHeaderCorrupt}) << "allocation " << n;
  }
}

// The real stub as a process without a display: the box goes to standard error and the file's
// own failure makes the exit status 125.
class StubProcessTest : public SelfCheckTest {};

// Changing byte 200 must fail the stub CRC. Removing the last 30 bytes takes off the whole
// end-of-central-directory record, which is at least 22 bytes, so the end check fails.
TEST_F(StubProcessTest, DamagedAndTruncatedFilesEndWithTheirBoxAndStatus125) {
  ASSERT_TRUE(zipfixture::HostPathExists(RealStubPath()));
  std::string zip = InfoZipArchive(work_);
  std::string built = zipfixture::ReadHostFile(
      BuildWithTvse(work_, "real.exe", zip, "--command true --message Hello"));
  struct Row {
    const char* name;
    std::string bytes;
    const char* text;
  };
  std::string damaged = built;
  damaged[200] ^= 0x20;
  std::string cut = built.substr(0, built.size() - 30);
  const Row rows[] = {{"damaged", damaged, kHeaderCorrupt}, {"cut", cut, kMessage43}};
  for (const Row& r : rows) {
    std::string path = work_ + "/" + r.name + ".exe";
    zipfixture::WriteHostFile(path, r.bytes);
    chmod(path.c_str(), 0755);
    std::string err;
    // With DISPLAY unset the stub has no display and writes its box to standard error; timeout
    // limits a run that hangs.
    int status = startuptest::Run("cd " + zipfixture::Quote(work_) + " && env -u DISPLAY timeout 60 " + zipfixture::Quote(path) +
                         " </dev/null >/dev/null",
                     nullptr, &err);
    EXPECT_EQ(status, 125) << r.name << ": " << err;
    EXPECT_NE(err.find(std::string("Tarvix Self-Extractor: ") + r.text), std::string::npos) << r.name << ": " << err;
  }
}

// Any "warning" from unzip -t fails the test, so the archive must read as clean with the stub
// placed in front of it.
TEST_F(StubProcessTest, UnzipAcceptsTheBuiltFile) {
  std::string zip = InfoZipArchive(work_);
  std::string built = BuildWithTvse(work_, "real.exe", zip, "--command true");
  std::string out, err;
  EXPECT_EQ(startuptest::Run("unzip -t " + zipfixture::Quote(built), &out, &err), 0) << out << err;
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
}

// A whole unattended run of the real stub on an Info-ZIP archive with a subfolder: the command
// runs in the extraction folder and finds every file; the folder is gone afterwards.
TEST_F(StubProcessTest, UnattendedRunExtractsRunsTheCommandAndCleansUp) {
  std::string src = work_ + "/pack";
  // run.sh writes its working folder as the report's first line, then every file below that
  // folder, sorted, as relative paths.
  zipfixture::PopulateFolder(src, {{"run.sh", "pwd > \"$1\"; find . -type f | sort >> \"$1\"\n"},
                                   {"docs/readme.txt", zipfixture::TextPattern(5000)},
                                   {"data.bin", zipfixture::Pattern(40000, 6)}});
  std::string zip = zipfixture::MakeArchive(src, "zip -q -r OUT .");
  zipfixture::WriteHostFile(work_ + "/pack-input.zip", zip);
  std::string report = work_ + "/report.txt";
  // The report lies under work_, outside the extraction folder, so it is still there after that
  // folder is removed.
  std::string built = BuildWithTvse(work_, "run.exe", work_ + "/pack-input.zip",
                                    "--auto --command " + zipfixture::Quote("sh run.sh " + report));
  std::string err;
  int status = startuptest::Run("cd " + zipfixture::Quote(work_) + " && env -u DISPLAY timeout 60 " +
                                    zipfixture::Quote(built) + " </dev/null >/dev/null",
                                nullptr, &err);
  EXPECT_EQ(status, 0) << err;
  ASSERT_TRUE(zipfixture::HostPathExists(report)) << err;
  std::string lines = zipfixture::ReadHostFile(report);
  std::string folder = lines.substr(0, lines.find('\n'));
  // The lines after the first must name all three files, the one in docs included, so the
  // subfolder must have been recreated during extraction.
  EXPECT_EQ(lines.substr(folder.size() + 1), "./data.bin\n./docs/readme.txt\n./run.sh\n");
  EXPECT_FALSE(zipfixture::HostPathExists(folder)) << folder << " was not removed";
}

}  // namespace
