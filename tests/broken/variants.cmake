# The deliberately broken Windows DLLs and native modules, one row each, read
# by every build that makes or runs them: the Windows sub-builds
# (tools/windows_host/CMakeLists.txt), the native shims
# (tests/broken/broken_modules.cmake) and the Windows-loader suite
# (tests/windows_loader.cmake). A row is
#
#   VARIANT|MADE|RUN|GROUP|MESSAGE
#
# MADE: how the module is made. A fault name (kOverrun, ...) is a build of
#   the module's sources with host_shim.cpp in front of the resolver and
#   VELK_BROKEN_FAULT set to it; "import" is a build with import.cpp; "patch"
#   is a copy of the shipped DLL that break_dll.cpp changes.
# RUN: where it must fail, a comma-separated list of "wine" (the Windows test host under Wine),
#   "native" (the reference host, on a native build of the fault) and
#   "emulated" (the reference host, on the Windows builds emulated).
# GROUP, MESSAGE: for "wine", the Windows test host's group that must fail,
#   and the text that its FAIL line must hold (empty: any FAIL line).
# The reference host's own expectations of each native fault are in
# tests/broken_module_test.cpp.
set(VELK_BROKEN_VARIANTS
    "import|import|wine|image|"
    "overrun|kOverrun|wine,native|cases|"
    "keep-lock|kKeepLock|wine,native|cases|the input's locks and holds do not balance"
    "keep-build|kKeepBuild|wine,native|cases|a string the module built is still held"
    "wrong-tag|kWrongTag|wine|cases|the encoder's result is not its built string tagged US-ASCII"
    "bad-handle|kBadHandle|wine,native|cases|a host call broke the rules"
    "lock-result|kLockResult|wine|cases|the result is still locked"
    "read-before|kReadBefore|native,emulated||"
    "relocation|patch|wine|relocated|"
    "export-name|patch|wine|registration|")

# velk_broken_variant(ROW): the fields of a row, as broken_variant,
# broken_made, broken_group and broken_message, and broken_runs, which is
# true when the row's RUN names the place given as second argument.
macro(velk_broken_variant row place)
  string(REPLACE "|" ";" broken_fields "${row}")
  list(GET broken_fields 0 broken_variant)
  list(GET broken_fields 1 broken_made)
  list(GET broken_fields 2 broken_run)
  list(GET broken_fields 3 broken_group)
  list(GET broken_fields 4 broken_message)
  set(broken_runs FALSE)
  if(",${broken_run}," MATCHES ",${place},")
    set(broken_runs TRUE)
  endif()
endmacro()
