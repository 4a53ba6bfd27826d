// codec_list.h: VELK_CODECS, the one list of codecs.
//
// A row is
//
//   X(Codec, codec_namespace)
//
// where Codec names the codec's two methods, EncodeCodec and then
// DecodeCodec, and the member of an implementation's kernel set, and
// codec_namespace holds its plain passes (codecs::codec_namespace, declared
// in codecs/codec_namespace.h) and its kernels (codecs::simd::codec_namespace).
// The rows stand in the order of registration. From this list are made the
// method values (codec.h), the plain implementation and the shape of every other
// (implementations.h), and the build's list of codec sources, fuzz targets
// and seed corpora (cmake/module_sources.cmake reads the second column from
// here). What each method is to the host stands in the plug-in's method
// table, which fails to compile unless it has a row for each method, in
// this order.
#ifndef VELK_CODECS_CODEC_LIST_H
#define VELK_CODECS_CODEC_LIST_H

#define VELK_CODECS(X)                                                                             \
  X(Base64, base64)                                                                                \
  X(QuotedPrintable, quoted_printable)                                                             \
  X(URLComponent, url_component)

#endif
