#include "HighLevel/AI/AIVariableTemplate.h"

namespace Mirovia {
namespace EngineCore {

AIVariableTemplate::AIVariableTemplate() { value_.SetNumberValue(0.0f); }

void AIVariableTemplate::Clear() {
  value_.SetType(AIVariable::kTypeNil);
  attributeTextA_.Empty();
  attributeTextB_.Empty();
}

}  // namespace EngineCore
}  // namespace Mirovia
