// wine_loader.h: velkhost's real-loader mode.
//
//   velkhost --loader wine DLL METHOD [name=value ...] [--in FILE]
//
// runs the call through the Windows test host (tools/windows_host) under the
// Wine that scripts/wine_setup.sh set up for the DLL's machine, so that the
// system's own loader, not the reference host's, loads the DLL. Input and
// output are as in velkhost's own mode.
#ifndef VELK_TOOLS_CLI_HOST_WINE_LOADER_H
#define VELK_TOOLS_CLI_HOST_WINE_LOADER_H

namespace cli {

// Runs the mode on the arguments after "--loader": the loader's name, the
// DLL, the method and its parameters. Returns velkhost's exit code.
int RunWithLoader(int argc, char **argv);

} // namespace cli

#endif
