#pragma once

#include <cstdint>

#include "HighLevel/XML/XMLDoc.h"

namespace Mirovia {
namespace EngineCore {

class Resource;
class XMLTemplate;

// The script-level XML value: a document, the template it was made from
// (one reference held) and a status the script API keeps (0 before a
// document is requested, 1 once a file was loaded into it).
class XMLObject : public XMLDoc {
 public:
  XMLObject() = default;
  ~XMLObject() override;

  // Clears the tree; the template stays.
  void Clear() { XMLDoc::Clear(); }
  // Clears the tree, then parses the text of an XML template, holding a
  // reference to it (in place of the one held before). False for null or
  // for a resource of another type, which is not held.
  bool CreateFromTemplate(Resource* resource);

  XMLDoc& GetDocument() { return *this; }
  const XMLDoc& GetDocumentConst() const { return *this; }
  XMLTemplate* GetTemplate() const { return template_; }

  void SetStatus(int32_t status) { status_ = status; }
  int32_t GetStatus() const { return status_; }

 private:
  XMLTemplate* template_ = nullptr;
  int32_t status_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia
