// ZIP archives for the building tool: directory reading, offset shifting, writing from a folder.
#include "tools/tvse_zip.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>

#include "tools/codepages.h"

namespace fs = std::filesystem;

namespace tvse {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagUtf8 = 0x0800;

uint32_t CrcTableEntry(uint8_t index) {
  uint32_t c = index;
  for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  return c;
}

uint32_t CrcByte(uint32_t crc, uint8_t b) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (int i = 0; i < 256; i++) t[i] = CrcTableEntry((uint8_t)i);
    return t;
  }();
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

void DosDateTime(const fs::path& path, uint16_t& date, uint16_t& time) {
  struct stat st {};
  std::time_t when = ::stat(path.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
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

struct PendingEntry {
  std::string name;
  uint16_t flags = 0, method = 0, date = 0, time = 0;
  uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0, localOffset = 0;
  uint32_t externalAttributes = 0;
};

void CollectFiles(const fs::path& folder, const fs::path& relative, std::vector<fs::path>& out) {
  std::vector<fs::directory_entry> children;
  for (const auto& child : fs::directory_iterator(folder / relative)) children.push_back(child);
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& child : children) {
    fs::path rel = relative / child.path().filename();
    if (child.is_directory()) {
      out.push_back(rel.string() + "/");
      CollectFiles(folder, rel, out);
    } else if (child.is_regular_file()) {
      out.push_back(rel);
    }
  }
}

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

}  // namespace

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

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  return (uint32_t)::crc32(crc, data, (uInt)size);
}

Bytes DeflateRaw(const Bytes& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflateInit2 failed");
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = data.size();
  z.next_out = out.data();
  z.avail_out = out.size();
  int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) Fail("deflate failed");
  out.resize(z.total_out);
  return out;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ZipDirectory ReadZipDirectory(const Bytes& archive) {
  if (archive.size() < 22) Fail("not a ZIP archive (too short)");
  ZipDirectory dir;
  bool found = false;
  size_t lowest = archive.size() >= 22 + 65535 ? archive.size() - 22 - 65535 : 0;
  for (size_t pos = archive.size() - 22 + 1; pos-- > lowest;) {
    if (Get32(archive, pos) == kEndSignature && pos + 22 + Get16(archive, pos + 20) == archive.size()) {
      dir.endRecordAt = pos;
      found = true;
      break;
    }
  }
  if (!found) Fail("not a ZIP archive (no end of central directory record)");
  uint16_t count = Get16(archive, dir.endRecordAt + 10);
  dir.directorySize = Get32(archive, dir.endRecordAt + 12);
  dir.directoryOffset = Get32(archive, dir.endRecordAt + 16);
  if (count == 0xFFFF || dir.directorySize == 0xFFFFFFFFu || dir.directoryOffset == 0xFFFFFFFFu ||
      (dir.endRecordAt >= 20 && Get32(archive, dir.endRecordAt - 20) == 0x07064B50))
    Fail("ZIP64 archives are not supported");
  if (Get16(archive, dir.endRecordAt + 4) != 0 || Get16(archive, dir.endRecordAt + 8) != count)
    Fail("multi-part archives are not supported");
  if (dir.directorySize > dir.endRecordAt) Fail("damaged archive (central directory size)");
  dir.directoryAt = dir.endRecordAt - dir.directorySize;

  size_t at = dir.directoryAt;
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
    e.localOffset = Get32(archive, at + 42);
    if (at + 46 + nameLength > archive.size()) Fail("damaged archive (entry name)");
    e.name.assign(archive.begin() + at + 46, archive.begin() + at + 46 + nameLength);
    if (e.compressedSize == 0xFFFFFFFFu || e.uncompressedSize == 0xFFFFFFFFu || e.localOffset == 0xFFFFFFFFu)
      Fail("ZIP64 archives are not supported");
    dir.entries.push_back(e);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return dir;
}

void ShiftZipOffsets(Bytes& archive, const ZipDirectory& directory, uint32_t delta) {
  for (const ZipEntry& e : directory.entries) Set32(archive, e.centralAt + 42, e.localOffset + delta);
  Set32(archive, directory.endRecordAt + 16, directory.directoryOffset + delta);
}

