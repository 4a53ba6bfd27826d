// emulated_module.cpp: a Windows DLL of the module, or the arm64 slice of
// its macOS dylib, loaded into a Unicorn engine and run on its own
// instruction set (ARM64 or x86-64).
//
// A Mach-O slice is mapped segment by segment at the load base, with its
// rebases applied (macho_image.cpp lays it out), after the checks that stand
// in for dyld's (CheckMachOModule); from then on it runs as a DLL does.
//
// Loading does what a Windows loader does for a DLL with no imports: it maps
// the headers and each section at its address (read-only, writable or
// executable as the section says), at a base other than the preferred one so
// that the base relocations must be right, applies those relocations, and
// finds VELKPluginMain in the export table by name. A DLL that imports
// anything, has a TLS directory or an entry point is refused with a message
// saying so.
//
// The emulated address space holds only: the image; one stack; one page of
// stubs, one per host entry, one for the resolver and one that a call returns
// to; and one mapping per host string, each followed by unmapped memory. A
// stub is a plain return instruction; a code hook on the stub page hands the
// call to the reference host (arguments and result in the registers of the
// Windows calling convention) before the return runs. Any access outside
// what is mapped, a write to read-only memory, a jump into data, a CPU
// exception, a clobbered callee-saved register (general, floating-point or
// vector) or a call that does not return within its instruction limit (which
// grows with the input) stops that call: it returns 0, and the fault, with
// its address, goes to TakeFaults(), to the host's faults and, unless told
// otherwise, to standard error.
//
// One engine serves one image and one thread at a time, like the one CPU it
// stands for. Host strings are host memory mapped into the engine, so the
// host reads and writes them in place.
#include "tools/images/emulated_module.h"

#include "tools/images/unicorn_library.h"
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#include "tools/images/macho_image.h"
#include "tools/images/pe_image.h"

