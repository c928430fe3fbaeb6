// Test helpers for archives, temporary folders and a stub-less self-extracting file.
#include "zipfixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dosfs/dosfs.h"
#include "platform/dos/dos.h"
#include "platform/win16/runmode.h"
#include "startup/startup.h"

namespace fs = std::filesystem;

namespace zipfixture {

// mkdtemp replaces the six X's in place with a unique name and creates the folder, so the template
// needs its own writable, NUL-terminated buffer.
std::string MakeTempDir(const std::string& tag) {
  std::string base = std::string(TVSE_BINARY_DIR) + "/test-tmp";
  fs::create_directories(base);
  std::string tmpl = base + "/" + tag + "-XXXXXX";
  std::vector<char> buffer(tmpl.begin(), tmpl.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  return buffer.data();
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Read-only files and folders made by tests must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  // Errors land in ec and are ignored, so a missing path never throws.
  fs::remove_all(path, ec);
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), bytes.size());
  // The stream state is checked after writing, so a failed open and a short write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HostPathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as present.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListFiles(const std::string& root) {
  std::vector<std::string> files;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).generic_string());
  // Paths are relative, use '/' separators and are sorted, which gives a stable order for
  // comparisons. Errors while walking throw.
  std::sort(files.begin(), files.end());
  return files;
}

int Shell(const std::string& command) {
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& text) {
  std::string q = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Pattern(size_t size, uint32_t seed) {
  std::string s(size, 0);
  // An xorshift generator started from the seed. The added constant keeps seed 0 from starting at
  // zero, where x would stay zero. Bits 11 to 18 of each state become one byte.
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < size; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = (char)(x >> 11);
  }
  return s;
}

std::string TextPattern(size_t size) {
  static const char* words[] = {"setup ", "archive ", "folder ", "entry\n", "data ", "window "};
  std::string s;
  // The word index (i*7 + i/5) % 6 runs 0,1,2,3,4,0,1 for i = 0..6, so the text repeats with a
  // shift every five words. The result is then cut to exactly size bytes.
  for (size_t i = 0; s.size() < size; i++) s += words[(i * 7 + i / 5) % 6];
  s.resize(size);
  return s;
}

// The CRC-32 of zip entries, with the same reflected polynomial as the PNG writer. Reseal and
// RawZip both rely on it.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PopulateFolder(const std::string& root, const std::vector<SourceFile>& files) {
  for (const SourceFile& f : files) {
    // A name ending in '/' makes an empty folder. Any other name makes a file, with its parent
    // folders created.
    if (!f.name.empty() && f.name.back() == '/')
      fs::create_directories(root + "/" + f.name);
    else
      WriteHostFile(root + "/" + f.name, f.data);
  }
}

std::string MakeArchive(const std::string& folder, const std::string& command) {
  std::string out = folder + ".zip";
  fs::remove(out);
  std::string cmd = command;
  // Every OUT in the command becomes the quoted path of the zip beside the folder. That zip is
  // removed first, so the tool never adds to a stale archive.
  for (size_t at; (at = cmd.find("OUT")) != std::string::npos;) cmd.replace(at, 3, Quote(out));
  // The command runs inside the folder with its output silenced, and a non-zero exit throws.
  if (Shell("cd " + Quote(folder) + " && { " + cmd + " ; } >/dev/null 2>&1") != 0)
    throw std::runtime_error("archive command failed: " + cmd);
  return ReadHostFile(out);
}

std::string MakePythonArchive(const std::string& workDir, const std::string& script) {
  std::string out = workDir + "/python.zip";
  std::string py = workDir + "/make_archive.py";
  // The script receives `out` as a raw Python string literal and must write the archive there.
  WriteHostFile(py, "import zipfile, os\nout = " + std::string("r'") + out + "'\n" + script);
  if (Shell("python3 " + Quote(py)) != 0) throw std::runtime_error("python archive failed");
  return ReadHostFile(out);
}

static void Put16(std::string& s, uint32_t v) {
  s += (char)(v & 0xFF);
  s += (char)((v >> 8) & 0xFF);
}
static void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
static uint16_t Get16(const std::string& s, size_t at) {
  return (uint16_t)((uint8_t)s[at] | ((uint8_t)s[at + 1] << 8));
}
static uint32_t Get32(const std::string& s, size_t at) {
  return Get16(s, at) | ((uint32_t)Get16(s, at + 2) << 16);
}

