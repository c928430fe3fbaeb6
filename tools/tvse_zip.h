// ZIP archives for the building tool: reading the central directory, shifting it behind a
// prefix, and writing a new archive from a folder (with optional traditional encryption).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tvse {

using Bytes = std::vector<uint8_t>;

uint16_t Get16(const Bytes& b, size_t at);
uint32_t Get32(const Bytes& b, size_t at);
void Set16(Bytes& b, size_t at, uint16_t v);
void Set32(Bytes& b, size_t at, uint32_t v);
void Append16(Bytes& b, uint16_t v);
void Append32(Bytes& b, uint32_t v);
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// Raw DEFLATE (no zlib or gzip framing) at the best compression. Throws std::runtime_error.
Bytes DeflateRaw(const Bytes& data);

// The whole file. Throws std::runtime_error when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

struct ZipEntry {
  std::string name;          // as stored (code page 437, or UTF-8 when flag bit 11 is set)
  uint16_t flags = 0;        // general-purpose flags
  uint16_t method = 0;
  uint16_t time = 0, date = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0, uncompressedSize = 0;
  uint32_t localOffset = 0;  // as stored in the central directory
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

// The entry's name in UTF-8 for display.
std::string EntryNameUtf8(const ZipEntry& entry);

// Writes a new archive from the files below `folder`: deflated (raw) or stored when that is
// smaller, names in code page 437 where possible (else UTF-8 with flag bit 11), DOS time stamps
// of the files, sizes and CRC in the local headers. A non-empty password encrypts every file
// entry with the traditional cipher.
Bytes WriteZipFromFolder(const std::filesystem::path& folder, const std::string& password);

// The traditional cipher (encryption direction), as used by WriteZipFromFolder.
class TraditionalCipher {
 public:
  explicit TraditionalCipher(const std::string& password);
  uint8_t Encrypt(uint8_t plain);
  uint8_t Decrypt(uint8_t cipher);

 private:
  void Update(uint8_t plain);
  uint8_t KeyStream() const;
  uint32_t key0_, key1_, key2_;
};

}  // namespace tvse
