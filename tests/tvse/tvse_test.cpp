// tvse: building from Info-ZIP archives and from folders, its refusals, info and test.
#include <sys/stat.h>
#include <zlib.h>

#include <map>

#include "../startup/startup_fixture.h"

using namespace startuptest;
using zipfixture::Quote;

namespace {

uint32_t Le32(const std::string& b, size_t at) { return ReadLe32((const uint8_t*)b.data() + at); }
uint16_t Le16(const std::string& b, size_t at) { return ReadLe16((const uint8_t*)b.data() + at); }

class TvseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = zipfixture::MakeTempDir("tvse");
    stub_ = FakeStub(work_);
  }
  void TearDown() override { zipfixture::RemoveTree(work_); }
  // Runs tvse with the arguments; returns the exit status.
  int Tvse(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    return startuptest::Run("cd " + Quote(work_) + " && " + Quote(TvsePath()) + " " + args, out, err);
  }
  std::string work_, stub_;
};

TEST_F(TvseTest, BuildFromInfoZipArchiveLaysOutTheFileAndFillsTheHeader) {
  std::string zipPath = InfoZipArchive(work_);
  std::string zip = zipfixture::ReadHostFile(zipPath);
  std::string stub = zipfixture::ReadHostFile(stub_);
  std::string err;
  ASSERT_EQ(Tvse("build -o out.exe --stub " + Quote(stub_) + " --message Hi --about Ab --command setup.exe " +
                     Quote(zipPath),
                 nullptr, &err),
            0)
      << err;
  std::string path = work_ + "/out.exe";
  std::string file = zipfixture::ReadHostFile(path);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR) << "the file is executable";

  size_t header = FindHeader(file);
  ASSERT_EQ(header, 700u);  // where the stand-in stub keeps it
  uint32_t stubSize = Le32(file, header + SFX_HDR_STUB_SIZE);
  uint32_t configOffset = Le32(file, header + SFX_HDR_CONFIG_OFFSET);
  EXPECT_EQ(configOffset, stub.size());
  // The stub is copied unchanged apart from its header.
  EXPECT_EQ(file.substr(0, header), stub.substr(0, header));
  EXPECT_EQ(file.substr(header + 42, stub.size() - header - 42), stub.substr(header + 42));
  // The record inflates to the four strings.
  z_stream z{};
  inflateInit2(&z, -15);
  std::string record = file.substr(configOffset, stubSize - configOffset), texts(4096, '\0');
  z.next_in = (Bytef*)record.data();
  z.avail_in = record.size();
  z.next_out = (Bytef*)&texts[0];
  z.avail_out = texts.size();
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  texts.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(texts, std::string("Ab\0setup.exe\0\0Hi\0", 17));
  // The archive follows, with only its directory offsets moved by the prefix.
  ASSERT_EQ(file.size(), stubSize + zip.size());
  uint32_t endRecord = Le32(file, header + SFX_HDR_END_RECORD_OFFSET);
  EXPECT_EQ(file.substr(endRecord, 4), "PK\x05\x06");
  EXPECT_EQ(endRecord, stubSize + zip.rfind("PK\x05\x06"));
  EXPECT_EQ(Le32(file, endRecord + 16), Le32(zip, zip.rfind("PK\x05\x06") + 16) + stubSize);
  uint32_t total = 0;
  for (const auto& e : zipfixture::CentralEntries(zip)) total += e.uncompressedSize;
  EXPECT_EQ(Le32(file, header + SFX_HDR_TOTAL_SIZE), total);
  EXPECT_EQ(Le16(file, header + SFX_HDR_FLAGS), 0);
  // stubCrc: over the stub region with its own four bytes as zero.
  std::string region = file.substr(0, stubSize);
  region.replace(header + 8, 4, std::string(4, '\0'));
  EXPECT_EQ(Le32(file, header + SFX_HDR_STUB_CRC), zipfixture::Crc32(region));

  // Other readers take the file without complaint.
  std::string out, uerr;
  EXPECT_EQ(startuptest::Run("unzip -t " + Quote(path), &out, &uerr), 0) << out << uerr;
  EXPECT_EQ((out + uerr).find("warning"), std::string::npos) << out << uerr;
  EXPECT_EQ(startuptest::Run("unzip -l " + Quote(path), &out, &uerr), 0);
  EXPECT_EQ((out + uerr).find("warning"), std::string::npos) << out << uerr;
  EXPECT_EQ(startuptest::Run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                             "sys.exit(1 if z.testzip() else 0)\" " + Quote(path), &out, &uerr),
            0)
      << uerr;
}

