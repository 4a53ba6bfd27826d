// wine_loader.cpp: velkhost --loader wine, through the Windows test host.
//
// The DLL's machine (from its headers) picks the test host of that machine's
// Windows build and the Wine set up for it; the call runs as
//   tools/windows_host/run_under_wine.sh MACHINE HOST.exe DLL call METHOD ...
// with velkhost's standard input (or --in FILE) and output. The test host
// reports its own failures in one line on standard error.
#include "tools/cli_host/wine_loader.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/reference_host/pe_image.h"

namespace cli {

namespace {

int Fail(const std::string &what) {
  std::fprintf(stderr, "velkhost: %s\n", what.c_str());
  return 2;
}

} // namespace

int RunWithLoader(int argc, char **argv) {
  if (argc < 3)
    return Fail("usage: velkhost --loader wine DLL METHOD [name=value ...] [--in FILE]");
  if (std::string(argv[0]) != "wine")
    return Fail(std::string("unknown loader ") + argv[0] + " (the one loader is wine)");
  std::error_code ec;
  const std::string dll = std::filesystem::absolute(argv[1], ec).string();
  std::vector<uint8_t> bytes;
  std::string error;
  refhost::PEImage pe;
  if (!refhost::ReadFileBytes(dll, &bytes, &error))
    return Fail(error);
  if (!refhost::ParsePEImage(bytes, &pe, &error))
    return Fail(dll + ": " + error);
  const char *machine = pe.machine == refhost::kMachineAMD64   ? "x64"
                        : pe.machine == refhost::kMachineARM64 ? "arm64"
                                                               : nullptr;
  if (machine == nullptr)
    return Fail(dll + " is neither an x64 nor an ARM64 DLL");

  const std::string source = VELK_SOURCE_DIR;
  const std::string wineEnv = source + "/build/wine/" + machine + ".env";
  if (!std::filesystem::exists(wineEnv))
    return Fail(std::string("no Wine set up for ") + machine + ": run scripts/wine_setup.sh");
  const char *hostOverride = std::getenv("VELK_WINDOWS_HOST");
  const std::string host =
      hostOverride != nullptr && *hostOverride != '\0'
          ? std::string(hostOverride)
          : source + "/build/windows-" + machine + "/tools/windows_host/velk_windows_host.exe";
  if (!std::filesystem::exists(host))
    return Fail("no Windows test host at " + host + " (build the windows-" + machine + " preset)");

  std::vector<std::string> args = {
      source + "/tools/windows_host/run_under_wine.sh", machine, host, dll, "call", argv[2]};
  std::string inPath;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--in") {
      if (i + 1 >= argc)
        return Fail("--in needs a file");
      inPath = argv[++i];
    } else {
      args.push_back(arg);
    }
  }
  int input = -1;
  if (!inPath.empty() && (input = open(inPath.c_str(), O_RDONLY)) < 0)
    return Fail("cannot read " + inPath);

  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0)
    return Fail("cannot start Wine");
  if (child == 0) {
    if (input >= 0)
      dup2(input, 0);
    std::vector<char *> words;
    for (std::string &a : args)
      words.push_back(a.data());
    words.push_back(nullptr);
    execv(words[0], words.data());
    std::fprintf(stderr, "velkhost: cannot run %s\n", words[0]);
    _exit(127);
  }
  if (input >= 0)
    close(input);
  int status = 0;
  if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status))
    return Fail("Wine did not finish the call");
  const int code = WEXITSTATUS(status);
  // 1, 2 and 3 are the test host's own failures, named on standard error.
  if (code != 0 && code != 1 && code != 2 && code != 3 && code != 127)
    return Fail("Wine ended the call with exit code " + std::to_string(code));
  return code;
}

} // namespace cli