namespace refhost {

namespace {

constexpr uint64_t kPage = 0x1000;

// The fixed parts of the emulated address space, far apart.
constexpr uint64_t kStubBase = 0x0000000070000000ull;
constexpr uint64_t kStackBase = 0x0000000071000000ull;
constexpr uint64_t kStackSize = 1u << 20;
constexpr uint64_t kLoadBase = 0x0000000240000000ull;
constexpr uint64_t kBlockBase = 0x0000001000000000ull;

// Host strings that need not end against unmapped memory share arenas of
// this size, so that strings the host keeps do not each cost a mapping.
constexpr uint64_t kArenaSize = 1u << 20;

// Stub slots: one per host entry, then the resolver, then the address that a
// call from the host returns to.
constexpr uint64_t kStubStride = 16;
constexpr int kResolverSlot = kEntryCount;
constexpr int kReturnSlot = kEntryCount + 1;
static_assert((kReturnSlot + 1) * kStubStride <= kPage, "the stubs fit one page");

// Host calls that one call into the module may make. The instruction limit
// does not count the host's work, and a module that registers a method
// millions of times would cost the host gigabytes of records in few
// instructions. The module registers six methods and a method call makes a
// handful of host calls; a call past this is stopped as hung.
constexpr uint64_t kHostCallLimit = 4096;

// Section characteristics.
constexpr uint32_t kSectionExecute = 0x20000000u;
constexpr uint32_t kSectionRead = 0x40000000u;
constexpr uint32_t kSectionWrite = 0x80000000u;

// Base relocation types.
constexpr uint16_t kRelocationAbsolute = 0;
constexpr uint16_t kRelocationDir64 = 10;

// A register that a call must give back unchanged, and its name.
struct SavedRegister {
  int id;
  const char *name;
};

// A floating-point or vector register that a call must give back unchanged:
// its id, its name and how many of its low bytes the convention keeps.
struct SavedVector {
  int id;
  const char *name;
  size_t bytes;
};

// What differs between the two machines: registers of the calling
// convention, the return instruction and the filler that traps.
struct Machine {
  const char *name;
  uc_arch arch;
  uc_mode mode;
  int args[4];
  int result;
  int sp;
  int pc;
  int link; // the link register, or -1 when the return address is on the stack
  uint8_t ret[4];
  size_t retSize;
  uint8_t trap[4];
  size_t trapSize;
  std::vector<SavedRegister> saved;
  std::vector<SavedVector> savedVectors;
};

// Windows on ARM64: arguments in x0..x7, the result in x0, the return
// address in x30; x19..x29 are callee-saved and x18, the thread's own
// pointer on Windows, is never touched. Of v8..v15 the low 64 bits, d8..d15,
// are callee-saved.
const Machine &Arm64() {
  static const Machine m = {
      "ARM64",
      UC_ARCH_ARM64,
      UC_MODE_ARM,
      {UC_ARM64_REG_X0, UC_ARM64_REG_X1, UC_ARM64_REG_X2, UC_ARM64_REG_X3},
      UC_ARM64_REG_X0,
      UC_ARM64_REG_SP,
      UC_ARM64_REG_PC,
      UC_ARM64_REG_X30,
      {0xC0, 0x03, 0x5F, 0xD6}, // ret
      4,
      {0x00, 0x00, 0x20, 0xD4}, // brk #0
      4,
      {{UC_ARM64_REG_X18, "x18"},
       {UC_ARM64_REG_X19, "x19"},
       {UC_ARM64_REG_X20, "x20"},
       {UC_ARM64_REG_X21, "x21"},
       {UC_ARM64_REG_X22, "x22"},
       {UC_ARM64_REG_X23, "x23"},
       {UC_ARM64_REG_X24, "x24"},
       {UC_ARM64_REG_X25, "x25"},
       {UC_ARM64_REG_X26, "x26"},
       {UC_ARM64_REG_X27, "x27"},
       {UC_ARM64_REG_X28, "x28"},
       {UC_ARM64_REG_X29, "x29"}},
      {{UC_ARM64_REG_D8, "d8", 8},
       {UC_ARM64_REG_D9, "d9", 8},
       {UC_ARM64_REG_D10, "d10", 8},
       {UC_ARM64_REG_D11, "d11", 8},
       {UC_ARM64_REG_D12, "d12", 8},
       {UC_ARM64_REG_D13, "d13", 8},
       {UC_ARM64_REG_D14, "d14", 8},
       {UC_ARM64_REG_D15, "d15", 8}},
  };
  return m;
}

// macOS on arm64 keeps the same registers as Windows on ARM64: x19..x29 and
// d8..d15 are callee-saved, and x18 is reserved to the platform, so a
// library never touches it.
const Machine &AppleArm64() {
  static const Machine m = [] {
    Machine apple = Arm64();
    apple.name = "macOS arm64";
    return apple;
  }();
  return m;
}

// Windows x64: arguments in rcx, rdx, r8, r9 with 32 bytes of shadow space
// above the return address, the result in rax; rbx, rbp, rdi, rsi,
// r12..r15 and xmm6..xmm15 (all 128 bits) are callee-saved.
const Machine &X64() {
  static const Machine m = {
      "x86-64",
      UC_ARCH_X86,
      UC_MODE_64,
      {UC_X86_REG_RCX, UC_X86_REG_RDX, UC_X86_REG_R8, UC_X86_REG_R9},
      UC_X86_REG_RAX,
      UC_X86_REG_RSP,
      UC_X86_REG_RIP,
      -1,
      {0xC3}, // ret
      1,
      {0xCC}, // int3
      1,
      {{UC_X86_REG_RBX, "rbx"},
       {UC_X86_REG_RBP, "rbp"},
       {UC_X86_REG_RDI, "rdi"},
       {UC_X86_REG_RSI, "rsi"},
       {UC_X86_REG_R12, "r12"},
       {UC_X86_REG_R13, "r13"},
       {UC_X86_REG_R14, "r14"},
       {UC_X86_REG_R15, "r15"}},
      {{UC_X86_REG_XMM6, "xmm6", 16},
       {UC_X86_REG_XMM7, "xmm7", 16},
       {UC_X86_REG_XMM8, "xmm8", 16},
       {UC_X86_REG_XMM9, "xmm9", 16},
       {UC_X86_REG_XMM10, "xmm10", 16},
       {UC_X86_REG_XMM11, "xmm11", 16},
       {UC_X86_REG_XMM12, "xmm12", 16},
       {UC_X86_REG_XMM13, "xmm13", 16},
       {UC_X86_REG_XMM14, "xmm14", 16},
       {UC_X86_REG_XMM15, "xmm15", 16}},
  };
  return m;
}

// v in hexadecimal, "0x" first.
std::string Hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// v rounded up to a multiple of to.
uint64_t RoundUp(uint64_t v, uint64_t to) {
  return (v + to - 1) / to * to;
}

// A host mapping that backs part of the emulated space.
struct Region {
  uint64_t address = 0; // first emulated address
  uint64_t span = 0;    // bytes mapped
  uint8_t *host = nullptr;
  uint64_t used = 0; // an arena's bytes handed out
  int live = 0;      // blocks in it not yet released
};

// One DLL loaded into one engine.
class EmulatedModule final : public ModuleImage {
public:
  EmulatedModule(const UnicornLibrary &api, const Machine &machine, std::string path,
                 const EmulatorOptions &options)
      : api_(api), machine_(machine), path_(std::move(path)), options_(options) {}

