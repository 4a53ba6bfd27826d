// elf_image.h: a check of an ELF shared library against its own headers,
// made before the system loader maps it.
//
// The loader maps each loadable segment from the file as its program header
// says, and a segment that the file ends inside of is mapped all the same:
// the first touch of a missing page raises SIGBUS. It also follows the
// dynamic section's addresses without checking them against the segments,
// and a library for another machine is only "not found". Such files are
// refused here with a message instead. What the loader reads inside the
// tables it finds (hash chains, symbol entries) is not checked here: that is
// why velkhost loads a native module in a process of its own.
#ifndef VELK_TOOLS_ELF_IMAGE_H
#define VELK_TOOLS_ELF_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace refhost {

// Checks size bytes of a 64-bit little-endian ELF file: its header and
// program headers inside the file, each loadable segment's bytes too and no
// more of them than of its memory, the machine this process runs, and the
// dynamic section inside a loadable segment with each address and size it
// gives inside one too. Files of any other kind pass unchecked, for the
// system loader to judge. Empty when the file passes, otherwise what is
// wrong ("truncated ELF file: ...", "bad ELF file: ...", or the machine the
// file is for).
std::string CheckELFImage(const uint8_t *bytes, size_t size);

} // namespace refhost

#endif
