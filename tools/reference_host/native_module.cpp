// native_module.cpp: the module as a native shared library, loaded with the
// operating system's loader and called directly.
//
// The module calls plain C functions that carry no context, so every entry is
// a trampoline that forwards its arguments, as words, to the one attached
// host. Each load copies the library to a new file first: the loader hands
// out an already loaded library again, cache and all, for the same path.
// Input strings that must end where readable memory ends sit against a
// guard page.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include "tools/reference_host/reference_host.h"

namespace refhost {

namespace {

// One slot serves the whole process: attaching a second host replaces the first, for calls from
// each loaded copy alike. While it is null, the trampolines answer 0 and the resolver answers
// null.
std::atomic<ReferenceHost *> gAttached{nullptr};

// Signed values are widened through int64_t so the sign survives: an int32_t of -1 becomes
// 0xFFFFFFFFFFFFFFFF, and the host's cast back to int32_t gives -1 again. Unsigned values are
// filled with zeros.
template <class T> Word ToWord(T v) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<Word>(v);
  else if constexpr (std::is_signed_v<T>)
    return static_cast<Word>(static_cast<int64_t>(v));
  else
    return static_cast<Word>(v);
}

template <class T> T FromWord(Word w) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(w);
  else
    return static_cast<T>(w);
}

template <EntryId kId, class Fn> struct Trampoline;

template <EntryId kId, class R, class... A> struct Trampoline<kId, R (*)(A...)> {
  static R Call(A... args) {
    // The extra 0 keeps the array from being empty for an entry without parameters.
    const Word words[] = {ToWord(args)..., 0};
    ReferenceHost *host = gAttached.load();
    const Word result = host == nullptr ? 0 : host->Entry(kId, words);
    if constexpr (!std::is_void_v<R>)
      return FromWord<R>(result);
    else
      (void)result;
  }
};

void *NativeResolver(const char *name) {
  ReferenceHost *host = gAttached.load();
  return host == nullptr ? nullptr : reinterpret_cast<void *>(host->Resolve(name));
}

// Indexed by EntryId. The enum and this table expand the same list, so each trampoline stands at
// its own id.
const void *const kTrampolines[kEntryCount] = {
#define VELK_REFHOST_TRAMPOLINE(kind, Name, text, Ret, Params, Args)                               \
  reinterpret_cast<const void *>(&Trampoline<EntryId::Name, Name##Fn>::Call),
    VELK_HOST_ENTRIES(VELK_REFHOST_TRAMPOLINE)
#undef VELK_REFHOST_TRAMPOLINE
};

std::atomic<unsigned> gLoadSerial{0};

class NativeModule final : public ModuleImage {
public:
  // Takes over the library handle and the copied file; the destructor closes the one and deletes
  // the other.
  NativeModule(void *library, VELKPluginMainFn main, std::filesystem::path copy)
      : library_(library), main_(main), copy_(std::move(copy)) {}

  ~NativeModule() override {
    dlclose(library_);
    std::error_code ignored;
    std::filesystem::remove(copy_, ignored);
    // The process's folder goes with its last copy (removing a folder that
    // still holds another image's copy fails, and is meant to).
    std::filesystem::remove(copy_.parent_path(), ignored);
  }

  void CallMain() override { main_(&NativeResolver); }

  // The shape must fit the function's real signature, as the address is cast to it unchecked.
  // Missing arguments become 0, so an empty list passes a null string.
  Word CallMethod(Word function, MethodShape shape, const std::vector<Word> &args) override {
    const auto data = reinterpret_cast<VELKString>(args.empty() ? 0 : args[0]);
    const Word extra = args.size() > 1 ? args[1] : 0;
    VELKString r = nullptr;
    switch (shape) {
    case MethodShape::kDataOnly:
      r = reinterpret_cast<MethodPlainFn>(function)(data);
      break;
    case MethodShape::kWithInteger:
      r = reinterpret_cast<MethodWithIntegerFn>(function)(data, static_cast<int64_t>(extra));
      break;
    case MethodShape::kWithObject:
      r = reinterpret_cast<MethodWithEncodingFn>(function)(data,
                                                           reinterpret_cast<VELKObject>(extra));
      break;
    }
    return reinterpret_cast<Word>(r);
  }

  Word EntryAddress(EntryId id) override {
    return reinterpret_cast<Word>(kTrampolines[static_cast<int>(id)]);
  }

  bool Read(Word address, void *into, size_t size) override {
    if (address == 0)
      return false;
    std::memcpy(into, reinterpret_cast<const void *>(address), size);
    return true;
  }

  Block Allocate(size_t size, bool flushEnd) override {
    Block b;
    b.size = size;
    if (flushEnd) {
      // The size is rounded up to whole pages and one page is added as the guard. With 4096-byte
      // pages, 10 bytes give a span of 8192, the guard at base + 4096 and the block at base +
      // 4086. Size 0 maps the guard alone, so reading even one byte faults.
      const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      const size_t span = (size + page - 1) / page * page + page;
      void *base = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (base == MAP_FAILED)
        return b;
      uint8_t *guard = static_cast<uint8_t *>(base) + span - page;
      mprotect(guard, page, PROT_NONE);
      b.host = guard - size;
    } else {
      b.host = new uint8_t[size == 0 ? 1 : size];
    }
    b.address = reinterpret_cast<Word>(b.host);
    // Release needs to know whether the block came from mmap or new[]. A failed mapping returns
    // before this line, so it has no entry and Release ignores it.
    flush_[b.address] = flushEnd;
    return b;
  }

  void Release(const Block &block) override {
    auto it = flush_.find(block.address);
    if (it == flush_.end())
      return;
    if (it->second) {
      const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      const size_t span = (block.size + page - 1) / page * page + page;
      // Undoes the sum in Allocate: the block's end is the guard's start, and one page further
      // less the span is the mapping's base. The block must therefore come back with its size
      // unchanged.
      uint8_t *end = block.host + block.size;
      munmap(end + page - span, span);
    } else {
      delete[] block.host;
    }
    flush_.erase(it);
  }

  void Attach(ReferenceHost *host) override { gAttached.store(host); }

private:
  void *library_;
  VELKPluginMainFn main_;
  std::filesystem::path copy_;
  std::map<Word, bool> flush_;
};

} // namespace

std::unique_ptr<ModuleImage> LoadNativeModule(const std::string &path, std::string *error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    *error = "no module at " + path;
    return nullptr;
  }
  const fs::path dir = fs::temp_directory_path() / ("velkhost-" + std::to_string(getpid()));
  // An error here is not checked by itself: without the folder the copy below fails, and that
  // error is reported.
  fs::create_directories(dir, ec);
  // The process id in the folder and the serial in the name keep copies apart, both between
  // processes and between loads in one process.
  const fs::path copy = dir / ("module-" + std::to_string(gLoadSerial.fetch_add(1)) +
                               fs::path(path).extension().string());
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    *error = "cannot copy " + path + ": " + ec.message();
    return nullptr;
  }
  // RTLD_NOW binds the library's functions at once, so a missing symbol fails the load here and
  // not a later call.
  void *library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *why = dlerror();
    *error = "cannot load " + path + ": " + (why ? why : "unknown error");
    fs::remove(copy, ec);
    return nullptr;
  }
  void *main = dlsym(library, "VELKPluginMain");
  if (main == nullptr) {
    *error = path + " has no VELKPluginMain";
    dlclose(library);
    fs::remove(copy, ec);
    return nullptr;
  }
  return std::make_unique<NativeModule>(library, reinterpret_cast<VELKPluginMainFn>(main), copy);
}

} // namespace refhost
