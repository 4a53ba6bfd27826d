// codec_list.h: VELK_CODECS, the one list of codecs and of their methods.
//
// Every codec gives two methods, its encoder and then its decoder, and the
// rows stand in the order of registration. From this list are made the
// method values (codec.h), the plain record and the shape of every other
// (implementations.h), the method table that the host registers
// (plugin/methods.cpp), and the method tables of the tests and test hosts.
// A row is
//
//   X(Codec, codec_namespace, (encoder), (decoder))
//
// where Codec names the methods (EncodeCodec, DecodeCodec) and the member of
// an implementation's kernel set, codec_namespace holds the plain passes
// (codecs::codec_namespace::EncodedSize, EncodeWrite, DecodedSize,
// DecodeWrite) and the kernels (codecs::simd::codec_namespace), and each
// method is (declaration, argument, size pass, address order, zero byte),
// the ways of plugin/frame.h:
//
// - Base64. EncodeBase64's size follows from n and lineWrap, so it asks for
//   no input address before the write; DecodeBase64 asks for its input's
//   address before the result's, as hosts have always seen it do; both store
//   the zero byte that text read as a C string needs.
// - QuotedPrintable, URLComponent. Both sizes depend on every input byte;
//   the result's address comes first; no zero byte.
//
// The columns that the codecs do not read (declaration and the ways toward
// the host) are names of plugin/frame.h, seen only where the plug-in expands
// the list.
#ifndef VELK_CODECS_CODEC_LIST_H
#define VELK_CODECS_CODEC_LIST_H

#define VELK_CODECS(X)                                                                             \
  X(Base64, base64,                                                                                \
    ("EncodeBase64(data As String, lineWrap As Integer = 76) As String", kIntegerArgument,         \
     kSizeFromLength, kResultAddressFirst, kZeroAtSize),                                           \
    ("DecodeBase64(data As String, encoding as TextEncoding = nil) As String", kEncodingArgument,  \
     kSizeReadsInput, kInputAddressFirst, kZeroAtByteLength))                                      \
  X(QuotedPrintable, quoted_printable,                                                             \
    ("EncodeQuotedPrintable(data As String) As String", kNoArgument, kSizeReadsInput,              \
     kResultAddressFirst, kNoZeroByte),                                                            \
    ("DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String",            \
     kEncodingArgument, kSizeReadsInput, kResultAddressFirst, kNoZeroByte))                        \
  X(URLComponent, url_component,                                                                   \
    ("EncodeURLComponent(data As String) As String", kNoArgument, kSizeReadsInput,                 \
     kResultAddressFirst, kNoZeroByte),                                                            \
    ("DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String",               \
     kEncodingArgument, kSizeReadsInput, kResultAddressFirst, kNoZeroByte))

#endif
