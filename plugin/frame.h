// frame.h: the method frame that every method function runs around its codec,
// one straight line of host calls around the codec's size and write passes.
//
// A method is described by one row: the record that registers it with the
// host (its function and declaration text), which pair of passes
// of the chosen implementation it runs (codecs/implementations.h), and the
// few ways in which methods differ toward the host (whether the size pass
// reads the input, the order of the two byte-address calls, the zero byte
// behind the result, and how the result is finished).
//
// The frame is a template over the method and its ways, inlined into the
// method's own function (plugin/methods.cpp): each method function is its
// frame with the ways decided when the module is built, so a call spends
// nothing on reading its row, and each host service is one load of its slot,
// a test and the call.
//
// Guarantees: a null data makes no host call at all; the argument is unlocked
// only when this call locked it; no null pointer is read or written and no
// null handle is unlocked or tagged; nothing is built for an input or result
// of 2^31 bytes or more (or a negative length), and such a call returns null.
// When the host gives no address for bytes that must be read or written, the
// call gives back what it holds and returns null.
#ifndef VELK_PLUGIN_FRAME_H
#define VELK_PLUGIN_FRAME_H

#include "codecs/codec.h"
#include "codecs/cpu.h"
#include "codecs/implementations.h"
#include "host/host_api.h"
#include "plugin/host_cache.h"

namespace plugin {

// The argument that a method's declaration takes beside its data, and so the
// shape of its method function.
enum Argument : uint8_t {
  kIntegerArgument,  // an Integer, of which the low 32 bits count
  kEncodingArgument, // a TextEncoding, handed to DefineEncoding
  kNoArgument,       // data alone
};

// Whether the size pass reads the input.
enum SizePass : uint8_t {
  kSizeFromLength, // no: the size follows from n (and lineWrap), so no input address is asked first
  kSizeReadsInput, // yes: the input's address is asked before its length
};

// Which address the frame asks for first once the result is built. It asks
// for both then, the input's again, since building may move the argument's
// bytes; the order is what hosts have seen of each method.
enum AddressOrder : uint8_t {
  kResultAddressFirst,
  kInputAddressFirst,
};

// The byte that a method stores behind its result.
enum ZeroByte : uint8_t {
  kNoZeroByte,       // none
  kZeroAtSize,       // at out[size], through the pointer of the write
  kZeroAtByteLength, // asked anew: at the result's LenB, itself asked twice
};

// How a method hands over its result: by whether it encodes or decodes.
enum Finish : uint8_t {
  kTagASCII,      // encoders: tagged US-ASCII, returned with the build hold
  kApplyEncoding, // decoders: through ApplyTextEncoding
};

// The ways of one method toward the host.
struct MethodWays {
  SizePass sizePass;
  AddressOrder addressOrder;
  ZeroByte zeroByte;
  Finish finish;
};

struct MethodRow {
  PluginMethodRecord record; // handed to PluginRegisterMethod
  codecs::Method method;     // its pair of passes in the chosen implementation
  MethodWays ways;           // what its function's frame was built with
};

namespace frame {

// Whether n bytes may be read at p: any pointer serves for none.
VELK_ALWAYS_INLINE bool Readable(const void *p, int64_t n) {
  return p != nullptr || n == 0;
}

// Stores the zero byte that the ways ask for behind a result of size bytes
// written at out.
template <ZeroByte kZeroByte>
VELK_ALWAYS_INLINE void StoreZeroByte(VELKString result, uint8_t *out, int64_t size) {
  if constexpr (kZeroByte == kZeroAtSize) {
    if (out != nullptr)
      out[size] = 0;
  } else if constexpr (kZeroByte == kZeroAtByteLength) {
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
VELK_ALWAYS_INLINE VELKString ApplyTextEncoding(VELKString built, VELKObject encoding) {
  DefineEncodingFn define;
  if (!DefineEncodingEntry(&define))
    return built;
  const VELKString result = define(built, encoding);
  VELKUnlockString(built);
  return result;
}

} // namespace frame

// Runs one method call: null check, lock, length, size, build, addresses,
// write, zero byte, unlock, finish.
template <codecs::Method kMethod, MethodWays kWays>
VELK_ALWAYS_INLINE VELKString RunMethod(VELKString data, int32_t lineWrap, VELKObject encoding) {
  if (data == nullptr)
    return nullptr;

  VELKLockStringFn lock;
  const bool locked = VELKLockStringEntry(&lock);
  if (locked)
    lock(data);

  // Every table of the passes is constant data, built with the module: no
  // set-up.
  constexpr bool kReadsInput = kWays.sizePass == kSizeReadsInput;
  const uint8_t *in = nullptr;
  if constexpr (kReadsInput)
    in = reinterpret_cast<const uint8_t *>(StringGetCString(data));
  const int64_t n = StringByteLength(data);

  VELKString result = nullptr;
  if (n >= 0 && n <= codecs::kMaxSize && (!kReadsInput || frame::Readable(in, n))) {
    const uint32_t count = static_cast<uint32_t>(n);
    // Size pass, then the result built at exactly that size. Every codec
    // gives no bytes for no bytes: an empty input skips the passes, and the
    // choice of implementation with them.
    const codecs::PassPair *passes = nullptr;
    int64_t size = 0;
    if (count != 0) {
      passes = &codecs::ChosenImplementation().passes[kMethod];
      size = passes->size(in, count, lineWrap);
    }
    if (size >= 0 && size <= codecs::kMaxSize)
      result = VELKBuildString(nullptr, static_cast<int32_t>(size));
    if (result != nullptr) {
      // Addresses of both strings, in the row's order; the input's again,
      // since building the result may have moved the argument's bytes.
      uint8_t *out = nullptr;
      if constexpr (kWays.addressOrder == kInputAddressFirst) {
        in = reinterpret_cast<const uint8_t *>(StringGetCString(data));
        out = reinterpret_cast<uint8_t *>(StringGetCString(result));
      } else {
        out = reinterpret_cast<uint8_t *>(StringGetCString(result));
        in = reinterpret_cast<const uint8_t *>(StringGetCString(data));
      }
      if (frame::Readable(in, n) && frame::Readable(out, size)) {
        // Write pass (a size above 0 came from the size pass, so passes is
        // set), then the zero byte.
        if (size != 0)
          passes->write(in, count, lineWrap, out, static_cast<uint32_t>(size));
        frame::StoreZeroByte<kWays.zeroByte>(result, out, size);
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
  if constexpr (kWays.finish == kTagASCII) {
    VELKSetStringEncoding(result, kEncodingASCII);
    return result;
  } else {
    return frame::ApplyTextEncoding(result, encoding);
  }
}

} // namespace plugin

#endif
