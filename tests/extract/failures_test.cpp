// Failing passes: every failure row of the walker, the naming steps and the entry data, each with
// its exact text, what it leaves on disk, and the pass ending with code 2.
#include "extract_fixture.h"

using namespace zipfixture;

namespace {

// A small archive whose every record kind can be cut short: two local entries (the second with
// an extra field), the central directory and an end record with a comment.
std::string SmallArchive() {
  RawEntry a{"a.txt", "first entry"};
  RawEntry b{"dir/b.txt", "second entry"};
  b.extra = std::string("\xfe\xca\x03\x00xyz", 7);
  return RawZip({a, b}, "comment");
}

size_t Find(const std::string& zip, const std::string& what, size_t from = 0) {
  size_t at = zip.find(what, from);
  EXPECT_NE(at, std::string::npos) << what;
  return at;
}

}  // namespace

// Cutting the archive inside each record kind gives the read error naming the program's own
// file; entries complete before the cut are extracted.
struct CutCase {
  const char* where;
  size_t (*cut)(const std::string& zip);
};
class ShortReadTable : public ExtractTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ShortReadTable, EndsWithTheReadErrorNamingTheOwnFile) {
  std::string zip = SmallArchive();
  size_t at = GetParam().cut(zip);
  ASSERT_LT(at, zip.size());
  EXPECT_EQ(RunPass(zip.substr(0, at)), 2);
  EXPECT_EQ(OnlyStopBox(), ReadErrorText());
  EXPECT_EQ(sfx.outputHandle, 0);
}

INSTANTIATE_TEST_SUITE_P(Records, ShortReadTable, ::testing::Values(
    CutCase{"first_signature", [](const std::string&) -> size_t { return 2; }},
    CutCase{"local_header", [](const std::string&) -> size_t { return 4 + 20; }},
    CutCase{"name", [](const std::string&) -> size_t { return 30 + 3; }},
    CutCase{"entry_data", [](const std::string& z) { return Find(z, "first entry") + 5; }},
    CutCase{"extra_field", [](const std::string& z) { return Find(z, "xyz") + 1; }},
    CutCase{"central_record", [](const std::string& z) { return Find(z, "PK\x01\x02") + 30; }},
    CutCase{"central_name", [](const std::string& z) { return Find(z, "PK\x01\x02") + 48; }},
    CutCase{"end_record", [](const std::string& z) { return Find(z, "PK\x05\x06") + 10; }},
    CutCase{"next_signature", [](const std::string& z) { return Find(z, "PK\x01\x02") + 2; }}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.where); });

struct HeaderCase {
  const char* label;
  std::string zip;
};
class InvalidHeaderTable : public ExtractTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(InvalidHeaderTable, EndsWithInvalidZipHeader) {
  EXPECT_EQ(RunPass(GetParam().zip), 2);
  EXPECT_EQ(OnlyStopBox(), "Invalid ZIP header.  Possible cause: file transfer error.");
}

static std::string DescriptorWithoutSignature() {
  RawEntry e{"a.txt", "abc"};
  e.flags = 8;
  e.descriptor = true;
  std::string zip = RawZip({e});
  zip.erase(Find(zip, "PK\x07\x08"), 4);   // 12-byte descriptor, the walker skips 16
  return zip;
}
static std::string DirectoryWithData() {
  RawEntry d{"docs/", "unexpected data"};
  return RawZip({d, RawEntry{"docs/a.txt", "a"}});
}

INSTANTIATE_TEST_SUITE_P(Headers, InvalidHeaderTable, ::testing::Values(
    HeaderCase{"not_a_zip", std::string("MZ this is no archive at all, just text")},
    HeaderCase{"unknown_pk_record", std::string("PK\x07\x09", 4) + std::string(40, 'x')},
    HeaderCase{"descriptor_without_signature", DescriptorWithoutSignature()},
    HeaderCase{"directory_entry_with_data", DirectoryWithData()}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.label); });

TEST_F(ExtractTest, UnsupportedMethodLeavesAnEmptyFile) {
  RawEntry e{"imploded.bin", "whatever the data"};
  e.method = 6;
  EXPECT_EQ(RunPass(RawZip({e})), 2);
  EXPECT_EQ(OnlyStopBox(), "Unsupported compression method");
  EXPECT_EQ(Read("imploded.bin"), "");
  EXPECT_EQ(sfx.outputHandle, 0);
}

TEST_F(ExtractTest, BadCrcNamesBothCrcsAndLeavesTheFileCompleteAndDated) {
  RawEntry e{"docs/bad.txt", TextPattern(5000)};
  e.crcGiven = true;
  e.crc = 0x0000abcdu;   // leading zeros must show
  EXPECT_EQ(RunPass(RawZip({e, RawEntry{"after.txt", "never"}})), 2);
  char expected[600];
  snprintf(expected, sizeof expected,
           "ZIP damaged: file %s: Bad CRC %08x (should be 0000abcd).  Possible cause: file transfer error.",
           AnsiTarget("docs\\bad.txt").c_str(), Crc32(e.data));
  EXPECT_EQ(OnlyStopBox(), expected);
  EXPECT_EQ(Read("docs/bad.txt"), e.data);
  uint16_t date, time;
  HostDosTime(out + "/docs/bad.txt", &date, &time);
  EXPECT_EQ(date, e.date);
  EXPECT_EQ(time, e.time);
  EXPECT_FALSE(Exists("after.txt"));
}