std::string RawZip(const std::vector<RawEntry>& entries, const std::string& comment, bool localOnly) {
  std::string zip, central;
  for (const RawEntry& e : entries) {
    // crcGiven and sizeGiven let a test store values that disagree with the data. The uncompressed
    // size is always the data's length.
    uint32_t crc = e.crcGiven ? e.crc : Crc32(e.data);
    uint32_t csize = e.sizeGiven ? e.compressedSize : (uint32_t)e.data.size();
    uint32_t offset = (uint32_t)zip.size();
    std::string fields;
    // Version needed is 20 for method 8 and 10 otherwise. These fields are copied unchanged into
    // the central record, which puts its own version-made-by of 20 first.
    Put16(fields, e.method == 8 ? 20 : 10);
    Put16(fields, e.flags);
    Put16(fields, e.method);
    Put16(fields, e.time);
    Put16(fields, e.date);
    Put32(fields, crc);
    Put32(fields, csize);
    Put32(fields, (uint32_t)e.data.size());
    zip += "PK\x03\x04" + fields;
    Put16(zip, (uint32_t)e.name.size());
    Put16(zip, (uint32_t)e.extra.size());
    zip += e.name + e.extra + e.data;
    // The descriptor follows the data and repeats the CRC and both sizes after its signature.
    if (e.descriptor) {
      zip += "PK\x07\x08";
      Put32(zip, crc);
      Put32(zip, csize);
      Put32(zip, (uint32_t)e.data.size());
    }
    central += "PK\x01\x02";
    Put16(central, 20);
    central += fields;
    Put16(central, (uint32_t)e.name.size());
    Put16(central, 0);   // extra
    Put16(central, 0);   // comment
    Put16(central, 0);   // disk
    Put16(central, 0);   // internal attributes
    Put32(central, 0);   // external attributes
    Put32(central, offset);
    central += e.name;
  }
  // With localOnly, only the local records are returned, with no central directory and no end
  // record.
  if (localOnly) return zip;
  uint32_t centralOffset = (uint32_t)zip.size();
  zip += central;
  zip += "PK\x05\x06";
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, (uint32_t)entries.size());
  Put16(zip, (uint32_t)entries.size());
  Put32(zip, (uint32_t)central.size());
  Put32(zip, centralOffset);
  Put16(zip, (uint32_t)comment.size());
  return zip + comment;
}

// The fields that local and central headers share, read from the general-purpose flags on.
static EntryInfo SharedFields(const std::string& zip, size_t flagsAt) {
  // flagsAt is 8 bytes into a central header or 6 bytes into a local one; from there both layouts
  // share the next 20 bytes.
  EntryInfo e;
  e.flags = Get16(zip, flagsAt);
  e.method = Get16(zip, flagsAt + 2);
  e.time = Get16(zip, flagsAt + 4);
  e.date = Get16(zip, flagsAt + 6);
  e.crc = Get32(zip, flagsAt + 8);
  e.compressedSize = Get32(zip, flagsAt + 12);
  e.uncompressedSize = Get32(zip, flagsAt + 16);
  return e;
}

std::vector<EntryInfo> CentralEntries(const std::string& zip) {
  // The last end-record signature in the bytes is taken as the end record. The entry count comes
  // from its offset 10 and the directory start from offset 16.
  size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("no end record");
  size_t at = Get32(zip, end + 16);
  std::vector<EntryInfo> list;
  for (int n = Get16(zip, end + 10); n > 0; n--) {
    EntryInfo e = SharedFields(zip, at + 8);
    uint16_t nameLength = Get16(zip, at + 28);
    e.name = zip.substr(at + 46, nameLength);
    // Each central record is 46 fixed bytes plus the name, extra and comment lengths stored at 28,
    // 30 and 32.
    at += 46 + nameLength + Get16(zip, at + 30) + Get16(zip, at + 32);
    list.push_back(e);
  }
  return list;
}

std::vector<EntryInfo> LocalEntries(const std::string& zip) {
  // CentralEntries supplies the count and throws when there is no end record. The central records
  // are then walked again for each local header offset at +42, so entries come back in directory
  // order.
  std::vector<EntryInfo> central = CentralEntries(zip);
  size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  size_t at = Get32(zip, end + 16);
  std::vector<EntryInfo> list;
  for (size_t i = 0; i < central.size(); i++) {
    size_t local = Get32(zip, at + 42);
    at += 46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32);
    EntryInfo e = SharedFields(zip, local + 6);
    e.name = zip.substr(local + 30, Get16(zip, local + 26));
    list.push_back(e);
  }
  return list;
}

