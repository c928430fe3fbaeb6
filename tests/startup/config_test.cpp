// The configuration record: records written by tvse, and hand-made records that break the
// limits the tool keeps (run these under the sanitizers to see that nothing is overrun).
#include <zlib.h>

#include "platform/win16/driver.h"
#include "startup_fixture.h"

using namespace startuptest;

namespace {

// Compresses data as raw DEFLATE at level 9; window bits -15 means no zlib header or trailer. The
// output is sized to deflateBound plus 16 so that a single Z_FINISH call can finish the stream,
// and it is then cut to total_out.
std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = (Bytef*)data.data();
  z.avail_in = data.size();
  z.next_out = (Bytef*)&out[0];
  z.avail_out = out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class ConfigTest : public StartupTest {
 protected:
  // Opens the file as the program's own, with the work buffers the decoder needs.
  void Open(const std::string& path) {
    PrepareProcess(path);
    zipfixture::AllocateWorkBuffers();
    ASSERT_TRUE(Guarded([] { OpenOwnFile(); }));
    ASSERT_NE(sfx.archiveHandle, -1);
  }
  // A file of filler followed by `record`, and a header that points at the record.
  void OpenHandMade(const std::string& record, uint16_t flags) {
    // The record starts at byte 100, after 100 filler bytes, and the stub size ends exactly where
    // the record ends; a 20-byte record, for instance, gives offset 100 and stub size 120.
    std::string path = work_ + "/handmade.exe";
    zipfixture::WriteHostFile(path, std::string(100, 'S') + record);
    Open(path);
    // Writes a 32-bit field into the loaded header little-endian, low byte first.
    auto put32 = [](int at, uint32_t v) {
      for (int k = 0; k < 4; k++) SfxHeader[at + k] = (uint8_t)(v >> (8 * k));
    };
    // These fields are written after Open, and each test calls ReadConfig only afterwards, so
    // ReadConfig works from the offsets of this hand-made file.
    put32(SFX_HDR_CONFIG_OFFSET, 100);
    put32(SFX_HDR_STUB_SIZE, 100 + (uint32_t)record.size());
    SfxHeader[SFX_HDR_FLAGS] = flags & 0xFF;
    SfxHeader[SFX_HDR_FLAGS + 1] = flags >> 8;
  }
};

struct BuiltCase {
  const char* name;
  const char* options;
  const char* about;
  const char* command;
  const char* message;
  const char* title;
};

// The last row gives tvse UTF-8 text and expects one byte per character in the record, so ü, ß and
// © arrive as 0xFC, 0xDF and 0xA9. Where no --title is given, the title stays empty.
const BuiltCase kBuilt[] = {
    {"four strings", "--about 'About us' --command 'setup.exe /q' --message 'Welcome'", "About us", "setup.exe /q",
     "Welcome", ""},
    {"five strings with a title", "--about A --command run.exe --message M --title 'My Setup'", "A", "run.exe", "M",
     "My Setup"},
    {"empty fifth string", "--about A --command run.exe --message M --title ''", "A", "run.exe", "M", ""},
    {"texts stored in the ANSI set", "--command run.exe --message 'Gr\xC3\xBC\xC3\x9F" "e \xC2\xA9'", "", "run.exe",
     "Gr\xFC\xDF" "e \xA9", ""},
};

class ConfigBuilt : public ConfigTest, public ::testing::WithParamInterface<BuiltCase> {};

TEST_P(ConfigBuilt, StringsLandInTheirFields) {
  const BuiltCase& c = GetParam();
  std::string zip = InfoZipArchive(work_);
  // The header is loaded from the built file's own bytes before Open, so ReadConfig uses the
  // offsets and flags that tvse wrote.
  std::string path = BuildWithTvse(work_, "built.exe", zip,
                                   "--stub " + zipfixture::Quote(FakeStub(work_)) + " " + c.options);
  std::string bytes = zipfixture::ReadHostFile(path);
  LoadHeader(bytes, FindHeader(bytes));
  Open(path);
  EXPECT_TRUE(Guarded(ReadConfig));
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_STREQ(sfx.aboutText, c.about);
  EXPECT_STREQ(sfx.command, c.command);
  EXPECT_STREQ(sfx.messageText, c.message);
  EXPECT_STREQ(sfx.customTitle, c.title);
}

INSTANTIATE_TEST_SUITE_P(Records, ConfigBuilt, ::testing::ValuesIn(kBuilt), CaseName());

TEST_F(ConfigTest, NoRecordLeavesEverythingEmpty) {
  OpenHandMade(RawDeflate(std::string("A\0C\0\0M\0", 7)), FLAG_CUSTOM_TITLE);
  // The record is intact and the title flag is set. Zeroing only the configuration offset must
  // still make ReadConfig leave every field at zero, the icon included.
  for (int k = 0; k < 4; k++) SfxHeader[SFX_HDR_CONFIG_OFFSET + k] = 0;
  EXPECT_TRUE(Guarded(ReadConfig));
  EXPECT_STREQ(sfx.aboutText, "");
  EXPECT_STREQ(sfx.command, "");
  EXPECT_STREQ(sfx.messageText, "");
  EXPECT_STREQ(sfx.customTitle, "");
  EXPECT_EQ(sfx.icon, 0);
}

TEST_F(ConfigTest, FileCutInsideTheRecordGivesHeaderCorrupt) {
  std::string zip = InfoZipArchive(work_);
  std::string path = BuildWithTvse(work_, "built.exe", zip,
                                   "--stub " + zipfixture::Quote(FakeStub(work_)) + " --message Hello --about World --command setup.exe");
  std::string bytes = zipfixture::ReadHostFile(path);
  size_t header = FindHeader(bytes);
  LoadHeader(bytes, header);
  // Keeps three bytes of the record while the header still claims all of it, so reading the record
  // comes up short.
  bytes.resize(HeaderConfigOffset() + 3);
  zipfixture::WriteHostFile(path, bytes);
  Open(path);
  EXPECT_FALSE(Guarded(ReadConfig));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kHeaderCorrupt});
  EXPECT_STREQ(sfx.messageText, "");
}

