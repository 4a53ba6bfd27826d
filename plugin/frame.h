// frame.h: the method frame that every method function runs around its codec.
//
// A method is described by one row: the record that registers it with the
// host (its function and declaration text), which pair of passes
// of the chosen implementation it runs (codecs/implementations.h), and the
// few ways in which methods differ toward the host (whether the size pass
// reads the input, the order of the two byte-address calls, the zero byte
// behind the result, and how the result is finished).
#ifndef VELK_PLUGIN_FRAME_H
#define VELK_PLUGIN_FRAME_H

#include "codecs/codec.h"
#include "host/host_api.h"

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

struct MethodRow {
  PluginMethodRecord record; // handed to PluginRegisterMethod
  codecs::Method method;     // its pair of passes in the chosen implementation
  SizePass sizePass;
  AddressOrder addressOrder;
  ZeroByte zeroByte;
  Finish finish;
};

// Runs one method call: null check, lock, length, size, build, addresses,
// write, zero byte, unlock, finish.
VELKString RunMethod(const MethodRow &row, VELKString data, int32_t lineWrap, VELKObject encoding);

} // namespace plugin

#endif
