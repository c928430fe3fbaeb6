// Whole passes over archives written by other tools: every file byte-identical, dated with its
// entry's DOS date and time, folders made on the way, directory entries making their folders.
#include "extract_fixture.h"

using namespace zipfixture;

namespace {

// The source tree every tool archives: nested folders, an empty folder, a 0-byte file, files
// of exactly one and just over one I/O chunk, names with blanks and accents.
std::vector<SourceFile> SourceTree() {
  return {
      {"readme.txt", TextPattern(3000)},
      {"empty.dat", ""},
      {"chunk2048.bin", Pattern(2048, 1)},
      {"chunk2049.bin", Pattern(2049, 2)},
      {"big.bin", Pattern(70000, 3)},
      {"docs/guide.txt", TextPattern(12000)},
      {"docs/deeper/still/note.txt", "nested\n"},
      {"with space/file name.txt", "blanks in names\n"},
      {"caf\xc3\xa9/r\xc3\xa9sum\xc3\xa9.txt", "accents\n"},   // UTF-8 on the host
      {"emptyfolder/", ""},
  };
}

struct ToolCase {
  const char* label;
  const char* command;   // run inside the source folder; OUT is the archive
};

}  // namespace

class ToolArchiveTable : public ExtractTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolArchiveTable, ExtractsByteIdenticalAndDated) {
  std::string src = dir + "/src";
  PopulateFolder(src, SourceTree());
  std::string zip = MakeArchive(src, GetParam().command);
  totalSize = 100000;
  ASSERT_EQ(RunPass(zip), 0) << LastBoxText();
  EXPECT_EQ(Boxes(), 0);
  EXPECT_EQ(ListFiles(out), ListFiles(src));
  for (const std::string& f : ListFiles(src)) EXPECT_EQ(Read(f), ReadHostFile(src + "/" + f)) << f;
  EXPECT_TRUE(HostPathExists(out + "/docs/deeper/still"));
  // Every file carries its entry's DOS date and time.
  for (const EntryInfo& e : CentralEntries(zip)) {
    if (e.name.back() == '/') continue;
    uint16_t date, time;
    HostDosTime(out + "/" + e.name, &date, &time);
    EXPECT_EQ(date, e.date) << e.name;
    EXPECT_EQ(time, e.time) << e.name;
  }
  EXPECT_EQ(sfx.outputHandle, 0);
  EXPECT_EQ(sfx.extracting, 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolArchiveTable, ::testing::Values(
    ToolCase{"zip_stored_with_comment", "zip -r -0 OUT . && echo 'archive comment' | zip -z OUT"},
    ToolCase{"zip_deflated", "zip -r -9 OUT ."},
    ToolCase{"zip_stored_no_extra", "zip -r -0 -X OUT ."},
    ToolCase{"sevenzip_deflated", "7z a -tzip OUT ."},
    ToolCase{"sevenzip_stored", "7z a -tzip -mx0 OUT ."}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.label); });

// Python's zipfile: stored and deflated entries with comments and extra fields of their own.
TEST_F(ExtractTest, PythonArchivesWithCommentsAndExtraFieldsExtract) {
  for (const char* compression : {"zipfile.ZIP_STORED", "zipfile.ZIP_DEFLATED"}) {
    DriverReset();
    RemoveTree(out);
    mkdir(out.c_str(), 0755);
    std::string zip = MakePythonArchive(dir, std::string("c = ") + compression + R"(
with zipfile.ZipFile(out, 'w', c) as z:
    z.comment = b'archive comment'
    for i, (name, data) in enumerate([('a.txt', b'alpha' * 900), ('dir/b.bin', bytes(range(256)) * 20),
                                      ('dir/sub/', b''), ('c.txt', b'')]):
        info = zipfile.ZipInfo(name, date_time=(2023, 5, 6, 7, 8, 10 + 2 * i))
        # Folders stay stored: a folder entry with data bytes would stop the walk.
        info.compress_type = zipfile.ZIP_STORED if name.endswith('/') else c
        info.comment = b'entry comment'
        info.extra = b'\xfe\xca\x04\x00abcd'
        z.writestr(info, data)
)");
    ASSERT_EQ(RunPass(zip), 0) << compression << ": " << LastBoxText();
    EXPECT_EQ(Read("a.txt"), [] { std::string s; for (int i = 0; i < 900; i++) s += "alpha"; return s; }());
    std::string b;
    for (int k = 0; k < 20; k++)
      for (int i = 0; i < 256; i++) b += (char)i;
    EXPECT_EQ(Read("dir/b.bin"), b);
    EXPECT_EQ(Read("c.txt"), "");
    EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"a.txt", "c.txt", "dir/b.bin"}));
    uint16_t date, time;
    HostDosTime(out + "/c.txt", &date, &time);
    EXPECT_EQ(date, (2023 - 1980) << 9 | 5 << 5 | 6);
    EXPECT_EQ(time, 7 << 11 | 8 << 5 | 8);
    FileClose(sfx.archiveHandle);
    sfx.archiveHandle = 0;
  }
}

