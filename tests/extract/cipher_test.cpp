// Traditional decryption through whole passes over archives encrypted by other tools: the right
// password, a wrong one, none, a wrong one that passes the check byte, non-ASCII passwords, and
// archives mixing plain and encrypted entries.
#include "extract_fixture.h"

using namespace zipfixture;

namespace {

std::vector<SourceFile> Secrets() {
  return {{"text.txt", TextPattern(9000)}, {"bin/random.bin", Pattern(4100, 11)}, {"tiny.txt", "t"},
          {"zero.txt", ""}};
}

struct EncryptedCase {
  const char* label;
  const char* command;   // OUT is the archive
  bool descriptor;       // whether the tool writes bit 3 (check byte from the time)
};

class EncryptedArchiveTable : public ExtractTest, public ::testing::WithParamInterface<EncryptedCase> {
 protected:
  std::string src, zip;
  void MakeIt() {
    src = dir + "/src";
    PopulateFolder(src, Secrets());
    zip = MakeArchive(src, GetParam().command);
    for (const EntryInfo& e : LocalEntries(zip)) {
      if (e.name.back() == '/' || e.uncompressedSize == 0) continue;   // folders, empty files
      ASSERT_EQ(e.flags & 1, 1) << e.name;
      ASSERT_EQ((e.flags >> 3) & 1, GetParam().descriptor ? 1 : 0) << e.name;
    }
  }
};

TEST_P(EncryptedArchiveTable, TheRightPasswordExtractsByteIdentical) {
  MakeIt();
  SetPassword("Sesame-42");
  ASSERT_EQ(RunPass(zip), 0) << LastBoxText();
  EXPECT_EQ(Boxes(), 0);
  EXPECT_EQ(ListFiles(out), ListFiles(src));
  for (const std::string& f : ListFiles(src)) EXPECT_EQ(Read(f), ReadHostFile(src + "/" + f)) << f;
}

TEST_P(EncryptedArchiveTable, AWrongPasswordWritesNothingOfTheEntry) {
  MakeIt();
  SetPassword("sesame-42");
  EXPECT_EQ(RunPass(zip), 2);
  EXPECT_EQ(OnlyStopBox(), "Incorrect password specified");
  EXPECT_TRUE(ListFiles(out).empty());
}

TEST_P(EncryptedArchiveTable, NoPasswordSaysSo) {
  MakeIt();
  EXPECT_EQ(RunPass(zip), 2);
  EXPECT_EQ(OnlyStopBox(), "No password specified");
  EXPECT_TRUE(ListFiles(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Tools, EncryptedArchiveTable, ::testing::Values(
    EncryptedCase{"zip_deflated", "zip -q -r -P Sesame-42 OUT .", true},
    EncryptedCase{"zip_stored", "zip -q -r -0 -P Sesame-42 OUT .", true},
    EncryptedCase{"sevenzip_deflated", "7z a -tzip -mem=ZipCrypto -pSesame-42 OUT .", false},
    EncryptedCase{"sevenzip_stored", "7z a -tzip -mx0 -mem=ZipCrypto -pSesame-42 OUT .", false}),
    [](const ::testing::TestParamInfo<EncryptedCase>& info) { return std::string(info.param.label); });

}  // namespace

// A wrong password whose check byte happens to match deciphers wrongly; the CRC comparison
// catches it and the file is left as deciphered.
TEST_F(ExtractTest, AWrongPasswordPassingTheCheckByteIsCaughtByTheCrc) {
  std::string src = dir + "/src";
  std::string data = Pattern(3000, 21);
  PopulateFolder(src, {{"s.bin", data}});
  std::string zip = MakeArchive(src, "7z a -tzip -mx0 -mem=ZipCrypto -pright OUT s.bin");
  EntryInfo entry = LocalEntries(zip)[0];
  std::string header = EncryptionHeader(zip, "s.bin");
  sfx.localHeader.modTime = entry.time;
  sfx.localHeader.crc32 = entry.crc;
  sfx.entryHasDescriptor = (entry.flags >> 3) & 1;
  std::string found;
  for (int i = 0; i < 100000 && found.empty(); i++) {
    std::string candidate = "wrong" + std::to_string(i);
    sfx.password = (char*)candidate.c_str();
    if (VerifyEncryptionHeader((const uint8_t*)header.data())) found = candidate;
  }
  sfx.password = 0;
  ASSERT_FALSE(found.empty());
  SetPassword(found.c_str());
  EXPECT_EQ(RunPass(zip), 2);
  std::string written = Read("s.bin");
  ASSERT_EQ(written.size(), data.size());
  EXPECT_NE(written, data);
  char expected[600];
  snprintf(expected, sizeof expected,
           "ZIP damaged: file %s: Bad CRC %08x (should be %08x).  Possible cause: file transfer error.",
           AnsiTarget("s.bin").c_str(), Crc32(written), entry.crc);
  EXPECT_EQ(OnlyStopBox(), expected);
}

// Passwords are used as the ANSI bytes given, without conversion.
TEST_F(ExtractTest, APasswordWithBytesAbove127IsUsedAsGiven) {
  std::string src = dir + "/src";
  PopulateFolder(src, {{"a.txt", TextPattern(5000)}});
  const char* ansi = "p\xe4ssw\xf6rd\xa9";
  std::string zip = MakeArchive(src, std::string("zip -q -P ") + Quote(ansi) + " OUT a.txt");
  struct Row {
    const char* password;
    int code;
  } rows[] = {{"p\xc3\xa4ssw\xc3\xb6rd\xc2\xa9", 2}, {ansi, 0}};   // UTF-8 form, then the ANSI bytes
  for (const Row& row : rows) {
    DriverReset();
    SetPassword(row.password);
    EXPECT_EQ(RunPass(zip), row.code) << LastBoxText();
    FileClose(sfx.archiveHandle);
    sfx.archiveHandle = 0;
  }
  EXPECT_EQ(Read("a.txt"), TextPattern(5000));
}

// Only encrypted entries are checked: plain entries of the same archive extract with any password
// or none, and an archive without encrypted entries ignores a password.
TEST_F(ExtractTest, PlainAndEncryptedEntriesMixed) {
  std::string src = dir + "/src";
  PopulateFolder(src, {{"plain.txt", "not secret"}, {"secret.txt", TextPattern(3000)}, {"plain2.txt", "open"}});
  std::string zip = MakeArchive(src, "zip -q OUT plain.txt && zip -q -P pw OUT secret.txt && zip -q OUT plain2.txt");
  SetPassword("pw");
  ASSERT_EQ(RunPass(zip), 0) << LastBoxText();
  EXPECT_EQ(Read("secret.txt"), TextPattern(3000));
  EXPECT_EQ(Read("plain2.txt"), "open");

  FileClose(sfx.archiveHandle);
  sfx.archiveHandle = 0;
  RemoveTree(out);
  mkdir(out.c_str(), 0755);
  LocalFree(sfx.password);
  sfx.password = 0;
  EXPECT_EQ(RunPass(zip), 2);
  EXPECT_EQ(OnlyStopBox(), "No password specified");
  EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"plain.txt"}));
}

