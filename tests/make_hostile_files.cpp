// make_hostile_files: writes damaged and hostile copies of the built modules
// into a folder, for velkhost_hostile_test.sh, which says what velkhost must
// do with each.
//
//   make_hostile_files SO DLL DYLIB OUT
//
// SO is the x86-64 shared library, DLL the x64 Windows DLL, DYLIB the thin
// arm64 macOS dylib (the slice that must be signed). Each file is the module with one thing
// changed:
//
//   strtab.so          the dynamic section's string table at an address no
//                      segment holds
//   dynamic-address.so the dynamic segment's address where no segment is
//   relocation.so      the first relocation aimed far outside the image: the
//                      system loader faults applying it
//   plt-relocations.so a dynamic entry that says the PLT relocations are of
//                      the kind the file does not use: the system loader
//                      asserts and exits
//   method-loops.so    EncodeBase64 starts with a jump to itself
//   main-killed.so     VELKPluginMain starts by sending its process SIGKILL,
//                      which no guard in it can catch
//   null-name.so       VELKPluginMain asks the resolver for a null name and
//                      returns
//   aarch64.so         the header says the file is for aarch64
//   rebases.dylib      16 KiB of rebase opcodes, each repeating a rebase as
//                      often as one opcode may: 2^32 rebases asked for
//   rebases-in-place.dylib  the same, each rebase of the same pointer
//   hash-size.dylib    a code directory whose hashes have size 0, with
//                      2^32 - 1 slots
//   relocations.dll    the base relocation directory and its first block
//                      sized past the file
//   imports.dll        52,000 import descriptors
//   registers.dll      VELKPluginMain registers one method without end
//   null-name.dll      VELKPluginMain asks the resolver for a null name and
//                      returns
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/images/macho_image.h"
#include "tools/images/module_loader.h"
#include "tools/images/pe_image.h"
#include "tools/reference_host/reference_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Fail(const std::string &what) {
  std::fprintf(stderr, "make_hostile_files: %s\n", what.c_str());
  return false;
}

