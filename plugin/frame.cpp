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
    uint8_t *bytes = reinterpret_cast<uint8_t *>(StringGetCString(result));
    if (bytes == nullptr || StringByteLength(result) == 0)
      return;
    // The host keeps one writable byte behind the size bytes and no more: a
    // length that is not the size built is not trusted with a write.
    const int64_t at = StringByteLength(result);
    if (at == size)
      bytes[at] = 0;
  }
}

// Hands a decoder's built string to DefineEncoding with the caller's encoding,
// gives back the hold on the built string and returns DefineEncoding's string;
// returns the built string itself, still held, when DefineEncoding is missing.
VELKString ApplyTextEncoding(VELKString built, VELKObject encoding) {
  if (!HostEntryAvailable(kSlotDefineEncoding))
    return built;
  const VELKString result = DefineEncoding(built, encoding);
  VELKUnlockString(built);
  return result;
}

} // namespace

VELKString RunMethod(const MethodRow &row, VELKString data, int32_t lineWrap, VELKObject encoding) {
  if (data == nullptr)
    return nullptr;

  const bool locked = HostEntryAvailable(kSlotVELKLockString);
  if (locked)
    VELKLockString(data);

  // Every table of the passes is constant data, built with the module: no
  // set-up.
  const codecs::PassPair &passes = codecs::ChosenImplementation().passes[row.method];

  const bool sizeReadsInput = row.sizePass == kSizeReadsInput;
  const uint8_t *in = nullptr;
  if (sizeReadsInput)
    in = reinterpret_cast<const uint8_t *>(StringGetCString(data));
  const int64_t n = StringByteLength(data);

  VELKString result = nullptr;
  if (n >= 0 && n <= codecs::kMaxSize && (!sizeReadsInput || Readable(in, n))) {
    const uint32_t count = static_cast<uint32_t>(n);
    // Size pass, then the result built at exactly that size.
    // Every codec gives no bytes for no bytes: an empty input skips the passes.
    const int64_t size = count == 0 ? 0 : passes.size(in, count, lineWrap);
    if (size >= 0 && size <= codecs::kMaxSize)
      result = VELKBuildString(nullptr, static_cast<int32_t>(size));
    if (result != nullptr) {
      // Addresses of both strings, in the row's order; the input's again,
      // since building the result may have moved the argument's bytes.
      uint8_t *out = nullptr;
      if (row.addressOrder == kInputAddressFirst) {
        in = reinterpret_cast<const uint8_t *>(StringGetCString(data));
        out = reinterpret_cast<uint8_t *>(StringGetCString(result));
      } else {
        out = reinterpret_cast<uint8_t *>(StringGetCString(result));
        in = reinterpret_cast<const uint8_t *>(StringGetCString(data));
      }
      if (Readable(in, n) && Readable(out, size)) {
        // Write pass, then the zero byte.
        if (size != 0)
          passes.write(in, count, lineWrap, out, static_cast<uint32_t>(size));
        StoreZeroByte(row, result, out, size);
      } else {
        // No address to go through: give the result back unfinished.
        VELKUnlockString(result);
        result = nullptr;
      }
    }
  }

  if (locked)
    VELKUnlockString(data);
  if (result == nullptr)
    return nullptr;

  // Finish: tag an encoder's result, hand a decoder's to DefineEncoding.
  if (row.finish == kTagASCII) {
    VELKSetStringEncoding(result, kEncodingASCII);
    return result;
  }
  return ApplyTextEncoding(result, encoding);
}

} // namespace plugin
