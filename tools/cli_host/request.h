// request.h: one run of velkhost as its command line asks for it, and the
// exit statuses, shared by the ways velkhost can run a module (the reference
// host in this process, and any other loader that takes the same request).
#ifndef VELK_TOOLS_CLI_HOST_REQUEST_H
#define VELK_TOOLS_CLI_HOST_REQUEST_H

#include <string>
#include <vector>

namespace velkhost {

// Exit statuses.
constexpr int kDone = 0;   // the method ran and its result was written
constexpr int kFailed = 1; // the module, the input or the output failed
constexpr int kUsage = 2;  // the command line is wrong

struct Request {
  std::string module;
  std::string method;                  // empty with list
  std::vector<std::string> parameters; // name=value, as given
  std::string inPath = "-";            // "-": standard input
  std::string outPath = "-";           // "-": standard output
  bool list = false;
  // How long one call into a native module may run before it is stopped,
  // in seconds; 0 for no limit.
  unsigned timeLimit = 60;
  // For --loader wine, empty when not given: the Windows test host and the
  // script that runs it under Wine.
  std::string windowsHost;
  std::string wineRunner;
};

// A way to run a module: does the whole run, writes the output and any
// one-line message, and returns the exit status.
using RunFn = int (*)(const Request &request);

} // namespace velkhost

#endif
