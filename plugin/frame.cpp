// frame.cpp: the method frame, one straight line of host calls around the
// codec's size and write passes.
//
// Guarantees: a null data makes no host call at all; the argument is unlocked
// only when this call locked it; no null pointer is read or written and no
// null handle is unlocked or tagged; nothing is built for an input or result
// of 2^31 bytes or more (or a negative length), and such a call returns null.
// When the host gives no address for bytes that must be read or written, the
// call gives back what it holds and returns null.
#include "plugin/frame.h"

#include "codecs/implementations.h"
#include "plugin/host_cache.h"

namespace plugin {

namespace {

#define VELK_FRAME_INLINE __attribute__((always_inline)) inline

// The address of a host entry for a call: its cache slot, read here, and only
// while the slot is empty the lookup rule of HostEntryAddress, so that the
// first use asks the host at the same point as the wrappers do. Null when the
// host does not supply it.
template <HostSlot kSlot, class Fn> VELK_FRAME_INLINE Fn Entry() {
  void *address = __atomic_load_n(&gHostEntryCache.slot[kSlot], __ATOMIC_RELAXED);
  if (__builtin_expect(address == nullptr, 0))
    address = HostEntryAddress(kSlot);
  return reinterpret_cast<Fn>(address);
}

// The byte address of a string, null when StringGetCString is unavailable.
VELK_FRAME_INLINE char *CString(VELKString s) {
  const StringGetCStringFn fn = Entry<kSlotStringGetCString, StringGetCStringFn>();
  return fn == nullptr ? nullptr : fn(s);
}

// A string's byte length through LenB, 0 when LenB is unavailable.
VELK_FRAME_INLINE int64_t ByteLength(VELKString s) {
  const LenBFn fn = Entry<kSlotLenB, LenBFn>();
  return fn == nullptr ? 0 : fn(s);
}

// Gives back the hold on a string, when VELKUnlockString is there.
VELK_FRAME_INLINE void Unlock(VELKString s) {
  const VELKUnlockStringFn fn = Entry<kSlotVELKUnlockString, VELKUnlockStringFn>();
  if (fn != nullptr)
    fn(s);
}

// Whether n bytes may be read at p: any pointer serves for none.
inline bool Readable(const void *p, int64_t n) {
  return p != nullptr || n == 0;
}

// Stores the zero byte that the row asks for behind a result of size bytes.
void StoreZeroByte(const MethodRow &row, VELKString result, uint8_t *out, int64_t size) {
  if (row.zeroByte == kZeroAtSize) {
    if (out != nullptr)
      out[size] = 0;
    return;
  }
  if (row.zeroByte == kZeroAtByteLength) {
    uint8_t *bytes = reinterpret_cast<uint8_t *>(CString(result));
    if (bytes == nullptr || ByteLength(result) == 0)
      return;
    // The host keeps one writable byte behind the size bytes and no more: a
    // length that is not the size built is not trusted with a write.
    const int64_t at = ByteLength(result);
    if (at == size)
      bytes[at] = 0;
  }
}

// Hands a decoder's built string to DefineEncoding with the caller's encoding,
// gives back the hold on the built string and returns DefineEncoding's string;
// returns the built string itself, still held, when DefineEncoding is missing.
VELKString ApplyTextEncoding(VELKString built, VELKObject encoding) {
  const DefineEncodingFn define = Entry<kSlotDefineEncoding, DefineEncodingFn>();
  if (define == nullptr)
    return built;
  const VELKString result = define(built, encoding);
  Unlock(built);
  return result;
}

} // namespace

VELKString RunMethod(const MethodRow &row, VELKString data, int32_t lineWrap, VELKObject encoding) {
  // Null data: null result, no host call.
  if (data == nullptr)
    return nullptr;

  // Lock the argument, remembering whether a lock was taken.
  const VELKLockStringFn lock = Entry<kSlotVELKLockString, VELKLockStringFn>();
  const bool locked = lock != nullptr;
  if (locked)
    lock(data);

  // Codec set-up: the chosen implementation's passes; every table is
  // constant data, built with the module.
  const codecs::PassPair &passes = codecs::ChosenImplementation().passes[row.method];

  // Byte address and length of the input.
  const uint8_t *in = nullptr;
  if (row.sizeReadsInput)
    in = reinterpret_cast<const uint8_t *>(CString(data));
  const int64_t n = ByteLength(data);

  VELKString result = nullptr;
  if (n >= 0 && n <= codecs::kMaxSize && (!row.sizeReadsInput || Readable(in, n))) {
    const uint32_t count = static_cast<uint32_t>(n);
    // Size pass, then the result built at exactly that size.
    // Every codec gives no bytes for no bytes: an empty input skips the passes.
    const int64_t size = count == 0 ? 0 : passes.size(in, count, lineWrap);
    if (size >= 0 && size <= codecs::kMaxSize) {
      const VELKBuildStringFn build = Entry<kSlotVELKBuildString, VELKBuildStringFn>();
      if (build != nullptr)
        result = build(nullptr, static_cast<int32_t>(size));
    }
    if (result != nullptr) {
      // Addresses of both strings, in the row's order.
      uint8_t *out = nullptr;
      if (row.inputBeforeOutput) {
        in = reinterpret_cast<const uint8_t *>(CString(data));
        out = reinterpret_cast<uint8_t *>(CString(result));
      } else {
        out = reinterpret_cast<uint8_t *>(CString(result));
        in = reinterpret_cast<const uint8_t *>(CString(data));
      }
      if (Readable(in, n) && Readable(out, size)) {
        // Write pass, then the zero byte.
        if (size != 0)
          passes.write(in, count, lineWrap, out, static_cast<uint32_t>(size));
        StoreZeroByte(row, result, out, size);
      } else {
        // No address to go through: give the result back unfinished.
        Unlock(result);
        result = nullptr;
      }
    }
  }

  // Unlock the argument, if this call locked it.
  if (locked)
    Unlock(data);
  if (result == nullptr)
    return nullptr;

  // Finish: tag an encoder's result, hand a decoder's to DefineEncoding.
  if (row.finish == kTagASCII) {
    const VELKSetStringEncodingFn tag =
        Entry<kSlotVELKSetStringEncoding, VELKSetStringEncodingFn>();
    if (tag != nullptr)
      tag(result, kEncodingASCII);
    return result;
  }
  return ApplyTextEncoding(result, encoding);
}

} // namespace plugin