  ~EmulatedModule() override {
    if (uc_ != nullptr)
      api_.uc_close(uc_);
    for (auto &[address, region] : regions_)
      munmap(region.host, region.span);
    if (image_.host != nullptr)
      munmap(image_.host, image_.span);
  }

  // Maps the parsed image and the fixed regions and installs the hooks.
  bool Load(const PEImage &pe, const std::vector<uint8_t> &bytes, uint32_t mainRva,
            std::string *error);
  // Maps a Mach-O slice, rebased, and the fixed regions; installs the hooks.
  bool LoadMachO(const std::vector<uint8_t> &bytes, const MachOSlice &slice, uint64_t mainAddress,
                 std::string *error);

  void CallMain() override {
    Call(main_, {StubAddress(kResolverSlot)}, options_.instructionLimit, "VELKPluginMain");
  }

  // The shape does not matter here: every argument travels in a register.
  // The limit grows with the data string, and reads of it can be watched.
  Word CallMethod(Word function, MethodShape, const std::vector<Word> &args) override;

  Word EntryAddress(EntryId id) override { return StubAddress(static_cast<int>(id)); }

  bool Read(Word address, void *into, size_t size) override {
    if (address == 0)
      return false;
    return size == 0 || api_.uc_mem_read(uc_, address, into, size) == UC_ERR_OK;
  }

  Block Allocate(size_t size, Placement placement) override;
  void Release(const Block &block) override;

  void Attach(ReferenceHost *host) override { host_ = host; }

  std::vector<std::string> TakeFaults() override {
    std::vector<std::string> out;
    out.swap(faults_);
    return out;
  }

private:
  static uint64_t StubAddress(int slot) { return kStubBase + kStubStride * slot; }

  Word Call(Word function, const std::vector<Word> &args, uint64_t limit, const std::string &what);
  bool OpenEngine(std::string *error);
  bool ReserveImage(uint64_t span, uint64_t base);
  bool MapRuntime(std::string *error);
  Region *MapRegion(uint64_t span);
  void Fail(const std::string &what);
  std::string Where(uint64_t address) const;

  static void OnStub(uc_engine *uc, uint64_t address, uint32_t size, void *user);
  static bool OnBadAccess(uc_engine *uc, uc_mem_type type, uint64_t address, int size,
                          int64_t value, void *user);
  static void OnInterrupt(uc_engine *uc, uint32_t number, void *user);
  static void OnInputRead(uc_engine *uc, uc_mem_type type, uint64_t address, int size,
                          int64_t value, void *user);

