// velkhost: runs one method of a velkcodecs module on a file or standard
// input, the way the host language would call it, and writes the result's
// bytes to standard output or a file.
//
//   velkhost [MODULE] --list
//   velkhost [MODULE] METHOD [name=value ...] [FILE | - | --in FILE] [-o FILE]
//
// Without MODULE (the first word is then a method name), velkhost loads the
// module that sits beside it (a build folder, an unpacked archive) or the one
// installed with it, found from velkhost's own folder (DefaultModule).
// The module is loaded through the reference host: a native shared library
// by the operating system's loader, from its own file; a Windows DLL under
// the CPU emulator (or, with --loader wine, a developer's check, by Wine's
// Windows loader); a macOS dylib by its slice for this machine, mapped
// natively, or else by its arm64 slice under the CPU emulator. Parameters
// left out take their declared defaults; integers are decimal, and an
// encoding is nil or a name that iconv knows.
// Every failure is one line on standard error, and the exit status says what
// happened (kDone, kFailed, kUsage below): a crash or fault of the module, a
// call that never returns, a result that is no string the host made, strings
// left locked, or an output that cannot be written all fail the run.
//
// The module is loaded and called in a child process, which velkhost
// watches: a crash that no guard catches (inside the system loader, say),
// or a native call that runs past the time limit, ends the child and is
// reported in one line, while velkhost lives on to say so. The child writes
// the result itself, so the bytes and exit statuses are those of a run in
// one process; it tells velkhost over a pipe what it is doing. On a
// terminal, a call that takes longer than two seconds shows its progress on
// standard error: under the emulator the share of the input read so far, and
// whether the method is reading it again; natively the time it has run.
//
// The ways to run a module are rows of kRunners; --loader picks one, and each
// takes the same Request (request.h).
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codecs/codec.h"
#include "tools/cli_host/request.h"
#include "tools/images/module_loader.h"
#include "tools/reference_host/reference_host.h"
#include "tools/wine/wine_loader.h"

namespace {

using velkhost::kDone;
using velkhost::kFailed;
using velkhost::kUsage;
using velkhost::Request;

// How long --help waits for the module it lists to load, in seconds.
constexpr unsigned kHelpTimeLimit = 10;

// Progress shows once a call has run this long.
constexpr auto kProgressAfter = std::chrono::seconds(2);

int Fail(int status, const std::string &what) {
  std::fprintf(stderr, "velkhost: %s\n", what.c_str());
  return status;
}

// A word of the command line that sets a parameter: an identifier, "=", a value.
bool IsParameter(const std::string &word) {
  const size_t eq = word.find('=');
  if (eq == 0 || eq == std::string::npos)
    return false;
  for (size_t i = 0; i < eq; ++i) {
    const char c = word[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9'))
      return false;
  }
  return true;
}

// The most input bytes the module serves.
constexpr uint64_t kMaxInputBytes = static_cast<uint64_t>(codecs::kMaxSize);

// Reads size bytes from fd at offset into into; the error, or empty.
std::string ReadWhole(int fd, uint8_t *into, uint64_t size, off_t offset) {
  for (uint64_t done = 0; done < size;) {
    const ssize_t n = pread(fd, into + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::strerror(errno);
    if (n == 0)
      return "it ended after " + std::to_string(done) + " of " + std::to_string(size) + " bytes";
    done += static_cast<uint64_t>(n);
  }
  return "";
}

// What SpoolStream answers when it cannot make its file: nothing was read.
constexpr int kNoSpool = -2;

// Copies a stream (a pipe, a device) into an unlinked temporary file, a run
// of zero bytes as a hole, and stops as soon as it passes what the module
// serves: the memory it costs is one buffer, whatever the stream's length.
// The file's descriptor and the byte count, or -1 with error set, or
// kNoSpool where no temporary file can be made.
int SpoolStream(int in, const std::string &name, uint64_t *size, std::string *error) {
  const char *dir = std::getenv("TMPDIR");
  const std::string where = dir != nullptr && *dir != 0 ? dir : "/tmp";
  int spool = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (spool < 0) {
    std::string path = where + "/velkhost-XXXXXX";
    spool = mkostemp(path.data(), O_CLOEXEC);
    if (spool >= 0)
      unlink(path.c_str());
  }
  if (spool < 0)
    return kNoSpool;
  // The line for a failure of the spool file, and the failure.
  const auto spoolFailed = [&](const std::string &why) {
    *error = "cannot keep " + name + " in " + where + ": " + why;
    close(spool);
    return -1;
  };
  static const uint8_t kZeros[1 << 16] = {};
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      *error = "cannot read " + name + ": " + std::strerror(errno);
      close(spool);
      return -1;
    }
    if (n == 0)
      break;
    total += static_cast<uint64_t>(n);
    if (total > kMaxInputBytes) {
      *error =
          name + " passed " + std::to_string(kMaxInputBytes) + " bytes, the most the module serves";
      close(spool);
      return -1;
    }
    bool zeros = true;
    for (ssize_t at = 0; zeros && at < n; at += static_cast<ssize_t>(sizeof kZeros))
      zeros = std::memcmp(buffer.data() + at, kZeros,
                          std::min(sizeof kZeros, static_cast<size_t>(n - at))) == 0;
    const off_t at = static_cast<off_t>(total) - n;
    for (ssize_t done = 0; !zeros && done < n;) {
      const ssize_t w =
          pwrite(spool, buffer.data() + done, static_cast<size_t>(n - done), at + done);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0)
        return spoolFailed(std::strerror(errno));
      done += w;
    }
  }
  if (ftruncate(spool, static_cast<off_t>(total)) != 0)
    return spoolFailed(std::strerror(errno));
  *size = total;
  return spool;
}

