// Packing a folder: walks it without following links, refuses what the stub could not extract
// as it is on disk, and writes the archive.
#include "tools/tvse_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

#include "platform/dos/dos.h"
#include "startup/sfx_state.h"
#include "tools/codepages.h"
#include "tools/fail.h"

namespace tvse {
namespace {

// Reads errno only when called, so it must run straight after the failing call, before anything
// else can change errno.
std::string Reason() { return std::strerror(errno); }

// ModeText and LinkText test the high byte 3 before they read a Unix mode from the upper half of
// the external attributes.
constexpr uint16_t kMadeByUnix = 0x0314;  // host 3 (Unix), version 2.0
constexpr size_t kLongestName = PATH_FIELD - 1;  // what the stub's name buffer holds
// CheckLink fails once its chain, the starting link included, holds more than this many paths.
constexpr int kMostLinksFollowed = 40;
// CheckName tests only code points below 0x80 against this list; '/' is absent because it
// separates the parts of a path.
const char kForbiddenCharacters[] = "\\:*?\"<>|";

// A thing below the folder: its path relative to the folder ('/' between parts, a folder's
// ending in '/') and what lstat says of it.
struct Item {
  std::string rel;
  struct stat st;
};

// Depth-first and by lstat, so links are listed but never entered; each folder's entry comes just
// before its contents, which keeps every folder ahead of what it holds.
void Walk(const std::string& root, const std::string& rel, std::vector<Item>& out) {
  std::string folder = rel.empty() ? root : root + "/" + rel;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) Fail("cannot read folder " + folder + ": " + Reason());
  std::vector<std::string> names;
  // readdir returns null both at the end and on error, and leaves errno alone at the end, so
  // clearing it first tells the two apart.
  errno = 0;
  while (dirent* d = ::readdir(dir))
    if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names.push_back(d->d_name);
  // Saved before closedir, which may change errno.
  int readError = errno;
  ::closedir(dir);
  if (readError) Fail("cannot read folder " + folder + ": " + std::strerror(readError));
  // Byte order makes the archive's entry order independent of the order the file system returns
  // names in.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    Item item;
    item.rel = rel.empty() ? name : rel + "/" + name;
    std::string full = root + "/" + item.rel;
    if (::lstat(full.c_str(), &item.st) != 0) Fail("cannot read " + full + ": " + Reason());
    // The recursion takes the path without the '/', which is added only to the folder's own entry.
    if (S_ISDIR(item.st.st_mode)) {
      std::string inner = item.rel;
      item.rel += '/';
      out.push_back(item);
      Walk(root, inner, out);
    } else if (S_ISREG(item.st.st_mode) || S_ISLNK(item.st.st_mode)) {
      out.push_back(item);
    } else {
      Fail(full + " is neither a file, a folder nor a link: it cannot be packed");
    }
  }
}

// Empty parts are dropped: "a//b/" gives {a, b}, and "/x" gives {x} with its leading slash lost,
// so callers must test for an absolute path before splitting.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string JoinPath(const std::vector<std::string>& parts, const char* separator = "/") {
  std::string joined;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : separator) + p;
  return joined;
}

// A name the stub can create on every volume: no forbidden or control character, no part that
// ends in a dot or a blank, and short enough for its name buffer.
void CheckName(const std::string& root, const std::string& rel) {
  std::string shown = root + "/" + rel;
  // The length test below counts UTF-8 bytes, not characters, and a folder's trailing '/' counts
  // too.
  auto points = DecodeUtf8(rel);
  if (!points) Fail(shown + ": the name is not valid UTF-8");
  for (char32_t c : *points) {
    if (c < 0x20 || c == 0x7F) Fail(shown + ": the name holds a control character, which the stub cannot create");
    if (c < 0x80 && std::strchr(kForbiddenCharacters, (char)c))
      Fail(shown + ": the name holds '" + std::string(1, (char)c) +
           "', which the stub cannot create (no name may hold \\ : * ? \" < > |)");
  }
  // part.back() is safe here because SplitPath never returns an empty part.
  for (const std::string& part : SplitPath(rel))
    if (part.back() == '.' || part.back() == ' ')
      Fail(shown + ": \"" + part + "\" ends in a " + (part.back() == '.' ? "dot" : "blank") +
           ", which the stub cannot create");
  if (rel.size() > kLongestName)
    Fail(shown + ": the name takes " + std::to_string(rel.size()) + " bytes; the stub takes at most " +
         std::to_string(kLongestName));
}