std::string EncryptionHeader(const std::string& zip, const std::string& name) {
  size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  size_t at = Get32(zip, end + 16);
  for (int n = Get16(zip, end + 10); n > 0; n--) {
    uint16_t nameLength = Get16(zip, at + 28);
    if (zip.substr(at + 46, nameLength) == name) {
      size_t local = Get32(zip, at + 42);
      // Entry data starts after the 30-byte local header, its name and its extra field, and its
      // first 12 bytes are returned. Throws when no central record has that name.
      size_t data = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
      return zip.substr(data, 12);
    }
    at += 46 + nameLength + Get16(zip, at + 30) + Get16(zip, at + 32);
  }
  throw std::runtime_error("no entry " + name);
}

void HostDosTime(const std::string& path, uint16_t* date, uint16_t* time) {
  struct stat st;
  // Packs the modification time, in local time, into DOS fields: the year since 1980, month and
  // day, then hour, minute and halved seconds. For example, 13:45:30 gives (13<<11)|(45<<5)|15 =
  // 28079, and odd seconds round down.
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path);
  struct tm t;
  localtime_r(&st.st_mtime, &t);
  *date = (uint16_t)(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  *time = (uint16_t)((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

uint32_t LayOutSfx(const std::string& path, const std::string& zip, uint32_t stubBytes) {
  // The stub is filler of the given length, and the returned value is the stub size to pass on to
  // OpenSfx.
  WriteHostFile(path, Pattern(stubBytes, 7) + zip);
  return stubBytes;
}

static void SetHeader32(int offset, uint32_t value) {
  for (int i = 0; i < 4; i++) SfxHeader[offset + i] = (uint8_t)(value >> (8 * i));
}

void ReleaseEngine() {
  // Blocks are freed before the record is zeroed, because zeroing loses the pointers. Null members
  // are skipped.
  void* blocks[] = {sfx.SlidingWindow, sfx.InputBuffer, sfx.OutputBuffer, sfx.scratchText,
                    sfx.Crc32Table, sfx.messageBase, sfx.password};
  for (void* block : blocks)
    if (block) LocalFree(block);
  memset(&sfx, 0, sizeof sfx);
}

void AllocateWorkBuffers() {
  sfx.SlidingWindow = (uint8_t*)LocalAlloc(LPTR, WINDOW_BLOCK_SIZE);
  sfx.InputBuffer = (uint8_t*)LocalAlloc(LPTR, IO_BLOCK_SIZE);
  sfx.OutputBuffer = (uint8_t*)LocalAlloc(LPTR, IO_BLOCK_SIZE);
}

void FreshEngine() {
  // The record is zeroed before anything is allocated into it. The catch point is set last.
  memset(&sfx, 0, sizeof sfx);
  TheRunMode = RunMode();   // no options, nothing seen yet
  TheRunMode.commandStatus = -1;
  memset(SfxHeader + 8, 0, SFX_HEADER_SIZE - 8);   // the signature stays
  AllocateWorkBuffers();
  sfx.scratchText = (char*)LocalAlloc(LPTR, SCRATCH_TEXT_SIZE);
  BuildCrc32Table();
  LoadMessageTable();
  sfx.activeCatch = &sfx.startupCatch;
}

std::string DosPath(const std::string& hostPath) {
  char dos[PATH_FIELD * 2];
  // Throws when the host path has no DOS form.
  if (!HostPathToDos(hostPath.c_str(), dos, sizeof dos)) throw std::runtime_error("no DOS path");
  return dos;
}

bool OpenSfx(const std::string& hostPath, uint32_t stubSize, uint32_t totalSize) {
  SetHeader32(SFX_HDR_STUB_SIZE, stubSize);
  SetHeader32(SFX_HDR_TOTAL_SIZE, totalSize);
  std::string dos = DosPath(hostPath);
  char ansi[PATH_FIELD * 2];
  // The OEM path is turned into ANSI and truncated to the size of ownPath.
  OemToAnsi(dos.c_str(), ansi);
  snprintf(sfx.ownPath, sizeof sfx.ownPath, "%s", ansi);
  int handle = FileOpen(sfx.ownPath, OPEN_BINARY | OPEN_READ);
  if (handle == -1) return false;
  // The handle is kept as a 16-bit value. When FileOpen gives -1, the call returns false and
  // archiveHandle is left as it was.
  sfx.archiveHandle = (int16_t)handle;
  return true;
}

void SetExtractFolder(const std::string& hostFolder) {
  snprintf(sfx.extractFolder, sizeof sfx.extractFolder, "%s", DosPath(hostFolder).c_str());
}

void SetPassword(const char* password) {
  if (sfx.password) LocalFree(sfx.password);
  // Any earlier password is freed first. Length plus one leaves room for the terminating NUL.
  sfx.password = (char*)LocalAlloc(LPTR, (UINT)strlen(password) + 1);
  strcpy(sfx.password, password);
}

}  // namespace zipfixture