// Reads a stream whole into memory and then into a new host string, where
// no temporary file can be made: refused as soon as it passes what the
// module serves, at the cost of a copy of it. The string, or nullopt with
// error set.
std::optional<refhost::Word> ReadStreamInMemory(refhost::ReferenceHost &host, int in,
                                                const std::string &name, uint64_t *size,
                                                std::string *error) {
  std::string bytes;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      *error = "cannot read " + name + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0)
      break;
    if (bytes.size() + static_cast<size_t>(n) > kMaxInputBytes) {
      *error =
          name + " passed " + std::to_string(kMaxInputBytes) + " bytes, the most the module serves";
      return std::nullopt;
    }
    bytes.append(buffer.data(), static_cast<size_t>(n));
  }
  *size = bytes.size();
  return host.NewString(bytes);
}

// Reads a file, or standard input for "-", into a new host string: a file's
// bytes straight into the string's memory once its size shows that the
// module serves it, a stream's by way of SpoolStream. The string, or
// nullopt with error set.
std::optional<refhost::Word> ReadInput(refhost::ReferenceHost &host, const std::string &path,
                                       uint64_t *size, std::string *error) {
  const bool standard = path == "-";
  const std::string name = standard ? std::string("standard input") : path;
  const int fd = standard ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  auto done = [&](std::optional<refhost::Word> result) {
    if (!standard)
      close(fd);
    return result;
  };
  struct stat info = {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    *error = "cannot read " + name + ": " + std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
    return done(std::nullopt);
  }
  int source = fd;
  off_t offset = 0;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    offset = std::max<off_t>(lseek(fd, 0, SEEK_CUR), 0);
    *size = static_cast<uint64_t>(std::max<off_t>(info.st_size - offset, 0));
    if (*size > kMaxInputBytes) {
      *error = name + " holds " + std::to_string(*size) + " bytes, more than the " +
               std::to_string(kMaxInputBytes) + " the module serves";
      return done(std::nullopt);
    }
  } else {
    source = SpoolStream(fd, name, size, error);
    if (source == kNoSpool)
      return done(ReadStreamInMemory(host, fd, name, size, error));
    if (source < 0)
      return done(std::nullopt);
  }
  const refhost::Word data = host.NewZeroString(static_cast<size_t>(*size));
  refhost::ReferenceHost::String *string = host.FindMutable(data);
  const std::string problem = string == nullptr || (*size != 0 && string->block.host == nullptr)
                                  ? std::string("no memory for it")
                                  : ReadWhole(source, string->block.host, *size, offset);
  if (source != fd)
    close(source);
  if (!problem.empty()) {
    *error = "cannot read " + name + ": " + problem;
    return done(std::nullopt);
  }
  return done(data);
}

