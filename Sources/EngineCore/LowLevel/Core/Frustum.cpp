/*
 * Builds the six planes of a view volume from a matrix, moves them by another matrix, and tests
 * boxes and swept spheres against them. Each test rejects as soon as a single plane has the whole
 * shape behind it.
 */
#include "LowLevel/Core/Frustum.h"

#include <cmath>

namespace Mirovia {
namespace EngineCore {

namespace {

int CountCornersInFront(const Plane& plane, const Box& box) {
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    if (plane.IsInFront(box.GetCorner(i))) {
      ++count;
    }
  }
  return count;
}

}  // namespace

void Frustum::SetFromMatrix(const Matrix44& m) {
  // With row vectors, column 3 holds w, so each plane is w plus or minus one clip coordinate. For
  // example, right keeps w - x ≥ 0 and near keeps w + z ≥ 0.
  auto combine = [&m](int column, float sign) {
    return Plane(m.m[0][3] + sign * m.m[0][column], m.m[1][3] + sign * m.m[1][column],
                 m.m[2][3] + sign * m.m[2][column], m.m[3][3] + sign * m.m[3][column]);
  };
  planes[kRight] = combine(0, -1.0f);
  planes[kLeft] = combine(0, 1.0f);
  planes[kBottom] = combine(1, 1.0f);
  planes[kTop] = combine(1, -1.0f);
  planes[kFar] = combine(2, -1.0f);
  planes[kNear] = combine(2, 1.0f);
  // Unit normals make GetDistance return true distances, which IntersectsSweptSphere compares with
  // a radius.
  for (Plane& plane : planes) {
    plane.Normalize();
  }
}

void Frustum::SetFromMatrices(const Matrix44& a, const Matrix44& b) {
  Matrix44 product;
  Matrix44::Multiply(product, b, a);
  SetFromMatrix(product);
}

bool Frustum::Transform(const Matrix44& m, const Matrix44* inverse) {
  Matrix44 computedInverse;
  if (!inverse) {
    if (!computedInverse.SetInverse(m)) {
      return false;
    }
    inverse = &computedInverse;
  }
  for (Plane& plane : planes) {
    const Vector3 normal = plane.GetNormal();
    Vector3 moved;
    // normal * -d is the point of the plane closest to the origin, and m carries it onto the moved
    // plane.
    Matrix44::TransformPoint(moved, m, normal * -plane.d);
    // Dotting with the rows of the inverse multiplies by its transpose, which keeps the normal
    // perpendicular to the moved plane even under scaling or shear.
    Vector3 movedNormal(normal.Dot(inverse->GetRow(0)), normal.Dot(inverse->GetRow(1)),
                        normal.Dot(inverse->GetRow(2)));
    movedNormal.Normalize();
    plane = Plane(movedNormal.x, movedNormal.y, movedNormal.z, -movedNormal.Dot(moved));
  }
  return true;
}

int Frustum::ClassifyBox(const Box& box) const {
  bool inside = true;
  for (const Plane& plane : planes) {
    // A box counts as inside only if all 8 corners are in front of every one of the six planes.
    const int count = CountCornersInFront(plane, box);
    if (count == 0) {
      return kOutside;
    }
    if (count != 8) {
      inside = false;
    }
  }
  return inside ? kInside : kIntersecting;
}

bool Frustum::IntersectsBox(const Box& box) const {
  for (const Plane& plane : planes) {
    if (CountCornersInFront(plane, box) == 0) {
      return false;
    }
  }
  return true;
}

bool Frustum::IntersectsSweptSphere(const Vector3& start, const Vector3& end, float radius) const {
  for (const Plane& plane : planes) {
    const float distanceStart = plane.GetDistance(start);
    const float distanceEnd = plane.GetDistance(end);
    // The product exceeds r² whenever both ends lie more than r behind the plane, so it works as a
    // cheap prefilter. Example: distances -3 and -5 with radius 1 give 15 > 1, and the nearer
    // value -3 is below -1, so the sphere is out. A segment crossing the plane gives a negative
    // product and is kept.
    if (distanceStart * distanceEnd > radius * radius) {
      const float nearer = std::fabs(distanceStart) <= std::fabs(distanceEnd) ? distanceStart : distanceEnd;
      if (nearer < -radius) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
