// methods.h: the method table, the module's one list of methods.
//
// Each method has one row (frame.h): its registration record, its codec's
// passes and its ways toward the host; constant data in the order of
// codecs::Method, which is the order of registration.
#ifndef VELK_PLUGIN_METHODS_H
#define VELK_PLUGIN_METHODS_H

#include "plugin/frame.h"

namespace plugin {

extern const MethodRow kMethods[codecs::kMethodCount];

} // namespace plugin

#endif
