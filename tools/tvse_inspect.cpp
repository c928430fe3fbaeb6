// tvse info and tvse test: what a self-extracting file holds, and whether its entries extract.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "platform/win16/driver.h"
#include "platform/dos/dos.h"
#include "startup/startup.h"
#include "tools/codepages.h"
#include "tools/fail.h"
#include "tools/tvse_file.h"

namespace fs = std::filesystem;

namespace tvse {
namespace {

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
  if (end && end + kEndRecordSize <= f.bytes.size() && Get32(f.bytes, end) == kEndSignature) {
    size_t stop = end + kEndRecordSize + Get16(f.bytes, end + 20);
    if (stop <= f.bytes.size()) slice->resize(stop);
  }
  return ReadZipDirectory(*slice);
}

const char* MethodName(uint16_t method) {
  return method == 0 ? "stored" : method == 8 ? "deflated" : "other";
}

// What the archive holds as the stub walks it, each local entry with its central record.
struct Listing {
  LocalWalk walk;
  std::vector<const ZipEntry*> central;  // null where the directory does not list the entry
  ZipDirectory directory;
};

Listing ListArchive(const OpenedFile& f, Bytes* slice) {
  Listing l;
  l.directory = ReadArchive(f, slice);
  l.walk = WalkLocalEntries(*slice, f.header.stubSize);
  std::multimap<std::string, const ZipEntry*> byName;
  for (const ZipEntry& e : l.directory.entries) byName.emplace(EntryNameUtf8(e), &e);
  for (const LocalEntry& e : l.walk.entries) {
    auto it = byName.find(EntryNameUtf8(e));
    l.central.push_back(it == byName.end() ? nullptr : it->second);
    if (it != byName.end()) byName.erase(it);
  }
  return l;
}

void PrintDisagreements(const Listing& l) {
  for (const std::string& line : CompareListings(l.walk, l.directory))
    std::fprintf(stderr, "tvse: warning: %s\n", line.c_str());
}

// The recorded mode in the form ls shows it; "-" for an entry not made on Unix.
std::string ModeText(const ZipEntry* e) {
  if (!e || (e->madeBy >> 8) != 3) return "-";
  uint32_t mode = e->externalAttributes >> 16;
  uint32_t type = mode & 0170000;
  std::string text(1, type == 0040000 ? 'd' : type == 0120000 ? 'l' : '-');
  const char* letters = "rwxrwxrwx";
  for (int k = 0; k < 9; k++) text += (mode & (0400 >> k)) ? letters[k] : '-';
  if (mode & 04000) text[3] = (mode & 0100) ? 's' : 'S';
  if (mode & 02000) text[6] = (mode & 0010) ? 's' : 'S';
  if (mode & 01000) text[9] = (mode & 0001) ? 't' : 'T';
  return text;
}

// A link's target, for an entry whose mode says link and whose data can be read.
std::string LinkText(const Bytes& slice, const LocalEntry& e, const ZipEntry* central) {
  if (!central || (central->madeBy >> 8) != 3 || ((central->externalAttributes >> 16) & 0170000) != 0120000 ||
      (e.flags & kFlagEncrypted))
    return "";
  size_t data = e.at + kLocalHeaderSize + Get16(slice, e.at + 26) + Get16(slice, e.at + 28);
  if (data + central->compressedSize > slice.size()) return "";
  Bytes target = central->method == 8
                     ? InflateRaw(slice.data() + data, central->compressedSize, 4096, nullptr)
                     : Bytes(slice.begin() + data, slice.begin() + data + central->compressedSize);
  return " -> " + std::string(target.begin(), target.end());
}

// How far the engine got: the entries it reached, and the one it failed on (none when it failed
// between entries). It stops reading where it fails, and an entry's failure leaves the read
// position within that entry's header, name or data.
struct EngineStop {
  size_t reached, failing;
};

EngineStop WhereTheEngineStopped(const std::vector<LocalEntry>& entries, const Bytes& file, int result) {
  if (result == 0) return {entries.size(), entries.size()};
  int64_t stoppedAt = sfx.archiveHandle ? FileSeek(sfx.archiveHandle, 0, 1) : -1;
  EngineStop stop = {0, entries.size()};
  while (stop.reached < entries.size() && (int64_t)entries[stop.reached].at < stoppedAt) stop.reached++;
  if (stop.reached == 0) return stop;
  const LocalEntry& last = entries[stop.reached - 1];
  size_t end = last.at + kLocalHeaderSize + Get16(file, last.at + 26) + Get16(file, last.at + 28);
  if (!IsFolderName(last.name)) end += last.compressedSize;
  if ((int64_t)end >= stoppedAt) stop.failing = stop.reached - 1;
  return stop;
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
  bool endFound = h.endRecordOffset + 4 <= f.bytes.size() && Get32(f.bytes, h.endRecordOffset) == kEndSignature;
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
    Bytes texts = InflateRaw(f.bytes.data() + h.configOffset, h.stubSize - h.configOffset, CONFIG_MAX_INFLATED,
                             &complete);
    std::vector<std::string> strings = SplitStrings(texts);
    strings.resize(std::max<size_t>(strings.size(), 5));
    std::printf("configuration (%u bytes stored, %zu inflated%s):\n", h.stubSize - h.configOffset, texts.size(),
                complete ? "" : ", DAMAGED");
    std::printf("  about    \"%s\"\n", Cp1252ToUtf8(strings[0]).c_str());
    std::printf("  command  \"%s\"\n", Cp1252ToUtf8(strings[1]).c_str());
    std::printf("  message  \"%s\"\n", Cp1252ToUtf8(strings[3]).c_str());
    if (h.flags & FLAG_CUSTOM_TITLE) std::printf("  title    \"%s\"\n", Cp1252ToUtf8(strings[4]).c_str());
  }