template <class T> T Get(const Bytes &b, uint64_t at) {
  T v = 0;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
template <class T> void Put(Bytes *b, uint64_t at, T v) {
  std::memcpy(b->data() + at, &v, sizeof v);
}
void PutBytes(Bytes *b, uint64_t at, const Bytes &code) {
  std::memcpy(b->data() + at, code.data(), code.size());
}
uint32_t Be32(const Bytes &b, uint64_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void PutBe32(Bytes *b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

bool Write(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.good() || Fail("cannot write " + path);
}

// --- ELF -------------------------------------------------------------------

struct ElfSegment {
  uint64_t header; // file offset of its program header
  uint32_t type;
  uint64_t offset, address, fileSize;
};

std::vector<ElfSegment> ElfSegments(const Bytes &so) {
  std::vector<ElfSegment> out;
  const uint64_t table = Get<uint64_t>(so, 32);
  const uint16_t count = Get<uint16_t>(so, 56);
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t h = table + 56u * i;
    out.push_back({h, Get<uint32_t>(so, h), Get<uint64_t>(so, h + 8), Get<uint64_t>(so, h + 16),
                   Get<uint64_t>(so, h + 32)});
  }
  return out;
}

// The file offset of an address in a loadable segment, or 0.
uint64_t ElfFileOffset(const Bytes &so, uint64_t address) {
  for (const ElfSegment &s : ElfSegments(so))
    if (s.type == 1 && address >= s.address && address - s.address < s.fileSize)
      return s.offset + (address - s.address);
  return 0;
}

// The file offset of the value of a dynamic entry, or 0.
uint64_t DynamicValueAt(const Bytes &so, uint64_t tag) {
  for (const ElfSegment &s : ElfSegments(so))
    if (s.type == 2)
      for (uint64_t at = s.offset; at + 16 <= s.offset + s.fileSize; at += 16)
        if (Get<uint64_t>(so, at) == tag)
          return at + 8;
  return 0;
}

// Where VELKPluginMain and EncodeBase64's function start in the file: the
// library loaded, the method found in what it registers.
bool ElfFunctions(const std::string &path, const Bytes &so, uint64_t *main, uint64_t *method) {
  std::string error;
  std::unique_ptr<refhost::ModuleImage> image = refhost::LoadNativeModule(path, &error);
  if (!image)
    return Fail(error);
  refhost::ReferenceHost host(*image);
  host.Load();
  const refhost::RegisteredMethod *encode = host.FindMethod("EncodeBase64");
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  void *entry = library == nullptr ? nullptr : dlsym(library, "VELKPluginMain");
  Dl_info info = {};
  if (encode == nullptr || entry == nullptr || dladdr(entry, &info) == 0)
    return Fail("cannot find VELKPluginMain and EncodeBase64 in " + path);
  const auto base = reinterpret_cast<uint64_t>(info.dli_fbase);
  *main = ElfFileOffset(so, reinterpret_cast<uint64_t>(entry) - base);
  *method = ElfFileOffset(so, encode->function - base);
  dlclose(library);
  return (*main != 0 && *method != 0) || Fail("the functions lie outside the segments");
}

bool MakeElfFiles(const std::string &path, const std::string &out) {
  Bytes so;
  std::string error;
  if (!refhost::ReadFileBytes(path, &so, &error))
    return Fail(error);
  uint64_t main = 0, method = 0;
  if (!ElfFunctions(path, so, &main, &method))
    return false;
  const uint64_t strtab = DynamicValueAt(so, 5), rela = DynamicValueAt(so, 7);
  if (strtab == 0 || rela == 0)
    return Fail(path + " has no string table or relocations");
  Bytes b = so;
  Put<uint64_t>(&b, strtab, 0x7FFF00000000);
  if (!Write(out + "/strtab.so", b))
    return false;
  b = so;
  for (const ElfSegment &s : ElfSegments(so))
    if (s.type == 2)
      Put<uint64_t>(&b, s.header + 16, 0x7FFF00000000); // p_vaddr
  if (!Write(out + "/dynamic-address.so", b))
    return false;
  b = so;
  Put<uint64_t>(&b, ElfFileOffset(so, Get<uint64_t>(so, rela)), 0x7FFF00000000);
  if (!Write(out + "/relocation.so", b))
    return false;
  // The relative relocations' count (RELACOUNT) turned into a PLTREL entry
  // that names REL relocations in a file of RELA ones: the system loader
  // asserts and exits.
  const uint64_t count = DynamicValueAt(so, 0x6FFFFFF9);
  if (count == 0)
    return Fail(path + " has no RELACOUNT entry");
  b = so;
  Put<uint64_t>(&b, count - 8, 20); // DT_PLTREL
  Put<uint64_t>(&b, count, 17);     // DT_REL
  if (!Write(out + "/plt-relocations.so", b))
    return false;
  b = so;
  PutBytes(&b, method, {0xEB, 0xFE}); // jmp .
  if (!Write(out + "/method-loops.so", b))
    return false;
  b = so;
  PutBytes(&b, main, {0xB8, 0x27, 0x00, 0x00, 0x00, // mov eax, 39 (getpid)
                      0x0F, 0x05,                   // syscall
                      0x89, 0xC7,                   // mov edi, eax
                      0xBE, 0x09, 0x00, 0x00, 0x00, // mov esi, 9 (SIGKILL)
                      0xB8, 0x3E, 0x00, 0x00, 0x00, // mov eax, 62 (kill)
                      0x0F, 0x05,                   // syscall
                      0xC3});                       // ret
  if (!Write(out + "/main-killed.so", b))
    return false;
  b = so;
  PutBytes(&b, main,
           {0x48, 0x89, 0xF8,       // mov rax, rdi (the resolver)
            0x31, 0xFF,             // xor edi, edi
            0x48, 0x83, 0xEC, 0x08, // sub rsp, 8
            0xFF, 0xD0,             // call rax
            0x48, 0x83, 0xC4, 0x08, // add rsp, 8
            0xC3});                 // ret
  if (!Write(out + "/null-name.so", b))
    return false;
  b = so;
  Put<uint16_t>(&b, 18, 183); // EM_AARCH64
  return Write(out + "/aarch64.so", b);
}

// --- Mach-O ----------------------------------------------------------------

bool MakeMachOFiles(const std::string &path, const std::string &out) {
  Bytes dylib;
  std::string error;
  refhost::MachOFile file;
  if (!refhost::ReadFileBytes(path, &dylib, &error) ||
      !refhost::ParseMachOFile(dylib, &file, &error) || file.universal)
    return Fail(path + ": " + (error.empty() ? "not a thin dylib" : error));
  const refhost::MachOImage &image = file.slices[0].image;
  // The rebase opcodes, written over the first 16 KiB after the headers:
  // the type, a segment with data, then "rebase 2^20 times" again and again.
  constexpr size_t kOpcodeBytes = 16 * 1024;
  const uint64_t at = 0x1000;
  int data = -1;
  for (size_t i = 0; i < image.segments.size(); ++i)
    if (image.segments[i].name == "__DATA" ||
        (data < 0 && image.segments[i].name == "__DATA_CONST"))
      data = static_cast<int>(i);
  if (data < 0 || dylib.size() < at + kOpcodeBytes)
    return Fail(path + " has no data segment, or is too small");
  // In rebases-in-place.dylib each repeat steps back over the pointer it
  // moved, so that every rebase stays inside the segment.
  for (const bool inPlace : {false, true}) {
    Bytes opcodes = {0x11, static_cast<uint8_t>(0x20 | data), 0x00};
    const Bytes repeat = inPlace ? Bytes{0x80, 0x80, 0x80, 0x40, 0xF8, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}
                                 // 2^20 times, skipping -8
                                 : Bytes{0x60, 0x80, 0x80, 0x40}; // 2^20 times
    while (opcodes.size() + repeat.size() <= kOpcodeBytes)
      opcodes.insert(opcodes.end(), repeat.begin(), repeat.end());
    opcodes.resize(kOpcodeBytes, 0);
    Bytes b = dylib;
    PutBytes(&b, at, opcodes);
    bool found = false;
    for (const refhost::MachOLoadCommand &lc : image.loadCommands)
      if (lc.cmd == refhost::kLoadDyldInfoOnly) {
        Put<uint32_t>(&b, lc.offset + 8, static_cast<uint32_t>(at));
        Put<uint32_t>(&b, lc.offset + 12, static_cast<uint32_t>(kOpcodeBytes));
        found = true;
      }
    if (!found)
      return Fail(path + " has no dyld information");
    if (!Write(out + (inPlace ? "/rebases-in-place.dylib" : "/rebases.dylib"), b))
      return false;
  }
  // The code directory: the superblob's entry of type 0.
  if (!image.hasSignature)
    return Fail(path + " has no code signature");
  const uint64_t blob = image.signature.dataOffset;
  Bytes b = dylib;
  bool found = false;
  for (uint32_t i = 0; i < Be32(dylib, blob + 8); ++i)
    if (Be32(dylib, blob + 12 + 8 * i) == 0) {
      const uint64_t cd = blob + Be32(dylib, blob + 16 + 8 * i);
      PutBe32(&b, cd + 28, 0xFFFFFFFF); // code slots
      b[cd + 36] = 0;                   // hash size
      found = true;
    }
  return found ? Write(out + "/hash-size.dylib", b) : Fail(path + " has no code directory");
}

// --- PE --------------------------------------------------------------------

// The file offset of an RVA, or 0.
uint64_t PEFileOffset(const refhost::PEImage &pe, uint32_t rva) {
  for (const refhost::PESection &s : pe.sections)
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize)
      return uint64_t{s.rawOffset} + (rva - s.virtualAddress);
  return 0;
}

// VELKPluginMain (x64, the resolver in rcx) rewritten to look up
// PluginRegisterMethod, build a record on its stack and register it for ever.
Bytes RegisterForEver() {
  Bytes code = {
      0x53, 0x56, 0x57,                            // push rbx; push rsi; push rdi
      0x48, 0x83, 0xEC, 0x60,                      // sub rsp, 0x60
      0x48, 0x89, 0xCE,                            // mov rsi, rcx
      0x48, 0x8D, 0x0D, 0,    0,    0,    0,       // lea rcx, [rip + name]      (13)
      0xFF, 0xD6,                                  // call rsi
      0x48, 0x89, 0xC3,                            // mov rbx, rax
      0x48, 0x8D, 0x05, 0,    0,    0,    0,       // lea rax, [rip + code start] (25)
      0x48, 0x89, 0x44, 0x24, 0x20,                // mov [rsp + 0x20], rax: the function
      0x31, 0xC0,                                  // xor eax, eax
      0x48, 0x89, 0x44, 0x24, 0x28,                // mov [rsp + 0x28], rax
      0x48, 0x89, 0x44, 0x24, 0x40,                // mov [rsp + 0x40], rax
      0x48, 0x89, 0x44, 0x24, 0x48,                // mov [rsp + 0x48], rax
      0x48, 0x8D, 0x05, 0,    0,    0,    0,       // lea rax, [rip + declaration] (54)
      0x48, 0x89, 0x44, 0x24, 0x30,                // mov [rsp + 0x30], rax
      0x48, 0xC7, 0x44, 0x24, 0x38, 0x04, 0, 0, 0, // mov qword [rsp + 0x38], 4: the kind
      0x48, 0x8D, 0x4C, 0x24, 0x20,                // again: lea rcx, [rsp + 0x20]
      0xFF, 0xD3,                                  // call rbx
      0xEB, 0xF7,                                  // jmp again
  };
  const size_t name = code.size();
  for (char c : std::string("PluginRegisterMethod"))
    code.push_back(static_cast<uint8_t>(c));
  code.push_back(0);
  const size_t declaration = code.size();
  for (char c : std::string("EncodeBase64(data As String) As String"))
    code.push_back(static_cast<uint8_t>(c));
  code.push_back(0);
  auto relative = [&](size_t field, size_t target) {
    const auto disp =
        static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(field + 4));
    std::memcpy(code.data() + field, &disp, 4);
  };
  relative(13, name);
  relative(25, 0);
  relative(54, declaration);
  return code;
}

