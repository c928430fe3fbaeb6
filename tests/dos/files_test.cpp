// File handles and error codes: FileOpen's flags and fallbacks, reads, writes, seeks, errors.
#include <time.h>
#include <string.h>
#include <vector>
#include "dos_fixture.h"

// Each test of this suite runs once per profile: the base SetUp resets first, then UseProfile
// switches the system and clears the cache, so the long-name test is asked again.
class FileServices : public DosFixture, public ::testing::WithParamInterface<SystemProfile> {
 protected:
  void SetUp() override {
    DosFixture::SetUp();
    UseProfile(GetParam());
  }
};

// The last argument names each instance after its profile, so a failure shows which system it ran
// under.
INSTANTIATE_TEST_SUITE_P(Profiles, FileServices,
                         ::testing::Values(PROFILE_WIN31, PROFILE_WIN95, PROFILE_WINNT),
                         [](const auto& info) { return std::string(ProfileName(info.param)); });

TEST_P(FileServices, OutputFlagsEmptyAnExistingFileAndOpenItForReadingAndWriting) {
  WriteFile("out.bin", "old contents that must go");
  int h = FileOpen("D:\\out.bin", 0x8302);
  // A handle of 5 or more: DOS keeps the five below for its predefined handles.
  ASSERT_GE(h, 5);
  EXPECT_EQ(sfx.lastDosError, 0);
  EXPECT_EQ(ReadFile("out.bin"), "");
  EXPECT_EQ(FileWrite(h, "hello", 5), 5);
  // One handle reads what it wrote: "hello" written, seek to 1, and an 8-byte read gives only the
  // 4 bytes "ello".
  EXPECT_EQ(FileSeek(h, 1, 0), 1);
  char buffer[8] = {};
  EXPECT_EQ(FileRead(h, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "ello");
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(ReadFile("out.bin"), "hello");
}

TEST_P(FileServices, OutputFlagsCreateAMissingFileWithNormalAttributes) {
  int h = FileOpen("D:\\new.txt", 0x8302);
  ASSERT_GE(h, 5);
  EXPECT_EQ(FileClose(h), 0);
  ASSERT_TRUE(Exists("new.txt"));
  EXPECT_TRUE(Writable("new.txt"));
  WORD attributes = 0;
  ASSERT_EQ(DosGetAttributes("D:\\NEW.TXT", &attributes), 0);
  // A new file gets the archive attribute alone, and the host file stays writable.
  EXPECT_EQ(attributes, DOSATTR_ARCHIVE);
}

TEST_P(FileServices, ReadOnlyOpenOfAMissingFileIsNotFound) {
  EXPECT_EQ(FileOpen("D:\\missing.bin", 0x8000), -1);
  EXPECT_EQ(sfx.errorNumber, 2);
  // Both the missing file and the missing folder give errorNumber 2, while lastDosError keeps
  // DOS's own codes, 2 for the file and 3 for the folder.
  EXPECT_EQ(sfx.lastDosError, 2);
  EXPECT_EQ(FileOpen("D:\\no\\such\\folder.bin", 0x8000), -1);
  EXPECT_EQ(sfx.errorNumber, 2);
  EXPECT_EQ(sfx.lastDosError, 3);
}

TEST_P(FileServices, ReadOnlyOpenReadsTheFileAndRefusesWrites) {
  WriteFile("self.exe", "stub-and-archive");
  int h = FileOpen("D:\\SELF.EXE", 0x8000);
  ASSERT_GE(h, 5);
  char buffer[32] = {};
  EXPECT_EQ(FileRead(h, buffer, 4), 4);
  // Seeking -7 from the end of the 16-byte file gives 9; the next read stops at the end with 7
  // bytes, and one more read gives 0.
  EXPECT_EQ(FileSeek(h, -7, 2), 9);
  EXPECT_EQ(FileRead(h, buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer, 7), "archive");
  EXPECT_EQ(FileRead(h, buffer, sizeof buffer), 0);
  EXPECT_EQ(FileWrite(h, "x", 1), -1);
  EXPECT_EQ(sfx.errorNumber, 9);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(ReadFile("self.exe"), "stub-and-archive");
}

// A read-only handle reads ahead; every read and seek must still give what the file holds at
// that place, as the archive walk mixes small reads, skips and position queries.
TEST_P(FileServices, ReadOnlyReadsAndSeeksGiveTheFilesBytesAtEveryPlace) {
  std::string bytes(100000, 0);
  // The bytes vary with their place, so a read from the wrong offset shows up as different
  // content.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i * 7919 >> 3);
  WriteFile("archive.bin", bytes);
  int h = FileOpen("D:\\ARCHIVE.BIN", 0x8000);
  ASSERT_GE(h, 5);
  struct Step {
    int32_t seek;   // moved by this first
    int origin;     // 0, 1 or 2; -1: no seek
    WORD read;      // then this many bytes read
  } steps[] = {
      {0, -1, 4},      {0, -1, 26},    {0, -1, 10},       {12, 1, 2048},   {0, 1, 0},
      {-30, 1, 7},     {20000, 1, 3},  {0, -1, 40000},    {5, 0, 16},      {-16, 1, 16},
      {99990, 0, 64},  {-5, 2, 8},     {0, -1, 8},        {70000, 0, 1},   {-69999, 1, 2},
      {200000, 0, 4},  {0, 1, 0},      {1000, 0, 20000},  {3, 1, 5},
  };
  int64_t place = 0;
  // The expected place is tracked apart from the handle. For example {-5, 2, 8}: place 100000 - 5
  // = 99995, the read gives 5 bytes and the place becomes 100000, so the following {0, -1, 8}
  // reads 0. {200000, 0, 4} seeks past the end, which is accepted, and then reads nothing.
  for (const Step& step : steps) {
    SCOPED_TRACE("at " + std::to_string(place) + ", seek " + std::to_string(step.seek) + "/" +
                 std::to_string(step.origin));
    if (step.origin >= 0) {
      int64_t base = step.origin == 0 ? 0 : step.origin == 1 ? place : (int64_t)bytes.size();
      place = base + step.seek;
      ASSERT_EQ(FileSeek(h, step.seek, step.origin), place);
    }
    std::vector<char> got(step.read + 1);
    int64_t left = (int64_t)bytes.size() - place;
    // Clamped to the bytes left, and to 0 when the place lies past the end.
    int64_t expected = left < 0 ? 0 : left < step.read ? left : step.read;
    ASSERT_EQ(FileRead(h, got.data(), step.read), expected);
    if (expected) EXPECT_EQ(std::string(got.data(), expected), bytes.substr(place, expected));
    place += expected;
  }
  EXPECT_EQ(FileSeek(h, -1, 0), -1);   // before the start: refused, the place kept
  EXPECT_EQ(FileSeek(h, 0, 1), place);
  FileClose(h);
}

TEST_P(FileServices, InvalidFlagsAreRefusedWithoutTouchingAnyFile) {
  // Access 3; append; exclusive; text; truncate with read access.
  const WORD cases[] = {0x8003, 0x0003, 0x8308, 0x0008, 0x8402, 0x4002, 0x8200, 0x0200};
  WriteFile("keep.txt", "keep me");
  for (WORD flags : cases) {
    SCOPED_TRACE(flags);
    // The field is set to 77 first, so the check proves the refusal clears it rather than leaving
    // an old value.
    sfx.lastDosError = 77;
    sfx.errorNumber = 0;
    EXPECT_EQ(FileOpen("D:\\keep.txt", flags), -1);
    EXPECT_EQ(sfx.errorNumber, 22);
    EXPECT_EQ(sfx.lastDosError, 0);
    // With OPEN_CREATE added the flags are still refused, and created.txt must not appear on the
    // host.
    EXPECT_EQ(FileOpen("D:\\created.txt", flags | OPEN_CREATE), -1);
    EXPECT_EQ(sfx.errorNumber, 22);
  }
  EXPECT_EQ(ReadFile("keep.txt"), "keep me");
  EXPECT_FALSE(Exists("created.txt"));
}

// An extended-open failure other than "not supported" is final; the plain services give the
// same answer where they are used.
TEST_P(FileServices, RefusedOpenReportsTheDosCode) {
  WriteFile("locked.txt", "locked");
  MakeReadOnly("locked.txt");
  MakeFolder("afolder");
  struct Case { const char* name; WORD flags; WORD dosError; WORD errorNumber; };
  const Case cases[] = {
      {"D:\\locked.txt", 0x8302, 5, 13},
      {"D:\\locked.txt", 0x8002, 5, 13},
      {"D:\\afolder", 0x8302, 5, 13},
      {"D:\\afolder", 0x8000, 5, 13},
      {"D:\\nofolder\\x.txt", 0x8302, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
    // A read-only file or a folder gives DOS code 5 and errorNumber 13; a missing folder gives 3
    // and errorNumber 2.
    EXPECT_EQ(FileOpen(c.name, c.flags), -1);
    EXPECT_EQ(sfx.lastDosError, c.dosError);
    EXPECT_EQ(sfx.errorNumber, c.errorNumber);
  }
  EXPECT_EQ(ReadFile("locked.txt"), "locked");
}

TEST_P(FileServices, SeekOriginAboveTwoIsInvalidAndKeepsThePosition) {
  WriteFile("data.bin", "0123456789");
  int h = FileOpen("D:\\data.bin", 0x8000);
  ASSERT_GE(h, 5);
  ASSERT_EQ(FileSeek(h, 4, 0), 4);
  // Origin 3 is refused before DOS is asked: errorNumber 22, lastDosError 0, and the place stays
  // 4.
  int32_t result = FileSeek(h, 1, 3);
  EXPECT_EQ((uint32_t)result, 0xFFFFFFFFu);
  EXPECT_EQ(sfx.errorNumber, 22);
  EXPECT_EQ(sfx.lastDosError, 0);
  EXPECT_EQ(FileSeek(h, 0, 1), 4);
  // A negative origin goes to DOS, which refuses it.
  EXPECT_EQ(FileSeek(h, 0, -1), -1);
  EXPECT_EQ(sfx.errorNumber, 9);
  EXPECT_NE(sfx.lastDosError, 0);
  EXPECT_EQ(FileSeek(h, 0, 1), 4);
  FileClose(h);
}

TEST_P(FileServices, ZeroLengthWriteCutsTheFileAtThePosition) {
  int h = FileOpen("D:\\cut.bin", 0x8302);
  ASSERT_GE(h, 5);
  ASSERT_EQ(FileWrite(h, "abcdefgh", 8), 8);
  ASSERT_EQ(FileSeek(h, 3, 0), 3);
  // An 8-byte file, a seek to 3, then a write of no bytes: the file ends at 3 and holds "abc".
  EXPECT_EQ(FileWrite(h, "", 0), 0);
  EXPECT_EQ(FileSeek(h, 0, 2), 3);
  FileClose(h);
  EXPECT_EQ(ReadFile("cut.bin"), "abc");
}

TEST_P(FileServices, RefusedHandleOperationsReportBadHandle) {
  WriteFile("f.bin", "content");
  int h = FileOpen("D:\\f.bin", 0x8002);
  ASSERT_GE(h, 5);
  char buffer[4];
  struct Case { const char* what; int (*call)(int h, char* b); WORD dosError; };
  const Case cases[] = {
      {"failed read", [](int h, char* b) { DosFailNthRead(1); return FileRead(h, b, 4); }, 5},
      {"failed write", [](int h, char* b) { DosFailNthWrite(1); return FileWrite(h, b, 4); }, 5},
      {"read on a bad handle", [](int, char* b) { return FileRead(4000, b, 4); }, 6},
      {"write on a bad handle", [](int, char* b) { return FileWrite(-1, b, 4); }, 6},
      {"seek on a bad handle", [](int, char*) { return (int)FileSeek(99, 0, 0); }, 6},
      {"close of a bad handle", [](int, char*) { return FileClose(0); }, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sfx.errorNumber = 0;
    EXPECT_EQ(c.call(h, buffer), -1);
    EXPECT_EQ(sfx.errorNumber, 9);
    // Injected failures give DOS code 5 and unknown handles code 6; both give errorNumber 9.
    EXPECT_EQ(sfx.lastDosError, c.dosError);
  }
  EXPECT_EQ(FileClose(h), 0);
  // A handle already closed is bad too: the second close fails.
  EXPECT_EQ(FileClose(h), -1);
  EXPECT_EQ(sfx.errorNumber, 9);
  EXPECT_EQ(ReadFile("f.bin"), "content");
}

TEST_P(FileServices, ShortWriteIsDiskFull) {
  int h = FileOpen("D:\\full.bin", 0x8302);
  ASSERT_GE(h, 5);
  // The second write comes up short: the file holds 10 + 5 = 15 bytes, and the call reports -1
  // with errorNumber 28 while lastDosError stays 0.
  DosShortNthWrite(2);
  EXPECT_EQ(FileWrite(h, "0123456789", 10), 10);
  EXPECT_EQ(FileWrite(h, "0123456789", 10), -1);
  EXPECT_EQ(sfx.errorNumber, 28);
  EXPECT_EQ(sfx.lastDosError, 0);
  FileClose(h);
  EXPECT_EQ(ReadFile("full.bin"), "012345678901234");
}

// The ANSI name is converted to OEM for DOS, which stores it as the same characters in UTF-8;
// the caller's string stays ANSI.
TEST_P(FileServices, NamesOutsideAsciiAreConvertedAndTheCallersCopyIsKept) {
  struct Case { const char* ansi; const char* host; };
  // Each ANSI byte above 127 arrives on the host as its UTF-8 pair; for example 0xE9 becomes C3
  // A9.
  const Case cases[] = {
      {"D:\\caf\xE9.txt", "caf\xC3\xA9.txt"},
      {"D:\\M\xFCller \xC4rger.doc", "M\xC3\xBCller \xC3\x84rger.doc"},
      {"D:\\\xF1" "and\xFA \xDF.txt", "\xC3\xB1" "and\xC3\xBA \xC3\x9F.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    char name[64];
    // A writable copy, so the check after the open shows the conversion to OEM left the caller's
    // string as it was.
    strcpy(name, c.ansi);
    int h = FileOpen(name, 0x8302);
    ASSERT_GE(h, 5);
    EXPECT_STREQ(name, c.ansi);
    FileClose(h);
    EXPECT_TRUE(Exists(c.host));
    h = FileOpen(name, 0x8000);
    EXPECT_GE(h, 5);
    FileClose(h);
  }
}

TEST_P(FileServices, SetTimeStampsTheFileInLocalTime) {
  int h = FileOpen("D:\\stamped.txt", 0x8302);
  ASSERT_GE(h, 5);
  // The DOS packed date: years since 1980 from bit 9, month from bit 5, day in the low bits, so
  // (21 << 9) | (7 << 5) | 14; the time keeps hours from bit 11, minutes from bit 5 and seconds
  // halved.
  WORD date = (2001 - 1980) << 9 | 7 << 5 | 14;    // 14 July 2001
  WORD time = 13 << 11 | 45 << 5 | 30 / 2;          // 13:45:30
  // Preset values show that FileSetTime returns its DOS code itself (0, or 6 for an unknown
  // handle) and leaves both error fields alone.
  sfx.lastDosError = 42;
  sfx.errorNumber = 43;
  EXPECT_EQ(FileSetTime(h, date, time), 0);
  EXPECT_EQ(FileSetTime(777, date, time), 6);
  EXPECT_EQ(sfx.lastDosError, 42);
  EXPECT_EQ(sfx.errorNumber, 43);
  FileClose(h);
  struct tm t = {};
  t.tm_year = 101;
  t.tm_mon = 6;
  t.tm_mday = 14;
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 30;
  // -1 lets mktime decide whether summer time is in force, as the stamp's own conversion is
  // expected to.
  t.tm_isdst = -1;
  struct stat st;
  ASSERT_EQ(stat(Host("stamped.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, mktime(&t));
}

// The stamp is the local time of the packed date in any zone, summer time and odd offsets
// included, as the C library's own conversion gives it (the hour a clock change repeats is
// ambiguous and left out).
TEST_P(FileServices, SetTimeFollowsTheLocalZoneAcrossClockChanges) {
  struct Row {
    const char* zone;
    int year, month, day, hour, minute;
  };
  const Row rows[] = {
      {"UTC", 1999, 12, 31, 23, 58},
      {"Europe/Berlin", 2021, 1, 15, 9, 0},      // winter
      {"Europe/Berlin", 2021, 7, 15, 9, 0},      // summer
      {"Europe/Berlin", 2021, 3, 28, 1, 30},     // just before the clock went forward
      {"Europe/Berlin", 2021, 10, 31, 4, 0},     // just after it went back
      {"America/New_York", 2021, 3, 14, 3, 30},  // just after it went forward
      {"Australia/Lord_Howe", 2022, 1, 2, 12, 0},  // a half hour of summer time
      {"Asia/Kathmandu", 2010, 5, 5, 5, 44},       // +5:45
  };
  const char* saved = getenv("TZ");
  // The caller's zone is saved and put back after the loop, with tzset after every change, so the
  // tests that follow run in the zone they started with.
  std::string savedZone = saved ? saved : "";
  for (const Row& row : rows) {
    setenv("TZ", row.zone, 1);
    tzset();
    int h = FileOpen("D:\\zoned.txt", 0x8302);
    ASSERT_GE(h, 5);
    WORD date = (WORD)((row.year - 1980) << 9 | row.month << 5 | row.day);
    // Seconds are left at zero, so the expected time needs no halving.
    WORD time = (WORD)(row.hour << 11 | row.minute << 5);
    EXPECT_EQ(FileSetTime(h, date, time), 0);
    FileClose(h);
    struct tm t = {};
    t.tm_year = row.year - 1900;
    t.tm_mon = row.month - 1;
    t.tm_mday = row.day;
    t.tm_hour = row.hour;
    t.tm_min = row.minute;
    t.tm_isdst = -1;
    struct stat st;
    ASSERT_EQ(stat(Host("zoned.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, mktime(&t)) << row.zone << " " << row.year << "-" << row.month;
  }
  if (saved) setenv("TZ", savedZone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_P(FileServices, OverLongNameIsRefusedSafely) {
  std::string name = "D:\\" + std::string(300, 'a');
  // A 300-character name is refused with errorNumber 2.
  EXPECT_EQ(FileOpen(name.c_str(), 0x8302), -1);
  EXPECT_EQ(sfx.errorNumber, 2);
  // 259 characters is the longest path DOS takes; 260 is one too many.
  const std::string folder = "D:\\" + std::string(128, 'f');
  ASSERT_EQ(DirCreate(folder.c_str()), 0);
  const std::string longest = folder + "\\" + std::string(127, 'g');
  // 3 for "D:\" plus 128, 1 for the separator and 127 makes 259.
  ASSERT_EQ(longest.size(), 259u);
  int h = FileOpen(longest.c_str(), 0x8302);
  EXPECT_GE(h, 5);
  FileClose(h);
  EXPECT_EQ(FileOpen((longest + "g").c_str(), 0x8302), -1);
  EXPECT_EQ(sfx.errorNumber, 2);
  // Only the 127-character file exists in the folder: the refused 128-character one was never
  // made.
  std::filesystem::directory_iterator only(Host(std::string(128, 'f')));
  EXPECT_EQ(only->path().filename(), std::string(127, 'g'));
}

TEST_P(FileServices, RunningOutOfHandlesIsTooManyOpenFiles) {
  std::vector<int> handles;
  for (int i = 0; i < 100; i++) {
    int h = FileOpen("D:\\many.txt", 0x8302);
    if (h < 0) break;
    handles.push_back(h);
  }
  EXPECT_LT(handles.size(), 100u);
  EXPECT_EQ(FileOpen("D:\\many.txt", 0x8302), -1);
  // Out of handles: DOS code 4, errorNumber 24. Once all are closed, an open succeeds again.
  EXPECT_EQ(sfx.lastDosError, 4);
  EXPECT_EQ(sfx.errorNumber, 24);
  for (int h : handles) EXPECT_EQ(FileClose(h), 0);
  int h = FileOpen("D:\\many.txt", 0x8302);
  EXPECT_GE(h, 5);
  FileClose(h);
}

// Create without truncate: the extended open keeps the contents, the plain create empties the
// file. That shows which service the open went through.
class OpenRoute : public DosFixture {};

TEST_F(OpenRoute, PlainServicesOnlyUnderWindows31AndAfterNotSupported) {
  struct Case { SystemProfile cached; SystemProfile now; const char* expect; };
  const Case cases[] = {
      {PROFILE_WIN95, PROFILE_WIN95, "contents"},
      {PROFILE_WINNT, PROFILE_WINNT, "contents"},
      {PROFILE_WIN31, PROFILE_WIN31, ""},
      // The long-name test said yes, then DOS answers 7100h: the open falls back.
      {PROFILE_WIN95, PROFILE_WIN31, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ProfileName(c.cached)) + "->" + ProfileName(c.now));
    // The cached profile answers the long-name test and fixes the cached result; the profile set
    // after it, without a cache reset, is what DOS then does.
    UseProfile(c.cached);
    LongNamesUnavailable();
    DosSetProfile(c.now);
    WriteFile("route.txt", "contents");
    // Create without truncate: "contents" survives the extended open, and the plain create leaves
    // the file empty.
    int h = FileOpen("D:\\route.txt", OPEN_BINARY | OPEN_CREATE | OPEN_READWRITE);
    ASSERT_GE(h, 5);
    EXPECT_EQ(sfx.lastDosError, 0);
    FileClose(h);
    EXPECT_EQ(ReadFile("route.txt"), c.expect);
  }
}

TEST_F(OpenRoute, FailedTruncatingWriteAfterThePlainOpen) {
  UseProfile(PROFILE_WIN31);
  WriteFile("t.txt", "something");
  // Under Windows 3.1 the plain open is followed by a truncating write; when that write fails, the
  // open fails with DOS code 5 and errorNumber 13.
  DosFailNthWrite(1);
  EXPECT_EQ(FileOpen("D:\\t.txt", 0x8302), -1);
  EXPECT_EQ(sfx.lastDosError, 5);
  EXPECT_EQ(sfx.errorNumber, 13);
}

TEST_F(OpenRoute, LongNameTestIsAskedOncePerProcess) {
  struct Case { SystemProfile profile; int unavailable; };
  const Case cases[] = {{PROFILE_WIN31, 1}, {PROFILE_WIN95, 0}, {PROFILE_WINNT, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ProfileName(c.profile));
    UseProfile(c.profile);
    EXPECT_EQ(LongNamesUnavailable(), c.unavailable);
    // Another system now, but the answer stays.
    DosSetProfile(c.profile == PROFILE_WIN31 ? PROFILE_WIN95 : PROFILE_WIN31);
    EXPECT_EQ(LongNamesUnavailable(), c.unavailable);
  }
}

TEST(MapDosError, MapsCodesToErrorNumbers) {
  struct Case { WORD code; int result; WORD errorNumber; };
  const Case cases[] = {{0, 0, 0},      {2, -1, 2},      {3, -1, 2},       {4, -1, 24},
                        {5, -1, 13},    {6, -1, 13},     {18, -1, 13},     {0x7100, -1, 13},
                        {0x8002, -1, 13}, {0xFFFF, -1, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    sfx.lastDosError = c.code;
    // Preset to 99, so each case shows the field is set: 0 for code 0, 2 for codes 2 and 3, 24 for
    // code 4, and 13 for every other code tried, large ones included.
    sfx.errorNumber = 99;
    EXPECT_EQ(MapDosError(), c.result);
    EXPECT_EQ(sfx.errorNumber, c.errorNumber);
  }
}