struct FlagCase {
  const char* options;
  uint16_t flags;
  const char* waitModule;
};

const FlagCase kFlags[] = {
    {"--auto", FLAG_AUTO, ""},
    {"--wait-mode", FLAG_WAIT_MODE, ""},
    {"--password-protected", FLAG_PASSWORD, ""},
    {"--platform-subdir", FLAG_PLATFORM_SUBDIR, ""},
    {"--info-button", FLAG_INFO_BUTTON, ""},
    {"--no-banner", FLAG_NO_BANNER, ""},
    {"--warn-no-lfn", FLAG_WARN_NO_LFN, ""},
    {"--ctl3d", FLAG_USE_CTL3D, ""},
    {"--title Caption", FLAG_CUSTOM_TITLE, ""},
    {"--wait-module SETUP2", FLAG_WAIT_FOR_MODULE, "SETUP2"},
    {"--auto --wait-mode --no-banner", FLAG_AUTO | FLAG_WAIT_MODE | FLAG_NO_BANNER, ""},
};

class TvseFlags : public TvseTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(TvseFlags, OptionSetsItsBit) {
  std::string zipPath = InfoZipArchive(work_);
  std::string err;
  ASSERT_EQ(Tvse("build -o f.exe --stub " + Quote(stub_) + " " + GetParam().options + " " + Quote(zipPath), nullptr,
                 &err),
            0)
      << err;
  std::string file = zipfixture::ReadHostFile(work_ + "/f.exe");
  size_t header = FindHeader(file);
  EXPECT_EQ(Le16(file, header + SFX_HDR_FLAGS), GetParam().flags);
  EXPECT_EQ(std::string(file.c_str() + header + SFX_HDR_WAIT_MODULE), GetParam().waitModule);
}

INSTANTIATE_TEST_SUITE_P(Options, TvseFlags, ::testing::ValuesIn(kFlags));

TEST_F(TvseTest, NoCrcLeavesStubCrcZero) {
  std::string zipPath = InfoZipArchive(work_);
  ASSERT_EQ(Tvse("build -o f.exe --no-crc --stub " + Quote(stub_) + " " + Quote(zipPath)), 0);
  std::string file = zipfixture::ReadHostFile(work_ + "/f.exe");
  EXPECT_EQ(Le32(file, FindHeader(file) + SFX_HDR_STUB_CRC), 0u);
}

struct RefusalCase {
  const char* name;
  std::string options;  // STUB and ZIP stand for the paths
  const char* reason;   // part of the message
};

const RefusalCase kRefusals[] = {
    {"about too long", "--about " + std::string(516, 'a'), "About text"},
    {"command too long", "--command " + std::string(200, 'c'), "command"},
    {"command too long for the prefix", "--platform-subdir --command " + std::string(194, 'c'), "platform-subdir"},
    {"message too long", "--message " + std::string(256, 'm'), "message"},
    {"title too long", "--title " + std::string(65, 't'), "title"},
    {"wait module too long", "--wait-module ABCDEFGHIJ", "wait module"},
    {"stub too large", "BIGSTUB", "below 65536"},
    {"stub without header", "NOSIG", "no header signature"},
    {"stub with two headers", "TWOSIG", "more than once"},
    {"input not a ZIP", "NOTZIP", "not a ZIP archive"},
    {"unknown option", "--frobnicate", "unknown option"},
};

