#pragma once

namespace Mirovia {
namespace EngineCore {

// The frame a transform operation's values are expressed in.
enum Space : int {
  kSpaceGlobal = 0,  // the world
  kSpaceParent = 1,  // the parent's frame, where the local values live
  kSpaceObject = 2,  // the node's own frame
};

}  // namespace EngineCore
}  // namespace Mirovia
