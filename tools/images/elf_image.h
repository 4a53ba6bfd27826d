// elf_image.h: a check of an ELF shared library against its own headers,
// made before the system loader maps it.
//
// The loader maps each loadable segment from the file as its program header
// says, and a segment that the file ends inside of is mapped all the same:
// the first touch of a missing page raises SIGBUS. A truncated library is
// refused here with a message instead.
#ifndef VELK_TOOLS_ELF_IMAGE_H
#define VELK_TOOLS_ELF_IMAGE_H

#include <string>

namespace refhost {

// Whether the 64-bit little-endian ELF file at path is whole: its header and
// program headers inside the file and each loadable segment's bytes too.
// Files of any other kind pass unchecked, for the system loader to judge.
// False with error set ("truncated ELF file: ...") otherwise.
bool CheckELFFile(const std::string &path, std::string *error);

} // namespace refhost

#endif
