// tvse: building from Info-ZIP archives and from folders, its refusals, info and test.
#include <sys/stat.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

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
  ASSERT_EQ(Tvse("build --command setup.exe -o f.exe --stub " + Quote(stub_) + " " + GetParam().options + " " + Quote(zipPath), nullptr,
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
  ASSERT_EQ(Tvse("build --command setup.exe -o f.exe --no-crc --stub " + Quote(stub_) + " " + Quote(zipPath)), 0);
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
  EXPECT_NE(Tvse("build --command setup.exe -o refused.exe --stub " + Quote(stub) + " " + options + " " + Quote(input), nullptr, &err), 0);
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
  ASSERT_EQ(Tvse("build --command setup.exe -o folder.exe --stub " + Quote(stub_) + " " + Quote(src), nullptr, &err), 0) << err;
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
  // Plain ASCII names stay as they are; any other is UTF-8 with flag bit 11.
  EXPECT_EQ(byName["docs/readme.txt"].flags & 0x0800, 0);
  EXPECT_EQ(byName["docs/Gr\xC3\xBC\xC3\x9F" "e.txt"].flags & 0x0800, 0x0800);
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
  ASSERT_EQ(Tvse("build --command setup.exe -o locked.exe --stub " + Quote(stub_) + " --password 'open sesame' " + Quote(src), nullptr, &err),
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
  ASSERT_EQ(Tvse("build --command setup.exe -o i.exe --stub " + Quote(stub_) + " --auto --title 'My Title' --message 'Caf\xC3\xA9' " +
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
  ASSERT_EQ(Tvse("build --command setup.exe -o t.exe --stub " + Quote(stub_) + " stored.zip"), 0);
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
  ASSERT_EQ(Tvse("build --command setup.exe -o p.exe --stub " + Quote(stub_) + " --password pw " + Quote(src)), 0);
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

// ---- A set-up payload packed from a folder ----

const char kScript[] = "#!/bin/sh\n./bin/tool.sh\n";
const char kCafe[] = "caf\xC3\xA9 men\xC3\xBC.txt";         // é, ü and a space
const char kEuro[] = "\xE2\x82\xAC price.txt";               // €
const char kJapan[] = "\xE6\x97\xA5\xE6\x9C\xAC/";           // 日本/

// Every name of the payload as on disk; folders end in '/'.
const std::set<std::string> kPayloadNames = {
    "setup.sh", "bin/", "bin/tool.sh", "readonly.txt", "private/", "private/key.txt", "logs/",
    "tool-link", kCafe, kEuro, kJapan, std::string(kJapan) + "notes.txt"};

void MakePayload(const std::string& root) {
  zipfixture::PopulateFolder(root, {{"setup.sh", kScript},
                                    {"bin/tool.sh", "#!/bin/sh\necho the bundled tool ran\n"},
                                    {"readonly.txt", "do not change\n"},
                                    {"private/key.txt", "k\n"},
                                    {"logs/", ""},
                                    {kCafe, "e\n"},
                                    {kEuro, "12\n"},
                                    {std::string(kJapan) + "notes.txt", zipfixture::TextPattern(3000)}});
  chmod((root + "/setup.sh").c_str(), 0755);
  chmod((root + "/bin/tool.sh").c_str(), 0755);
  chmod((root + "/readonly.txt").c_str(), 0444);
  chmod((root + "/private").c_str(), 0700);
  ASSERT_EQ(symlink("bin/tool.sh", (root + "/tool-link").c_str()), 0);
}

std::set<std::string> LinesOf(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

TEST_F(TvseTest, FolderPayloadKeepsNamesModesAndLinksForEveryReader) {
  std::string src = work_ + "/payload";
  MakePayload(src);
  std::string out, err;
  ASSERT_EQ(Tvse("build --command 'sh setup.sh' -o payload.run --stub " + Quote(stub_) + " payload", &out, &err), 0)
      << err;
  std::string file = work_ + "/payload.run";

  // The names as other tools list them.
  ASSERT_EQ(startuptest::Run("bsdtar -tf " + Quote(file), &out, &err), 0) << err;
  EXPECT_EQ(LinesOf(out), kPayloadNames) << out;
  ASSERT_EQ(startuptest::Run("python3 -c \"import zipfile,sys; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
                                 Quote(file),
                             &out, &err),
            0)
      << err;
  EXPECT_EQ(LinesOf(out), kPayloadNames) << out;
  ASSERT_EQ(startuptest::Run("unzip -l " + Quote(file), &out, &err), 0) << err;
  for (const std::string& name : kPayloadNames) EXPECT_NE(out.find("   " + name + "\n"), std::string::npos) << name << out;
  std::string sevenZip = startuptest::Run("command -v 7zz") == 0 ? "7zz" : "7z";
  ASSERT_EQ(startuptest::Run(sevenZip + " l -slt " + Quote(file), &out, &err), 0) << err;
  for (std::string name : kPayloadNames) {
    if (name.back() == '/') name.pop_back();
    EXPECT_NE(out.find("\nPath = " + name + "\n"), std::string::npos) << name << out;
  }

  // Made on Unix, each with its mode on disk, the DOS bits beside it, the link's target as data,
  // and flag bit 11 on the names that are not plain ASCII.
  ASSERT_EQ(startuptest::Run("python3 -c \"import zipfile,sys\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "for i in z.infolist():\n"
                             "    print(i.filename, i.create_system, i.external_attr >> 16, i.external_attr & 0xFF,\n"
                             "          i.flag_bits & 0x800, z.read(i).decode() if i.filename == 'tool-link' else '', sep='|')\" " +
                                 Quote(file),
                             &out, &err),
            0)
      << err;
  std::set<std::string> rows = LinesOf(out);
  EXPECT_EQ(rows.size(), kPayloadNames.size()) << out;
  for (const std::string& name : kPayloadNames) {
    struct stat st {};
    ASSERT_EQ(lstat((src + "/" + name).c_str(), &st), 0) << name;
    int dos = (S_ISDIR(st.st_mode) ? 0x10 : 0) | ((st.st_mode & S_IWUSR) ? 0 : 0x01);
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
    std::string row = name + "|3|" + std::to_string(st.st_mode) + "|" + std::to_string(dos) + "|" +
                      (ascii ? "0" : "2048") + "|" + (name == "tool-link" ? "bin/tool.sh" : "");
    EXPECT_TRUE(rows.count(row)) << row << "\n" << out;
  }
  // The modes the issue is about, spelt out once rather than only through lstat.
  ASSERT_EQ(startuptest::Run("zipinfo " + Quote(file), &out, &err), 0) << err;
  for (const char* line : {"-rwxr-xr-x", "-r--r--r--", "drwx------", "lrwxrwxrwx"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

  // The stub's own engine takes every entry.
  EXPECT_EQ(Tvse("test payload.run", &out, &err), 0) << out << err;
  EXPECT_NE(out.find("all 12 entries OK"), std::string::npos) << out;
}

// ---- Refusals: the reason on one line, a failure status and no output file ----

struct Scene {
  std::string work, input, options = "--command setup.exe", out = "refused.run";
  bool asNobody = false;  // run tvse without root's rights, so that a permission can refuse
};

struct BuildRefusal {
  const char* name;
  void (*prepare)(Scene& s);
  std::vector<std::string> reason;  // parts of the message; WORK stands for the work folder
};

void Folder(Scene& s, const std::vector<zipfixture::SourceFile>& files) {
  s.input = s.work + "/in";
  zipfixture::PopulateFolder(s.input, files);
}
void Link(Scene& s, const char* target, const char* name) {
  ASSERT_EQ(symlink(target, (s.input + "/" + name).c_str()), 0);
}

const BuildRefusal kBuildRefusals[] = {
    {"case collision",
     [](Scene& s) { Folder(s, {{"Readme.txt", "a"}, {"docs/x", "b"}, {"README.TXT", "c"}}); },
     {"WORK/in/README.TXT and WORK/in/Readme.txt differ only in case"}},
    {"case collision beyond ASCII",
     [](Scene& s) { Folder(s, {{"\xC3\x84rger/a", "a"}, {"\xC3\xA4rger/b", "b"}}); },
     {"WORK/in/\xC3\x84rger and WORK/in/\xC3\xA4rger differ only in case"}},
    {"colon", [](Scene& s) { Folder(s, {{"ok.txt", "a"}, {"c:d.txt", "b"}}); }, {"WORK/in/c:d.txt", "':'"}},
    {"backslash", [](Scene& s) { Folder(s, {{"a\\b.txt", "b"}}); }, {"WORK/in/a\\b.txt", "'\\'"}},
    {"question mark in a folder", [](Scene& s) { Folder(s, {{"why?/a.txt", "b"}}); }, {"WORK/in/why?/", "'?'"}},
    {"pipe", [](Scene& s) { Folder(s, {{"a|b", "b"}}); }, {"WORK/in/a|b", "'|'"}},
    {"control character", [](Scene& s) { Folder(s, {{"tab\there", "b"}}); }, {"WORK/in/tab\there", "control character"}},
    {"trailing dot", [](Scene& s) { Folder(s, {{"name.", "b"}}); }, {"WORK/in/name.", "ends in a dot"}},
    {"trailing blank on a folder", [](Scene& s) { Folder(s, {{"dir /a", "b"}}); }, {"WORK/in/dir /", "ends in a blank"}},
    {"absolute link",
     [](Scene& s) {
       Folder(s, {{"a.txt", "a"}});
       Link(s, "/etc", "etc");
     },
     {"link WORK/in/etc -> /etc points outside WORK/in"}},
    {"link up and out",
     [](Scene& s) {
       Folder(s, {{"sub/a.txt", "a"}});
       Link(s, "../..", "sub/up");
     },
     {"link WORK/in/sub/up -> ../.. points outside WORK/in"}},
    {"link chain ending outside",
     [](Scene& s) {
       Folder(s, {{"d/a.txt", "a"}});
       Link(s, "..", "d/up");      // the folder itself: fine alone
       Link(s, "d/up/../x", "l");  // inside as written, outside once d/up is followed
     },
     {"link WORK/in/l -> d/up/../x points outside WORK/in (through d/up)"}},
    {"link loop",
     [](Scene& s) {
       Folder(s, {{"a.txt", "a"}});
       Link(s, "b", "a");
       Link(s, "a", "b");
     },
     {"link WORK/in/a is in a loop of links: a -> b -> a"}},
    {"no command",
     [](Scene& s) {
       Folder(s, {{"a.txt", "a"}});
       s.options = "--message Hello";
     },
     {"no command given"}},
    {"blank command",
     [](Scene& s) {
       Folder(s, {{"a.txt", "a"}});
       s.options = "--command '  '";
     },
     {"no command given"}},
    {"output is the input archive",
     [](Scene& s) {
       s.input = InfoZipArchive(s.work);
       s.out = "input.zip";
     },
     {"the output input.zip is the input WORK/input.zip itself"}},
    {"output is the input folder",
     [](Scene& s) {
       Folder(s, {{"a.txt", "a"}});
       s.out = "in";
     },
     {"the output in is the input WORK/in itself"}},
    {"message outside code page 1252",
     [](Scene& s) {
       Folder(s, {{"a.txt", "a"}});
       s.options += " --message 'Setup \xE6\x97\xA5\xE6\x9C\xAC'";
     },
     {"the message holds \xE6\x97\xA5", "code page 1252"}},
    {"title outside code page 1252",
     [](Scene& s) {
       Folder(s, {{"a.txt", "a"}});
       s.options += " --title '\xE2\x86\x92 Setup'";
     },
     {"the title holds \xE2\x86\x92"}},
    {"missing input", [](Scene& s) { s.input = s.work + "/nowhere"; }, {"cannot read WORK/nowhere: No such file or directory"}},
    {"unreadable file in the folder",
     [](Scene& s) {
       Folder(s, {{"a.txt", "a"}, {"locked.txt", "secret"}});
       chmod((s.input + "/locked.txt").c_str(), 0);
       s.asNobody = true;
     },
     {"cannot read WORK/in/locked.txt: Permission denied"}},
    {"unwritable output folder",
     [](Scene& s) {
       Folder(s, {{"a.txt", "a"}});
       mkdir((s.work + "/readonly").c_str(), 0555);
       s.out = "readonly/refused.run";
       s.asNobody = true;
     },
     {"cannot write readonly/refused.run: Permission denied"}},
    {"output in a missing folder",
     [](Scene& s) {
       Folder(s, {{"a.txt", "a"}});
       s.out = "missing/refused.run";
     },
     {"cannot write missing/refused.run: No such file or directory"}},
    {"compression the stub lacks",
     [](Scene& s) {
       zipfixture::WriteHostFile(
           s.work + "/bz.zip",
           zipfixture::MakePythonArchive(s.work, "with zipfile.ZipFile(out, 'w', zipfile.ZIP_BZIP2) as z:\n"
                                                 "    z.writestr('b.txt', 'bee ' * 100)\n"));
       s.input = s.work + "/bz.zip";
     },
     {"b.txt uses compression method 12"}},
};

class TvseBuildRefusals : public TvseTest, public ::testing::WithParamInterface<BuildRefusal> {};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_P(TvseBuildRefusals, OneLineReasonFailureStatusNoFile) {
  Scene s;
  s.work = work_;
  GetParam().prepare(s);
  std::string prefix;
  if (s.asNobody && geteuid() == 0) {
    // Root reads and writes past any mode: run as nobody, who must reach tvse and the work folder.
    chmod(work_.c_str(), 0755);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (startuptest::Run(prefix + "test -x " + Quote(TvsePath()) + " -a -r " + Quote(stub_) + " -a -r " +
                         Quote(s.input)) != 0)
      GTEST_SKIP() << "nobody cannot reach tvse or the work folder here";
  }
  std::string err;
  int status = startuptest::Run("cd " + Quote(work_) + " && " + prefix + Quote(TvsePath()) + " build -o " + Quote(s.out) +
                                    " --stub " + Quote(stub_) + " " + s.options + " " + Quote(s.input),
                                nullptr, &err);
  EXPECT_NE(status, 0);
  EXPECT_EQ(err.rfind("tvse: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  for (const std::string& part : GetParam().reason)
    EXPECT_NE(err.find(Replace(part, "WORK", work_)), std::string::npos) << part << "\n" << err;
  EXPECT_FALSE(zipfixture::HostPathExists(work_ + "/" + s.out) && s.out != "input.zip" && s.out != "in");
  EXPECT_FALSE(zipfixture::HostPathExists(work_ + "/" + s.out + ".tvse-tmp"));
  if (s.out == "input.zip") EXPECT_EQ(zipfixture::ReadHostFile(s.input).substr(0, 4), "PK\x03\x04");
}

INSTANTIATE_TEST_SUITE_P(Folders, TvseBuildRefusals, ::testing::ValuesIn(kBuildRefusals), CaseName());

// ---- Archives the stub could not walk as they are: mended ----

struct MendCase {
  const char* name;
  const char* make;  // shell command run in a folder holding a.txt, sub/b.txt and copy.sh; writes ../in.zip
  const char* password;
  std::vector<std::string> mended;  // entries tvse reports mended
};

const char kPythonStream[] =
    "python3 -c \"import zipfile, io, sys\n"
    "class Pipe(io.RawIOBase):\n"
    "    def writable(self): return True\n"
    "    def write(self, b): return sys.stdout.buffer.write(b)\n"
    "with zipfile.ZipFile(Pipe(), 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    z.write('a.txt')\n"
    "    z.writestr('sub/', '')\n"
    "    for n in ['sub/b.txt', 'copy.sh']: z.write(n)\n"
    "\" | cat > ../in.zip";
const char kPythonFolders[] =
    "python3 -c \"import zipfile\n"
    "with zipfile.ZipFile('../in.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    for n in ['a.txt', 'sub/b.txt', 'copy.sh']: z.write(n)\n"
    "    z.writestr('sub/', '')\n"
    "    z.writestr('empty/', '')\n"
    "\"";

const MendCase kMends[] = {
    {"Python zipfile to a pipe", kPythonStream, nullptr, {"a.txt: sizes", "sub/: folder entry's 2 bytes", "sub/b.txt: sizes"}},
    {"Info-ZIP zip to a pipe", "zip -q - a.txt sub/b.txt copy.sh | cat > ../in.zip", nullptr, {"a.txt: sizes", "sub/b.txt: sizes"}},
    {"Info-ZIP zip to a pipe encrypted", "zip -q -P pw - a.txt sub/b.txt copy.sh | cat > ../in.zip", "pw",
     {"a.txt: sizes", "sub/b.txt: sizes"}},
    {"Python zipfile deflated empty folders", kPythonFolders, nullptr, {"sub/: folder entry's 2 bytes", "empty/: folder entry's 2 bytes"}},
};

class TvseMends : public TvseTest, public ::testing::WithParamInterface<MendCase> {};

TEST_P(TvseMends, TheStubExtractsTheMendedArchive) {
  const MendCase& c = GetParam();
  std::string src = work_ + "/src";
  const std::string a = zipfixture::TextPattern(20000), b = zipfixture::Pattern(3000, 6);
  zipfixture::PopulateFolder(src, {{"a.txt", a}, {"sub/b.txt", b}, {"copy.sh", "cat a.txt sub/b.txt > \"$1\"\n"}});
  ASSERT_EQ(zipfixture::Shell("cd " + Quote(src) + " && " + c.make), 0);
  std::string zip = zipfixture::ReadHostFile(work_ + "/in.zip");
  std::string result = work_ + "/result";
  std::string password = c.password ? std::string(" --password ") + c.password : "";
  std::string out, err;
  ASSERT_EQ(startuptest::Run("cd " + Quote(work_) + " && " + Quote(TvsePath()) + " build -o mended.run --auto --command " +
                                 Quote("sh copy.sh " + result) + " in.zip",
                             &out, &err),
            0)
      << err;
  for (const std::string& m : c.mended) EXPECT_NE(err.find("mended " + m), std::string::npos) << m << "\n" << err;
  std::string file = zipfixture::ReadHostFile(work_ + "/mended.run");
  // Local headers now carry what the directory says; folders carry nothing.
  std::vector<zipfixture::EntryInfo> central = zipfixture::CentralEntries(file), local = zipfixture::LocalEntries(file);
  ASSERT_EQ(central.size(), local.size());
  for (size_t i = 0; i < local.size(); i++) {
    EXPECT_EQ(local[i].compressedSize, central[i].compressedSize) << local[i].name;
    EXPECT_EQ(local[i].crc, central[i].crc) << local[i].name;
    if (local[i].name.back() == '/') EXPECT_EQ(central[i].compressedSize, 0u) << local[i].name;
  }
  EXPECT_EQ(Tvse("test" + password + " mended.run", &out, &err), 0) << out << err;
  EXPECT_NE(out.find("entries OK"), std::string::npos) << out;
  EXPECT_EQ(startuptest::Run("unzip -tq" + std::string(c.password ? " -P pw " : " ") + Quote(work_ + "/mended.run"), &out,
                             &err),
            0)
      << out << err;
  // The real stub, unattended: extracts every entry and runs the command over them.
  if (c.password) return;  // an unattended run cannot type the password
  std::string env = "env -u DISPLAY ";
  EXPECT_EQ(startuptest::Run("cd " + Quote(work_) + " && " + env + "./mended.run", &out, &err), 0) << out << err;
  EXPECT_EQ(zipfixture::ReadHostFile(result), a + b);
}

INSTANTIATE_TEST_SUITE_P(Streams, TvseMends, ::testing::ValuesIn(kMends), CaseName());

// ---- info and test: names as stored, aligned, and what the stub meets ----

struct ShownName {
  std::string name;
  size_t columns;  // on a terminal
};

const ShownName kShown[] = {{"plain.txt", 9},
                            {"caf\xC3\xA9.txt", 8},
                            {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", 10},  // 日本語: two columns each
                            {"\xE2\x82\xAC/\xC3\xBC.bin", 7}};

TEST_F(TvseTest, InfoAndTestShowNonAsciiNamesInAlignedColumns) {
  std::vector<zipfixture::SourceFile> files;
  for (const ShownName& s : kShown) files.push_back({s.name, zipfixture::TextPattern(500)});
  zipfixture::PopulateFolder(work_ + "/names", files);
  ASSERT_EQ(Tvse("build --command setup.exe -o names.run --stub " + Quote(stub_) + " names"), 0);
  std::string out, err;
  ASSERT_EQ(Tvse("test names.run", &out, &err), 0) << out << err;
  size_t widest = 10;  // 日本語.txt
  for (const ShownName& s : kShown) {
    std::string line = "  " + s.name + std::string(widest - s.columns + 2, ' ') + "OK\n";
    EXPECT_NE(out.find(line), std::string::npos) << "[" << line << "]\n" << out;
  }
  ASSERT_EQ(Tvse("info names.run", &out, &err), 0) << err;
  // Every column before the name is ASCII: the names start at the same byte of their lines.
  std::set<size_t> starts;
  for (const std::string& line : LinesOf(out))
    for (const ShownName& s : kShown)
      if (line.size() >= s.name.size() && line.compare(line.size() - s.name.size(), s.name.size(), s.name) == 0 &&
          line[line.size() - s.name.size() - 1] == ' ')
        starts.insert(line.size() - s.name.size());
  EXPECT_EQ(starts.size(), 1u) << out;
  EXPECT_TRUE(err.empty()) << err;
}

TEST_F(TvseTest, TestReportsAFailureOnceAndStopsThere) {
  zipfixture::PopulateFolder(work_ + "/f", {{"1.bin", zipfixture::Pattern(2000, 1)},
                                            {"2-\xC3\xA9.bin", zipfixture::Pattern(2000, 2)},
                                            {"3.bin", zipfixture::Pattern(2000, 3)}});
  ASSERT_EQ(Tvse("build --command setup.exe -o f.run --stub " + Quote(stub_) + " f"), 0);
  std::string file = zipfixture::ReadHostFile(work_ + "/f.run");
  size_t data = file.find(zipfixture::Pattern(2000, 2).substr(0, 64));  // stored: incompressible
  ASSERT_NE(data, std::string::npos);
  file[data + 500] ^= 0x40;
  zipfixture::WriteHostFile(work_ + "/bad.run", file);
  std::string out, err;
  EXPECT_NE(Tvse("test bad.run", &out, &err), 0);
  std::string all = out + err;
  size_t first = all.find("Bad CRC");
  EXPECT_NE(first, std::string::npos) << all;
  EXPECT_EQ(all.find("Bad CRC", first + 1), std::string::npos) << "reported more than once:\n" << all;
  EXPECT_NE(out.find("  1.bin    OK\n"), std::string::npos) << out;  // padded to 2-é.bin, the widest
  EXPECT_NE(out.find("  2-\xC3\xA9.bin  FAILED\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("3.bin"), std::string::npos) << "listed past the failure:\n" << out;
  EXPECT_NE(out.find("FAILED at 2-\xC3\xA9.bin: "), std::string::npos) << out;
}

TEST_F(TvseTest, InfoAndTestWarnWhereTheDirectoryTellsAnotherStory) {
  zipfixture::PopulateFolder(work_ + "/w", {{"first.txt", "one"}, {"second.txt", "two"}});
  ASSERT_EQ(Tvse("build --command setup.exe -o w.run --stub " + Quote(stub_) + " w"), 0);
  // The local header of second.txt now names another file; the central directory still lists second.txt.
  std::string file = zipfixture::ReadHostFile(work_ + "/w.run");
  size_t at = file.find("second.txt");
  ASSERT_EQ(file.substr(at - 30, 4), std::string("PK\x03\x04", 4)) << "the first copy is the local one";
  file[at] = 'S';
  zipfixture::WriteHostFile(work_ + "/w2.run", file);
  for (const char* verb : {"info", "test"}) {
    std::string out, err;
    Tvse(std::string(verb) + " w2.run", &out, &err);
    EXPECT_NE(err.find("warning: second.txt is listed in the central directory only"), std::string::npos)
        << verb << "\n" << err;
    EXPECT_NE(err.find("warning: Second.txt has a local header the central directory does not list"), std::string::npos)
        << verb << "\n" << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << verb << "\n" << err;
  }
  // The file as built gives no warning.
  std::string out, err;
  EXPECT_EQ(Tvse("test w.run", &out, &err), 0);
  EXPECT_TRUE(err.empty()) << err;
}

}  // namespace
