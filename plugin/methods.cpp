// methods.cpp: the method table and its method functions, one row per
// method of the list.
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

// The row of method kMethod, from its columns of the list (codecs/codec_list.h).
template <Method kMethod>
constexpr MethodRow Row(Finish finish, const char *declaration, Argument argument,
                        SizePass sizePass, AddressOrder addressOrder, ZeroByte zeroByte) {
  const PluginMethodFunction function =
      argument == kIntegerArgument ? PluginMethodFunction{.withInteger = MethodWithInteger<kMethod>}
      : argument == kEncodingArgument
          ? PluginMethodFunction{.withEncoding = MethodWithEncoding<kMethod>}
          : PluginMethodFunction{.plain = MethodPlain<kMethod>};
  // Only the function and the declaration differ between records.
  return {{function, 0, declaration, kMethodRecordKind, 0, {0, 0}},
          kMethod,
          sizePass,
          addressOrder,
          zeroByte,
          finish};
}

// A method's columns, unparenthesised, follow the finish of its kind.
#define VELK_UNPARENTHESISE(...) __VA_ARGS__
#define VELK_METHOD_ROWS(Codec, ns, encoder, decoder)                                              \
  Row<codecs::kEncode##Codec>(kTagASCII, VELK_UNPARENTHESISE encoder),                             \
      Row<codecs::kDecode##Codec>(kApplyEncoding, VELK_UNPARENTHESISE decoder),

} // namespace

constexpr MethodRow kMethods[] = {VELK_CODECS(VELK_METHOD_ROWS)};
static_assert(sizeof kMethods / sizeof kMethods[0] == codecs::kMethodCount, "a row per method");

#undef VELK_METHOD_ROWS
#undef VELK_UNPARENTHESISE

// Each row runs the passes of its own place in the table.
constexpr bool RowsInMethodOrder() {
  for (uint32_t m = 0; m < codecs::kMethodCount; ++m)
    if (kMethods[m].method != m)
      return false;
  return true;
}
static_assert(RowsInMethodOrder(), "row m runs method m's passes");

} // namespace plugin
