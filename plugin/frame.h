// frame.h: the method frame that every method function runs around its codec.
//
// A method is described by one row: the record that registers it with the
// host (its function and declaration text), which of the six pairs of passes
// of the chosen implementation it runs (codecs/implementations.h), and the
// few ways in which methods differ toward the host (whether the size pass
// reads the input, the order of the two byte-address calls, the zero byte
// behind the result, and how the result is finished).
#ifndef VELK_PLUGIN_FRAME_H
#define VELK_PLUGIN_FRAME_H

#include "codecs/codec.h"
#include "host/host_api.h"

namespace plugin {

// The byte that a method stores behind its result.
enum ZeroByte : uint8_t {
  kNoZeroByte,       // none
  kZeroAtSize,       // at out[size], through the pointer of the write
  kZeroAtByteLength, // asked anew: at the result's LenB, itself asked twice
};

// How a method hands over its result.
enum Finish : uint8_t {
  kTagASCII,      // encoders: tagged US-ASCII, returned with the build hold
  kApplyEncoding, // decoders: through ApplyTextEncoding
};

struct MethodRow {
  PluginMethodRecord record; // handed to PluginRegisterMethod
  codecs::Method method;     // its pair of passes in the chosen implementation
  bool sizeReadsInput;       // false when the size follows from n alone
  bool inputBeforeOutput;    // ask for the input's bytes before the result's at the write
  ZeroByte zeroByte;
  Finish finish;
};

// Runs one method call: null check, lock, length, size, build, addresses,
// write, zero byte, unlock, finish.
VELKString RunMethod(const MethodRow &row, VELKString data, int32_t lineWrap, VELKObject encoding);

} // namespace plugin

#endif
