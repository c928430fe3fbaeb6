// Packing a folder: the archive tvse writes itself when its INPUT is a folder.
#pragma once
#include <string>

#include "tools/tvse_zip.h"

namespace tvse {

// Writes a new archive from everything below `folder`, links never followed: files deflated or
// stored when that is smaller, links stored as links, every folder as a folder entry. Names in
// plain ASCII stay as they are; any other is stored in UTF-8 with flag bit 11. Every entry is
// made on Unix and keeps its mode (with the DOS read-only and folder bits beside it), its time
// stamp, and its sizes and CRC in the local header. A non-empty password encrypts the files
// with the traditional cipher.
//
// Before anything is read it refuses, naming the paths: names the stub cannot create, two
// names that differ only in case, links that leave the folder or go round in a loop, and what
// is neither a file, a folder nor a link. Throws std::runtime_error with the reason.
Bytes WriteZipFromFolder(const std::string& folder, const std::string& password);

}  // namespace tvse
