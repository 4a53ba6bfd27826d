// wine_loader.h: velkhost's real-loader mode.
//
//   velkhost --loader wine --windows-host EXE --wine-runner FILE
//            DLL METHOD [name=value ...] [FILE | - | --in FILE] [-o FILE]
//
// runs the call through the Windows test host (tools/windows_host, built for
// the DLL's machine) under Wine, started by the runner script
// (tools/wine/run_under_wine.sh, with the Wine that
// tools/wine/wine_setup.sh set up), so that the system's own loader, not the
// reference host's, loads the DLL. A developer's check: both come from the
// source tree, named by the options or by VELK_WINDOWS_HOST and
// VELK_WINE_RUNNER. Input and output are as in velkhost's own mode; --list
// is not offered.
#ifndef VELK_TOOLS_CLI_HOST_WINE_LOADER_H
#define VELK_TOOLS_CLI_HOST_WINE_LOADER_H

#include "tools/cli_host/request.h"

namespace velkhost {

// Runs the request's call under Wine; returns velkhost's exit status.
int RunUnderWine(const Request &request);

} // namespace velkhost

#endif
