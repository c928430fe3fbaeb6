// ZIP archives for the building tool: directory and local-header reading, mending, offset shifting.
#include "tools/tvse_zip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include "tools/codepages.h"
#include "tools/fail.h"

namespace tvse {
namespace {

// Builds one table entry with eight shift-and-xor rounds, one for each bit of the index, lowest
// bit first. CrcByte reads these entries, and the cipher's Update calls CrcByte.
uint32_t CrcTableEntry(uint8_t index) {
  uint32_t c = index;
  for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  return c;
}

uint32_t CrcByte(uint32_t crc, uint8_t b) {
  // The 256 entries are built once, on the first call, by a function-local static initialiser.
  // Every later call reuses the same table.
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (int i = 0; i < 256; i++) t[i] = CrcTableEntry((uint8_t)i);
    return t;
  }();
  // Folds one byte into a running CRC with no pre- or post-inversion. This lets the cipher keys
  // start from fixed values and advance one byte at a time.
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

// These helpers read and write little-endian fields. vector::at throws std::out_of_range for a
// position past the end, so a truncated field fails instead of reading beyond the buffer. For
// example, bytes 50 4B 03 04 read by Get32 give 0x04034B50.
uint16_t Get16(const Bytes& b, size_t at) { return (uint16_t)(b.at(at) | (b.at(at + 1) << 8)); }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | ((uint32_t)Get16(b, at + 2) << 16); }
void Set16(Bytes& b, size_t at, uint16_t v) {
  b.at(at) = v & 0xFF;
  b.at(at + 1) = v >> 8;
}
void Set32(Bytes& b, size_t at, uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}
void Append16(Bytes& b, uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void Append32(Bytes& b, uint32_t v) {
  Append16(b, v & 0xFFFF);
  Append16(b, v >> 16);
}

// zlib's crc32 takes the previous CRC as its first argument. Passing one call's result back as
// `crc` therefore continues the sum over the next block, and 0 starts a new sum.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  return (uint32_t)::crc32(crc, data, (uInt)size);
}

Bytes DeflateRaw(const Bytes& data) {
  z_stream z{};
  // Negative window bits select raw deflate with no header or trailer. Level 9 and memory level 9
  // spend time and memory to get the smallest output.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflateInit2 failed");
  // deflateBound gives the worst-case output size for this stream, so one deflate call with
  // Z_FINISH can finish without a second output buffer. The 16 bytes are extra slack on top of
  // that bound.
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = data.size();
  z.next_out = out.data();
  z.avail_out = out.size();
  // After this single call, any result other than Z_STREAM_END counts as a failure. The stream is
  // freed before the result is checked, so it is released either way.
  int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) Fail("deflate failed");
  // total_out is the number of bytes actually written, so the buffer is trimmed from the bound
  // down to that.
  out.resize(z.total_out);
  return out;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path + ": " + std::strerror(errno));
  // Reads the whole stream in binary mode through istreambuf_iterator. An empty file yields an
  // empty vector, not an error.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail("cannot read " + path + ": " + std::strerror(errno));
  return bytes;
}