// Simple case folding of the letters of the Latin, Greek and Cyrillic scripts.
char32_t FoldCase(char32_t c) {
  // Maps capitals to small letters: Latin-1 skips 0xD7; Latin Extended-A pairs are even-capital in
  // the first ranges (0x100 to 0x101) and odd-capital in the second (0x139 to 0x13A); Cyrillic
  // 0x400 to 0x40F moves by 0x50 (0x40E to 0x45E).
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if ((c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// Stripping a folder's '/' first makes a folder "A/" collide with a file "a" too. The UTF-8 decode
// cannot fail here, since CheckName has already run on every name.
void CheckCaseCollisions(const std::string& root, const std::vector<Item>& items) {
  std::map<std::u32string, std::string> seen;
  for (const Item& item : items) {
    std::string rel = item.rel.back() == '/' ? item.rel.substr(0, item.rel.size() - 1) : item.rel;
    std::u32string folded = DecodeUtf8(rel).value_or(U"");
    for (char32_t& c : folded) c = FoldCase(c);
    auto [at, added] = seen.emplace(folded, rel);
    if (!added)
      Fail(root + "/" + at->second + " and " + root + "/" + rel +
           " differ only in case: extracted, one would overwrite the other");
  }
}

// readlink neither adds a NUL nor reports truncation, so a result that fills the buffer is retried
// at twice the size: a 300-byte target reads 256, then 300 from 512.
std::string ReadLinkTarget(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), &target[0], target.size());
    if (n < 0) Fail("cannot read link " + path + ": " + Reason());
    if ((size_t)n < target.size()) return target.substr(0, n);
    target.resize(target.size() * 2);
  }
}

