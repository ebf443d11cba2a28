#pragma once

#include "LowLevel/Core/Box.h"
#include "LowLevel/Core/Plane.h"
#include "LowLevel/Core/Sphere.h"
#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

// Segment tests from start to end. Each returns whether the segment reaches
// the shape and, in outSquaredDistance, the squared distance from start to
// the hit.
class Ray {
 public:
  // A start inside the sphere is a hit at distance 0 whatever the direction.
  // A miss leaves the largest float in outSquaredDistance.
  static bool IntersectSphere(const Vector3& start, const Vector3& end, const Sphere& sphere,
                              float& outSquaredDistance);
  // Parallel segments miss; with cullBackFaces, segments running along the
  // normal (from the back to the front) miss too.
  static bool IntersectPlane(const Vector3& start, const Vector3& end, const Plane& plane, float& outSquaredDistance,
                             bool cullBackFaces);
  // Slab test; a start inside the box is a hit at distance 0. A zero-length
  // segment never hits.
  static bool IntersectBox(const Vector3& start, const Vector3& end, const Box& box, float& outSquaredDistance);
};

}  // namespace EngineCore
}  // namespace Mirovia
