// methods.h: the method table, the module's one list of methods.
//
// Each method has one row (its codec's passes and its ways toward the host)
// and one registration record (its function and declaration text), both
// constant data in the table's order, which is the order of registration.
#ifndef VELK_PLUGIN_METHODS_H
#define VELK_PLUGIN_METHODS_H

#include "plugin/frame.h"

namespace plugin {

enum MethodIndex : int {
  kEncodeBase64,
  kDecodeBase64,
  kEncodeQuotedPrintable,
  kDecodeQuotedPrintable,
  kEncodeURLComponent,
  kDecodeURLComponent,
  kMethodCount
};

extern const MethodRow kMethodRows[kMethodCount];
extern const PluginMethodRecord kMethodRecords[kMethodCount];

} // namespace plugin

#endif