// A link must stay inside the folder: read from its own folder, first as written (as the stub
// checks it) and then as the system resolves it, through the links it meets on the way.
void CheckLink(const std::string& root, const std::string& rel, const std::string& target) {
  std::string shown = "link " + root + "/" + rel + " -> " + target;
  std::vector<std::string> linkFolder = SplitPath(rel);
  // A link's path never ends in '/', so this drops the link's own name and leaves the folder its
  // target is read from.
  linkFolder.pop_back();
  auto outside = [&](const std::vector<std::string>& chain) {
    std::string through;
    // chain[0] is the link itself, so only the links followed on the way are listed.
    if (chain.size() > 1) through = " (through " + JoinPath({chain.begin() + 1, chain.end()}, ", ") + ")";
    Fail(shown + " points outside " + root + through);
  };
  if (target.empty() || target[0] == '/') outside({rel});
  // The textual pass: for a link "a/l" to "../../x", the first ".." empties {a} and the second
  // finds nothing left to leave, so the link points outside.
  std::vector<std::string> lexical = linkFolder;
  for (const std::string& part : SplitPath(target)) {
    if (part == "..") {
      if (lexical.empty()) outside({rel});
      lexical.pop_back();
    } else if (part != ".") {
      lexical.push_back(part);
    }
  }

  // The system's pass: each part is added and lstat'd; a link found on the way is replaced by its
  // target's parts, which are read before the parts still pending.
  std::vector<std::string> resolved = linkFolder, pending = SplitPath(target), chain = {rel};
  std::set<std::string> followed = {rel};
  std::reverse(pending.begin(), pending.end());  // taken from the back
  while (!pending.empty()) {
    std::string part = pending.back();
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (resolved.empty()) outside(chain);
      resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
    std::string at = JoinPath(resolved);
    struct stat st {};
    // A part that does not exist or is not a link is kept as it is; a missing target is not
    // refused.
    if (::lstat((root + "/" + at).c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    chain.push_back(at);
    // The set catches a link met twice; the cap stops long chains that never repeat.
    if (followed.count(at) || (int)chain.size() > kMostLinksFollowed)
      Fail("link " + root + "/" + rel + " is in a loop of links: " + JoinPath(chain, " -> "));
    followed.insert(at);
    std::string next = ReadLinkTarget(root + "/" + at);
    if (next.empty() || next[0] == '/') outside(chain);
    // Removes the link's own name so its target is read from the link's folder.
    resolved.pop_back();
    std::vector<std::string> parts = SplitPath(next);
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  }
}

// DOS stamps count years from 1980 in 7 bits and seconds in 2-second steps: 2001-03-04 10:20:31
// gives date (21<<9)|(3<<5)|4 = 10852 and time (10<<11)|(20<<5)|15 = 21135. Earlier times become
// 1980-01-01 00:00.
void DosDateTime(std::time_t when, uint16_t& date, uint16_t& time) {
  std::tm local{};
  localtime_r(&when, &local);
  if (local.tm_year < 80) {
    date = (0 << 9) | (1 << 5) | 1;
    time = 0;
    return;
  }
  date = (uint16_t)(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = (uint16_t)((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// Filled while its local header is written and kept for the central record, which needs
// localOffset.
struct PendingEntry {
  std::string name;
  uint16_t flags = 0, method = 0, date = 0, time = 0;
  uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0, localOffset = 0;
  uint32_t externalAttributes = 0;
};

// The fields that local and central headers share, from the flags to the name length.
void AppendEntryFields(Bytes& out, const PendingEntry& e) {
  Append16(out, e.flags);
  Append16(out, e.method);
  Append16(out, e.time);
  Append16(out, e.date);
  Append32(out, e.crc);
  Append32(out, e.compressedSize);
  Append32(out, e.uncompressedSize);
  Append16(out, (uint16_t)e.name.size());
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Upper half is the whole st_mode; the low bits are the DOS attributes, read-only when the owner
// cannot write. A folder with mode 040555 gets folder and read-only.
uint32_t ExternalAttributes(const struct stat& st) {
  uint32_t dos = (S_ISDIR(st.st_mode) ? DOSATTR_FOLDER : 0) | ((st.st_mode & S_IWUSR) ? 0 : DOSATTR_READONLY);
  return ((uint32_t)(st.st_mode & 0xFFFF) << 16) | dos;
}

// The entry's data as stored: a file's contents deflated or stored (and sealed when a password
// is given), a link's target stored, nothing for a folder.
Bytes EntryData(const std::string& full, const Item& item, const std::string& password, PendingEntry& e) {
  if (S_ISDIR(item.st.st_mode)) return {};
  bool link = S_ISLNK(item.st.st_mode);
  std::string target = link ? ReadLinkTarget(full) : "";
  Bytes plain = link ? Bytes(target.begin(), target.end()) : ReadFileBytes(full);
  // 0xFFFFFFFF itself is refused too, so no size reaches the value that means ZIP64.
  if (plain.size() >= 0xFFFFFFFFull) Fail(full + " is too large for a ZIP archive without ZIP64");
  e.uncompressedSize = (uint32_t)plain.size();
  // The CRC is of the plain bytes, before deflating or encryption.
  e.crc = Crc32(plain.data(), plain.size());
  Bytes data = std::move(plain);
  if (!link) {
    Bytes packed = DeflateRaw(data);
    // Deflating is kept only when strictly smaller; otherwise method stays 0, stored.
    if (packed.size() < data.size()) {
      e.method = 8;
      data = std::move(packed);
    }
  }
  // Links stay unencrypted even with a password, and LinkText shows no target for an encrypted
  // entry.
  if (password.empty() || link) return data;
  static std::random_device random;
  TraditionalCipher cipher(password);
  Bytes sealed;
  // The traditional cipher's 12-byte header: 11 random bytes, then the CRC's high byte for the
  // extractor's password check. The caller counts these 12 bytes in compressedSize.
  for (int k = 0; k < 11; k++) sealed.push_back(cipher.Encrypt((uint8_t)random()));
  sealed.push_back(cipher.Encrypt((uint8_t)(e.crc >> 24)));
  for (uint8_t b : data) sealed.push_back(cipher.Encrypt(b));
  e.flags |= kFlagEncrypted;
  return sealed;
}

void AppendCentralDirectory(Bytes& out, const std::vector<PendingEntry>& written) {
  // Offsets count from the start of this archive, not of the self-extracting file.
  uint32_t directoryOffset = (uint32_t)out.size();
  for (const PendingEntry& e : written) {
    Append32(out, kCentralSignature);
    Append16(out, kMadeByUnix);
    Append16(out, 20);
    AppendEntryFields(out, e);
    Append16(out, 0);  // extra
    Append16(out, 0);  // comment
    Append16(out, 0);  // disk
    Append16(out, 0);  // internal attributes
    Append32(out, e.externalAttributes);
    Append32(out, e.localOffset);
    out.insert(out.end(), e.name.begin(), e.name.end());
  }
  uint32_t directorySize = (uint32_t)out.size() - directoryOffset;
  Append32(out, kEndSignature);
  Append16(out, 0);
  Append16(out, 0);
  // The count fits 16 bits because WriteZipFromFolder refuses more than 65534 entries.
  Append16(out, (uint16_t)written.size());
  Append16(out, (uint16_t)written.size());
  Append32(out, directorySize);
  Append32(out, directoryOffset);
  Append16(out, 0);
}

}  // namespace

// Every check runs over the whole tree before any file's contents are read, so a refusal comes
// before any data is packed.
Bytes WriteZipFromFolder(const std::string& folderGiven, const std::string& password) {
  std::string folder = folderGiven;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::vector<Item> items;
  Walk(folder, "", items);
  // 65534 keeps both 16-bit count fields of the end record below 0xFFFF.
  if (items.size() > 65534) Fail("too many entries for a ZIP archive without ZIP64");
  for (const Item& item : items) CheckName(folder, item.rel);
  CheckCaseCollisions(folder, items);
  for (const Item& item : items)
    if (S_ISLNK(item.st.st_mode)) CheckLink(folder, item.rel, ReadLinkTarget(folder + "/" + item.rel));

  Bytes out;
  std::vector<PendingEntry> written;
  for (const Item& item : items) {
    PendingEntry e;
    e.name = item.rel;
    if (!IsAscii(e.name)) e.flags |= kFlagUtf8;
    DosDateTime(item.st.st_mtime, e.date, e.time);
    e.externalAttributes = ExternalAttributes(item.st);
    Bytes data = EntryData(folder + "/" + item.rel, item, password, e);
    // Checked before the casts below truncate a size or offset to 32 bits.
    if (data.size() >= 0xFFFFFFFFull || out.size() >= 0xFFFFFFFFull) Fail("archive too large without ZIP64");
    e.compressedSize = (uint32_t)data.size();
    e.localOffset = (uint32_t)out.size();
    Append32(out, kLocalSignature);
    Append16(out, 20);
    AppendEntryFields(out, e);
    // No extra field: the name follows straight after the fixed header.
    Append16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), data.begin(), data.end());
    written.push_back(e);
  }
  AppendCentralDirectory(out, written);
  return out;
}

}  // namespace tvse
