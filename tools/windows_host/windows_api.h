// windows_api.h: the few kernel32 functions that the Windows test host calls,
// declared here in the host's own terms, with the constants it passes.
//
// The host is built without a C runtime and without the platform's headers;
// kernel32.def lists the same functions for the import library. On x64 and
// ARM64 there is one calling convention, so no decoration is needed. 32-bit
// Windows integers are uint32_t, handles and modules are void pointers.
#ifndef VELK_TOOLS_WINDOWS_HOST_WINDOWS_API_H
#define VELK_TOOLS_WINDOWS_HOST_WINDOWS_API_H

#include <stddef.h>
#include <stdint.h>

namespace win {

// What the system tells a vectored exception handler: the record of the
// exception (code, flags, chained record, address, parameter count and
// parameters) and the processor context, which the host does not read.
struct ExceptionRecord {
  uint32_t code;
  uint32_t flags;
  ExceptionRecord *chained;
  void *address;
  uint32_t parameterCount;
  uint64_t parameters[15];
};
struct ExceptionPointers {
  ExceptionRecord *record;
  void *context;
};
typedef int32_t (*VectoredHandler)(ExceptionPointers *exception);

constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemReserve = 0x2000;
constexpr uint32_t kMemRelease = 0x8000;
constexpr uint32_t kPageNoAccess = 0x01;
constexpr uint32_t kPageReadWrite = 0x04;
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kFileShareRead = 0x1;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kStdInput = static_cast<uint32_t>(-10);
constexpr uint32_t kStdOutput = static_cast<uint32_t>(-11);
constexpr uint32_t kStdError = static_cast<uint32_t>(-12);
constexpr uint32_t kAccessViolation = 0xC0000005u;
constexpr int32_t kContinueSearch = 0;

} // namespace win

extern "C" {
__declspec(dllimport) void *AddVectoredExceptionHandler(uint32_t first,
                                                        win::VectoredHandler handler);
__declspec(dllimport) int CloseHandle(void *handle);
__declspec(dllimport) void *CreateFileA(const char *path, uint32_t access, uint32_t share,
                                        void *security, uint32_t disposition, uint32_t flags,
                                        void *templateFile);
[[noreturn]] __declspec(dllimport) void ExitProcess(uint32_t code);
__declspec(dllimport) int FreeLibrary(void *module);
__declspec(dllimport) char *GetCommandLineA();
__declspec(dllimport) uint32_t GetLastError();
__declspec(dllimport) void *GetProcAddress(void *module, const char *name);
__declspec(dllimport) void *GetProcessHeap();
__declspec(dllimport) void *GetStdHandle(uint32_t which);
__declspec(dllimport) void *HeapAlloc(void *heap, uint32_t flags, size_t size);
__declspec(dllimport) int HeapFree(void *heap, uint32_t flags, void *memory);
__declspec(dllimport) void *LoadLibraryA(const char *path);
__declspec(dllimport) int ReadFile(void *file, void *buffer, uint32_t size, uint32_t *read,
                                   void *overlapped);
__declspec(dllimport) void *VirtualAlloc(void *address, size_t size, uint32_t type,
                                         uint32_t protect);
__declspec(dllimport) int VirtualFree(void *address, size_t size, uint32_t type);
__declspec(dllimport) int VirtualProtect(void *address, size_t size, uint32_t protect,
                                         uint32_t *oldProtect);
__declspec(dllimport) int WriteFile(void *file, const void *buffer, uint32_t size,
                                    uint32_t *written, void *overlapped);
}

#endif
