#pragma once

#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

// An axis-aligned box.
class Box {
 public:
  Vector3 min;
  Vector3 max;

  Box() = default;
  Box(const Vector3& minValue, const Vector3& maxValue) : min(minValue), max(maxValue) {}

  // Corner i (0 to 7): bit 0 picks max.x, bit 1 max.y, bit 2 max.z.
  Vector3 GetCorner(int i) const {
    return Vector3((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
  }
  Vector3 GetCenter() const { return (min + max) * 0.5f; }
  // Inside or on a face.
  bool Contains(const Vector3& p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
  }

  // Separating-axis test of two oriented boxes, each given by its centre, its
  // half extents along its own axes and three unit axes. Touching boxes
  // overlap; only a strictly larger distance along one of the 15 candidate
  // axes separates them.
  static bool OrientedBoxesOverlap(const Vector3& centerA, const Vector3& halfExtentsA, const Vector3 axesA[3],
                                   const Vector3& centerB, const Vector3& halfExtentsB, const Vector3 axesB[3]);
};

}  // namespace EngineCore
}  // namespace Mirovia
