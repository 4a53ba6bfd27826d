// native_module.cpp: the module as a native shared library, loaded with the
// operating system's loader and called directly.
//
// The module calls plain C functions that carry no context, so every entry is
// a trampoline that forwards its arguments, as words, to the one attached
// host. The library is loaded from its own file, once its headers show it
// whole (elf_image.h): the loader would map a truncated one and fault later
// on the missing pages. A fresh instance is loaded from an in-memory copy
// (memfd) instead, since the loader hands out an already loaded library
// again, cache and all, for the same file; nothing is written to disk either
// way. Input strings that must end where readable memory ends sit against a
// no-access page behind them; those that must start where it starts, after
// one.
//
// A Mach-O slice for this machine (the macOS dylib's x86-64 slice on an
// x86-64 host) needs no operating-system loader: its calling convention is
// this system's, and it imports nothing. It is mapped here as dyld would
// map it, each segment at its address from a fresh base, rebased, with its
// own protections, and called directly like a shared library.
//
// Where faults are caught, each call runs with handlers for the signals that
// a crash raises; the handler jumps back to the start of the call, which then
// returns 0 and records the fault. A timer bounds VELKPluginMain the same way.
#include <dlfcn.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "tools/images/elf_image.h"
#include "tools/images/macho_image.h"
#include "tools/images/module_loader.h"
#include "tools/images/pe_image.h"
#include "tools/reference_host/reference_host.h"

namespace refhost {

namespace {

std::atomic<ReferenceHost *> gAttached{nullptr};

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
    const Word words[] = {ToWord(args)..., 0};
    ReferenceHost *host = gAttached.load();
    const Word result = host == nullptr ? 0 : host->Entry(kId, words);
    if constexpr (!std::is_void_v<R>)
      return FromWord<R>(result);
    else
      (void)result;
  }
};

// A null name is no name the host knows: it answers null, as for any other.
void *NativeResolver(const char *name) {
  ReferenceHost *host = gAttached.load();
  return host == nullptr || name == nullptr ? nullptr
                                            : reinterpret_cast<void *>(host->Resolve(name));
}

const void *const kTrampolines[kEntryCount] = {
#define VELK_REFHOST_TRAMPOLINE(Name, lookup, text, Ret, Params, Args)                             \
  reinterpret_cast<const void *>(&Trampoline<EntryId::Name, Name##Fn>::Call),
    VELK_HOST_ENTRIES(VELK_REFHOST_TRAMPOLINE)
#undef VELK_REFHOST_TRAMPOLINE
};

// The call that a fault handler returns to, and what it caught.
thread_local sigjmp_buf *tGuard = nullptr;
thread_local volatile sig_atomic_t tSignal = 0;
thread_local void *volatile tAddress = nullptr;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL,  SIGFPE,
                                 SIGTRAP, SIGSYS, SIGABRT, SIGALRM};

// A crash inside a guarded call goes back to the call; anywhere else it does
// what it would have done without the handler.
void OnFaultSignal(int signal, siginfo_t *info, void *) {
  if (tGuard == nullptr) {
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  tSignal = signal;
  tAddress = info->si_addr;
  siglongjmp(*tGuard, 1);
}

// Installs the handlers once, on a stack of their own (a module that runs
// out of stack must still be reported).
void InstallFaultHandlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true))
    return;
  static uint8_t altStack[64 * 1024];
  stack_t stack = {};
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action = {};
  action.sa_sigaction = &OnFaultSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFaultSignals)
    sigaction(signal, &action, nullptr);
}

// What a caught signal means, in words.
std::string SignalText(int signal, void *address) {
  char where[64];
  std::snprintf(where, sizeof where, " at address 0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  switch (signal) {
  case SIGSEGV:
    return std::string("segmentation fault (SIGSEGV)") + where;
  case SIGBUS:
    return std::string("bus error (SIGBUS)") + where;
  case SIGILL:
    return std::string("illegal instruction (SIGILL)") + where;
  case SIGFPE:
    return "arithmetic exception (SIGFPE)";
  case SIGTRAP:
    return "trap (SIGTRAP)";
  case SIGSYS:
    return "bad system call (SIGSYS)";
  case SIGABRT:
    return "abort (SIGABRT)";
  default:
    return "signal " + std::to_string(signal);
  }
}

