#include "HighLevel/AI/AIFunction.h"

#include "HighLevel/Scripting/Script.h"

namespace Mirovia {
namespace EngineCore {

AIFunction::AIFunction(const AIFunction& other) { SetScript(other.script_); }

AIFunction& AIFunction::operator=(const AIFunction& other) {
  SetScript(other.script_);
  return *this;
}

AIFunction::~AIFunction() { SetScript(nullptr); }

void AIFunction::SetScript(Script* script) {
  // Taken before the old one goes: the same script again must survive.
  if (script) script->AddRef();
  if (script_) script_->Release();
  script_ = script;
}

}  // namespace EngineCore
}  // namespace Mirovia
