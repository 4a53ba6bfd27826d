// methods.cpp: the method table and its method functions, one row per
// method of the codec list (codecs/codec_list.h), in its order: what each
// method is to the host, and the frame's ways with the host for it
// (plugin/frame.h).
//
// A method function is the frame (plugin/frame.h) built for its row's method
// and ways, with its arguments: of an Integer only the low 32 bits count,
// read as a signed number; an encoding object goes to the frame, never to
// the codec.
#include "plugin/methods.h"

namespace plugin {

using codecs::Method;

namespace {

// The method function of a row whose declaration takes an Integer.
template <Method kMethod, MethodWays kWays>
VELKString MethodWithInteger(VELKString data, int64_t integer) {
  return RunMethod<kMethod, kWays>(data, static_cast<int32_t>(integer), nullptr);
}

// The method function of a row whose declaration takes a TextEncoding.
template <Method kMethod, MethodWays kWays>
VELKString MethodWithEncoding(VELKString data, VELKObject encoding) {
  return RunMethod<kMethod, kWays>(data, 0, encoding);
}

// The method function of a row whose declaration takes data alone.
template <Method kMethod, MethodWays kWays> VELKString MethodPlain(VELKString data) {
  return RunMethod<kMethod, kWays>(data, 0, nullptr);
}

// The row of method kMethod; its function follows from its argument and runs
// the frame with the row's ways.
template <Method kMethod, MethodWays kWays>
constexpr MethodRow Row(const char *declaration, Argument argument) {
  const PluginMethodFunction function =
      argument == kIntegerArgument
          ? PluginMethodFunction{.withInteger = MethodWithInteger<kMethod, kWays>}
      : argument == kEncodingArgument
          ? PluginMethodFunction{.withEncoding = MethodWithEncoding<kMethod, kWays>}
          : PluginMethodFunction{.plain = MethodPlain<kMethod, kWays>};
  // Only the function and the declaration differ between records.
  return {{function, 0, declaration, kMethodRecordKind, 0, {0, 0}}, kMethod, kWays};
}

} // namespace

// Every encoder tags its result US-ASCII and every decoder applies the
// caller's encoding, so that the host reads each result as the text it is.
constexpr MethodRow kMethods[] = {
    // EncodeBase64's size follows from n and lineWrap, so it asks for no
    // input address before the write; it stores the zero byte that text read
    // as a C string needs, through the pointer of the write.
    Row<codecs::kEncodeBase64,
        MethodWays{kSizeFromLength, kResultAddressFirst, kZeroAtSize, kTagASCII}>(
        "EncodeBase64(data As String, lineWrap As Integer = 76) As String", kIntegerArgument),
    // DecodeBase64 asks for its input's address before the result's, as hosts
    // have always seen it do, and stores its zero byte at the result's LenB.
    Row<codecs::kDecodeBase64,
        MethodWays{kSizeReadsInput, kInputAddressFirst, kZeroAtByteLength, kApplyEncoding}>(
        "DecodeBase64(data As String, encoding as TextEncoding = nil) As String",
        kEncodingArgument),
    // The escaping codecs: both sizes depend on every input byte; the
    // result's address comes first; no zero byte.
    Row<codecs::kEncodeQuotedPrintable,
        MethodWays{kSizeReadsInput, kResultAddressFirst, kNoZeroByte, kTagASCII}>(
        "EncodeQuotedPrintable(data As String) As String", kNoArgument),
    Row<codecs::kDecodeQuotedPrintable,
        MethodWays{kSizeReadsInput, kResultAddressFirst, kNoZeroByte, kApplyEncoding}>(
        "DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String",
        kEncodingArgument),
    Row<codecs::kEncodeURLComponent,
        MethodWays{kSizeReadsInput, kResultAddressFirst, kNoZeroByte, kTagASCII}>(
        "EncodeURLComponent(data As String) As String", kNoArgument),
    Row<codecs::kDecodeURLComponent,
        MethodWays{kSizeReadsInput, kResultAddressFirst, kNoZeroByte, kApplyEncoding}>(
        "DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String",
        kEncodingArgument),
};
static_assert(sizeof kMethods / sizeof kMethods[0] == codecs::kMethodCount, "a row per method");

// Each row runs the passes of its own place in the table.
constexpr bool RowsInMethodOrder() {
  for (uint32_t m = 0; m < codecs::kMethodCount; ++m)
    if (kMethods[m].method != m)
      return false;
  return true;
}
static_assert(RowsInMethodOrder(), "row m runs method m's passes");

} // namespace plugin