// Writes bytes to a file, or to standard output for "-", and checks that
// they arrived (a full disk shows at the flush or the close).
bool WriteOutput(const std::string &path, const void *bytes, size_t size, std::string *error) {
  FILE *file = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = size == 0 || std::fwrite(bytes, 1, size, file) == size;
  ok = std::fflush(file) == 0 && ok;
  int why = errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (!ok)
    *error =
        "write error" + (path == "-" ? std::string() : " on " + path) + ": " + std::strerror(why);
  return ok;
}

bool WriteOutput(const std::string &path, const std::string &text, std::string *error) {
  return WriteOutput(path, text.data(), text.size(), error);
}

// Whether name is a text encoding that the system's converter knows (what
// iconv --list shows).
bool IsTextEncoding(const std::string &name) {
  if (name.empty() || name.find('/') != std::string::npos)
    return false;
  const iconv_t converter = iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1))
    return false;
  iconv_close(converter);
  return true;
}

// A progress line on standard error while a call runs, from two seconds on,
// and only when standard error is a terminal. With input set (under the
// emulator), the share of the total input bytes read so far in the current
// pass over them, and "again" once the method has gone back to the start (a
// method that sizes its result first reads its input twice, but some read
// it or a part of it once more, and a short input's reads back and forth
// look like further passes: the passes are not numbered); otherwise the
// time the call has run.
class Progress {
public:
  Progress(std::string method, const refhost::InputProgress *input, uint64_t total)
      : method_(std::move(method)), input_(input), total_(total) {
    if (isatty(STDERR_FILENO))
      thread_ = std::thread([this] { Run(); });
  }

  ~Progress() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }

private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    bool shown = false;
    while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; })) {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (elapsed < kProgressAfter)
        continue;
      const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
      if (input_ != nullptr && total_ != 0)
        std::fprintf(stderr, "\rvelkhost: %s: %3d%% of the input read%s, %lld s", method_.c_str(),
                     static_cast<int>(100.0 * static_cast<double>(input_->read.load()) /
                                      static_cast<double>(total_)),
                     input_->pass.load() > 1 ? " again" : "", seconds);
      else
        std::fprintf(stderr, "\rvelkhost: %s: running, %lld s", method_.c_str(), seconds);
      std::fflush(stderr);
      shown = true;
    }
    if (shown) {
      std::fprintf(stderr, "\r\033[K");
      std::fflush(stderr);
    }
  }

  std::string method_;
  const refhost::InputProgress *input_;
  uint64_t total_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// What the module did wrong in the call just made, if anything: a fault of
// the image, then a fault the host saw.
std::optional<std::string> ModuleFault(refhost::ModuleImage &image, refhost::ReferenceHost &host) {
  const std::vector<std::string> faults = image.TakeFaults();
  if (!faults.empty())
    return faults.front();
  if (!host.faults.empty())
    return host.faults.front();
  return std::nullopt;
}

// Sets the argument of one name=value word; a usage error otherwise.
std::optional<std::string> SetParameter(refhost::ReferenceHost &host,
                                        const refhost::RegisteredMethod &method,
                                        const std::string &word,
                                        std::vector<std::optional<refhost::Argument>> *args) {
  const size_t eq = word.find('=');
  const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
  size_t index = 1;
  while (index < method.parameters.size() && method.parameters[index].name != name)
    ++index;
  if (index >= method.parameters.size()) {
    std::string names;
    for (size_t i = 1; i < method.parameters.size(); ++i)
      names += (names.empty() ? "" : ", ") + method.parameters[i].name;
    return method.name + " has no parameter " + name +
           (names.empty() ? " (it takes none)" : " (it takes " + names + ")");
  }
  if ((*args)[index].has_value())
    return name + " is given twice";
  const std::string &type = method.parameters[index].type;
  if (type == "Integer") {
    // Decimal only, as the host language writes integers: 010 is ten.
    const char *first = value.data() + (value.size() > 1 && value[0] == '+' ? 1 : 0);
    const char *last = value.data() + value.size();
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, 10);
    if (value.empty() || ec != std::errc() || end != last)
      return "bad value in " + word + ": " + name + " takes a decimal integer";
    (*args)[index] = refhost::Argument::Integer(v);
  } else if (type == "TextEncoding") {
    if (value != "nil" && !IsTextEncoding(value))
      return "bad value in " + word + ": " + name +
             " takes nil or the name of a text encoding (iconv --list shows them)";
    (*args)[index] = refhost::Argument::Encoding(value == "nil" ? 0 : host.NewEncoding(value));
  } else {
    return name + " is a " + type + ", which velkhost cannot pass";
  }
  return std::nullopt;
}