class TvseRefusals : public TvseTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TvseRefusals, NothingIsWrittenAndTheReasonIsGiven) {
  const RefusalCase& c = GetParam();
  std::string zipPath = InfoZipArchive(work_);
  std::string stub = stub_, input = zipPath, options = c.options;
  std::string plainStub = zipfixture::ReadHostFile(stub_);
  if (options == "BIGSTUB") {
    stub = work_ + "/big-stub";
    zipfixture::WriteHostFile(stub, plainStub + zipfixture::Pattern(65534 - plainStub.size(), 4));
    options = "";
  } else if (options == "NOSIG") {
    stub = work_ + "/nosig-stub";
    zipfixture::WriteHostFile(stub, zipfixture::Pattern(2000, 9));
    options = "";
  } else if (options == "TWOSIG") {
    stub = work_ + "/twosig-stub";
    zipfixture::WriteHostFile(stub, plainStub + plainStub);
    options = "";
  } else if (options == "NOTZIP") {
    input = work_ + "/not.zip";
    zipfixture::WriteHostFile(input, "this is no archive at all, just some text");
    options = "";
  }
  std::string err;
  EXPECT_NE(Tvse("build -o refused.exe --stub " + Quote(stub) + " " + options + " " + Quote(input), nullptr, &err), 0);
  EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  EXPECT_FALSE(zipfixture::HostPathExists(work_ + "/refused.exe"));
}

INSTANTIATE_TEST_SUITE_P(Limits, TvseRefusals, ::testing::ValuesIn(kRefusals), CaseName());

TEST_F(TvseTest, CapacitiesThemselvesAreAccepted) {
  std::string zipPath = InfoZipArchive(work_);
  std::string err;
  EXPECT_EQ(Tvse("build -o ok.exe --stub " + Quote(stub_) + " --about " + std::string(515, 'a') + " --command " +
                     std::string(193, 'c') + " --platform-subdir --message " + std::string(255, 'm') + " --title " +
                     std::string(64, 't') + " --wait-module ABCDEFGHI " + Quote(zipPath),
                 nullptr, &err),
            0)
      << err;
}

// From a folder: tvse writes its own archive; Info-ZIP unzip, 7-Zip and Python read it back.
TEST_F(TvseTest, BuildFromFolderWritesAnArchiveOtherToolsRead) {
  std::string src = work_ + "/folder";
  const std::string random = zipfixture::Pattern(20000, 11), text = zipfixture::TextPattern(30000);
  zipfixture::PopulateFolder(src, {{"random.bin", random},
                                   {"docs/readme.txt", text},
                                   {"docs/Gr\xC3\xBC\xC3\x9F" "e.txt", "umlauts"},
                                   {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "kanji"},
                                   {"empty/", ""}});
  std::string err;
  ASSERT_EQ(Tvse("build -o folder.exe --stub " + Quote(stub_) + " " + Quote(src), nullptr, &err), 0) << err;
  std::string file = zipfixture::ReadHostFile(work_ + "/folder.exe");
  // The directory's offsets count from the start of the file, so the local headers are found in it.
  std::map<std::string, zipfixture::EntryInfo> byName;
  for (const auto& e : zipfixture::LocalEntries(file)) byName[e.name] = e;
  ASSERT_EQ(byName.size(), 6u);  // four files and the folders docs/ and empty/
  // Incompressible data is stored, text deflated; sizes and CRC in the local headers, no descriptor.
  EXPECT_EQ(byName["random.bin"].method, 0);
  EXPECT_EQ(byName["docs/readme.txt"].method, 8);
  EXPECT_LT(byName["docs/readme.txt"].compressedSize, text.size());
  for (const auto& [name, e] : byName) {
    EXPECT_EQ(e.flags & 0x0008, 0) << name;
    if (name.back() != '/') EXPECT_NE(e.crc, 0u) << name;
  }
  EXPECT_EQ(byName["random.bin"].crc, zipfixture::Crc32(random));
  // A name with a code page 437 form is stored in it; one without is UTF-8 with flag bit 11.
  EXPECT_TRUE(byName.count("docs/Gr\x81\xE1" "e.txt"));
  EXPECT_EQ(byName["docs/Gr\x81\xE1" "e.txt"].flags & 0x0800, 0);
  EXPECT_EQ(byName["\xE6\x97\xA5\xE6\x9C\xAC.txt"].flags & 0x0800, 0x0800);
  // DOS time stamp of the file.
  uint16_t date, time;
  zipfixture::HostDosTime(src + "/random.bin", &date, &time);
  EXPECT_EQ(byName["random.bin"].date, date);
  EXPECT_EQ(byName["random.bin"].time, time);

  std::string out;
  std::string dest = work_ + "/unzipped";
  EXPECT_EQ(startuptest::Run("unzip -q " + Quote(work_ + "/folder.exe") + " -d " + Quote(dest), &out, &err), 0) << err;
  EXPECT_EQ(zipfixture::ReadHostFile(dest + "/random.bin"), random);
  EXPECT_EQ(zipfixture::ReadHostFile(dest + "/docs/readme.txt"), text);
  EXPECT_EQ(startuptest::Run("7z t " + Quote(work_ + "/folder.exe"), &out, &err), 0) << out << err;
  EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
  EXPECT_EQ(startuptest::Run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                             "sys.exit(1 if z.testzip() else 0); \" " + Quote(work_ + "/folder.exe"), &out, &err),
            0)
      << err;
}

