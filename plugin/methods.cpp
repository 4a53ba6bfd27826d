// methods.cpp: the method table and the six method functions.
//
// A method function does nothing but hand its row and arguments to the frame:
// of an Integer only the low 32 bits count, read as a signed number; an
// encoding object goes to the frame, never to the codec.
#include "plugin/methods.h"

namespace plugin {

using codecs::Method;

namespace {

// The method function of a row whose declaration takes an Integer.
template <Method kMethod> VELKString MethodWithInteger(VELKString data, int64_t integer) {
  return RunMethod(kMethods[kMethod], data, static_cast<int32_t>(integer), nullptr);
}

// The method function of a row whose declaration takes a TextEncoding.
template <Method kMethod> VELKString MethodWithEncoding(VELKString data, VELKObject encoding) {
  return RunMethod(kMethods[kMethod], data, 0, encoding);
}

// The method function of a row whose declaration takes data alone.
template <Method kMethod> VELKString MethodPlain(VELKString data) {
  return RunMethod(kMethods[kMethod], data, 0, nullptr);
}

// A registration record: only the function and the declaration differ.
constexpr PluginMethodRecord Record(PluginMethodFunction function, const char *declaration) {
  return {function, 0, declaration, kMethodRecordKind, 0, {0, 0}};
}

} // namespace

constexpr MethodRow kMethods[codecs::kMethodCount] = {
    // record (function, declaration), method, size reads input, input before output,
    // zero byte, finish
    {Record({.withInteger = MethodWithInteger<codecs::kEncodeBase64>},
            "EncodeBase64(data As String, lineWrap As Integer = 76) As String"),
     codecs::kEncodeBase64, false, false, kZeroAtSize, kTagASCII},
    {Record({.withEncoding = MethodWithEncoding<codecs::kDecodeBase64>},
            "DecodeBase64(data As String, encoding as TextEncoding = nil) As String"),
     codecs::kDecodeBase64, true, true, kZeroAtByteLength, kApplyEncoding},
    {Record({.plain = MethodPlain<codecs::kEncodeQuotedPrintable>},
            "EncodeQuotedPrintable(data As String) As String"),
     codecs::kEncodeQuotedPrintable, true, false, kNoZeroByte, kTagASCII},
    {Record({.withEncoding = MethodWithEncoding<codecs::kDecodeQuotedPrintable>},
            "DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String"),
     codecs::kDecodeQuotedPrintable, true, false, kNoZeroByte, kApplyEncoding},
    {Record({.plain = MethodPlain<codecs::kEncodeURLComponent>},
            "EncodeURLComponent(data As String) As String"),
     codecs::kEncodeURLComponent, true, false, kNoZeroByte, kTagASCII},
    {Record({.withEncoding = MethodWithEncoding<codecs::kDecodeURLComponent>},
            "DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String"),
     codecs::kDecodeURLComponent, true, false, kNoZeroByte, kApplyEncoding},
};

// Each row runs the passes of its own place in the table.
constexpr bool RowsInMethodOrder() {
  for (uint32_t m = 0; m < codecs::kMethodCount; ++m)
    if (kMethods[m].method != m)
      return false;
  return true;
}
static_assert(RowsInMethodOrder(), "row m runs method m's passes");

} // namespace plugin