// Arms or disarms the timer that bounds VELKPluginMain.
void SetMainTimer(unsigned seconds) {
  itimerval timer = {};
  timer.it_value.tv_sec = seconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

class NativeModule final : public ModuleImage {
public:
  // library is what dlopen gave, or null for an image mapped here (mapping,
  // mappingSize), which goes when the module does.
  NativeModule(void *library, VELKPluginMainFn main, std::string path, const NativeOptions &options,
               void *mapping = nullptr, size_t mappingSize = 0)
      : library_(library), mapping_(mapping), mappingSize_(mappingSize), main_(main),
        path_(std::move(path)), options_(options) {
    if (options_.catchFaults)
      InstallFaultHandlers();
  }

  ~NativeModule() override {
    if (library_ != nullptr)
      dlclose(library_);
    if (mapping_ != nullptr)
      munmap(mapping_, mappingSize_);
  }

  void CallMain() override {
    Guarded("VELKPluginMain", options_.mainSeconds, [&] { main_(&NativeResolver); });
  }

  Word CallMethod(Word function, MethodShape shape, const std::vector<Word> &args) override {
    const auto data = reinterpret_cast<VELKString>(args.empty() ? 0 : args[0]);
    const Word extra = args.size() > 1 ? args[1] : 0;
    VELKString r = nullptr;
    Guarded("a method call", 0, [&] {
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
    });
    return reinterpret_cast<Word>(r);
  }

  std::vector<std::string> TakeFaults() override {
    std::vector<std::string> out;
    out.swap(faults_);
    return out;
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

  // A guarded block has pages of its own and a no-access page after or
  // before it; the others come from the heap.
  Block Allocate(size_t size, Placement placement) override {
    Block b;
    b.size = size;
    if (placement != Placement::kAnywhere) {
      const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      const size_t span = (size + page - 1) / page * page + page;
      void *base = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (base == MAP_FAILED)
        return b;
      uint8_t *first = static_cast<uint8_t *>(base);
      if (placement == Placement::kFlushEnd) {
        uint8_t *guard = first + span - page;
        mprotect(guard, page, PROT_NONE);
        b.host = guard - size;
      } else {
        mprotect(first, page, PROT_NONE);
        b.host = first + page;
      }
    } else {
      b.host = new uint8_t[size == 0 ? 1 : size];
    }
    b.address = reinterpret_cast<Word>(b.host);
    placements_[b.address] = placement;
    return b;
  }

  void Release(const Block &block) override {
    auto it = placements_.find(block.address);
    if (it == placements_.end())
      return;
    if (it->second != Placement::kAnywhere) {
      const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      const size_t span = (block.size + page - 1) / page * page + page;
      uint8_t *first = it->second == Placement::kFlushEnd ? block.host + block.size + page - span
                                                          : block.host - page;
      munmap(first, span);
    } else {
      delete[] block.host;
    }
    placements_.erase(it);
  }

  void Attach(ReferenceHost *host) override {
    host_ = host;
    gAttached.store(host);
  }

private:
  // Runs call; where faults are caught, a crash (or, with seconds, a call
  // still running after that long) ends it and is recorded as a fault.
  template <class Call> void Guarded(const char *what, unsigned seconds, Call &&call) {
    if (!options_.catchFaults) {
      call();
      return;
    }
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) {
      SetMainTimer(0);
      tGuard = nullptr;
      if (tSignal == SIGALRM)
        Fail(std::string(what) + " did not return within " + std::to_string(seconds) + " s");
      else
        Fail(SignalText(tSignal, tAddress) + " in " + what);
      return;
    }
    tGuard = &jump;
    if (seconds != 0)
      SetMainTimer(seconds);
    call();
    SetMainTimer(0);
    tGuard = nullptr;
  }

  // Records a fault where the emulator records its faults.
  void Fail(const std::string &what) {
    const std::string line = "native module " + path_ + ": " + what;
    if (host_ != nullptr)
      host_->faults.push_back(line);
    faults_.push_back(line);
  }

  void *library_;
  void *mapping_;
  size_t mappingSize_;
  VELKPluginMainFn main_;
  std::string path_;
  NativeOptions options_;
  ReferenceHost *host_ = nullptr;
  std::map<Word, Placement> placements_;
  std::vector<std::string> faults_;
};

// Opens an in-memory copy of the file's bytes, for a fresh instance; -1
// with error set when that fails.
int InMemoryCopy(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error) {
  const int fd = memfd_create("velkcodecs-module", MFD_CLOEXEC);
  if (fd < 0) {
    *error = "cannot copy " + path + " into memory: " + std::strerror(errno);
    return -1;
  }
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      *error = "cannot copy " + path + " into memory: " + std::strerror(errno);
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return fd;
}

} // namespace