TEST_F(TvseTest, PasswordEncryptsEveryFileEntryAndWarns) {
  std::string src = work_ + "/secret";
  zipfixture::PopulateFolder(src, {{"a.txt", zipfixture::TextPattern(5000)}, {"b.bin", zipfixture::Pattern(3000, 2)}});
  std::string err;
  ASSERT_EQ(Tvse("build -o locked.exe --stub " + Quote(stub_) + " --password 'open sesame' " + Quote(src), nullptr, &err),
            0);
  EXPECT_NE(err.find("casual"), std::string::npos) << err;
  std::string file = zipfixture::ReadHostFile(work_ + "/locked.exe");
  size_t header = FindHeader(file);
  EXPECT_EQ(Le16(file, header + SFX_HDR_FLAGS) & FLAG_PASSWORD, FLAG_PASSWORD);
  for (const auto& e : zipfixture::LocalEntries(file)) EXPECT_EQ(e.flags & 1, 1) << e.name;
  std::string out;
  std::string dest = work_ + "/opened";
  EXPECT_EQ(startuptest::Run("unzip -q -P 'open sesame' " + Quote(work_ + "/locked.exe") + " -d " + Quote(dest), &out,
                             &err),
            0)
      << err;
  EXPECT_EQ(zipfixture::ReadHostFile(dest + "/a.txt"), zipfixture::TextPattern(5000));
  EXPECT_NE(startuptest::Run("unzip -t -P 'wrong' " + Quote(work_ + "/locked.exe"), &out, &err), 0);
}

TEST_F(TvseTest, InfoShowsHeaderFlagsTextsAndEntries) {
  std::string zipPath = InfoZipArchive(work_);
  ASSERT_EQ(Tvse("build -o i.exe --stub " + Quote(stub_) + " --auto --title 'My Title' --message 'Caf\xC3\xA9' " +
                 Quote(zipPath)),
            0);
  std::string out;
  ASSERT_EQ(Tvse("info i.exe", &out), 0);
  for (const char* part : {"FLAG_AUTO", "FLAG_CUSTOM_TITLE", "(matches)", "(end record there)",
                           "message  \"Caf\xC3\xA9\"", "title    \"My Title\"", "readme.txt", "sub/inner.txt"})
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
}

