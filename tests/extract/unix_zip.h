// A small writer of stored archives whose entries carry Unix modes, in any record order.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "support/zipfixture.h"

namespace unixzip {

enum : uint16_t { FILE_TYPE = 0100000, FOLDER_TYPE = 0040000, LINK_TYPE = 0120000 };

struct Entry {
  std::string name;
  std::string data;         // a link's data is its target
  uint16_t mode = 0100644;  // the high word of the external attributes
  uint8_t host = 3;         // "version made by" host: 3 Unix, 0 FAT
  bool centralNow = false;  // its central record comes right after its data, not at the end
  bool centralOnly = false; // a central record with no entry of its own (a crafted archive)
};

inline void Put16(std::string& s, uint32_t v) {
  s += (char)(v & 0xFF);
  s += (char)((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

inline std::string Zip(const std::vector<Entry>& entries) {
  std::string zip, central;
  for (const Entry& e : entries) {
    std::string fields;
    Put16(fields, 10);   // version needed
    Put16(fields, 0);    // flags
    Put16(fields, 0);    // stored
    Put16(fields, 0x6A2F);
    Put16(fields, 0x5A8C);
    Put32(fields, zipfixture::Crc32(e.data));
    Put32(fields, (uint32_t)e.data.size());
    Put32(fields, (uint32_t)e.data.size());
    Put16(fields, (uint32_t)e.name.size());
    Put16(fields, 0);   // extra
    uint32_t offset = (uint32_t)zip.size();
    if (!e.centralOnly) zip += "PK\x03\x04" + fields + e.name + e.data;
    std::string record = "PK\x01\x02";
    Put16(record, e.host << 8 | 20);
    record += fields;
    Put16(record, 0);   // comment
    Put16(record, 0);   // disk
    Put16(record, 0);   // internal attributes
    Put32(record, (uint32_t)e.mode << 16 | ((e.mode & 0170000) == FOLDER_TYPE ? 0x10 : 0));
    Put32(record, offset);
    record += e.name;
    if (e.centralNow)
      zip += record;
    else
      central += record;
  }
  uint32_t centralOffset = (uint32_t)zip.size();
  zip += central;
  zip += "PK\x05\x06";
  Put32(zip, 0);
  Put16(zip, (uint32_t)entries.size());
  Put16(zip, (uint32_t)entries.size());
  Put32(zip, (uint32_t)central.size());
  Put32(zip, centralOffset);
  Put16(zip, 0);
  return zip;
}

inline Entry Link(const std::string& name, const std::string& target) {
  return Entry{name, target, 0120777};
}

}  // namespace unixzip
