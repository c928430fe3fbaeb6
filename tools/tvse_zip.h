// ZIP archives for the building tool: reading the central directory and the local headers,
// mending what the stub cannot read, and shifting the offsets behind a prefix.
//
// Kept here rather than taken from libzip or minizip: both read an archive through its central
// directory and hide the local headers, while tvse must walk those as the stub does, compare the
// two listings, rewrite local headers and move every offset behind the stub. What they would take
// off our hands, writing entries, is the smallest part (tools/tvse_folder.cpp), and zlib already
// does its compression.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvse {

using Bytes = std::vector<uint8_t>;

// Record signatures, general-purpose flag bits and fixed sizes of the ZIP format.
inline constexpr uint32_t kLocalSignature = 0x04034B50;
inline constexpr uint32_t kCentralSignature = 0x02014B50;
inline constexpr uint32_t kEndSignature = 0x06054B50;
inline constexpr uint32_t kDescriptorSignature = 0x08074B50;
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDescriptor = 0x0008;
inline constexpr uint16_t kFlagUtf8 = 0x0800;
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kEndRecordSize = 22;
inline constexpr size_t kDescriptorSize = 16;

uint16_t Get16(const Bytes& b, size_t at);
uint32_t Get32(const Bytes& b, size_t at);
void Set16(Bytes& b, size_t at, uint16_t v);
void Set32(Bytes& b, size_t at, uint32_t v);
void Append16(Bytes& b, uint16_t v);
void Append32(Bytes& b, uint32_t v);
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// Raw DEFLATE (no zlib or gzip framing) at the best compression. Throws std::runtime_error.
Bytes DeflateRaw(const Bytes& data);

// The whole file. Throws std::runtime_error with the system's reason when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

struct ZipEntry {
  std::string name;          // as stored (code page 437, or UTF-8 when flag bit 11 is set)
  uint16_t flags = 0;        // general-purpose flags
  uint16_t method = 0;
  uint16_t time = 0, date = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0, uncompressedSize = 0;
  uint32_t localOffset = 0;  // as stored in the central directory
  uint16_t madeBy = 0;       // "version made by"; its high byte is the host (3: Unix)
  uint32_t externalAttributes = 0;
  size_t centralAt = 0;      // position of the central record in the parsed bytes
};

struct ZipDirectory {
  std::vector<ZipEntry> entries;
  size_t endRecordAt = 0;       // position of the end-of-central-directory record
  uint32_t directoryOffset = 0; // as stored in the end record
  uint32_t directorySize = 0;
  size_t directoryAt = 0;       // where the directory really starts (end record - size)
};

// Finds the end record (the last one whose comment reaches exactly to the end of the data)
// and reads the central directory. Throws std::runtime_error with a readable reason.
ZipDirectory ReadZipDirectory(const Bytes& archive);

// Adds `delta` to every local-header offset of the central directory and to the end record's
// directory offset, in place.
void ShiftZipOffsets(Bytes& archive, const ZipDirectory& directory, uint32_t delta);


// An entry as the stub meets it: a local header, read in order from the archive's start.
struct LocalEntry {
  std::string name;
  uint16_t flags = 0, method = 0;
  uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
  size_t at = 0;
};

struct LocalWalk {
  std::vector<LocalEntry> entries;
  std::string stop;  // why the walk ended before the central directory; empty when it got there
};

// A stored name in UTF-8: as it is with flag bit 11, else from code page 437.
std::string NameUtf8(const std::string& stored, uint16_t flags);
std::string EntryNameUtf8(const ZipEntry& entry);
std::string EntryNameUtf8(const LocalEntry& entry);

// Walks the local headers from `from` as the stub does: each entry's data by the size in its
// local header, then 16 bytes of data descriptor when flag bit 3 is set.
LocalWalk WalkLocalEntries(const Bytes& archive, size_t from);

// One line for each entry that only one of the two listings holds.
std::vector<std::string> CompareListings(const LocalWalk& walk, const ZipDirectory& directory);

// True for a name that stands for a folder.
bool IsFolderName(const std::string& name);

// Rewrites what the stub cannot read and the archive can say otherwise: local headers that keep
// their sizes and CRC in a data descriptor only get them from the central directory (with a
// 16-byte descriptor after the data, which the stub skips), and folder entries carrying data
// lose it. Returns the archive unchanged when nothing needs mending; `notes` gets one line for
// each entry mended. Throws std::runtime_error for an archive it cannot lay out again.
Bytes MendArchive(const Bytes& archive, const ZipDirectory& directory, std::vector<std::string>* notes);

// The traditional cipher (encryption direction), as used when packing a folder.
class TraditionalCipher {
 public:
  explicit TraditionalCipher(const std::string& password);
  uint8_t Encrypt(uint8_t plain);

 private:
  void Update(uint8_t plain);
  uint8_t KeyStream() const;
  uint32_t key0_, key1_, key2_;
};

}  // namespace tvse
