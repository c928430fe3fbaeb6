// Test helpers: archives made by other tools and by a small raw writer, temporary folders, and a
// stub-less self-extracting file laid out for the extraction engine.
#pragma once
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

namespace zipfixture {

// ---- Host files and folders ----
std::string MakeTempDir(const std::string& tag);   // a fresh private folder
void RemoveTree(const std::string& path);
void WriteHostFile(const std::string& path, const std::string& bytes);  // makes parent folders
std::string ReadHostFile(const std::string& path);
bool HostPathExists(const std::string& path);
// Every regular file below root, as paths relative to root with '/' separators, sorted.
std::vector<std::string> ListFiles(const std::string& root);
int Shell(const std::string& command);              // exit status of /bin/sh -c command
std::string Quote(const std::string& text);         // single-quoted for the shell
std::string Pattern(size_t size, uint32_t seed);    // deterministic bytes, poorly compressible
std::string TextPattern(size_t size);                // compressible text
uint32_t Crc32(const std::string& bytes);

// ---- Archives of other tools ----
struct SourceFile {
  std::string name;   // relative, '/' between folders; a trailing '/' makes an empty folder
  std::string data;
};
void PopulateFolder(const std::string& root, const std::vector<SourceFile>& files);
// Runs `cd folder && <command>` and returns the bytes of folder/../<archive> (the command writes
// the archive named by the returned path; use "OUT" in the command for it).
std::string MakeArchive(const std::string& folder, const std::string& command);
// Runs python3 with `script`, in which the variable `out` names the archive to write.
std::string MakePythonArchive(const std::string& workDir, const std::string& script);

// ---- A small raw writer for archives no tool writes ----
struct RawEntry {
  RawEntry(std::string entryName = "", std::string entryData = "")
      : name(std::move(entryName)), data(std::move(entryData)) {}
  std::string name;
  std::string data;              // the entry's data bytes exactly as stored after the name
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t time = 0x6A2F;        // 13:17:30
  uint16_t date = 0x5A8C;        // 2025-04-12
  bool crcGiven = false;
  uint32_t crc = 0;              // used when crcGiven, else the CRC of data
  bool sizeGiven = false;
  uint32_t compressedSize = 0;   // used when sizeGiven, else data.size()
  std::string extra;
  bool descriptor = false;       // write a 16-byte data descriptor after the data
};
// Local entries, then (unless localOnly) the central directory and the end record.
std::string RawZip(const std::vector<RawEntry>& entries, const std::string& comment = "",
                   bool localOnly = false);

// ---- Reading archives for expectations ----
struct EntryInfo {
  std::string name;
  uint16_t flags, method, time, date;
  uint32_t crc, compressedSize, uncompressedSize;
};
std::vector<EntryInfo> CentralEntries(const std::string& zip);   // from the central directory
std::vector<EntryInfo> LocalEntries(const std::string& zip);     // walking the local headers
// The 12 encryption-header bytes of an encrypted entry, found by its local header.
std::string EncryptionHeader(const std::string& zip, const std::string& name);

// The DOS date and time of a host file's modification time (local time).
void HostDosTime(const std::string& path, uint16_t* date, uint16_t* time);

// ---- The engine ----
// Writes stubBytes of filler and then the archive to path; returns the stub size.
uint32_t LayOutSfx(const std::string& path, const std::string& zip, uint32_t stubBytes = 96);
// Allocates the sliding window and the input and output buffers a decoding pass works in
// (zeroed); ReleaseEngine, or the program's own clean-up, hands them back.
void AllocateWorkBuffers();
// Zeroes the state record and allocates what a pass needs (buffers, CRC table, scratch text,
// message table); sets the header to no stub.
void FreshEngine();
// Releases what FreshEngine and SetPassword allocated and zeroes the state record.
void ReleaseEngine();
// Sets the header's stubSize and totalSize and opens the host file as the program's own file
// (ownPath in DOS form); false when it cannot be opened.
bool OpenSfx(const std::string& hostPath, uint32_t stubSize, uint32_t totalSize);
// Sets the extraction folder from a host folder (DOS form).
void SetExtractFolder(const std::string& hostFolder);
// Stores a password as the password dialog would (its own block, released by ReleaseEngine).
void SetPassword(const char* password);
// The DOS form of a host path.
std::string DosPath(const std::string& hostPath);

}  // namespace zipfixture