// tvse test runs the stub's own engine over every entry.
TEST_F(TvseTest, TestPassesGoodFilesAndStopsAtTheFirstFailure) {
  std::string src = work_ + "/t";
  zipfixture::PopulateFolder(src, {{"one.txt", zipfixture::TextPattern(4000)}, {"two.bin", zipfixture::Pattern(3000, 5)}});
  std::string zip = zipfixture::MakeArchive(src, "zip -q -0 -r OUT .");  // stored: a data byte is easy to find
  zipfixture::WriteHostFile(work_ + "/stored.zip", zip);
  ASSERT_EQ(Tvse("build -o t.exe --stub " + Quote(stub_) + " stored.zip"), 0);
  std::string out, err;
  EXPECT_EQ(Tvse("test t.exe", &out, &err), 0) << out << err;
  EXPECT_NE(out.find("one.txt"), std::string::npos) << out;
  EXPECT_NE(out.find("all 2 entries OK"), std::string::npos) << out;

  // One byte of the second entry's data changed: its CRC check fails with the stub's text.
  std::string file = zipfixture::ReadHostFile(work_ + "/t.exe");
  size_t data = file.find(zipfixture::Pattern(3000, 5).substr(0, 64));
  ASSERT_NE(data, std::string::npos);
  file[data + 100] ^= 0x55;
  zipfixture::WriteHostFile(work_ + "/bad.exe", file);
  EXPECT_NE(Tvse("test bad.exe", &out, &err), 0);
  EXPECT_NE(out.find("ZIP damaged: file"), std::string::npos) << out << err;
  EXPECT_NE(out.find("Bad CRC"), std::string::npos) << out;

  // A changed stub byte: the start-up check fails first.
  file = zipfixture::ReadHostFile(work_ + "/t.exe");
  file[5] ^= 1;
  zipfixture::WriteHostFile(work_ + "/stub.exe", file);
  EXPECT_NE(Tvse("test stub.exe", &out, &err), 0);
  EXPECT_NE(out.find(kHeaderCorrupt), std::string::npos) << out;
}

TEST_F(TvseTest, TestUsesThePasswordOfEncryptedArchives) {
  std::string src = work_ + "/p";
  zipfixture::PopulateFolder(src, {{"x.txt", zipfixture::TextPattern(2000)}});
  ASSERT_EQ(Tvse("build -o p.exe --stub " + Quote(stub_) + " --password pw " + Quote(src)), 0);
  struct Row {
    const char* args;
    int ok;
    const char* text;
  };
  const Row rows[] = {{"--password pw", 1, "all 1 entries OK"},
                      {"--password nope", 0, "Incorrect password specified"},
                      {"", 0, "No password specified"}};
  for (const Row& r : rows) {
    std::string out, err;
    int status = Tvse(std::string("test ") + r.args + " p.exe", &out, &err);
    EXPECT_EQ(status == 0, r.ok == 1) << r.args << "\n" << out << err;
    EXPECT_NE(out.find(r.text), std::string::npos) << r.args << "\n" << out;
  }
}

// An archive written to a stream that cannot seek keeps its sizes in data descriptors, which the stub cannot use.
TEST_F(TvseTest, WarnsAboutEntriesWhoseSizesAreOnlyInADescriptor) {
  std::string zip = zipfixture::MakePythonArchive(work_,
                                                  "import io\n"
                                                  "class Pipe(io.RawIOBase):\n"
                                                  "    def __init__(self, f): self.f = f\n"
                                                  "    def writable(self): return True\n"
                                                  "    def write(self, b): return self.f.write(b)\n"
                                                  "with open(out, 'wb') as f:\n"
                                                  "    with zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                                  "        z.writestr('a.txt', 'hello ' * 500)\n");
  zipfixture::WriteHostFile(work_ + "/streamed.zip", zip);
  std::string err;
  EXPECT_EQ(Tvse("build -o s.exe --stub " + Quote(stub_) + " streamed.zip", nullptr, &err), 0) << err;
  EXPECT_NE(err.find("a.txt keeps its sizes in a data descriptor"), std::string::npos) << err;
  // An ordinary archive gives no such warning.
  std::string plain = InfoZipArchive(work_);
  EXPECT_EQ(Tvse("build -o p.exe --stub " + Quote(stub_) + " " + Quote(plain), nullptr, &err), 0);
  EXPECT_EQ(err.find("descriptor"), std::string::npos) << err;
}

}  // namespace
