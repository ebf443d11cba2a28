/*
 * Tests two oriented boxes for overlap with the separating-axis theorem. The offset between the
 * centres is projected onto each box's three axes and onto the nine cross products of their axes.
 * The boxes are apart as soon as one projection exceeds the summed projected half extents.
 */
#include "LowLevel/Core/Box.h"

#include <cmath>

namespace Mirovia {
namespace EngineCore {

namespace {

bool SeparatesAlong(const Vector3& axis, const Vector3& offset, const Vector3& halfExtentsA, const Vector3 axesA[3],
                    const Vector3& halfExtentsB, const Vector3 axesB[3]) {
  // Both projection radii and the offset scale with the length of axis, so cross products need no
  // normalising for the comparison to hold.
  float reach = 0.0f;
  for (int i = 0; i < 3; ++i) {
    reach += halfExtentsA[i] * std::fabs(axesA[i].Dot(axis));
    reach += halfExtentsB[i] * std::fabs(axesB[i].Dot(axis));
  }
  // A cross product of parallel edges is (near) zero and separates nothing.
  return std::fabs(offset.Dot(axis)) > reach;
}

}  // namespace

bool Box::OrientedBoxesOverlap(const Vector3& centerA, const Vector3& halfExtentsA, const Vector3 axesA[3],
                               const Vector3& centerB, const Vector3& halfExtentsB, const Vector3 axesB[3]) {
  const Vector3 offset = centerB - centerA;
  // The six face axes are tried before the nine edge-pair axes; any single separating axis ends
  // the test.
  for (int i = 0; i < 3; ++i) {
    if (SeparatesAlong(axesA[i], offset, halfExtentsA, axesA, halfExtentsB, axesB) ||
        SeparatesAlong(axesB[i], offset, halfExtentsA, axesA, halfExtentsB, axesB)) {
      return false;
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (SeparatesAlong(axesA[i].Cross(axesB[j]), offset, halfExtentsA, axesA, halfExtentsB, axesB)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