// Entries that carry a data descriptor after their data as well as sizes and CRC in their local
// header; one of them before and one after an ordinary entry.
TEST_F(ExtractTest, EntriesWithDataDescriptorsExtract) {
  RawEntry first{"first.bin", Pattern(5000, 9)};
  first.flags = 8;
  first.descriptor = true;
  RawEntry plain{"plain.txt", "between"};
  RawEntry last{"sub/last.txt", ""};
  last.flags = 8;
  last.descriptor = true;
  ASSERT_EQ(RunPass(RawZip({first, plain, last})), 0) << LastBoxText();
  EXPECT_EQ(Read("first.bin"), first.data);
  EXPECT_EQ(Read("plain.txt"), "between");
  EXPECT_EQ(Read("sub/last.txt"), "");
  uint16_t date, time;
  HostDosTime(out + "/first.bin", &date, &time);
  EXPECT_EQ(date, first.date);
  EXPECT_EQ(time, first.time);
}

TEST_F(ExtractTest, AnArchiveWithoutEntriesWritesNothingAndIgnoresWhatFollowsTheEnd) {
  std::string zip = RawZip({}) + "garbage after the end record";
  EXPECT_EQ(RunPass(zip), 0);
  EXPECT_EQ(Boxes(), 0);
  EXPECT_TRUE(ListFiles(out).empty());
}

TEST_F(ExtractTest, DirectoryEntriesCreateTheirFolders) {
  EXPECT_EQ(RunPass(RawZip({RawEntry{"docs/", ""}, RawEntry{"more\\", ""}, RawEntry{"a/b/c/", ""}})), 0);
  for (const char* folder : {"docs", "more", "a/b/c"}) {
    struct stat st;
    EXPECT_TRUE(stat((out + "/" + folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << folder;
  }
  EXPECT_EQ(Boxes(), 0);
}

TEST_F(ExtractTest, StatusLineAndProgressCountOnlyFullChunks) {
  // 2048 bytes: one counted flush and no final write; 2049: one flush and one uncounted byte.
  struct Row {
    size_t size;
    uint32_t counted;
  } rows[] = {{0, 0}, {2047, 0}, {2048, 2048}, {2049, 2048}, {3 * 2048 + 5, 3 * 2048}};
  for (const Row& row : rows) {
    DriverReset();
    sfx.bytesDone = sfx.bytesShown = 0;
    std::string data = Pattern(row.size, (uint32_t)row.size);
    ASSERT_EQ(RunPass(RawZip({RawEntry{"f.bin", data}})), 0) << row.size;
    EXPECT_EQ(sfx.bytesDone, row.counted) << row.size;
    EXPECT_EQ(Read("f.bin"), data);
    FileClose(sfx.archiveHandle);
    sfx.archiveHandle = 0;
  }
}

// A pipe-streamed archive leaves sizes and CRC to the descriptor: the pass ends with a reported
// failure, never a hang.
TEST_F(ExtractTest, APipeStreamedArchiveEndsWithAReportedFailure) {
  std::string src = dir + "/src";
  PopulateFolder(src, {{"a.txt", TextPattern(20000)}, {"b.txt", TextPattern(5000)}});
  std::string zip = MakeArchive(src, "zip -q - a.txt b.txt | cat > OUT");
  ASSERT_EQ(LocalEntries(zip)[0].compressedSize, 0u);   // really streamed
  EXPECT_EQ(RunPass(zip), 2);
  ASSERT_GE(Boxes(), 1);
  EXPECT_EQ(DriverMessageBox(Boxes() - 1)->type & 0xF0, (UINT)MB_ICONSTOP);
  EXPECT_EQ(sfx.outputHandle, 0);
}
