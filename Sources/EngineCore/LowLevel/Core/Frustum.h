#pragma once

#include "LowLevel/Core/Box.h"
#include "LowLevel/Core/Matrix44.h"
#include "LowLevel/Core/Plane.h"
#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

// Six planes with normals pointing into the volume.
class Frustum {
 public:
  enum PlaneIndex { kRight = 0, kLeft = 1, kBottom = 2, kTop = 3, kFar = 4, kNear = 5, kPlaneCount = 6 };
  enum BoxClass { kOutside = 0, kIntersecting = 1, kInside = 2 };

  Plane planes[kPlaneCount];

  // From a combined view-projection matrix (row vectors), each plane
  // normalised.
  void SetFromMatrix(const Matrix44& m);
  // From a × b: a applied first, then b.
  void SetFromMatrices(const Matrix44& a, const Matrix44& b);
  // Moves the planes by m; inverse, when given, must be m's inverse. False,
  // leaving the planes unchanged, when m has no inverse.
  bool Transform(const Matrix44& m, const Matrix44* inverse = nullptr);

  // kOutside as soon as no corner is strictly in front of some plane,
  // kInside when all corners are in front of all planes, else kIntersecting.
  int ClassifyBox(const Box& box) const;
  // False when no corner is strictly in front of some plane. A box near an
  // edge of the frustum may pass although it is outside.
  bool IntersectsBox(const Box& box) const;
  // False when the sphere swept from start to end lies entirely behind one
  // plane.
  bool IntersectsSweptSphere(const Vector3& start, const Vector3& end, float radius) const;
};

}  // namespace EngineCore
}  // namespace Mirovia
