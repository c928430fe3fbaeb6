// tvse info and tvse test: what a self-extracting file holds, and whether its entries extract.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "platform/display/driver.h"
#include "platform/dos/dos.h"
#include "startup/startup.h"
#include "tools/codepages.h"
#include "tools/tvse_file.h"

namespace fs = std::filesystem;

namespace tvse {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

struct OpenedFile {
  Bytes bytes;
  SfxHeaderFields header;
};

OpenedFile OpenSfx(const std::string& path) {
  OpenedFile f;
  f.bytes = ReadFileBytes(path);
  std::vector<size_t> signatures = FindSignatures(f.bytes);
  if (signatures.empty()) Fail(path + " is not a self-extracting file (no header signature)");
  f.header = ReadHeaderAt(f.bytes, signatures[0]);
  return f;
}

// The archive part up to the end of its end record (bytes appended after it are left out).
ZipDirectory ReadArchive(const OpenedFile& f, Bytes* slice) {
  *slice = f.bytes;
  size_t end = f.header.endRecordOffset;
  if (end && end + 22 <= f.bytes.size() && Get32(f.bytes, end) == 0x06054B50u) {
    size_t stop = end + 22 + Get16(f.bytes, end + 20);
    if (stop <= f.bytes.size()) slice->resize(stop);
  }
  return ReadZipDirectory(*slice);
}

const char* MethodName(uint16_t method) {
  return method == 0 ? "stored" : method == 8 ? "deflated" : "other";
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  if (args.size() != 1) Fail("usage: tvse info FILE");
  OpenedFile f = OpenSfx(args[0]);
  const SfxHeaderFields& h = f.header;
  std::printf("file: %s (%zu bytes)\n", args[0].c_str(), f.bytes.size());
  std::printf("header at offset %zu\n", h.at);
  if (h.stubCrc == 0) {
    std::printf("  stubCrc          0 (no check)\n");
  } else {
    uint32_t computed = h.stubSize <= f.bytes.size() ? StubRegionCrc(f.bytes, h.at, h.stubSize) : 0;
    std::printf("  stubCrc          0x%08X (%s)\n", h.stubCrc, computed == h.stubCrc ? "matches" : "DIFFERS");
  }
  std::printf("  stubSize         %u\n", h.stubSize);
  std::printf("  configOffset     %u\n", h.configOffset);
  bool endFound = h.endRecordOffset + 4 <= f.bytes.size() && Get32(f.bytes, h.endRecordOffset) == 0x06054B50u;
  std::printf("  endRecordOffset  %u%s\n", h.endRecordOffset,
              h.endRecordOffset == 0 ? " (no check)" : endFound ? " (end record there)" : " (NO END RECORD THERE)");
  std::printf("  totalSize        %u\n", h.totalSize);
  std::printf("  flags            0x%04X", h.flags);
  for (const FlagName& n : FlagNames())
    if (h.flags & n.bit) std::printf(" %s", n.name);
  std::printf("\n  waitModule       \"%s\"\n", h.waitModule.c_str());

  if (h.configOffset == 0) {
    std::printf("configuration: none\n");
  } else if (h.configOffset > h.stubSize || h.stubSize > f.bytes.size()) {
    std::printf("configuration: DAMAGED (record outside the file)\n");
  } else {
    bool complete = false;
    Bytes texts = InflateRaw(f.bytes.data() + h.configOffset, h.stubSize - h.configOffset, kMaxRecordInflated,
                             &complete);
    std::vector<std::string> strings = SplitStrings(texts);
    strings.resize(std::max<size_t>(strings.size(), 5));
    std::printf("configuration (%u bytes stored, %zu inflated%s):\n", h.stubSize - h.configOffset, texts.size(),
                complete ? "" : ", DAMAGED");
    std::printf("  about    \"%s\"\n", Cp1252ToUtf8(strings[0]).c_str());
    std::printf("  command  \"%s\"\n", Cp1252ToUtf8(strings[1]).c_str());
    std::printf("  message  \"%s\"\n", Cp1252ToUtf8(strings[3]).c_str());
    if (h.flags & 0x0010) std::printf("  title    \"%s\"\n", Cp1252ToUtf8(strings[4]).c_str());
  }

  Bytes slice;
  try {
    ZipDirectory dir = ReadArchive(f, &slice);
    std::printf("entries: %zu\n", dir.entries.size());
    for (const ZipEntry& e : dir.entries)
      std::printf("  %10u %10u %-8s %08X %s%s\n", e.uncompressedSize, e.compressedSize, MethodName(e.method), e.crc,
                  EntryNameUtf8(e).c_str(), (e.flags & 1) ? "  (encrypted)" : "");
  } catch (const std::exception& e) {
    std::printf("entries: archive unreadable: %s\n", e.what());
  }
  return 0;
}

// Runs the stub's own start-up checks and extraction engine over the file, with every entry
// written to a drive that keeps nothing.
int RunTest(const std::vector<std::string>& args) {
  std::string password, path;
  bool passwordGiven = false;
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "--password" && i + 1 < args.size()) {
      password = args[++i];
      passwordGiven = true;
    } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
      path = args[i];
    } else {
      Fail("usage: tvse test [--password PW] FILE");
    }
  }
  if (path.empty()) Fail("usage: tvse test [--password PW] FILE");
  OpenedFile f = OpenSfx(path);
  Bytes slice;
  std::vector<ZipEntry> entries;
  try {
    entries = ReadArchive(f, &slice).entries;
  } catch (const std::exception&) {
    // The engine walks the archive itself and reports what it finds.
  }

  DosReset();
  DriverReset();
  DriverSetEcho(true);
  std::memcpy(SfxHeader, f.bytes.data() + f.header.at, 42);
  std::memset(&sfx, 0, sizeof sfx);
  sfx.instance = 1;
  char* blocks[4];
  const DWORD sizes[4] = {MESSAGE_TEXT_SIZE, ABOUT_TEXT_SIZE, CUSTOM_TITLE_SIZE, SCRATCH_TEXT_SIZE};
  for (int i = 0; i < 4; i++) blocks[i] = (char*)GlobalLock(GlobalAlloc(GPTR, sizes[i]));
  sfx.messageText = blocks[0];
  sfx.aboutText = blocks[1];
  sfx.customTitle = blocks[2];
  sfx.scratchText = blocks[3];

  std::string host = fs::absolute(path).string();
  if (!HostPathToDos(host.c_str(), sfx.ownPath, sizeof sfx.ownPath)) Fail("cannot reach " + host + " from DOS");
  OemToAnsi(sfx.ownPath, sfx.ownPath);

  auto lastBoxText = []() -> std::string {
    int n = DriverMessageBoxCount();
    return n > 0 ? DriverMessageBox(n - 1)->text : "";
  };

  sfx.activeCatch = &sfx.startupCatch;
  if (Catch(sfx.startupCatch)) {
    std::printf("%s: start-up check failed: %s\n", path.c_str(), lastBoxText().c_str());
    return 1;
  }
  OpenAndVerifySelf();
  std::printf("%s: start-up checks passed\n", path.c_str());

  sfx.encrypted = (HeaderFlags() & FLAG_PASSWORD) ? 1 : 0;
  if (passwordGiven) {
    std::string ansi = Utf8ToCp1252(password).value_or(password);
    sfx.password = (char*)LocalAlloc(LPTR, ansi.size() + 1);
    std::memcpy(sfx.password, ansi.c_str(), ansi.size() + 1);
  }
  DosMapNullDrive('Z');
  std::strcpy(sfx.extractFolder, "Z:\\");
  int result = ExtractAll();

  // The engine stops at the first failure; the entry it was working on is in ansiName.
  std::string failing = sfx.ansiName;
  for (char& c : failing)
    if (c == '\\') c = '/';
  size_t failingIndex = entries.size();
  for (size_t i = 0; result != 0 && i < entries.size(); i++) {
    std::string name = (entries[i].flags & 0x0800) ? entries[i].name : Cp437ToUtf8(entries[i].name);
    std::string ansi = Utf8ToCp1252(name).value_or(name);
    if (!failing.empty() && failing.size() >= ansi.size() &&
        failing.compare(failing.size() - ansi.size(), ansi.size(), ansi) == 0)
      failingIndex = i;
  }
  if (result == 0 || failingIndex < entries.size()) {
    for (size_t i = 0; i < entries.size() && i <= failingIndex; i++)
      std::printf("  %-40s %s\n", EntryNameUtf8(entries[i]).c_str(),
                  i == failingIndex ? lastBoxText().c_str() : "OK");
  }
  if (result != 0) {
    std::printf("%s: FAILED: %s\n", path.c_str(), lastBoxText().c_str());
    return 1;
  }
  std::printf("%s: all %zu entries OK (%u bytes checked)\n", path.c_str(), entries.size(), DosNullBytesWritten());
  return 0;
}

}  // namespace tvse
