// The self-extracting file as the building tool sees it: the header, the configuration record
// and the appended archive.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "startup/sfx_state.h"
#include "tools/tvse_zip.h"

namespace tvse {

// The header's first bytes (SFX_HDR_SIGNATURE up to SFX_HDR_STUB_CRC), as startup/header.cpp has them.
inline constexpr uint8_t kSignature[SFX_HDR_STUB_CRC - SFX_HDR_SIGNATURE] = {'Q', 'V', 'X', 0x01, 's', 'f', 'x', 0x02};
inline constexpr size_t kMaxStubSize = 65535;

// The wait module's name field, NUL-padded, fills the header's end.
inline constexpr size_t kWaitModuleField = SFX_HEADER_SIZE - SFX_HDR_WAIT_MODULE;

// Capacities of the configuration texts in bytes, without their NUL: the stub's fields less one.
inline constexpr size_t kAboutCapacity = ABOUT_TEXT_SIZE - 1;
inline constexpr size_t kCommandCapacity = COMMAND_FIELD - 1;
inline constexpr size_t kPlatformPrefixLength = 6;  // the Win32\ or Win16\ the stub puts before it
inline constexpr size_t kMessageCapacity = MESSAGE_TEXT_SIZE - 1;
inline constexpr size_t kTitleCapacity = CUSTOM_TITLE_SIZE - 1;
inline constexpr size_t kWaitModuleCapacity = kWaitModuleField - 1;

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
