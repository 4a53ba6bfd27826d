// methods.cpp: the six method functions and their registration records.
//
// A method function does nothing but hand its row and arguments to the frame:
// of an Integer only the low 32 bits count, read as a signed number; an
// encoding object goes to the frame, never to the codec.
#include "plugin/methods.h"

#include "codecs/base64.h"
#include "codecs/fast_paths.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"

namespace plugin {

using namespace codecs;

const MethodRow kMethodRows[kMethodCount] = {
    // size pass, write pass, size reads input, input before output, zero byte, finish
    {Base64EncodedSize, Base64EncodeWriteFast, false, false, kZeroAtSize, kTagASCII},
    {Base64DecodedSizeFast, Base64DecodeWriteFast, true, true, kZeroAtByteLength, kApplyEncoding},
    {QuotedPrintableEncodedSizeFast, QuotedPrintableEncodeWriteFast, true, false, kNoZeroByte,
     kTagASCII},
    {QuotedPrintableDecodedSizeFast, QuotedPrintableDecodeWriteFast, true, false, kNoZeroByte,
     kApplyEncoding},
    {URLComponentEncodedSizeFast, URLComponentEncodeWriteFast, true, false, kNoZeroByte, kTagASCII},
    {URLComponentDecodedSizeFast, URLComponentDecodeWriteFast, true, false, kNoZeroByte,
     kApplyEncoding},
};

namespace {

// The method function of a row whose declaration takes an Integer.
template <MethodIndex kIndex> VELKString MethodWithInteger(VELKString data, int64_t integer) {
  return RunMethod(kMethodRows[kIndex], data, static_cast<int32_t>(integer), nullptr);
}

// The method function of a row whose declaration takes a TextEncoding.
template <MethodIndex kIndex> VELKString MethodWithEncoding(VELKString data, VELKObject encoding) {
  return RunMethod(kMethodRows[kIndex], data, 0, encoding);
}

// The method function of a row whose declaration takes data alone.
template <MethodIndex kIndex> VELKString MethodPlain(VELKString data) {
  return RunMethod(kMethodRows[kIndex], data, 0, nullptr);
}

} // namespace

// A record: only the function and the declaration differ between records.
constexpr PluginMethodRecord Record(PluginMethodFunction function, const char *declaration) {
  return {function, 0, declaration, kMethodRecordKind, 0, {0, 0}};
}

constinit const PluginMethodRecord kMethodRecords[kMethodCount] = {
    Record({.withInteger = MethodWithInteger<kEncodeBase64>},
           "EncodeBase64(data As String, lineWrap As Integer = 76) As String"),
    Record({.withEncoding = MethodWithEncoding<kDecodeBase64>},
           "DecodeBase64(data As String, encoding as TextEncoding = nil) As String"),
    Record({.plain = MethodPlain<kEncodeQuotedPrintable>},
           "EncodeQuotedPrintable(data As String) As String"),
    Record({.withEncoding = MethodWithEncoding<kDecodeQuotedPrintable>},
           "DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String"),
    Record({.plain = MethodPlain<kEncodeURLComponent>},
           "EncodeURLComponent(data As String) As String"),
    Record({.withEncoding = MethodWithEncoding<kDecodeURLComponent>},
           "DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String"),
};

} // namespace plugin
