// guarded_arena.h: memory between two pages that cannot be touched, for the
// tests and fuzzers that call the passes directly.
//
// An input placed flush against the guard page behind it makes a read past
// its n bytes fault at once, with or without a sanitizer; one placed flush
// against the guard page before it does the same for a read before its first
// byte. Each input runs both ways (Side). A result placed at the end catches
// a write past it. Vector loops are where such slips happen.
#ifndef VELK_TESTS_SUPPORT_GUARDED_ARENA_H
#define VELK_TESTS_SUPPORT_GUARDED_ARENA_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace velkpasses {

// Which guard page a placement stands flush against.
enum class Side { kEnd, kStart };

// Memory between two pages that cannot be touched.
class GuardedArena {
public:
  explicit GuardedArena(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (capacity + page_ - 1) / page_ * page_ + 2 * page_;
    void *base = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
      base_ = nullptr;
      return;
    }
    base_ = static_cast<uint8_t *>(base);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + span_ - page_, page_, PROT_NONE);
  }
  ~GuardedArena() {
    if (base_ != nullptr)
      munmap(base_, span_);
  }
  GuardedArena(const GuardedArena &) = delete;
  GuardedArena &operator=(const GuardedArena &) = delete;

  // n bytes that end at the guard page behind them, or start at the one
  // before them.
  uint8_t *Place(size_t n, Side side = Side::kEnd) {
    return side == Side::kStart ? base_ + page_ : base_ + span_ - page_ - n;
  }
  size_t Capacity() const { return span_ - 2 * page_; }
  bool Ok() const { return base_ != nullptr; }

private:
  uint8_t *base_ = nullptr;
  size_t page_ = 0;
  size_t span_ = 0;
};

// The arenas of a process's runs: inputs up to 1 MiB, and results up to four
// times as long (an escaping encoder's result is at most about 3.1 times).
inline GuardedArena &InputArena() {
  static GuardedArena arena(size_t{1} << 20);
  return arena;
}
inline GuardedArena &OutputArena() {
  static GuardedArena arena(size_t{4} << 20);
  return arena;
}

} // namespace velkpasses

#endif