TEST_F(ExtractTest, AReadOnlyExistingTargetCannotBeCreated) {
  WriteHostFile(out + "/locked.txt", "keep me");
  chmod((out + "/locked.txt").c_str(), 0444);
  EXPECT_EQ(RunPass(RawZip({RawEntry{"locked.txt", "new"}})), 2);
  EXPECT_EQ(OnlyStopBox(), "Can't create output file: " + AnsiTarget("locked.txt"));
  EXPECT_EQ(Read("locked.txt"), "keep me");
}

// Write failures by fault injection: a failed write and a short (disk full) write, on the first
// full chunk and on the last partial one.
struct WriteFaultCase {
  const char* label;
  void (*inject)(int n);
  int nth;
};
class WriteFaultTable : public ExtractTest, public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(WriteFaultTable, EndsWithTheWriteErrorNamingTheTarget) {
  std::string data = Pattern(2048 + 100, 5);
  std::string zip = RawZip({RawEntry{"sub/w.bin", data}});
  Open(zip);
  GetParam().inject(GetParam().nth);
  EXPECT_EQ(ExtractAll(), 2);
  EXPECT_EQ(OnlyStopBox(), "Error writing to " + AnsiTarget("sub\\w.bin") + ".  Possible cause: disk full.");
  EXPECT_EQ(sfx.outputHandle, 0);
  EXPECT_LT(Read("sub/w.bin").size(), data.size());
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFaultTable, ::testing::Values(
    WriteFaultCase{"failed_first_write", DosFailNthWrite, 1},
    WriteFaultCase{"failed_last_write", DosFailNthWrite, 2},
    WriteFaultCase{"short_first_write", DosShortNthWrite, 1},
    WriteFaultCase{"short_last_write", DosShortNthWrite, 2}),
    [](const ::testing::TestParamInfo<WriteFaultCase>& info) { return std::string(info.param.label); });

TEST_F(ExtractTest, AFailedReadOfEntryDataNamesTheOwnFileNotTheEntry) {
  Open(RawZip({RawEntry{"r.bin", Pattern(3000, 4)}}));
  DosFailNthRead(4);   // signature, local header and name are the first three reads
  EXPECT_EQ(ExtractAll(), 2);
  std::string text = OnlyStopBox();
  EXPECT_EQ(text, ReadErrorText());
  EXPECT_EQ(text.find("r.bin"), std::string::npos);
}

// Entry data that reaches past the end of the file, in every form: a plain entry, an entry the
// walker skips over, and an extra field; each ends with the read error, none hangs.
TEST_F(ExtractTest, DataPastTheEndOfTheFileEndsWithTheReadError) {
  RawEntry longer{"long.bin", "only a few bytes"};
  longer.sizeGiven = true;
  longer.compressedSize = 1u << 20;
  RawEntry huge{"huge.bin", "x"};
  huge.sizeGiven = true;
  huge.compressedSize = 0xFFFFFFF0u;   // near 4 GiB
  RawEntry extra{"e.txt", ""};
  std::string extraZip = RawZip({extra}, "", true);
  extraZip[28] = (char)0xFF;   // extra field length 0xFFFF
  extraZip[29] = (char)0xFF;
  for (const std::string& zip : {RawZip({longer}, "", true), RawZip({huge}, "", true), extraZip}) {
    DriverReset();
    EXPECT_EQ(RunPass(zip), 2);
    EXPECT_EQ(OnlyStopBox(), ReadErrorText());
    FileClose(sfx.archiveHandle);
    sfx.archiveHandle = 0;
  }
}

TEST_F(ExtractTest, AFailedSeekToTheArchiveEndsBeforeAnyEntry) {
  Open(RawZip({RawEntry{"a.txt", "a"}}));
  SfxHeader[SFX_HDR_STUB_SIZE + 3] = 0xFF;   // stubSize far beyond what a seek can reach
  EXPECT_EQ(ExtractAll(), 2);
  EXPECT_EQ(OnlyStopBox(), "I/O error on file.  Possible cause: file transfer error.");
  EXPECT_TRUE(ListFiles(out).empty());
}

// After a failed pass the catch point of the pass is gone: a later fatal error lands on the
// start-up catch point.
TEST_F(ExtractTest, AfterAPassFatalErrorsGoToTheStartupCatchPoint) {
  EXPECT_EQ(RunPass("no archive"), 2);
  EXPECT_EQ(sfx.activeCatch, &sfx.startupCatch);
  EXPECT_EQ(sfx.extracting, 0);
  int code = Catch(sfx.startupCatch);
  if (code == 0) FatalError("later");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(LastBoxText(), "later");
}