bool MakePEFiles(const std::string &path, const std::string &out) {
  Bytes dll;
  std::string error;
  refhost::PEImage pe;
  if (!refhost::ReadFileBytes(path, &dll, &error) || !refhost::ParsePEImage(dll, &pe, &error))
    return Fail(path + ": " + error);
  if (pe.machine != refhost::kMachineAMD64)
    return Fail(path + " is not the x64 DLL");
  const uint64_t directories = Get<uint32_t>(dll, 0x3C) + 24 + 112;
  // Base relocations: the directory (entry 5) and its first block sized far
  // past the file.
  Bytes b = dll;
  Put<uint32_t>(&b, directories + 8 * 5 + 4, 0xFFFFFFF0);
  const uint64_t block = PEFileOffset(pe, Get<uint32_t>(dll, directories + 8 * 5));
  if (block == 0)
    return Fail(path + " has no base relocations");
  Put<uint32_t>(&b, block + 4, 0xFFFFFF00);
  if (!Write(out + "/relocations.dll", b))
    return false;
  // Imports: 52,000 descriptors and the one name they all give, in 1 MiB
  // more of the last section, the import directory (entry 1) pointing there.
  constexpr uint32_t kDescriptors = 52000;
  b = dll;
  const refhost::PESection &last = pe.sections.back();
  const uint64_t lastHeader = Get<uint32_t>(dll, 0x3C) + 24 +
                              Get<uint16_t>(dll, Get<uint32_t>(dll, 0x3C) + 20) +
                              40 * (pe.sections.size() - 1);
  const uint32_t start = last.rawOffset + last.rawSize;
  const uint32_t startRva = last.virtualAddress + last.rawSize;
  const uint32_t tableBytes = (kDescriptors + 1) * 20;
  b.resize(start + tableBytes + 16, 0);
  const uint32_t nameRva = startRva + tableBytes;
  std::memcpy(b.data() + start + tableBytes, "kernel32.dll", 12);
  for (uint32_t i = 0; i < kDescriptors; ++i) {
    Put<uint32_t>(&b, start + 20 * i, nameRva);      // a lookup table, any nonzero
    Put<uint32_t>(&b, start + 20 * i + 12, nameRva); // the name
  }
  const uint32_t grown = last.rawSize + tableBytes + 16;
  Put<uint32_t>(&b, lastHeader + 8, grown);  // virtual size
  Put<uint32_t>(&b, lastHeader + 16, grown); // raw size
  Put<uint32_t>(&b, directories + 8 * 1, startRva);
  Put<uint32_t>(&b, directories + 8 * 1 + 4, tableBytes);
  if (!Write(out + "/imports.dll", b))
    return false;
  // VELKPluginMain registering for ever, and asking for a null name.
  const Bytes nullName = {0x48, 0x83, 0xEC, 0x28, // sub rsp, 40
                          0x48, 0x89, 0xC8,       // mov rax, rcx (the resolver)
                          0x31, 0xC9,             // xor ecx, ecx
                          0xFF, 0xD0,             // call rax
                          0x48, 0x83, 0xC4, 0x28, // add rsp, 40
                          0xC3};                  // ret
  for (const refhost::PEExport &e : pe.exports)
    if (e.name == "VELKPluginMain") {
      for (const auto &[name, code] :
           {std::pair<const char *, Bytes>{"registers", RegisterForEver()},
            std::pair<const char *, Bytes>{"null-name", nullName}}) {
        const uint64_t at = PEFileOffset(pe, e.rva);
        if (at == 0 || PEFileOffset(pe, e.rva + static_cast<uint32_t>(code.size())) == 0)
          return Fail("no room for the code at VELKPluginMain");
        b = dll;
        PutBytes(&b, at, code);
        if (!Write(out + "/" + name + ".dll", b))
          return false;
      }
      return true;
    }
  return Fail(path + " exports no VELKPluginMain");
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_hostile_files SO DLL DYLIB OUT\n");
    return 2;
  }
  const std::string out = argv[4];
  return MakeElfFiles(argv[1], out) && MakePEFiles(argv[2], out) && MakeMachOFiles(argv[3], out)
             ? 0
             : 1;
}
