// The self-extracting file as the building tool sees it: the header, the configuration record
// and the appended archive.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/tvse_zip.h"

namespace tvse {

inline constexpr uint8_t kSignature[8] = {'Q', 'V', 'X', 0x01, 's', 'f', 'x', 0x02};
inline constexpr size_t kHeaderSize = 42;
inline constexpr size_t kMaxStubSize = 65535;
inline constexpr size_t kMaxRecordStored = 1500;
inline constexpr size_t kMaxRecordInflated = 3584;

// Capacities of the configuration texts in bytes, without their NUL.
inline constexpr size_t kAboutCapacity = 515;
inline constexpr size_t kCommandCapacity = 199;
inline constexpr size_t kPlatformPrefixLength = 6;
inline constexpr size_t kMessageCapacity = 255;
inline constexpr size_t kTitleCapacity = 64;
inline constexpr size_t kWaitModuleCapacity = 9;

struct FlagName {
  uint16_t bit;
  const char* option;   // the tvse build option that sets it
  const char* name;
};
const std::vector<FlagName>& FlagNames();

// Positions of every copy of the signature in the data.
std::vector<size_t> FindSignatures(const Bytes& data);

struct SfxHeaderFields {
  size_t at = 0;  // file position of the header
  uint32_t stubCrc = 0, stubSize = 0, configOffset = 0, endRecordOffset = 0, totalSize = 0;
  uint16_t flags = 0;
  std::string waitModule;
};
SfxHeaderFields ReadHeaderAt(const Bytes& file, size_t at);

// CRC-32 of the first stubSize bytes with the 4 stubCrc bytes taken as zero.
uint32_t StubRegionCrc(const Bytes& file, size_t headerAt, uint32_t stubSize);

Bytes InflateRaw(const uint8_t* data, size_t size, size_t limit, bool* complete);
std::vector<std::string> SplitStrings(const Bytes& inflated);

int RunBuild(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunTest(const std::vector<std::string>& args);

}  // namespace tvse
