#include "HighLevel/AI/AIVariableTemplate.h"

namespace Mirovia {
namespace EngineCore {

AIVariableTemplate::AIVariableTemplate() { value_.SetNumberValue(0.0f); }

}  // namespace EngineCore
}  // namespace Mirovia
