/*
 * Creates and destroys attributes in XML memory using placement new, and writes one attribute
 * through the node writer into a text sink.
 */
#include "HighLevel/XML/XMLAttr.h"

#include <new>

#include "HighLevel/XML/XMLNodeWriter.h"
#include "HighLevel/XML/XMLTextSink.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

XMLAttr* XMLAttr::Create(const char* name, const char* value) {
  void* block = MIROVIA_ALLOC(sizeof(XMLAttr), kMemoryXML);
  if (!block) return nullptr;
  return new (block) XMLAttr(name, value);
}

void XMLAttr::Destroy(XMLAttr* attribute) {
  if (!attribute) return;
  attribute->~XMLAttr();
  // The block is freed with sizeof(XMLAttr), so only attributes from Create may be passed here.
  Memory::Free(attribute, sizeof(XMLAttr));
}

void XMLAttr::ToString(String& out, const XMLAttr* attribute, const XMLWriteOptions& options) {
  XMLTextSink sink;
  if (attribute) XMLNodeWriter::WriteAttribute(sink, *attribute, options);
  sink.MoveTo(out);
}

}  // namespace EngineCore
}  // namespace Mirovia