// What the child process that runs the module tells velkhost, one line per
// message, its first byte its kind: what runs now (kStage), a call into a
// native module, which the time limit bounds (kCall), a declaration of the
// module or a plug-in SDK version it declared (kDeclaration, kVersion, for
// --help), or that the run ended as velkhost ends
// one (kEnd): a child that exits without saying so was ended by something
// else (the system loader, a sanitizer's report), whatever its status.
constexpr char kStage = 'S';
constexpr char kCall = 'C';
constexpr char kDeclaration = 'D';
constexpr char kVersion = 'V';
constexpr char kEnd = 'E';

// The write end of that pipe, in the child; -1 in velkhost itself.
int gReport = -1;

void Report(char kind, const std::string &text) {
  if (gReport < 0)
    return;
  std::string line = kind + text;
  for (char &c : line)
    if (c == '\n')
      c = ' ';
  line += '\n';
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = write(gReport, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

// Standard error sent elsewhere while the system loader runs (what it says
// when it fails on a damaged file goes to velkhost's one line instead), and
// back when this ends.
class LoaderLog {
public:
  explicit LoaderLog(int into) {
    if (into < 0)
      return;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (saved_ >= 0)
      dup2(into, STDERR_FILENO);
  }
  ~LoaderLog() {
    if (saved_ < 0)
      return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  LoaderLog(const LoaderLog &) = delete;
  LoaderLog &operator=(const LoaderLog &) = delete;

private:
  int saved_ = -1;
};

// The file that LoaderLog writes to, shared with the child; -1 without one.
int gLoaderLog = -1;

// Loads the module for a run: its file read once, its kind told from the
// bytes. Null with error set on failure.
std::unique_ptr<refhost::ModuleImage> LoadForRun(const std::string &module, bool forList,
                                                 refhost::InputProgress *inputProgress,
                                                 bool *emulated, std::string *error) {
  std::vector<uint8_t> bytes;
  if (!refhost::ReadModuleFile(module, &bytes, error))
    return nullptr;
  refhost::LoadOptions options;
  options.native.catchFaults = true;
  options.emulator.printFaults = false;
  *emulated = refhost::RunsEmulated(bytes);
  if (*emulated && isatty(STDERR_FILENO) && !forList)
    options.emulator.inputProgress = inputProgress;
  Report(kStage, "cannot load " + module + ": the system loader");
  const LoaderLog log(*emulated ? -1 : gLoaderLog);
  return refhost::LoadModule(module, bytes, error, options);
}

// Runs the request through the reference host in this process: what the
// child does.
int RunModule(const Request &request) {
  refhost::InputProgress inputProgress;
  bool emulated = false;
  std::string error;
  std::unique_ptr<refhost::ModuleImage> image =
      LoadForRun(request.module, request.list, &inputProgress, &emulated, &error);
  if (!image)
    return Fail(kFailed, error);
  // A call into a native module is bounded by the time limit; one under the
  // emulator by its instruction budget.
  const char callKind = emulated ? kStage : kCall;
  const std::string who = (emulated ? "emulated module " : "native module ") + request.module;
  refhost::ReferenceHost host(*image);
  host.logging = false;
  Report(callKind, "VELKPluginMain failed: " + who);
  host.Load();
  Report(kStage, who + ", after VELKPluginMain returned,");
  if (const auto fault = ModuleFault(*image, host))
    return Fail(kFailed, "VELKPluginMain failed: " + *fault);
  if (host.Methods().empty())
    return Fail(kFailed, request.module + " registered no methods");

  if (request.list) {
    std::string text;
    for (const refhost::RegisteredMethod &m : host.Methods())
      text += m.declaration + "\n";
    return WriteOutput(request.outPath, text, &error) ? kDone : Fail(kFailed, error);
  }

  const refhost::RegisteredMethod *method = host.FindMethod(request.method);
  if (method == nullptr)
    return Fail(kUsage, "unknown method " + request.method + " (velkhost " + request.module +
                            " --list shows the methods)");
  std::vector<std::optional<refhost::Argument>> args(method->parameters.size());
  for (const std::string &word : request.parameters)
    if (const auto problem = SetParameter(host, *method, word, &args))
      return Fail(kUsage, *problem);

  Report(kStage, "velkhost, reading " + request.inPath + ",");
  uint64_t size = 0;
  const std::optional<refhost::Word> data = ReadInput(host, request.inPath, &size, &error);
  if (!data)
    return Fail(kFailed, error);
  args[0] = refhost::Argument::String(*data);
  const std::string call = method->name + " on " + std::to_string(size) + " bytes";
  std::optional<refhost::Word> result;
  {
    Report(callKind, call + " failed: " + who);
    Progress progress(method->name, emulated ? &inputProgress : nullptr, size);
    result = host.Invoke(method->name, args, &error);
  }
  Report(kStage, who + ", after " + call + ",");
  if (!result)
    return Fail(kUsage, error);
  if (const auto fault = ModuleFault(*image, host))
    return Fail(kFailed, call + " failed: " + *fault);
  if (*result == 0)
    return Fail(kFailed, call + " returned no string (the module serves inputs and results "
                                "of fewer than 2^31 bytes)");
  const refhost::ReferenceHost::String *string = host.Find(*result);
  if (string == nullptr) {
    char handle[32];
    std::snprintf(handle, sizeof handle, "0x%llX", static_cast<unsigned long long>(*result));
    return Fail(kFailed, call + " returned " + handle + ", a handle that the host never made");
  }
  const std::vector<std::string> problems = host.Problems({*data, *result});
  if (!problems.empty())
    return Fail(kFailed, call + " left the host's strings unbalanced: " + problems.front());
  Report(kStage, "velkhost, writing the result,");
  // Straight from the host's string: no copy of the result.
  return WriteOutput(request.outPath, string->block.host, static_cast<size_t>(string->length),
                     &error)
             ? kDone
             : Fail(kFailed, error);
}

// Runs body, with what may escape it (no memory, any other exception) as
// one line and kFailed.
template <class Body> int Caught(Body &&body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return Fail(kFailed, "out of memory");
  } catch (const std::exception &e) {
    return Fail(kFailed, std::string("unexpected error: ") + e.what());
  } catch (...) {
    return Fail(kFailed, "unexpected error");
  }
}

// A signal that ended the child, in words.
std::string SignalWords(int signal) {
  const char *abbreviation = sigabbrev_np(signal);
  const char *description = strsignal(signal);
  return (abbreviation != nullptr ? "SIG" + std::string(abbreviation)
                                  : "signal " + std::to_string(signal)) +
         (description != nullptr ? " (" + std::string(description) + ")" : std::string());
}

// How a contained run ended: the child's own exit status (it said what went
// wrong itself), or velkhost's line for a child that was ended, crashed or
// exited as no run of velkhost does; and the declarations and plug-in SDK
// versions it reported.
struct ChildEnd {
  int status = kFailed;
  std::string failure; // empty when the child reported on its own
  std::vector<std::string> declarations;
  std::vector<std::string> versions;
};

// Runs body in a child process and watches it: a call that the child says
// is running longer than timeLimit seconds (0: no limit) ends it.
template <class Body> ChildEnd Contain(unsigned timeLimit, bool quiet, Body &&body) {
  ChildEnd end;
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) {
    end.failure = std::string("cannot start the module's process: ") + std::strerror(errno);
    return end;
  }
  const int log = memfd_create("velkhost-loader-log", MFD_CLOEXEC);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    end.failure = std::string("cannot start the module's process: ") + std::strerror(errno);
    close(channel[0]);
    close(channel[1]);
    if (log >= 0)
      close(log);
    return end;
  }
  if (child == 0) {
    close(channel[0]);
    gReport = channel[1];
    gLoaderLog = log;
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0)
        dup2(null, STDERR_FILENO);
    }
    const int status = Caught(body);
    std::fflush(stdout);
    std::fflush(stderr);
    Report(kEnd, std::to_string(status));
    _exit(status);
  }
  close(channel[1]);
  std::string stage, buffer;
  bool timed = false;
  auto deadline = std::chrono::steady_clock::now();
  bool timedOut = false, finished = false;
  for (;;) {
    int wait = -1;
    if (timed && timeLimit != 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      wait = static_cast<int>(std::max<long long>(left, 0));
    }
    pollfd watch = {channel[0], POLLIN, 0};
    const int ready = poll(&watch, 1, wait);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0) {
      kill(child, SIGKILL);
      timedOut = true;
      break;
    }
    char chunk[4096];
    const ssize_t n = read(channel[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    buffer.append(chunk, static_cast<size_t>(n));
    for (size_t eol; (eol = buffer.find('\n')) != std::string::npos; buffer.erase(0, eol + 1)) {
      const std::string line = buffer.substr(0, eol);
      if (line.empty())
        continue;
      if (line[0] == kDeclaration || line[0] == kVersion) {
        (line[0] == kDeclaration ? end.declarations : end.versions).push_back(line.substr(1));
        continue;
      }
      if (line[0] == kEnd) {
        finished = true;
        continue;
      }
      stage = line.substr(1);
      timed = line[0] == kCall;
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimit);
    }
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // What the system loader said, when the child ended while it ran.
  std::string said;
  if (log >= 0) {
    char text[512] = {};
    const ssize_t n = pread(log, text, sizeof text - 1, 0);
    said.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
    said = said.substr(0, said.find('\n'));
    close(log);
  }
  const std::string what = stage.empty() ? std::string("the module's process") : stage;
  if (timedOut) {
    end.failure = what + " did not return within " + std::to_string(timeLimit) +
                  " s, the time limit (--time-limit sets it)";
  } else if (WIFSIGNALED(status)) {
    end.status = 128 + WTERMSIG(status);
    end.failure = what + " crashed with " + SignalWords(WTERMSIG(status)) +
                  (said.empty() ? std::string() : ": " + said);
  } else if (finished && WIFEXITED(status) && WEXITSTATUS(status) <= kUsage) {
    end.status = WEXITSTATUS(status);
  } else {
    end.failure = what + " exited with status " + std::to_string(WEXITSTATUS(status)) +
                  (said.empty() ? std::string() : ": " + said);
  }
  return end;
}

