// wine_loader.cpp: velkhost --loader wine, through the Windows test host.
//
// The test host (--windows-host, or $VELK_WINDOWS_HOST) and the script that
// runs a Windows program under Wine (--wine-runner, or $VELK_WINE_RUNNER)
// are a developer's, built and set up in the source tree: nothing of them
// ships, and velkhost knows no path to them of its own. The call runs as
//   RUNNER MACHINE HOST.exe DLL call METHOD [name=value ...]
// with MACHINE (x64 or arm64) from the DLL's headers, and the request's
// input and output as its standard input and output. The runner and the
// test host report their own failures in one line on standard error.
#include "tools/wine/wine_loader.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/images/pe_image.h"

namespace velkhost {

namespace {

int Fail(int status, const std::string &what) {
  std::fprintf(stderr, "velkhost: %s\n", what.c_str());
  return status;
}

// The option's value, or else the environment variable's.
std::string OptionOrEnvironment(const std::string &option, const char *variable) {
  if (!option.empty())
    return option;
  const char *value = std::getenv(variable);
  return value != nullptr ? value : "";
}

// Opens path ("-": keep fd) for the child's descriptor fd; -1 on failure.
int OpenFor(const std::string &path, int fd, int flags) {
  if (path == "-")
    return fd;
  return open(path.c_str(), flags, 0644);
}

} // namespace

int RunUnderWine(const Request &request) {
  std::error_code ec;
  if (request.list)
    return Fail(kUsage, "--list is not offered with --loader wine");
  const std::string host = OptionOrEnvironment(request.windowsHost, "VELK_WINDOWS_HOST");
  const std::string runner = OptionOrEnvironment(request.wineRunner, "VELK_WINE_RUNNER");
  if (host.empty() || runner.empty())
    return Fail(kUsage, "--loader wine runs the Windows test host under Wine, a developer's "
                        "check from the source tree: give --windows-host EXE and --wine-runner "
                        "FILE (or VELK_WINDOWS_HOST and VELK_WINE_RUNNER)");
  if (!std::filesystem::is_regular_file(host, ec))
    return Fail(kFailed, "no Windows test host at " + host);
  if (!std::filesystem::is_regular_file(runner, ec))
    return Fail(kFailed, "no Wine runner at " + runner);
  const std::string dll = std::filesystem::absolute(request.module, ec).string();
  std::vector<uint8_t> bytes;
  std::string error;
  refhost::PEImage pe;
  if (!refhost::ReadFileBytes(dll, &bytes, &error))
    return Fail(kFailed, error);
  if (!refhost::ParsePEImage(bytes, &pe, &error))
    return Fail(kFailed, dll + ": " + error);
  const char *machine = pe.machine == refhost::kMachineAMD64   ? "x64"
                        : pe.machine == refhost::kMachineARM64 ? "arm64"
                                                               : nullptr;
  if (machine == nullptr)
    return Fail(kFailed, dll + " is neither an x64 nor an ARM64 DLL");

  std::vector<std::string> args = {runner, machine, std::filesystem::absolute(host, ec).string(),
                                   dll,    "call",  request.method};
  args.insert(args.end(), request.parameters.begin(), request.parameters.end());

  const int input = OpenFor(request.inPath, 0, O_RDONLY);
  if (input < 0)
    return Fail(kFailed, "cannot read " + request.inPath + ": " + std::strerror(errno));
  const int output = OpenFor(request.outPath, 1, O_WRONLY | O_CREAT | O_TRUNC);
  if (output < 0)
    return Fail(kFailed, "cannot write " + request.outPath + ": " + std::strerror(errno));

  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0)
    return Fail(kFailed, "cannot start Wine");
  if (child == 0) {
    dup2(input, 0);
    dup2(output, 1);
    std::vector<char *> words;
    for (std::string &a : args)
      words.push_back(a.data());
    words.push_back(nullptr);
    execv(words[0], words.data());
    std::fprintf(stderr, "velkhost: cannot run %s\n", words[0]);
    _exit(127);
  }
  if (input != 0)
    close(input);
  if (output != 1)
    close(output);
  int status = 0;
  if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status))
    return Fail(kFailed, "Wine did not finish the call");
  const int code = WEXITSTATUS(status);
  if (code == 0)
    return kDone;
  // 1, 2 and 3 are the runner's or the test host's own failures, already
  // named on standard error in one line; 127 is a runner or Wine that could
  // not be started.
  if (code == 1 || code == 2 || code == 3 || code == 127)
    return kFailed;
  return Fail(kFailed, "Wine ended the call with exit code " + std::to_string(code));
}

} // namespace velkhost
