/*
 * Holds one handler's script reference, compiled function and flag byte, copying all three and
 * keeping the script's reference count balanced across copies and destruction.
 */
#include "HighLevel/AI/AIHandler.h"

#include "HighLevel/Scripting/Script.h"

namespace Mirovia {
namespace EngineCore {

AIHandler::AIHandler(const AIHandler& other) : flags_(other.flags_), native_(other.native_) {
  SetScript(other.script_);
}

AIHandler& AIHandler::operator=(const AIHandler& other) {
  SetScript(other.script_);
  native_ = other.native_;
  flags_ = other.flags_;
  return *this;
}

AIHandler::~AIHandler() { SetScript(nullptr); }

void AIHandler::SetScript(Script* script) {
  // The new script is referenced before the old one is released, so setting the same script again
  // cannot free it.
  if (script) script->AddRef();
  if (script_) script_->Release();
  script_ = script;
}

void AIHandler::SetCustom(bool custom) {
  if (custom) {
    flags_ = static_cast<uint8_t>(flags_ | kFlagCustom);
  } else {
    flags_ = static_cast<uint8_t>(flags_ & ~kFlagCustom);
  }
}

}  // namespace EngineCore
}  // namespace Mirovia