// Runs the request through the reference host in a child process.
int RunInReferenceHost(const Request &request) {
  const ChildEnd end = Contain(request.timeLimit, false, [&] { return RunModule(request); });
  if (end.failure.empty())
    return end.status;
  // A reader that went away ends velkhost as it ended the child, silently.
  if (end.status == 128 + SIGPIPE) {
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
  }
  return Fail(kFailed, end.failure);
}

// A way to run a module, picked with --loader: another loader is one more
// row, with a function that takes the same request.
struct Runner {
  const char *name;
  const char *description;
  velkhost::RunFn run;
};

const Runner kRunners[] = {
    {"reference", "the reference host in this process, a Windows DLL under its CPU emulator",
     &RunInReferenceHost},
    {"wine",
     "the Windows test host under Wine, the DLL loaded by a real Windows loader (a "
     "developer's check: needs --windows-host and --wine-runner, from the source tree)",
     &velkhost::RunUnderWine},
};

// Where velkhost looks for the module when none is named, relative to its
// own folder: beside it (a build folder, an unpacked archive), then where
// cmake --install puts the module from the folder where it puts velkhost
// (VELK_INSTALLED_MODULE, from the install rules), so that an install under
// any prefix, DESTDIR or a copy moved elsewhere finds its own module.
const char *const kDefaultModules[] = {"velkcodecs.so", VELK_INSTALLED_MODULE};