  Bytes slice;
  try {
    Listing l = ListArchive(f, &slice);
    std::printf("entries: %zu, in the order the stub reads them\n", l.walk.entries.size());
    std::printf("  %10s %10s %-8s %-8s %-10s %s\n", "size", "packed", "method", "crc", "mode", "name");
    for (size_t i = 0; i < l.walk.entries.size(); i++) {
      const LocalEntry& e = l.walk.entries[i];
      const ZipEntry* c = l.central[i];
      // The local header may keep its sizes in a data descriptor only; the directory has them.
      uint32_t size = c ? c->uncompressedSize : e.uncompressedSize, packed = c ? c->compressedSize : e.compressedSize;
      std::printf("  %10u %10u %-8s %08X %-10s %s%s%s\n", size, packed, MethodName(e.method), c ? c->crc : e.crc,
                  ModeText(c).c_str(), EntryNameUtf8(e).c_str(), LinkText(slice, e, c).c_str(),
                  (e.flags & kFlagEncrypted) ? "  (encrypted)" : "");
    }
    PrintDisagreements(l);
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
  Listing listing;
  try {
    listing = ListArchive(f, &slice);
    PrintDisagreements(listing);
  } catch (const std::exception&) {
    // The engine walks the archive itself and reports what it finds.
  }
  const std::vector<LocalEntry>& entries = listing.walk.entries;

  DosReset();
  DosFsResetCache();   // the file services ask about long names afresh, as in a new process
  DriverReset();
  DriverSetEcho(false);  // each text the stub shows is printed once, below
  std::memcpy(SfxHeader, f.bytes.data() + f.header.at, SFX_HEADER_SIZE);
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
    return n > 0 ? Cp1252ToUtf8(DriverMessageBox(n - 1)->text) : "";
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

  EngineStop stop = WhereTheEngineStopped(entries, slice, result);
  size_t reached = stop.reached, failing = stop.failing;
  size_t width = 0;
  for (const LocalEntry& e : entries) width = std::max(width, DisplayWidth(EntryNameUtf8(e)));
  for (size_t i = 0; i < reached; i++)
    std::printf("  %s  %s\n", PadToWidth(EntryNameUtf8(entries[i]), width).c_str(), i == failing ? "FAILED" : "OK");
  // Texts the stub showed on the way (the last one of a failed run is its reason, given below).
  int shown = DriverMessageBoxCount() - (result != 0 ? 1 : 0);
  for (int i = 0; i < shown; i++) std::printf("  the stub showed: %s\n", Cp1252ToUtf8(DriverMessageBox(i)->text).c_str());
  if (result != 0) {
    std::string where = failing < entries.size() ? " at " + EntryNameUtf8(entries[failing])
                        : reached > 0           ? " after " + EntryNameUtf8(entries[reached - 1])
                                                : "";
    std::printf("%s: FAILED%s: %s\n", path.c_str(), where.c_str(), lastBoxText().c_str());
    return 1;
  }
  std::printf("%s: all %zu entries OK (%u bytes checked)\n", path.c_str(), entries.size(), DosNullBytesWritten());
  return 0;
}

}  // namespace tvse