ZipDirectory ReadZipDirectory(const Bytes& archive) {
  // 22 bytes is an end record with an empty comment, the smallest input that can hold one.
  if (archive.size() < 22) Fail("not a ZIP archive (too short)");
  ZipDirectory dir;
  bool found = false;
  // The end record's comment is at most 65535 bytes, so the record can start no earlier than 22 +
  // 65535 bytes before the end. For a 100-byte archive, lowest is 0.
  size_t lowest = archive.size() >= 22 + 65535 ? archive.size() - 22 - 65535 : 0;
  // Scans backwards from the last place a 22-byte record fits. The post-decrement test lets pos
  // reach lowest itself. A signature counts only when its comment length makes the record end
  // exactly at the archive's end, so the same four bytes inside file data are passed over.
  for (size_t pos = archive.size() - 22 + 1; pos-- > lowest;) {
    if (Get32(archive, pos) == kEndSignature && pos + kEndRecordSize + Get16(archive, pos + 20) == archive.size()) {
      dir.endRecordAt = pos;
      found = true;
      break;
    }
  }
  if (!found) Fail("not a ZIP archive (no end of central directory record)");
  uint16_t count = Get16(archive, dir.endRecordAt + 10);
  dir.directorySize = Get32(archive, dir.endRecordAt + 12);
  dir.directoryOffset = Get32(archive, dir.endRecordAt + 16);
  // Count, size or offset fields filled with all ones are rejected. So is a record with that
  // signature 20 bytes before the end record.
  if (count == 0xFFFF || dir.directorySize == 0xFFFFFFFFu || dir.directoryOffset == 0xFFFFFFFFu ||
      (dir.endRecordAt >= 20 && Get32(archive, dir.endRecordAt - 20) == 0x07064B50))
    Fail("ZIP64 archives are not supported");
  // A nonzero disk number, or an entry count on this disk that differs from the total, is treated
  // as a multi-part archive.
  if (Get16(archive, dir.endRecordAt + 4) != 0 || Get16(archive, dir.endRecordAt + 8) != count)
    Fail("multi-part archives are not supported");
  // The directory start is computed from its size, as lying right before the end record, and the
  // stored offset is not used. This means a stored offset that is off by a prefix does not matter
  // here. For example, an end record at 5000 with size 400 gives directoryAt 4600.
  if (dir.directorySize > dir.endRecordAt) Fail("damaged archive (central directory size)");
  dir.directoryAt = dir.endRecordAt - dir.directorySize;

  size_t at = dir.directoryAt;
  // Each record is 46 fixed bytes followed by name, extra field and comment. The two checks below
  // keep the whole record inside the directory before any field is read.
  for (unsigned i = 0; i < count; i++) {
    if (at + 46 > dir.endRecordAt || Get32(archive, at) != kCentralSignature)
      Fail("damaged archive (central directory record " + std::to_string(i) + ")");
    ZipEntry e;
    e.centralAt = at;
    e.flags = Get16(archive, at + 8);
    e.method = Get16(archive, at + 10);
    e.time = Get16(archive, at + 12);
    e.date = Get16(archive, at + 14);
    e.crc = Get32(archive, at + 16);
    e.compressedSize = Get32(archive, at + 20);
    e.uncompressedSize = Get32(archive, at + 24);
    uint16_t nameLength = Get16(archive, at + 28), extraLength = Get16(archive, at + 30),
             commentLength = Get16(archive, at + 32);
    e.madeBy = Get16(archive, at + 4);
    e.externalAttributes = Get32(archive, at + 38);
    e.localOffset = Get32(archive, at + 42);
    if (at + 46 + nameLength + extraLength + commentLength > dir.endRecordAt)
      Fail("damaged archive (central directory record " + std::to_string(i) + " runs past its end)");
    // The name is kept as raw stored bytes. Conversion to UTF-8 happens only in NameUtf8.
    e.name.assign(archive.begin() + at + 46, archive.begin() + at + 46 + nameLength);
    if (e.compressedSize == 0xFFFFFFFFu || e.uncompressedSize == 0xFFFFFFFFu || e.localOffset == 0xFFFFFFFFu)
      Fail("ZIP64 archives are not supported");
    dir.entries.push_back(e);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return dir;
}

void ShiftZipOffsets(Bytes& archive, const ZipDirectory& directory, uint32_t delta) {
  // New values are computed from the parsed `directory`, not from the bytes, so a second call with
  // the same directory writes the same values again instead of adding delta twice. centralAt and
  // endRecordAt must still be positions in `archive`. Sums wrap modulo 2^32.
  for (const ZipEntry& e : directory.entries) Set32(archive, e.centralAt + 42, e.localOffset + delta);
  Set32(archive, directory.endRecordAt + 16, directory.directoryOffset + delta);
}

std::string NameUtf8(const std::string& stored, uint16_t flags) {
  // Flag bit 11 marks a name already stored as UTF-8. Any other name is converted from code page
  // 437.
  return (flags & kFlagUtf8) ? stored : Cp437ToUtf8(stored);
}
std::string EntryNameUtf8(const ZipEntry& entry) { return NameUtf8(entry.name, entry.flags); }
std::string EntryNameUtf8(const LocalEntry& entry) { return NameUtf8(entry.name, entry.flags); }

TraditionalCipher::TraditionalCipher(const std::string& password)
    : key0_(0x12345678u), key1_(0x23456789u), key2_(0x34567890u) {
  // The password is mixed into the three fixed starting keys through Update, the same step Encrypt
  // applies to each plain byte.
  for (unsigned char c : password) Update(c);
}

void TraditionalCipher::Update(uint8_t plain) {
  key0_ = CrcByte(key0_, plain);
  // Unsigned 32-bit arithmetic makes the multiply-and-add wrap modulo 2^32.
  key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
  // Only the top byte of key1 feeds key2.
  key2_ = CrcByte(key2_, (uint8_t)(key1_ >> 24));
}

uint8_t TraditionalCipher::KeyStream() const {
  // Only the low 16 bits of key2 are used, with bit 1 forced on. For key2 = 0: t = 2, t ^ 1 = 3,
  // the product is 6, and 6 >> 8 gives keystream byte 0.
  uint32_t t = (key2_ | 2) & 0xFFFF;
  return (uint8_t)((t * (t ^ 1)) >> 8);
}

uint8_t TraditionalCipher::Encrypt(uint8_t plain) {
  // The keystream byte is taken before the update, and the update uses the plain byte. A decryptor
  // must therefore update with each byte after decrypting it to stay in step.
  uint8_t c = plain ^ KeyStream();
  Update(plain);
  return c;
}

bool IsFolderName(const std::string& name) {
  // A trailing forward slash or backslash marks a folder. An empty name is never a folder.
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

LocalWalk WalkLocalEntries(const Bytes& archive, size_t from) {
  LocalWalk walk;
  size_t at = from;
  // The loop continues only while the next four bytes are a local signature. The central
  // signature, or anything else, ends it.
  while (at + 4 <= archive.size() && Get32(archive, at) == kLocalSignature) {
    if (at + kLocalHeaderSize > archive.size()) {
      walk.stop = "a local header is cut short";
      return walk;
    }
    LocalEntry e;
    e.at = at;
    e.flags = Get16(archive, at + 6);
    e.method = Get16(archive, at + 8);
    e.crc = Get32(archive, at + 14);
    e.compressedSize = Get32(archive, at + 18);
    e.uncompressedSize = Get32(archive, at + 22);
    size_t nameLength = Get16(archive, at + 26), extraLength = Get16(archive, at + 28);
    size_t nameAt = at + kLocalHeaderSize;
    if (nameAt + nameLength > archive.size()) {
      walk.stop = "a local header's name is cut short";
      return walk;
    }
    e.name.assign(archive.begin() + nameAt, archive.begin() + nameAt + nameLength);
    walk.entries.push_back(e);
    // The stub takes a folder entry as its header alone: it skips no data and no descriptor.
    at = nameAt + nameLength + extraLength;
    // The next header is found from the local header's own compressed size. If that size differs
    // from the real data length, the walk lands elsewhere and stops below. MendNeeded looks for
    // exactly that mismatch.
    if (!IsFolderName(e.name)) at += e.compressedSize + ((e.flags & kFlagDescriptor) ? kDescriptorSize : 0);
  }
  // The walk succeeds only when it ends exactly on a central record. In that case stop stays
  // empty.
  if (at + 4 > archive.size() || Get32(archive, at) != kCentralSignature) {
    std::string after = walk.entries.empty() ? "at the start" : "after " + EntryNameUtf8(walk.entries.back());
    walk.stop = "no local header or central directory " + after + " (offset " + std::to_string(at) + ")";
  }
  return walk;
}

std::vector<std::string> CompareListings(const LocalWalk& walk, const ZipDirectory& directory) {
  // Names are compared after UTF-8 conversion. Duplicates balance by count: two local headers and
  // one central record with the same name leave +1 and give one line.
  std::map<std::string, int> count;  // +1 for each local header, -1 for each central record
  for (const LocalEntry& e : walk.entries) count[EntryNameUtf8(e)]++;
  for (const ZipEntry& e : directory.entries) count[EntryNameUtf8(e)]--;
  std::vector<std::string> lines;
  // std::map iterates in name order, so the lines come out sorted by name. A balance of 0 produces
  // no line.
  for (const auto& [name, balance] : count) {
    if (balance > 0)
      lines.push_back(name + " has a local header the central directory does not list: the stub extracts it, "
                      "other tools may not");
    if (balance < 0)
      lines.push_back(name + " is listed in the central directory only: the stub never reaches it");
  }
  if (!walk.stop.empty()) lines.push_back("the stub's walk ends early: " + walk.stop);
  return lines;
}

namespace {

// What mending an entry takes: nothing, its sizes into the local header, or dropping its data.
enum class Mend { kNone, kSizes, kFolderData };

Mend MendNeeded(const Bytes& archive, const ZipEntry& e) {
  // The walk skips neither data nor a descriptor for a folder, so a folder claiming either has it
  // dropped.
  if (IsFolderName(e.name)) return e.compressedSize > 0 || (e.flags & kFlagDescriptor) ? Mend::kFolderData : Mend::kNone;
  // Without the descriptor flag, the local header already holds the sizes the walk reads.
  if (!(e.flags & kFlagDescriptor)) return Mend::kNone;
  size_t at = e.localOffset;
  // Choosing kSizes here sends the entry into MendArchive, which then fails with its own message
  // about the missing header.
  if (at + kLocalHeaderSize > archive.size()) return Mend::kSizes;  // laying it out again tells why not
  bool same = Get32(archive, at + 14) == e.crc && Get32(archive, at + 18) == e.compressedSize &&
              Get32(archive, at + 22) == e.uncompressedSize;
  // This is where the descriptor should begin, found using the central directory's compressed
  // size.
  size_t next = at + kLocalHeaderSize + Get16(archive, at + 26) + Get16(archive, at + 28) + e.compressedSize;
  bool fullDescriptor = next + 4 <= archive.size() && Get32(archive, next) == kDescriptorSignature;
  // No mending is needed only when the local values match the central ones and a signed descriptor
  // follows the data. In that case the walk's 16-byte skip lands exactly on the next header.
  return same && fullDescriptor ? Mend::kNone : Mend::kSizes;
}

// CRC, compressed size and uncompressed size are consecutive 32-bit fields. They start at 14 in a
// local header and at 16 in a central record.
void SetSizes(Bytes& b, size_t at, uint32_t crc, uint32_t compressed, uint32_t uncompressed) {
  Set32(b, at, crc);
  Set32(b, at + 4, compressed);
  Set32(b, at + 8, uncompressed);
}

}  // namespace

Bytes MendArchive(const Bytes& archive, const ZipDirectory& directory, std::vector<std::string>* notes) {
  std::vector<Mend> mends;
  for (const ZipEntry& e : directory.entries) mends.push_back(MendNeeded(archive, e));
  // When nothing needs mending, a copy of the input is returned and `notes` is left untouched.
  if (std::all_of(mends.begin(), mends.end(), [](Mend m) { return m == Mend::kNone; })) return archive;

  // Entries are rebuilt in central directory order and packed with no gaps, starting at offset 0.
  // Bytes that no entry reaches, such as a prefix, are not carried over.
  Bytes out, central;
  for (size_t i = 0; i < directory.entries.size(); i++) {
    const ZipEntry& e = directory.entries[i];
    std::string name = EntryNameUtf8(e);
    size_t at = e.localOffset;
    // The local header must lie wholly before the computed directory start.
    if (at + kLocalHeaderSize > directory.directoryAt || Get32(archive, at) != kLocalSignature)
      Fail("cannot mend " + name + ": the central directory points to no local header");
    size_t dataAt = at + kLocalHeaderSize + Get16(archive, at + 26) + Get16(archive, at + 28);
    if (dataAt + e.compressedSize > directory.directoryAt) Fail("cannot mend " + name + ": its data is cut short");
    Bytes header(archive.begin() + at, archive.begin() + dataAt);
    Bytes record(archive.begin() + e.centralAt,
                 archive.begin() + e.centralAt + 46 + Get16(archive, e.centralAt + 28) +
                     Get16(archive, e.centralAt + 30) + Get16(archive, e.centralAt + 32));
    // The new local offset is the current length of `out`, which is exactly where this header will
    // land.
    Set32(record, 42, (uint32_t)out.size());
    bool keepData = mends[i] != Mend::kFolderData;
    if (keepData) {
      // The central CRC and sizes are written into the local header for both kNone and kSizes
      // entries. For kNone entries they already match.
      SetSizes(header, 14, e.crc, e.compressedSize, e.uncompressedSize);
    } else {
      for (Bytes* b : {&header, &record}) {
        // Flags sit at 6 in a local header and at 8 in a central record. The method follows the
        // flags, and the CRC and sizes start 8 bytes after the flags.
        size_t fields = b == &header ? 6 : 8;  // where the flags are
        Set16(*b, fields, Get16(*b, fields) & ~kFlagDescriptor);
        Set16(*b, fields + 2, 0);  // stored
        SetSizes(*b, fields + 8, 0, 0, 0);
      }
    }
    if (mends[i] == Mend::kSizes) notes->push_back(name + ": sizes and CRC moved from its data descriptor into its local header");
    if (mends[i] == Mend::kFolderData) {
      // For a folder with 12 bytes and a descriptor, the note reads "folder entry's 12 bytes of
      // data and data descriptor dropped".
      std::string data = e.compressedSize ? std::to_string(e.compressedSize) + " bytes of data" : "";
      std::string descriptor = (e.flags & kFlagDescriptor) ? "data descriptor" : "";
      notes->push_back(name + ": folder entry's " + data + (data.empty() || descriptor.empty() ? "" : " and ") +
                       descriptor + " dropped");
    }
    out.insert(out.end(), header.begin(), header.end());
    if (keepData) {
      out.insert(out.end(), archive.begin() + dataAt, archive.begin() + dataAt + e.compressedSize);
      // The flag is read from the rewritten header. Each descriptor written carries its signature
      // and the central values, giving the 16-byte form the walk skips.
      if (Get16(header, 6) & kFlagDescriptor) {
        Append32(out, kDescriptorSignature);
        Append32(out, e.crc);
        Append32(out, e.compressedSize);
        Append32(out, e.uncompressedSize);
      }
    }
    central.insert(central.end(), record.begin(), record.end());
    // The check runs after each entry. Even 0xFFFFFFFF is refused, because an offset of that value
    // is read as a ZIP64 marker.
    if (out.size() >= 0xFFFFFFFFull) Fail("the mended archive is too large without ZIP64");
  }
  uint32_t directoryOffset = (uint32_t)out.size();
  out.insert(out.end(), central.begin(), central.end());
  // The end record and its comment are copied unchanged. Its entry counts still hold, because
  // every entry is written once.
  out.insert(out.end(), archive.begin() + directory.endRecordAt, archive.end());
  // This is where the copied end record begins. For example, 1000 bytes of entries and a 200-byte
  // directory put it at 1200, with the size field at +12 and the offset field at +16.
  size_t end = directoryOffset + central.size();
  Set32(out, end + 12, (uint32_t)central.size());
  Set32(out, end + 16, directoryOffset);
  return out;
}

}  // namespace tvse