  const UnicornLibrary &api_;
  const Machine &machine_;
  std::string path_;
  EmulatorOptions options_;
  uint64_t inputStart_ = 0; // the data string of the running method call
  uint64_t inputSize_ = 0;
  uc_engine *uc_ = nullptr;
  Region image_; // its address is the image's base in the emulated space
  Word main_ = 0;
  std::map<uint64_t, Region> regions_;  // host string memory, by address
  std::map<uint64_t, uint64_t> blocks_; // a block's address to its region's
  uint64_t arena_ = 0;                  // the arena that new blocks go to
  uint64_t nextRegion_ = kBlockBase;
  ReferenceHost *host_ = nullptr;
  std::string stop_;       // why the running call stopped, set by the hooks
  uint64_t hostCalls_ = 0; // made by the running call
  std::vector<std::string> faults_;
};

// Starts the engine for this image's machine.
bool EmulatedModule::OpenEngine(std::string *error) {
  const uc_err err = api_.uc_open(machine_.arch, machine_.mode, &uc_);
  if (err == UC_ERR_OK)
    return true;
  uc_ = nullptr;
  *error = path_ + ": cannot start the " + machine_.name + " emulator: " + api_.uc_strerror(err);
  return false;
}

// Reserves zeroed host memory for an image of span bytes, seen at base in
// the emulated space.
bool EmulatedModule::ReserveImage(uint64_t span, uint64_t base) {
  void *host = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (host == MAP_FAILED)
    return false;
  image_.span = span;
  image_.host = static_cast<uint8_t *>(host);
  image_.address = base;
  return true;
}

bool EmulatedModule::Load(const PEImage &pe, const std::vector<uint8_t> &bytes, uint32_t mainRva,
                          std::string *error) {
  auto fail = [&](const std::string &what) {
    *error = path_ + ": " + what;
    return false;
  };
  if (!OpenEngine(error))
    return false;

  // The image, laid out in host memory as it is in the emulated space.
  const uint64_t imageSpan = RoundUp(pe.sizeOfImage, kPage);
  if (imageSpan == 0 || pe.sizeOfHeaders > imageSpan)
    return fail("bad image size");
  if (!ReserveImage(imageSpan, pe.imageBase == kLoadBase ? kLoadBase + 0x10000000ull : kLoadBase))
    return fail("cannot reserve memory for the image");
  std::memcpy(image_.host, bytes.data(), std::min<size_t>(pe.sizeOfHeaders, bytes.size()));

  struct Mapping {
    uint64_t rva, span;
    uint32_t prot;
  };
  std::vector<Mapping> mappings = {{0, RoundUp(pe.sizeOfHeaders, kPage), UC_PROT_READ}};
  for (const PESection &s : pe.sections) {
    const uint64_t span = RoundUp(s.virtualSize != 0 ? s.virtualSize : s.rawSize, kPage);
    if (s.virtualAddress % kPage != 0 ||
        s.virtualAddress < mappings.back().rva + mappings.back().span ||
        s.virtualAddress + span > image_.span)
      return fail("section " + s.name + " does not lie on its own pages inside the image");
    const uint64_t raw = std::min<uint64_t>(s.rawSize, span);
    if (uint64_t{s.rawOffset} + raw > bytes.size())
      return fail("section " + s.name + " lies beyond the end of the file");
    std::memcpy(image_.host + s.virtualAddress, bytes.data() + s.rawOffset, raw);
    uint32_t prot = 0;
    if (s.characteristics & kSectionRead)
      prot |= UC_PROT_READ;
    if (s.characteristics & kSectionWrite)
      prot |= UC_PROT_WRITE;
    if (s.characteristics & kSectionExecute)
      prot |= UC_PROT_EXEC;
    mappings.push_back({s.virtualAddress, span, prot});
  }

  // Base relocations: every 64-bit address in the image moves by delta.
  const uint64_t delta = image_.address - pe.imageBase;
  for (const PERelocation &r : pe.relocations) {
    if (r.type == kRelocationAbsolute)
      continue;
    if (r.type != kRelocationDir64)
      return fail("unsupported base relocation type " + std::to_string(r.type) + " at RVA " +
                  Hex(r.rva));
    if (uint64_t{r.rva} + 8 > image_.span)
      return fail("base relocation outside the image at RVA " + Hex(r.rva));
    uint64_t value = 0;
    std::memcpy(&value, image_.host + r.rva, 8);
    value += delta;
    std::memcpy(image_.host + r.rva, &value, 8);
  }

  for (const Mapping &m : mappings) {
    const uc_err err =
        api_.uc_mem_map_ptr(uc_, image_.address + m.rva, m.span, m.prot, image_.host + m.rva);
    if (err != UC_ERR_OK)
      return fail("cannot map the image at " + Hex(image_.address + m.rva) + ": " +
                  api_.uc_strerror(err));
  }
  main_ = image_.address + mainRva;
  return MapRuntime(error);
}

// A Mach-O slice: each segment at its address from the load base (the slice
// is linked at 0, so every rebase must be right), read-only, writable or
// executable as the segment's initial protection says.
bool EmulatedModule::LoadMachO(const std::vector<uint8_t> &bytes, const MachOSlice &slice,
                               uint64_t mainAddress, std::string *error) {
  auto fail = [&](const std::string &what) {
    *error = path_ + ": " + what;
    return false;
  };
  if (!OpenEngine(error))
    return false;
  // Every Mac with Apple silicon has the later instructions that the
  // compiler uses for this target (the atomics of ARMv8.1 among them): the
  // emulated processor offers all that the emulator knows.
  const uc_err err = api_.uc_ctl(uc_, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM64_MAX);
  if (err != UC_ERR_OK)
    return fail(std::string("cannot choose the emulated arm64 processor: ") +
                api_.uc_strerror(err));
  const uint64_t imageSpan = MachOImageSpan(slice.image);
  if (imageSpan == 0 || imageSpan > (uint64_t{1} << 30))
    return fail("bad image size");
  if (!ReserveImage(imageSpan, kLoadBase))
    return fail("cannot reserve memory for the image");
  std::string why;
  if (!LayOutMachOImage(bytes, slice, image_.host, image_.address, &why))
    return fail(why);
  for (const MachOSegment &seg : slice.image.segments) {
    if (seg.address % kPage != 0)
      return fail("segment " + seg.name + " does not start on a page");
    const uint64_t span = RoundUp(seg.size, kPage);
    if (span == 0)
      continue;
    uint32_t prot = 0;
    if (seg.initProtection & 1)
      prot |= UC_PROT_READ;
    if (seg.initProtection & 2)
      prot |= UC_PROT_WRITE;
    if (seg.initProtection & 4)
      prot |= UC_PROT_EXEC;
    const uc_err mapped = api_.uc_mem_map_ptr(uc_, image_.address + seg.address, span, prot,
                                              image_.host + seg.address);
    if (mapped != UC_ERR_OK)
      return fail("cannot map segment " + seg.name + " at " + Hex(image_.address + seg.address) +
                  ": " + api_.uc_strerror(mapped));
  }
  main_ = image_.address + mainAddress;
  return MapRuntime(error);
}

// The stack, the stub page and the hooks, the same for every kind of image.
bool EmulatedModule::MapRuntime(std::string *error) {
  auto fail = [&](const std::string &what) {
    *error = path_ + ": " + what;
    return false;
  };
  // The stack, and the stub page: traps everywhere but a return at each slot.
  uc_err err = api_.uc_mem_map(uc_, kStackBase, kStackSize, UC_PROT_READ | UC_PROT_WRITE);
  if (err == UC_ERR_OK)
    err = api_.uc_mem_map(uc_, kStubBase, kPage, UC_PROT_READ | UC_PROT_EXEC);
  if (err != UC_ERR_OK)
    return fail(std::string("cannot map the stack and stubs: ") + api_.uc_strerror(err));
  std::vector<uint8_t> stubs(kPage);
  for (size_t at = 0; at + machine_.trapSize <= kPage; at += machine_.trapSize)
    std::memcpy(stubs.data() + at, machine_.trap, machine_.trapSize);
  for (int slot = 0; slot < kReturnSlot; ++slot)
    std::memcpy(stubs.data() + slot * kStubStride, machine_.ret, machine_.retSize);
  api_.uc_mem_write(uc_, kStubBase, stubs.data(), stubs.size());

  uc_hook hook;
  err = api_.uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(&OnStub), this,
                         kStubBase, kStubBase + kPage - 1);
  if (err == UC_ERR_OK)
    err = api_.uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(&OnBadAccess),
                           this, 1, 0);
  if (err == UC_ERR_OK)
    err = api_.uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(&OnInterrupt), this,
                           1, 0);
  if (err != UC_ERR_OK)
    return fail(std::string("cannot install the emulator's hooks: ") + api_.uc_strerror(err));
  if (machine_.arch == UC_ARCH_ARM64) {
    // Floating point and SIMD on, as a thread of either system has them.
    const uint64_t cpacr = uint64_t{3} << 20;
    api_.uc_reg_write(uc_, UC_ARM64_REG_CPACR_EL1, &cpacr);
  }
  return true;
}

