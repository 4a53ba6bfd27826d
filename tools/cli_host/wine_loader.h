// wine_loader.h: velkhost's real-loader mode.
//
//   velkhost --loader wine DLL METHOD [name=value ...] [FILE | - | --in FILE] [-o FILE]
//
// runs the call through the Windows test host (tools/windows_host) under the
// Wine that scripts/wine_setup.sh set up for the DLL's machine, so that the
// system's own loader, not the reference host's, loads the DLL. Input and
// output are as in velkhost's own mode; --list is not offered.
#ifndef VELK_TOOLS_CLI_HOST_WINE_LOADER_H
#define VELK_TOOLS_CLI_HOST_WINE_LOADER_H

#include "tools/cli_host/request.h"

namespace velkhost {

// Runs the request's call under Wine; returns velkhost's exit status.
int RunUnderWine(const Request &request);

} // namespace velkhost

#endif