// The stored length is the stub size minus the configuration offset, and here it passes the
// 1500-byte limit. The record is refused even though it begins with a valid stream.
TEST_F(ConfigTest, RecordLongerThan1500BytesGivesHeaderCorrupt) {
  std::string record = RawDeflate(std::string("A\0C\0\0M\0", 7));
  record += zipfixture::Pattern(1600, 5);  // stored length now above 1500
  OpenHandMade(record, 0);
  EXPECT_FALSE(Guarded(ReadConfig));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kHeaderCorrupt});
}

struct OverLongCase {
  const char* name;
  std::string texts;  // the inflated record
  uint16_t flags;
  size_t about, command, message, title;  // expected lengths; kAtMost: a prefix within capacity
};

// The decoder stops at the end of the area; how much of the cut-off text it hands on first is
// its own business, so such a field is only held to being a prefix that fits.
constexpr size_t kAtMost = ~(size_t)0;

// Strings come in record order: about, command, a third whose field is not checked here, message,
// then title. In the first row the four checked fields are cut to 515, 199, 255 and 64 characters.
// With flags 0 the title is not read, and an unterminated last string still yields its three
// characters.
const OverLongCase kOverLong[] = {
    {"every string over its capacity",
     std::string(600, 'a') + '\0' + std::string(300, 'c') + '\0' + "x" + '\0' + std::string(400, 'm') + '\0' +
         std::string(100, 't') + '\0',
     FLAG_CUSTOM_TITLE, 515, 199, 255, 64},
    {"inflates beyond 3584 bytes", std::string(5000, 'a'), FLAG_CUSTOM_TITLE, kAtMost, 0, 0, 0},
    {"fewer strings than the flags call for", std::string("about only") + '\0', FLAG_CUSTOM_TITLE, 10, 0, 0, 0},
    {"empty command", std::string("A\0\0\0M\0", 6), 0, 1, 0, 1, 0},  // tvse refuses to write one
    {"no NUL at the end", std::string("about") + '\0' + "cmd" + '\0' + '\0' + "msg", FLAG_CUSTOM_TITLE, 5, 3, 3, 0},
};

class ConfigOverLong : public ConfigTest, public ::testing::WithParamInterface<OverLongCase> {};

TEST_P(ConfigOverLong, FieldsAreCutToCapacityAndNothingIsOverrun) {
  const OverLongCase& c = GetParam();
  OpenHandMade(RawDeflate(c.texts), c.flags);
  EXPECT_TRUE(Guarded(ReadConfig));
  EXPECT_TRUE(BoxTexts().empty());
  if (c.about == kAtMost) EXPECT_LE(strlen(sfx.aboutText), 515u);
  else EXPECT_EQ(strlen(sfx.aboutText), c.about);
  EXPECT_EQ(strlen(sfx.command), c.command);
  EXPECT_EQ(strlen(sfx.messageText), c.message);
  EXPECT_EQ(strlen(sfx.customTitle), c.title);
  // However a field is cut, the about field must be the start of the inflated text, so no byte
  // from elsewhere may land in it.
  EXPECT_EQ(std::string(sfx.aboutText), c.texts.substr(0, strlen(sfx.aboutText)));
}

INSTANTIATE_TEST_SUITE_P(Limits, ConfigOverLong, ::testing::ValuesIn(kOverLong), CaseName());

}  // namespace
