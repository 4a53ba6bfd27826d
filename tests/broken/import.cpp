// import.cpp: the fault of velkcodecs-import.dll, a DLL that imports from
// the operating system: one function that calls into kernel32, kept in the
// link by /INCLUDE. The Windows-loader suite must fail this DLL.
#include <stdint.h>

extern "C" __declspec(dllimport) uint32_t GetLastError();

extern "C" uint32_t VelkBrokenImport() {
  return GetLastError();
}
