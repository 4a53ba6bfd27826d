// velkhost: runs one method of a velkcodecs module on a file or standard
// input, the way the host language would call it, and writes the result's
// bytes to standard output or a file.
//
//   velkhost MODULE --list
//   velkhost MODULE METHOD [name=value ...] [FILE | - | --in FILE] [-o FILE]
//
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
// left locked, or an output that cannot be written all fail the run. On a
// terminal, a call that takes longer than two seconds shows its progress on
// standard error: under the emulator the share of the input read so far,
// natively the time it has run.
//
// The ways to run a module are rows of kRunners; --loader picks one, and each
// takes the same Request (request.h).
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/cli_host/request.h"
#include "tools/reference_host/module_loader.h"
#include "tools/reference_host/reference_host.h"
#include "tools/wine/wine_loader.h"

namespace {

using velkhost::kDone;
using velkhost::kFailed;
using velkhost::kUsage;
using velkhost::Request;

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

// Reads all of a file, or of standard input for "-".
bool ReadInput(const std::string &path, std::string *bytes, std::string *error) {
  FILE *file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    *error = "cannot read " + path + ": " + std::strerror(EISDIR);
    if (file != stdin)
      std::fclose(file);
    return false;
  }
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode))
    bytes->reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes->append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  const int why = errno;
  if (file != stdin)
    std::fclose(file);
  if (failed) {
    *error = "cannot read " + (path == "-" ? std::string("standard input") : path) + ": " +
             std::strerror(why);
    return false;
  }
  return true;
}

// Writes bytes to a file, or to standard output for "-", and checks that
// they arrived (a full disk shows at the flush or the close).
bool WriteOutput(const std::string &path, const std::string &bytes, std::string *error) {
  FILE *file = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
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
// pass over them; otherwise the time the call has run.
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
        std::fprintf(stderr, "\rvelkhost: %s: pass %u over the input, %3d%% read, %lld s",
                     method_.c_str(), input_->pass.load(),
                     static_cast<int>(100.0 * static_cast<double>(input_->read.load()) /
                                      static_cast<double>(total_)),
                     seconds);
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

// Runs the request through the reference host in this process.
int RunInReferenceHost(const Request &request) {
  refhost::InputProgress inputProgress;
  refhost::LoadOptions options;
  options.native.catchFaults = true;
  options.emulator.printFaults = false;
  const bool emulated = refhost::RunsEmulated(request.module);
  if (emulated && isatty(STDERR_FILENO) && !request.list)
    options.emulator.inputProgress = &inputProgress;
  std::string error;
  std::unique_ptr<refhost::ModuleImage> image =
      refhost::LoadModule(request.module, &error, options);
  if (!image)
    return Fail(kFailed, error);
  refhost::ReferenceHost host(*image);
  host.logging = false;
  host.Load();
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

  std::string input;
  if (!ReadInput(request.inPath, &input, &error))
    return Fail(kFailed, error);
  const refhost::Word data = host.NewString(input);
  args[0] = refhost::Argument::String(data);
  std::optional<refhost::Word> result;
  {
    Progress progress(method->name, emulated ? &inputProgress : nullptr, input.size());
    result = host.Invoke(method->name, args, &error);
  }
  if (!result)
    return Fail(kUsage, error);
  const std::string call = method->name + " on " + std::to_string(input.size()) + " bytes";
  if (const auto fault = ModuleFault(*image, host))
    return Fail(kFailed, call + " failed: " + *fault);
  if (*result == 0)
    return Fail(kFailed, call + " returned no string (the module serves inputs and results "
                                "of fewer than 2^31 bytes)");
  if (host.Find(*result) == nullptr) {
    char handle[32];
    std::snprintf(handle, sizeof handle, "0x%llX", static_cast<unsigned long long>(*result));
    return Fail(kFailed, call + " returned " + handle + ", a handle that the host never made");
  }
  const std::vector<std::string> problems = host.Problems({data, *result});
  if (!problems.empty())
    return Fail(kFailed, call + " left the host's strings unbalanced: " + problems.front());
  return WriteOutput(request.outPath, host.Bytes(*result), &error) ? kDone : Fail(kFailed, error);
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

// The module that --help lists when none is named: the native module beside
// velkhost, in a build folder or an unpacked archive, or installed below it.
std::string DefaultModule() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return std::string();
  for (const char *relative : {"velkcodecs.so", "../lib/velkcodecs/velkcodecs.so"}) {
    const std::filesystem::path candidate = self.parent_path() / relative;
    if (std::filesystem::is_regular_file(candidate, ec))
      return candidate.lexically_normal().string();
  }
  return std::string();
}

// The end of --help: the declarations of the module named (or the default
// one), the exit statuses and an example.
std::string HelpFooter(const std::string &named) {
  std::string text;
  const std::string module = named.empty() ? DefaultModule() : named;
  std::string error;
  refhost::LoadOptions options;
  options.native.catchFaults = true;
  options.emulator.printFaults = false;
  std::unique_ptr<refhost::ModuleImage> image =
      module.empty() ? nullptr : refhost::LoadModule(module, &error, options);
  if (image) {
    refhost::ReferenceHost host(*image);
    host.logging = false;
    host.Load();
    if (!ModuleFault(*image, host) && !host.Methods().empty()) {
      text += "Methods of " + module + ":\n";
      for (const refhost::RegisteredMethod &m : host.Methods())
        text += "  " + m.declaration + "\n";
      text += "\n";
    }
  }
  if (text.empty())
    text += "Methods: velkhost MODULE --list shows the declarations of a module.\n\n";
  text += "Parameters are name=value words: lineWrap=76; encoding=nil, or a name that\n"
          "iconv --list shows, such as encoding=UTF-8. Integers are decimal. A word with\n"
          "no \"=\" names the input file; \"-\" or none is standard input.\n\n"
          "Exit status: 0 done; 1 failed (module not loadable, a crash, fault or hang of\n"
          "the module, a bad result, input or output not readable or writable);\n"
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

} // namespace

int main(int argc, char **argv) {
  Request request;
  std::vector<std::string> words;
  std::string inOption, loader = kRunners[0].name;

  CLI::App app("velkhost: runs one method of a velkcodecs module, as the host language calls "
               "it, on a file or standard input, and writes the result's bytes.",
               "velkhost");
  app.set_version_flag("--version", std::string("velkhost (velkcodecs) ") + VELK_VERSION);
  app.add_option("MODULE", request.module,
                 "the module: a Linux shared library, a Windows DLL (run emulated) or a macOS "
                 "dylib (this machine's slice natively, else arm64 emulated)")
      ->required();
  app.add_option("METHOD ARGS", words,
                 "the method, then name=value parameters and at most one input FILE (- for "
                 "standard input)");
  app.add_flag("--list", request.list, "list the module's method declarations");
  app.add_option("--in", inOption, "read the input from FILE (- for standard input)")
      ->type_name("FILE");
  app.add_option("-o,--out", request.outPath, "write the result to FILE (- for standard output)")
      ->type_name("FILE");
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

  for (const Runner &r : kRunners)
    if (loader == r.name)
      return r.run(request);
  return Fail(kUsage, "unknown loader " + loader);
}