// Maps span bytes of new host memory at the next free emulated address.
Region *EmulatedModule::MapRegion(uint64_t span) {
  Region region;
  region.span = span;
  region.address = nextRegion_;
  // One unmapped page at least after every region; addresses are never
  // reused, so a pointer that the module keeps past a string's life faults.
  nextRegion_ += span + kPage;
  void *host = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (host == MAP_FAILED || api_.uc_mem_map_ptr(uc_, region.address, span,
                                                UC_PROT_READ | UC_PROT_WRITE, host) != UC_ERR_OK) {
    std::fprintf(stderr, "emulator: cannot map %llu bytes of host memory at %s\n",
                 static_cast<unsigned long long>(span), Hex(region.address).c_str());
    std::abort();
  }
  region.host = static_cast<uint8_t *>(host);
  return &(regions_[region.address] = region);
}

// A block that must end against unmapped memory or start after it, or a
// large one, gets its own region (every region has unmapped pages before and
// after it); the others share the current arena.
Block EmulatedModule::Allocate(size_t size, Placement placement) {
  Block b;
  b.size = size;
  const uint64_t need = RoundUp(size == 0 ? 1 : size, 16);
  Region *region = nullptr;
  uint64_t offset = 0;
  if (placement != Placement::kAnywhere || need > kArenaSize / 4) {
    region = MapRegion(RoundUp(need, kPage));
    offset = placement == Placement::kFlushEnd ? region->span - size : 0;
  } else {
    auto it = regions_.find(arena_);
    if (it == regions_.end() || it->second.used + need > it->second.span) {
      if (it != regions_.end() && it->second.live == 0) {
        api_.uc_mem_unmap(uc_, it->second.address, it->second.span);
        munmap(it->second.host, it->second.span);
        regions_.erase(it);
      }
      region = MapRegion(kArenaSize);
      arena_ = region->address;
    } else {
      region = &it->second;
    }
    offset = region->used;
    region->used += need;
  }
  ++region->live;
  b.host = region->host + offset;
  b.address = region->address + offset;
  blocks_[b.address] = region->address;
  return b;
}

// Gives a block back, and its region once nothing in it is live.
void EmulatedModule::Release(const Block &block) {
  auto it = blocks_.find(block.address);
  if (it == blocks_.end())
    return;
  auto region = regions_.find(it->second);
  blocks_.erase(it);
  if (--region->second.live > 0 || region->first == arena_)
    return;
  api_.uc_mem_unmap(uc_, region->second.address, region->second.span);
  munmap(region->second.host, region->second.span);
  regions_.erase(region);
}