std::string EntryNameUtf8(const ZipEntry& entry) {
  return (entry.flags & kFlagUtf8) ? entry.name : Cp437ToUtf8(entry.name);
}

TraditionalCipher::TraditionalCipher(const std::string& password)
    : key0_(0x12345678u), key1_(0x23456789u), key2_(0x34567890u) {
  for (unsigned char c : password) Update(c);
}

void TraditionalCipher::Update(uint8_t plain) {
  key0_ = CrcByte(key0_, plain);
  key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
  key2_ = CrcByte(key2_, (uint8_t)(key1_ >> 24));
}

uint8_t TraditionalCipher::KeyStream() const {
  uint32_t t = (key2_ | 2) & 0xFFFF;
  return (uint8_t)((t * (t ^ 1)) >> 8);
}

uint8_t TraditionalCipher::Encrypt(uint8_t plain) {
  uint8_t c = plain ^ KeyStream();
  Update(plain);
  return c;
}

uint8_t TraditionalCipher::Decrypt(uint8_t cipher) {
  uint8_t p = cipher ^ KeyStream();
  Update(p);
  return p;
}

Bytes WriteZipFromFolder(const fs::path& folder, const std::string& password) {
  if (!fs::is_directory(folder)) Fail(folder.string() + " is not a folder");
  std::vector<fs::path> files;
  CollectFiles(folder, "", files);
  if (files.size() > 65534) Fail("too many files for a ZIP archive without ZIP64");

  Bytes out;
  std::vector<PendingEntry> written;
  std::random_device random;
  for (const fs::path& rel : files) {
    std::string relName = rel.generic_string();
    bool isDir = !relName.empty() && relName.back() == '/';
    PendingEntry e;
    auto oem = Utf8ToCp437(relName);
    if (oem) {
      e.name = *oem;
    } else {
      e.name = relName;
      e.flags |= kFlagUtf8;
    }
    fs::path full = folder / rel;
    DosDateTime(isDir ? folder / relName.substr(0, relName.size() - 1) : full, e.date, e.time);
    Bytes data;
    if (isDir) {
      e.externalAttributes = (040755u << 16) | 0x10;
    } else {
      Bytes plain = ReadFileBytes(full.string());
      if (plain.size() >= 0xFFFFFFFFull) Fail(relName + " is too large for a ZIP archive without ZIP64");
      e.uncompressedSize = (uint32_t)plain.size();
      e.crc = Crc32(plain.data(), plain.size());
      Bytes packed = DeflateRaw(plain);
      if (packed.size() < plain.size()) {
        e.method = 8;
        data = std::move(packed);
      } else {
        data = std::move(plain);
      }
      e.externalAttributes = 0100644u << 16;
      if (!password.empty()) {
        TraditionalCipher cipher(password);
        Bytes sealed;
        for (int k = 0; k < 11; k++) sealed.push_back(cipher.Encrypt((uint8_t)random()));
        sealed.push_back(cipher.Encrypt((uint8_t)(e.crc >> 24)));
        for (uint8_t b : data) sealed.push_back(cipher.Encrypt(b));
        data = std::move(sealed);
        e.flags |= kFlagEncrypted;
      }
    }
    if (data.size() >= 0xFFFFFFFFull || out.size() >= 0xFFFFFFFFull) Fail("archive too large without ZIP64");
    e.compressedSize = (uint32_t)data.size();
    e.localOffset = (uint32_t)out.size();
    Append32(out, kLocalSignature);
    Append16(out, 20);
    AppendEntryFields(out, e);
    Append16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), data.begin(), data.end());
    written.push_back(e);
  }

  uint32_t directoryOffset = (uint32_t)out.size();
  for (const PendingEntry& e : written) {
    Append32(out, kCentralSignature);
    Append16(out, 0x0314);  // made by: Unix, 2.0 (external attributes hold the mode)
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
  Append16(out, (uint16_t)written.size());
  Append16(out, (uint16_t)written.size());
  Append32(out, directorySize);
  Append32(out, directoryOffset);
  Append16(out, 0);
  return out;
}

}  // namespace tvse