// velkhost's own folder, from the file the system ran (links resolved).
std::filesystem::path OwnFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

// The first of kDefaultModules that exists, or "" with *looked set to the
// paths tried.
std::string DefaultModule(std::string *looked = nullptr) {
  const std::filesystem::path folder = OwnFolder();
  std::string tried;
  for (const char *relative : kDefaultModules) {
    const std::filesystem::path candidate = (folder / relative).lexically_normal();
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_regular_file(candidate, ec))
      return candidate.string();
    tried += (tried.empty() ? "" : " and ") + candidate.string();
  }
  if (looked != nullptr)
    *looked = tried;
  return std::string();
}

// The declarations of the module at path and the plug-in SDK versions it
// declares, loaded in a child process as a run loads it; none when it cannot
// be loaded or fails.
ChildEnd ContainedDeclarations(const std::string &module) {
  const ChildEnd end = Contain(kHelpTimeLimit, true, [&] {
    refhost::InputProgress unused;
    bool emulated = false;
    std::string error;
    std::unique_ptr<refhost::ModuleImage> image =
        LoadForRun(module, true, &unused, &emulated, &error);
    if (!image)
      return kFailed;
    refhost::ReferenceHost host(*image);
    host.logging = false;
    Report(emulated ? kStage : kCall, "VELKPluginMain");
    host.Load();
    if (ModuleFault(*image, host))
      return kFailed;
    for (const int32_t version : host.versionsDeclared)
      Report(kVersion, std::to_string(version));
    for (const refhost::RegisteredMethod &m : host.Methods())
      Report(kDeclaration, m.declaration);
    return kDone;
  });
  return end.failure.empty() && end.status == kDone ? end : ChildEnd();
}