// Names what an emulated address belongs to, for fault messages.
std::string EmulatedModule::Where(uint64_t address) const {
  if (address >= image_.address && address - image_.address < image_.span)
    return "image+" + Hex(address - image_.address);
  if (address >= kStackBase - kPage && address < kStackBase + kStackSize + kPage)
    return "the stack";
  if (address >= kStubBase && address < kStubBase + kPage)
    return "the stub page";
  // The host string regions around the address: inside one, or in the
  // unmapped page past the end of one or before the start of the next,
  // whichever is nearer.
  auto next = regions_.upper_bound(address);
  uint64_t past = UINT64_MAX, before = UINT64_MAX;
  if (next != regions_.begin()) {
    const Region &r = std::prev(next)->second;
    const uint64_t end = r.address + r.span;
    if (address < end)
      return "host string memory " + Hex(r.address) + "+" + Hex(address - r.address);
    past = address - end;
  }
  if (next != regions_.end())
    before = next->first - address;
  if (past < kPage && past <= before) {
    const Region &r = std::prev(next)->second;
    return std::to_string(past) + " bytes past the end of host string memory " + Hex(r.address) +
           ".." + Hex(r.address + r.span);
  }
  if (before <= kPage)
    return std::to_string(before) + " bytes before host string memory " + Hex(next->first) + ".." +
           Hex(next->first + next->second.span);
  return "no mapped memory";
}

// Records a fault of the running call everywhere that it must be seen.
void EmulatedModule::Fail(const std::string &what) {
  const std::string line =
      std::string("emulated ") + machine_.name + " module " + path_ + ": " + what;
  if (options_.printFaults)
    std::fprintf(stderr, "emulator: %s\n", line.c_str());
  if (host_ != nullptr)
    host_->faults.push_back(line);
  faults_.push_back(line);
}

Word EmulatedModule::CallMethod(Word function, MethodShape, const std::vector<Word> &args) {
  const ReferenceHost::String *data =
      host_ == nullptr || args.empty() ? nullptr : host_->Find(args[0]);
  inputStart_ = data == nullptr ? 0 : data->block.address;
  inputSize_ = data == nullptr ? 0 : static_cast<uint64_t>(data->length);
  const uint64_t limit = options_.instructionLimit + options_.instructionsPerInputByte * inputSize_;
  uc_hook watch = 0;
  if (options_.inputProgress != nullptr) {
    options_.inputProgress->read.store(0);
    options_.inputProgress->pass.store(1);
    if (inputSize_ != 0)
      api_.uc_hook_add(uc_, &watch, UC_HOOK_MEM_READ, reinterpret_cast<void *>(&OnInputRead), this,
                       inputStart_, inputStart_ + inputSize_ - 1);
  }
  const Word result = Call(function, args, limit,
                           "a method call on " + std::to_string(inputSize_) + " input bytes");
  if (watch != 0)
    api_.uc_hook_del(uc_, watch);
  return result;
}