uint32_t NativeMachOCpu() {
#if defined(__x86_64__)
  return kMachOCpuX86_64;
#elif defined(__aarch64__)
  return kMachOCpuArm64;
#else
  return 0;
#endif
}

std::unique_ptr<ModuleImage> LoadMappedMachOModule(const std::string &path,
                                                   const std::vector<uint8_t> &bytes,
                                                   const MachOSlice &slice, std::string *error,
                                                   const NativeOptions &options) {
  if (slice.cpuType != NativeMachOCpu()) {
    *error = path + ": the " + MachOCpuName(slice.cpuType) + " slice cannot run natively here";
    return nullptr;
  }
  uint64_t main = 0;
  if (const std::string refused = CheckMachOModule(bytes, slice, &main); !refused.empty()) {
    *error = path + ": " + refused;
    return nullptr;
  }
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uint64_t span = MachOImageSpan(slice.image);
  for (const MachOSegment &seg : slice.image.segments)
    if (seg.address % page != 0) {
      *error = path + ": segment " + seg.name + " does not start on a page of this system";
      return nullptr;
    }
  void *base = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) {
    *error = path + ": cannot reserve memory for the image: " + std::strerror(errno);
    return nullptr;
  }
  auto *image = static_cast<uint8_t *>(base);
  std::string why;
  if (!LayOutMachOImage(bytes, slice, image, reinterpret_cast<uint64_t>(image), &why)) {
    munmap(base, span);
    *error = path + ": " + why;
    return nullptr;
  }
  for (const MachOSegment &seg : slice.image.segments) {
    const uint64_t size = (seg.size + page - 1) / page * page;
    int prot = PROT_NONE;
    if (seg.initProtection & 1)
      prot |= PROT_READ;
    if (seg.initProtection & 2)
      prot |= PROT_WRITE;
    if (seg.initProtection & 4) {
      prot |= PROT_EXEC;
      __builtin___clear_cache(reinterpret_cast<char *>(image + seg.address),
                              reinterpret_cast<char *>(image + seg.address + size));
    }
    if (size != 0 && mprotect(image + seg.address, size, prot) != 0) {
      munmap(base, span);
      *error = path + ": cannot protect segment " + seg.name + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  return std::make_unique<NativeModule>(nullptr, reinterpret_cast<VELKPluginMainFn>(image + main),
                                        path, options, base, span);
}

std::unique_ptr<ModuleImage> LoadNativeModule(const std::string &path, std::string *error,
                                              const NativeOptions &options) {
  std::vector<uint8_t> bytes;
  if (!ReadModuleFile(path, &bytes, error))
    return nullptr;
  return LoadNativeModule(path, bytes, error, options);
}

std::unique_ptr<ModuleImage> LoadNativeModule(const std::string &path,
                                              const std::vector<uint8_t> &bytes, std::string *error,
                                              const NativeOptions &options) {
  // A segment that the file ends inside of would be mapped all the same.
  if (const std::string bad = CheckELFImage(bytes.data(), bytes.size()); !bad.empty()) {
    *error = "cannot load " + path + ": " + bad;
    return nullptr;
  }
  // dlopen searches the library path for a name without a slash.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  int copy = -1;
  if (options.freshInstance) {
    copy = InMemoryCopy(path, bytes, error);
    if (copy < 0)
      return nullptr;
    file = "/proc/self/fd/" + std::to_string(copy);
  }
  void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (copy >= 0)
    close(copy);
  if (library == nullptr) {
    const char *why = dlerror();
    std::string reason = why ? why : "unknown error";
    // dlerror names the file it opened; the path given says more.
    if (reason.rfind(file + ": ", 0) == 0)
      reason = reason.substr(file.size() + 2);
    *error = "cannot load " + path + ": " + reason;
    return nullptr;
  }
  void *main = dlsym(library, "VELKPluginMain");
  if (main == nullptr) {
    *error = path + " has no VELKPluginMain";
    dlclose(library);
    return nullptr;
  }
  return std::make_unique<NativeModule>(library, reinterpret_cast<VELKPluginMainFn>(main), path,
                                        options);
}

} // namespace refhost
