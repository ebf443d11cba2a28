/*
 * Segment-versus-shape tests. The sphere and box tests walk a normalised direction so their
 * parameters are distances; the plane test uses a fraction of the segment. Each hit is kept only
 * when its squared distance is within the squared segment length.
 */
#include "LowLevel/Core/Ray.h"

#include <cfloat>
#include <cmath>

namespace Mirovia {
namespace EngineCore {

bool Ray::IntersectSphere(const Vector3& start, const Vector3& end, const Sphere& sphere,
                          float& outSquaredDistance) {
  const Vector3 direction = (end - start).GetNormalized();
  const Vector3 toCenter = sphere.center - start;
  const float squaredRadius = sphere.radius * sphere.radius;
  const float squaredDistanceToCenter = toCenter.GetSquaredLength();
  if (squaredDistanceToCenter < squaredRadius) {
    outSquaredDistance = 0.0f;
    return true;
  }
  const float along = toCenter.Dot(direction);
  const float k = squaredRadius - squaredDistanceToCenter + along * along;
  // along ≥ 0 keeps spheres behind the start out; k > 0 means the line passes closer to the centre
  // than the radius.
  if (along >= 0.0f && k > 0.0f) {
    const float entry = along - std::sqrt(k);
    outSquaredDistance = entry * entry;
    return outSquaredDistance <= (end - start).GetSquaredLength();
  }
  outSquaredDistance = FLT_MAX;
  return false;
}

bool Ray::IntersectPlane(const Vector3& start, const Vector3& end, const Plane& plane, float& outSquaredDistance,
                         bool cullBackFaces) {
  const Vector3 segment = end - start;
  const Vector3 normal = plane.GetNormal();
  const float g = segment.Dot(normal);
  if (cullBackFaces && g > 1e-10f) {
    return false;
  }
  if (std::fabs(g) < 1e-10f) {
    return false;
  }
  // t is the fraction of the segment up to the plane; for normal (0, 1, 0), d = 0, start (0, 2, 0)
  // and end (0, −2, 0), g is −4 and t is 0.5, a hit at squared distance 4 of 16.
  const float t = -(plane.d + normal.Dot(start)) / g;
  if (t <= -1e-10f) {
    return false;
  }
  outSquaredDistance = (segment * t).GetSquaredLength();
  return outSquaredDistance <= segment.GetSquaredLength();
}

bool Ray::IntersectBox(const Vector3& start, const Vector3& end, const Box& box, float& outSquaredDistance) {
  const Vector3 direction = (end - start).GetNormalized();
  float entry = 0.0f;
  float exit = FLT_MAX;
  for (int axis = 0; axis < 3; ++axis) {
    const float d = direction[axis];
    const float s = start[axis];
    if (d == 0.0f) {
      // Running parallel to this slab: inside it or never.
      if (s < box.min[axis] || s > box.max[axis]) {
        return false;
      }
      continue;
    }
    // entry starts at 0, so a start inside the box stays a hit at 0; a box wholly behind gives a
    // negative tFar and fails the entry > exit check.
    float tNear = (box.min[axis] - s) / d;
    float tFar = (box.max[axis] - s) / d;
    if (tNear > tFar) {
      const float swap = tNear;
      tNear = tFar;
      tFar = swap;
    }
    if (tNear > entry) {
      entry = tNear;
    }
    if (tFar < exit) {
      exit = tFar;
    }
    if (entry > exit) {
      return false;
    }
  }
  // Both bounds untouched means every axis was skipped as parallel, which needs a zero direction.
  if (entry == 0.0f && exit == FLT_MAX) {
    return false;
  }
  outSquaredDistance = entry * entry;
  return outSquaredDistance <= (end - start).GetSquaredLength();
}

}  // namespace EngineCore
}  // namespace Mirovia
