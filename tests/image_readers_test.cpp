// image_readers_test.cpp: each refusal of the image readers, one change to a
// built module at a time: the ELF check before the system loader (the
// x86-64 shared library), the Mach-O reader and a loader's checks (the
// signed arm64 dylib), and the binding of Unicorn's functions. A change that
// a reader must let pass stands beside the ones it must refuse, so that a
// check made too strict fails as well as one left out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/images/elf_image.h"
#include "tools/images/macho_image.h"
#include "tools/images/pe_image.h"
#if VELK_HAVE_EMULATOR
#include "tools/images/unicorn_library.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadModule(const char *path) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(refhost::ReadFileBytes(path, &bytes, &error)) << error;
  return bytes;
}

template <class T> T Get(const Bytes &b, uint64_t at) {
  T v = 0;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
template <class T> void Put(Bytes *b, uint64_t at, T v) {
  std::memcpy(b->data() + at, &v, sizeof v);
}

// --- ELF -------------------------------------------------------------------

// The program header of the module's last loadable segment, and the index
// of the last program header.
struct ElfLayout {
  uint64_t lastLoad = 0; // file offset of its program header
  uint16_t count = 0;
  uint64_t table = 0;
};

ElfLayout LayoutOf(const Bytes &so) {
  ElfLayout l;
  l.table = Get<uint64_t>(so, 32);
  l.count = Get<uint16_t>(so, 56);
  for (uint16_t i = 0; i < l.count; ++i)
    if (Get<uint32_t>(so, l.table + 56u * i) == 1)
      l.lastLoad = l.table + 56u * i;
  return l;
}

struct ElfCase {
  const char *name;
  std::function<void(Bytes *, const ElfLayout &)> change;
  // A part of the verdict, or empty: the file passes.
  std::function<std::string(const Bytes &, const ElfLayout &)> verdict;
};

TEST(ElfCheck, RefusesWhatTheLoaderWouldMapWrongAndPassesTheRest) {
  const Bytes module = ReadModule(VELK_TEST_SO);
  const ElfLayout layout = LayoutOf(module);
  ASSERT_NE(layout.lastLoad, 0u);
  const auto passes = [](const Bytes &, const ElfLayout &) { return std::string(); };
  const ElfCase cases[] = {
      {"the module as built", [](Bytes *, const ElfLayout &) {}, passes},
      {"the last program header a segment past the end",
       [](Bytes *b, const ElfLayout &l) {
         const uint64_t h = l.table + 56u * (l.count - 1u);
         Put<uint32_t>(b, h, 1);
         Put<uint64_t>(b, h + 8, b->size() - 8);
         Put<uint64_t>(b, h + 32, 64);
         Put<uint64_t>(b, h + 40, 64);
       },
       [](const Bytes &, const ElfLayout &l) {
         return "truncated ELF file: loadable segment " + std::to_string(l.count - 1) +
                " ends at byte";
       }},
      {"memory past the file's bytes (zero-filled) is no truncation",
       [](Bytes *b, const ElfLayout &l) { Put<uint64_t>(b, l.lastLoad + 40, uint64_t{1} << 30); },
       passes},
      {"file bytes past the end of the file",
       [](Bytes *b, const ElfLayout &l) {
         const uint64_t past = b->size() - Get<uint64_t>(*b, l.lastLoad + 8) + 1;
         Put<uint64_t>(b, l.lastLoad + 32, past);
         Put<uint64_t>(b, l.lastLoad + 40, past);
       },
       [](const Bytes &, const ElfLayout &) {
         return std::string("truncated ELF file: loadable segment");
       }},
      {"more file bytes than memory",
       [](Bytes *b, const ElfLayout &l) {
         Put<uint64_t>(b, l.lastLoad + 40, Get<uint64_t>(*b, l.lastLoad + 32) - 1);
       },
       [](const Bytes &, const ElfLayout &) { return std::string("bytes of memory"); }},
      {"program headers past the end",
       [](Bytes *b, const ElfLayout &) { Put<uint16_t>(b, 56, 0xFFFF); },
       [](const Bytes &, const ElfLayout &) {
         return std::string("truncated ELF file: its program headers end at byte");
       }},
      {"a header cut short", [](Bytes *b, const ElfLayout &) { b->resize(40); },
       [](const Bytes &, const ElfLayout &) {
         return std::string("truncated ELF file: its header takes 64 bytes");
       }},
  };
  for (const ElfCase &c : cases) {
    Bytes b = module;
    c.change(&b, layout);
    const std::string expected = c.verdict(b, layout);
    const std::string got = refhost::CheckELFImage(b.data(), b.size());
    if (expected.empty())
      EXPECT_EQ(got, "") << c.name;
    else
      EXPECT_NE(got.find(expected), std::string::npos) << c.name << ": " << got;
  }
}

// --- Mach-O ----------------------------------------------------------------

struct MachOCase {
  const char *name;
  std::function<void(Bytes *, const refhost::MachOImage &)> change;
  const char *verdict; // a part of the parse's error or, if it parses, of the loader's refusal
};

// The offset of the first load command of kind cmd, or 0.
uint64_t CommandAt(const refhost::MachOImage &image, uint32_t cmd) {
  for (const refhost::MachOLoadCommand &lc : image.loadCommands)
    if (lc.cmd == cmd)
      return lc.offset;
  return 0;
}

TEST(MachOReader, RefusesWhatALoaderMustNotMapAndPassesTheModule) {
  const Bytes module = ReadModule(VELK_TEST_ARM64_DYLIB);
  refhost::MachOFile parsed;
  std::string error;
  ASSERT_TRUE(refhost::ParseMachOFile(module, &parsed, &error)) << error;
  ASSERT_FALSE(parsed.universal);
  const refhost::MachOImage &image = parsed.slices[0].image;
  ASSERT_TRUE(image.hasSignature);
  const uint32_t commandBytes = Get<uint32_t>(module, 20);
  const MachOCase cases[] = {
      {"the module as built", [](Bytes *, const refhost::MachOImage &) {}, ""},
      {"a symbol bound from another library",
       [&](Bytes *b, const refhost::MachOImage &i) {
         // The bind stream in the zero padding after the load commands.
         const uint32_t at = 32 + commandBytes;
         const uint8_t bind[] = {0x40, '_', 'x', 0x00};
         std::memcpy(b->data() + at, bind, sizeof bind);
         const uint64_t info = CommandAt(i, refhost::kLoadDyldInfoOnly);
         Put<uint32_t>(b, info + 16, at);
         Put<uint32_t>(b, info + 20, sizeof bind);
       },
       "binds _x from another library"},
      {"the last page of the signed code changed",
       [](Bytes *b, const refhost::MachOImage &i) { (*b)[i.signature.codeLimit - 1] ^= 1; },
       "does not match the file"},
      {"load commands past the slice",
       [](Bytes *b, const refhost::MachOImage &) {
         Put<uint32_t>(b, 20, static_cast<uint32_t>(b->size()));
       },
       "the load commands run past the end of the slice"},
      {"a load command larger than the commands",
       [&](Bytes *b, const refhost::MachOImage &) { Put<uint32_t>(b, 32 + 4, commandBytes + 8); },
       "load command 0 has a bad size"},
      {"one load command more than the commands hold",
       [](Bytes *b, const refhost::MachOImage &i) {
         Put<uint32_t>(b, 16, static_cast<uint32_t>(i.loadCommands.size() + 1));
       },
       "lies past the load commands"},
      {"a segment past the slice",
       [](Bytes *b, const refhost::MachOImage &i) {
         for (const refhost::MachOLoadCommand &lc : i.loadCommands)
           if (lc.cmd == refhost::kLoadSegment64 && std::string(reinterpret_cast<const char *>(
                                                        b->data() + lc.offset + 8)) == "__LINKEDIT")
             Put<uint64_t>(b, lc.offset + 48, b->size());
       },
       "segment __LINKEDIT lies beyond the end of the slice"},
      {"a segment listing more sections than its command holds",
       [](Bytes *b, const refhost::MachOImage &i) {
         Put<uint32_t>(b, CommandAt(i, refhost::kLoadSegment64) + 64, 1000);
       },
       "lists more sections than its command holds"},
  };
  for (const MachOCase &c : cases) {
    Bytes b = module;
    c.change(&b, image);
    refhost::MachOFile file;
    std::string verdict;
    uint64_t main = 0;
    if (refhost::ParseMachOFile(b, &file, &verdict))
      verdict = refhost::CheckMachOModule(b, file.slices[0], &main);
    if (*c.verdict == 0)
      EXPECT_EQ(verdict, "") << c.name;
    else
      EXPECT_NE(verdict.find(c.verdict), std::string::npos) << c.name << ": " << verdict;
  }
}

// --- Unicorn ---------------------------------------------------------------

#if VELK_HAVE_EMULATOR
// The names of the list, and a lookup that finds every function but one.
const char *const kUnicornNames[] = {
#define VELK_UNICORN_NAME(name) #name,
    VELK_UNICORN_FUNCTIONS(VELK_UNICORN_NAME)
#undef VELK_UNICORN_NAME
};

const char *gWithout = nullptr;

void *AllBut(void *, const char *name) {
  static char stand_in;
  return gWithout != nullptr && std::strcmp(name, gWithout) == 0 ? nullptr : &stand_in;
}

TEST(UnicornBinding, ALibraryLackingAnyOneFunctionIsRefusedByItsName) {
  refhost::UnicornLibrary library;
  gWithout = nullptr;
  EXPECT_EQ(refhost::BindUnicorn(&AllBut, nullptr, &library), "");
  for (const char *name : kUnicornNames) {
    gWithout = name;
    EXPECT_EQ(refhost::BindUnicorn(&AllBut, nullptr, &library), name);
  }
}
#endif

} // namespace
