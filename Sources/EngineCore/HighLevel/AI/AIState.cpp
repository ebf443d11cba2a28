/*
 * Reference counting for an AI state's three scripts: copying, assigning and destroying a state
 * all go through Hold, which takes a reference to the incoming script before releasing the one in
 * the slot. Native function pointers and flags are copied plainly.
 */
#include "HighLevel/AI/AIState.h"

#include "HighLevel/Scripting/Script.h"

namespace Mirovia {
namespace EngineCore {

AIState::AIState(const AIState& other)
    : flags_(other.flags_),
      nativeOnEnter_(other.nativeOnEnter_),
      nativeOnLoop_(other.nativeOnLoop_),
      nativeOnLeave_(other.nativeOnLeave_) {
  // The default member initializers leave these slots null, so Hold here only adds references to
  // the other state's scripts.
  Hold(onEnterScript_, other.onEnterScript_);
  Hold(onLoopScript_, other.onLoopScript_);
  Hold(onLeaveScript_, other.onLeaveScript_);
}

// Self-assignment keeps each script alive, because Hold adds the new reference before it releases
// the old one.
AIState& AIState::operator=(const AIState& other) {
  Hold(onEnterScript_, other.onEnterScript_);
  Hold(onLoopScript_, other.onLoopScript_);
  Hold(onLeaveScript_, other.onLeaveScript_);
  nativeOnEnter_ = other.nativeOnEnter_;
  nativeOnLoop_ = other.nativeOnLoop_;
  nativeOnLeave_ = other.nativeOnLeave_;
  flags_ = other.flags_;
  return *this;
}

// Holding null releases each script reference and leaves the slot null.
AIState::~AIState() {
  Hold(onEnterScript_, nullptr);
  Hold(onLoopScript_, nullptr);
  Hold(onLeaveScript_, nullptr);
}

void AIState::Hold(Script*& slot, Script* script) {
  // Taken before the old one goes: the same script again must survive.
  if (script) script->AddRef();
  if (slot) slot->Release();
  slot = script;
}

}  // namespace EngineCore
}  // namespace Mirovia