// Calls function as a Windows caller would, and checks how it returned.
Word EmulatedModule::Call(Word function, const std::vector<Word> &args, uint64_t limit,
                          const std::string &what) {
  const uint64_t zero = 0;
  api_.uc_reg_write(uc_, machine_.result, &zero);
  for (size_t i = 0; i < 4; ++i)
    api_.uc_reg_write(uc_, machine_.args[i], i < args.size() ? &args[i] : &zero);
  std::vector<uint64_t> before;
  for (size_t i = 0; i < machine_.saved.size(); ++i) {
    before.push_back(0x5EED000000000000ull + 0x1111 * (i + 1));
    api_.uc_reg_write(uc_, machine_.saved[i].id, &before.back());
  }
  // Each kept vector register starts with bytes of its own, all nonzero.
  std::vector<std::array<uint8_t, 16>> vectorsBefore(machine_.savedVectors.size());
  for (size_t i = 0; i < machine_.savedVectors.size(); ++i) {
    for (size_t b = 0; b < 16; ++b)
      vectorsBefore[i][b] = static_cast<uint8_t>(0x11 * (b % 15 + 1) + i);
    api_.uc_reg_write(uc_, machine_.savedVectors[i].id, vectorsBefore[i].data());
  }
  // The stack as the caller leaves it: 16-byte aligned at the call; on
  // x86-64 the return address on top and 32 bytes of shadow space above it.
  const uint64_t top = kStackBase + kStackSize - 256;
  const uint64_t back = StubAddress(kReturnSlot);
  uint64_t sp = top;
  if (machine_.link >= 0) {
    api_.uc_reg_write(uc_, machine_.link, &back);
  } else {
    sp = top - 32 - 8;
    api_.uc_mem_write(uc_, sp, &back, 8);
  }
  api_.uc_reg_write(uc_, machine_.sp, &sp);

  stop_.clear();
  hostCalls_ = 0;
  const uc_err err = api_.uc_emu_start(uc_, function, back, 0, limit);
  uint64_t pc = 0, spAfter = 0, result = 0;
  api_.uc_reg_read(uc_, machine_.pc, &pc);
  api_.uc_reg_read(uc_, machine_.sp, &spAfter);
  api_.uc_reg_read(uc_, machine_.result, &result);
  const std::string at = " (pc " + Hex(pc) + ", " + Where(pc) + ")";
  if (!stop_.empty()) {
    Fail(stop_ + at);
    return 0;
  }
  if (err != UC_ERR_OK) {
    Fail(std::string("emulation stopped: ") + api_.uc_strerror(err) + at);
    return 0;
  }
  if (pc != back) {
    Fail("the call did not return within " + std::to_string(limit) +
         " instructions, the limit for " + what + " (hung?)" + at);
    return 0;
  }
  const uint64_t spExpected = machine_.link >= 0 ? top : top - 32;
  if (spAfter != spExpected)
    Fail("the call returned with the stack pointer at " + Hex(spAfter) + ", not " +
         Hex(spExpected));
  for (size_t i = 0; i < machine_.saved.size(); ++i) {
    uint64_t after = 0;
    api_.uc_reg_read(uc_, machine_.saved[i].id, &after);
    if (after != before[i])
      Fail(std::string("the call did not preserve ") + machine_.saved[i].name);
  }
  for (size_t i = 0; i < machine_.savedVectors.size(); ++i) {
    std::array<uint8_t, 16> after{};
    api_.uc_reg_read(uc_, machine_.savedVectors[i].id, after.data());
    if (std::memcmp(after.data(), vectorsBefore[i].data(), machine_.savedVectors[i].bytes) != 0)
      Fail(std::string("the call did not preserve ") + machine_.savedVectors[i].name);
  }
  return result;
}

// A stub is about to return: the host does the entry's work first.
void EmulatedModule::OnStub(uc_engine *uc, uint64_t address, uint32_t, void *user) {
  auto *self = static_cast<EmulatedModule *>(user);
  const uint64_t offset = address - kStubBase;
  if (offset % kStubStride != 0)
    return; // a trap: OnInterrupt reports it
  const int slot = static_cast<int>(offset / kStubStride);
  if (slot >= kReturnSlot)
    return;
  if (++self->hostCalls_ > kHostCallLimit) {
    self->stop_ = "the call made more than " + std::to_string(kHostCallLimit) +
                  " host calls (the module registers six methods, and a method call makes a "
                  "handful)";
    self->api_.uc_emu_stop(uc);
    return;
  }
  Word args[4] = {};
  for (int i = 0; i < 4; ++i)
    self->api_.uc_reg_read(uc, self->machine_.args[i], &args[i]);
  Word result = 0;
  if (slot == kResolverSlot && args[0] == 0) {
    result = 0; // a null name is no name the host knows
  } else if (slot == kResolverSlot) {
    std::string name;
    for (Word at = args[0];; ++at) {
      char c = 0;
      if (name.size() > 4096 || self->api_.uc_mem_read(uc, at, &c, 1) != UC_ERR_OK) {
        self->stop_ = "the resolver was given a name it cannot read at " + Hex(args[0]);
        self->api_.uc_emu_stop(uc);
        return;
      }
      if (c == 0)
        break;
      name.push_back(c);
    }
    if (self->host_ != nullptr)
      result = self->host_->Resolve(name);
  } else if (self->host_ != nullptr) {
    result = self->host_->Entry(static_cast<EntryId>(slot), args);
  }
  self->api_.uc_reg_write(uc, self->machine_.result, &result);
}

// An access outside what is mapped or allowed stops the call.
bool EmulatedModule::OnBadAccess(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t,
                                 void *user) {
  auto *self = static_cast<EmulatedModule *>(user);
  const char *what = "access";
  switch (type) {
  case UC_MEM_READ_UNMAPPED:
    what = "read of unmapped memory";
    break;
  case UC_MEM_WRITE_UNMAPPED:
    what = "write to unmapped memory";
    break;
  case UC_MEM_FETCH_UNMAPPED:
    what = "jump to unmapped memory";
    break;
  case UC_MEM_READ_PROT:
    what = "read of unreadable memory";
    break;
  case UC_MEM_WRITE_PROT:
    what = "write to read-only memory";
    break;
  case UC_MEM_FETCH_PROT:
    what = "jump into memory that is not code";
    break;
  default:
    break;
  }
  self->stop_ = std::string(what) + ", " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                " at " + Hex(address) + " (" + self->Where(address) + ")";
  return false;
}