// Whether the first word of the command line is a method name rather than a
// module: a name of letters, digits and "_", as a method's is. A module's
// path has a "." or a "/" (./NAME names a file called NAME).
bool IsMethodName(const std::string &word) {
  if (word.empty() || (word[0] >= '0' && word[0] <= '9'))
    return false;
  for (const char c : word)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// The end of --help: the declarations of the module named (or the default
// one), the exit statuses and an example.
std::string HelpFooter(const std::string &named) {
  std::string text;
  const std::string module = named.empty() || IsMethodName(named) ? DefaultModule() : named;
  const ChildEnd loaded = module.empty() ? ChildEnd() : ContainedDeclarations(module);
  if (!loaded.declarations.empty()) {
    std::string versions;
    for (const std::string &version : loaded.versions)
      versions += (versions.empty() ? "" : ", ") + version;
    text += "Methods of " + module +
            (versions.empty() ? std::string(" (it declares no plug-in SDK version)")
                              : " (plug-in SDK version " + versions + ")") +
            ":\n";
    for (const std::string &d : loaded.declarations)
      text += "  " + d + "\n";
    text += "\n";
  }
  if (text.empty())
    text += "Methods: velkhost MODULE --list shows the declarations of a module.\n\n";
  text += std::string("Default module: without MODULE, velkhost loads ") + kDefaultModules[0] +
          " from its own\nfolder (a build folder, an unpacked archive), or else the one "
          "installed with it,\nat this path from its folder:\n  " +
          kDefaultModules[1] +
          "\nso that an install under any prefix or DESTDIR, or moved whole, finds its\n"
          "own. A first word of letters, digits and _ is the method; ./NAME names a\n"
          "module file.\n\n";
  text += "Parameters are name=value words: lineWrap=76; encoding=nil, or a name that\n"
          "iconv --list shows, such as encoding=UTF-8. Integers are decimal. A word with\n"
          "no \"=\" names the input file; \"-\" or none is standard input.\n\n"
          "Exit status: 0 done; 1 failed (module not loadable, a crash, fault or hang of\n"
          "the module, a call past --time-limit, a bad result, an input of 2^31 bytes or\n"
          "more, input or output not readable or writable);\n"
          "2 usage (bad command line, unknown method or parameter, bad value).\n\n"
          "Example: velkhost velkcodecs.so EncodeBase64 lineWrap=0 picture.png -o picture.b64";
  return text;
}

// Writes what --help or --version shows to standard output, checked as any
// output is.
int Show(const CLI::App &app, const CLI::Error &shown) {
  std::ostringstream text;
  app.exit(shown, text, text);
  std::string error;
  return WriteOutput("-", text.str(), &error) ? kDone : Fail(kFailed, error);
}

int Main(int argc, char **argv) {
  Request request;
  std::vector<std::string> words;
  std::string inOption, loader = kRunners[0].name;

  CLI::App app("velkhost: runs one method of a velkcodecs module, as the host language calls "
               "it, on a file or standard input, and writes the result's bytes.",
               "velkhost");
  app.set_version_flag("--version", std::string("velkhost (velkcodecs) ") + VELK_VERSION);
  app.add_option("MODULE", request.module,
                 "the module: a Linux shared library, a Windows DLL (run emulated) or a macOS "
                 "dylib (this machine's slice natively, else arm64 emulated); left out, the "
                 "velkcodecs.so beside velkhost or installed with it");
  app.add_option("METHOD ARGS", words,
                 "the method, then name=value parameters and at most one input FILE (- for "
                 "standard input)");
  app.add_flag("--list", request.list, "list the module's method declarations");
  app.add_option("--in", inOption, "read the input from FILE (- for standard input)")
      ->type_name("FILE");
  app.add_option("-o,--out", request.outPath, "write the result to FILE (- for standard output)")
      ->type_name("FILE");
  app.add_option("--time-limit", request.timeLimit,
                 "stop a call into a native module that runs longer than SECONDS, and fail (0: "
                 "no limit; an emulated module is bounded by its instruction budget)")
      ->type_name("SECONDS")
      ->capture_default_str();
  std::vector<std::string> runnerNames;
  std::string runnerHelp = "how to run the module:";
  for (const Runner &r : kRunners) {
    runnerNames.push_back(r.name);
    runnerHelp += std::string("\n  ") + r.name + ": " + r.description;
  }
  const char *developer = "Developer options";
  app.add_option("--loader", loader, runnerHelp)
      ->check(CLI::IsMember(runnerNames))
      ->capture_default_str()
      ->group(developer);
  app.add_option("--windows-host", request.windowsHost,
                 "for --loader wine: the Windows test host built for the DLL's machine "
                 "(velk_windows_host.exe; default $VELK_WINDOWS_HOST)")
      ->type_name("EXE")
      ->group(developer);
  app.add_option("--wine-runner", request.wineRunner,
                 "for --loader wine: the script that runs it under Wine "
                 "(tools/wine/run_under_wine.sh; default $VELK_WINE_RUNNER)")
      ->type_name("FILE")
      ->group(developer);
  app.footer([&request] { return HelpFooter(request.module); });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return Show(app, e);
  } catch (const CLI::CallForVersion &e) {
    return Show(app, e);
  } catch (const CLI::ParseError &e) {
    return Fail(kUsage, std::string(e.what()) + " (velkhost --help shows the usage)");
  }

  // No module named: the first word is the method, and the module the default.
  const bool defaultModule = request.module.empty() || IsMethodName(request.module);
  if (defaultModule && !request.module.empty())
    words.insert(words.begin(), request.module);

  // The words after MODULE: the method, parameters and the input file.
  std::vector<std::string> files;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i == 0 && !request.list)
      request.method = words[0];
    else if (IsParameter(words[i]))
      request.parameters.push_back(words[i]);
    else
      files.push_back(words[i]);
  }
  if (!inOption.empty())
    files.push_back(inOption);
  if (request.list && !words.empty())
    return Fail(kUsage, "--list takes no method, parameter or file");
  if (!request.list && request.method.empty())
    return Fail(kUsage, "no method given (velkhost --help shows the usage)");
  if (files.size() > 1)
    return Fail(kUsage, "more than one input: " + files[0] + " and " + files[1]);
  if (!files.empty())
    request.inPath = files[0];
  if (loader != "wine" && (!request.windowsHost.empty() || !request.wineRunner.empty()))
    return Fail(kUsage, "--windows-host and --wine-runner go with --loader wine");
  if (defaultModule) {
    std::string looked;
    request.module = DefaultModule(&looked);
    if (request.module.empty())
      return Fail(kFailed, "no module named, and none beside velkhost or installed with it "
                           "(looked for " +
                               looked + "); name it first: velkhost MODULE METHOD ...");
  }

  for (const Runner &r : kRunners)
    if (loader == r.name)
      return r.run(request);
  return Fail(kUsage, "unknown loader " + loader);
}

} // namespace

int main(int argc, char **argv) {
  return Caught([&] { return Main(argc, argv); });
}
