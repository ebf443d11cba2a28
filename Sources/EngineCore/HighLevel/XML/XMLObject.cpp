#include "HighLevel/XML/XMLObject.h"

#include "HighLevel/XML/XMLTemplate.h"
#include "LowLevel/Core/ResourceType.h"

namespace Mirovia {
namespace EngineCore {

XMLObject::~XMLObject() {
  Clear();
  if (template_) template_->Release();
  template_ = nullptr;
}

bool XMLObject::CreateFromTemplate(Resource* resource) {
  Clear();
  if (!resource || resource->GetType() != ResourceType::kXMLTemplate) return false;
  XMLTemplate* xmlTemplate = dynamic_cast<XMLTemplate*>(resource);
  if (!xmlTemplate) return false;
  // Taken before the old one goes: the two may be the same template.
  xmlTemplate->AddRef();
  if (template_) template_->Release();
  template_ = xmlTemplate;
  return CreateFromString(template_->GetText());
}

}  // namespace EngineCore
}  // namespace Mirovia