// A read of the data string: the furthest read of the pass tells the progress.
void EmulatedModule::OnInputRead(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t,
                                 void *user) {
  auto *self = static_cast<EmulatedModule *>(user);
  InputProgress &progress = *self->options_.inputProgress;
  const uint64_t end =
      std::min(address + static_cast<uint64_t>(size) - self->inputStart_, self->inputSize_);
  const uint64_t furthest = progress.read.load(std::memory_order_relaxed);
  if (furthest >= self->inputSize_ - self->inputSize_ / 8 && end < furthest / 2) {
    progress.pass.fetch_add(1, std::memory_order_relaxed);
    progress.read.store(end, std::memory_order_relaxed);
  } else if (end > furthest) {
    progress.read.store(end, std::memory_order_relaxed);
  }
}

// A CPU exception (a trap in the stub page, say) stops the call.
void EmulatedModule::OnInterrupt(uc_engine *uc, uint32_t number, void *user) {
  auto *self = static_cast<EmulatedModule *>(user);
  self->stop_ = "CPU exception " + std::to_string(number);
  self->api_.uc_emu_stop(uc);
}

} // namespace

// Checks what the loader refuses before anything is mapped.
std::unique_ptr<ModuleImage> LoadEmulatedModule(const std::string &path, std::string *error,
                                                const EmulatorOptions &options) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes, error))
    return nullptr;
  return LoadEmulatedModule(path, bytes, error, options);
}

std::unique_ptr<ModuleImage> LoadEmulatedModule(const std::string &path,
                                                const std::vector<uint8_t> &bytes,
                                                std::string *error,
                                                const EmulatorOptions &options) {
  PEImage pe;
  if (!ParsePEImage(bytes, &pe, error)) {
    *error = path + ": " + *error;
    return nullptr;
  }
  auto fail = [&](const std::string &what) -> std::unique_ptr<ModuleImage> {
    *error = path + ": " + what;
    return nullptr;
  };
  const Machine *machine = nullptr;
  if (pe.machine == kMachineARM64)
    machine = &Arm64();
  else if (pe.machine == kMachineAMD64)
    machine = &X64();
  else
    return fail("machine " + Hex(pe.machine) + " is neither ARM64 nor x86-64");
  if ((pe.characteristics & kCharacteristicDLL) == 0)
    return fail("not a DLL");
  if (pe.importCount != 0) {
    std::string names;
    for (const std::string &n : pe.importedDLLs)
      names += (names.empty() ? "" : ", ") + n;
    if (pe.importCount > pe.importedDLLs.size())
      names = std::to_string(pe.importCount) + " DLLs (" + names + ", ...)";
    return fail("imports from " + names + "; the module must import nothing");
  }
  if (pe.hasDelayImports)
    return fail("has delay-load imports; the module must import nothing");
  if (pe.hasTLS)
    return fail("has a TLS directory; the module must need no thread-local storage");
  if (pe.entryPoint != 0)
    return fail("has an entry point; the module must need no start-up code");
  const PEExport *main = nullptr;
  for (const PEExport &e : pe.exports)
    if (e.name == "VELKPluginMain")
      main = &e;
  if (main == nullptr)
    return fail("exports no VELKPluginMain");
  const UnicornLibrary *api = LoadUnicorn(error);
  if (api == nullptr)
    return fail(*error);
  auto image = std::make_unique<EmulatedModule>(*api, *machine, path, options);
  if (!image->Load(pe, bytes, main->rva, error))
    return nullptr;
  return image;
}

std::unique_ptr<ModuleImage> LoadEmulatedMachOModule(const std::string &path,
                                                     const std::vector<uint8_t> &bytes,
                                                     const MachOSlice &slice, std::string *error,
                                                     const EmulatorOptions &options) {
  if (slice.cpuType != kMachOCpuArm64) {
    *error = path + ": the emulator runs the arm64 slice only, not the " +
             MachOCpuName(slice.cpuType) + " one";
    return nullptr;
  }
  uint64_t main = 0;
  if (const std::string refused = CheckMachOModule(bytes, slice, &main); !refused.empty()) {
    *error = path + ": " + refused;
    return nullptr;
  }
  const UnicornLibrary *api = LoadUnicorn(error);
  if (api == nullptr) {
    *error = path + ": " + *error;
    return nullptr;
  }
  auto image = std::make_unique<EmulatedModule>(*api, AppleArm64(), path, options);
  if (!image->LoadMachO(bytes, slice, main, error))
    return nullptr;
  return image;
}

} // namespace refhost