TEST_F(ExtractTest, APasswordForAnArchiveWithoutEncryptionChangesNothing) {
  SetPassword("unused");
  RawEntry e{"a.bin", Pattern(3000, 2)};
  EXPECT_EQ(RunPass(RawZip({e})), 0) << LastBoxText();
  EXPECT_EQ(Read("a.bin"), e.data);
}

// An encrypted entry too short to hold its 12-byte header is damaged: refused before anything
// past it is read, also when streaming left its size to the descriptor.
TEST_F(ExtractTest, AnEncryptedEntryShorterThanItsHeaderIsRefused) {
  RawEntry e{"short.bin", std::string(11, 'x')};
  e.flags = 1;
  SetPassword("pw");
  EXPECT_EQ(RunPass(RawZip({e})), 2);
  EXPECT_EQ(OnlyStopBox(), "Invalid ZIP header.  Possible cause: file transfer error.");
  EXPECT_FALSE(Exists("short.bin"));

  FileClose(sfx.archiveHandle);
  sfx.archiveHandle = 0;
  DriverReset();
  std::string src = dir + "/src";
  PopulateFolder(src, {{"a.txt", TextPattern(4000)}});
  EXPECT_EQ(RunPass(MakeArchive(src, "zip -q -P pw - a.txt | cat > OUT")), 2);
  EXPECT_EQ(OnlyStopBox(), "Invalid ZIP header.  Possible cause: file transfer error.");
}

TEST_F(ExtractTest, AShortEncryptionHeaderIsAReadError) {
  RawEntry e{"cut.bin", "0123456"};   // the file ends inside the encryption header
  e.flags = 1;
  e.sizeGiven = true;
  e.compressedSize = 40;
  SetPassword("pw");
  EXPECT_EQ(RunPass(RawZip({e}, "", true)), 2);
  EXPECT_EQ(OnlyStopBox(), ReadErrorText());
}
