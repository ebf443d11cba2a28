#include "LowLevel/Core/Ray.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace Mirovia::EngineCore;

namespace {

struct SegmentCase {
  Vector3 start, end;
  bool hit;
  float squaredDistance;  // checked on a hit
};

}  // namespace

TEST(RaySphere, Segments) {
  const Sphere sphere(Vector3(0, 0, 0), 1.0f);
  const SegmentCase cases[] = {
      {Vector3(-3, 0, 0), Vector3(3, 0, 0), true, 4.0f},
      // Too short to reach the surface at distance 2.
      {Vector3(-3, 0, 0), Vector3(-2.5f, 0, 0), false, 0.0f},
      {Vector3(-3, 0, 0), Vector3(-1, 0, 0), true, 4.0f},
      // Start inside: a hit at distance 0 even pointing away.
      {Vector3(0.5f, 0, 0), Vector3(3, 0, 0), true, 0.0f},
      {Vector3(-3, 2, 0), Vector3(3, 2, 0), false, 0.0f},
      // Tangent: k = 0 is not a hit.
      {Vector3(-3, 1, 0), Vector3(3, 1, 0), false, 0.0f},
      // Pointing away from outside.
      {Vector3(3, 0, 0), Vector3(5, 0, 0), false, 0.0f},
      // Zero length: a hit only from inside.
      {Vector3(0.2f, 0.2f, 0), Vector3(0.2f, 0.2f, 0), true, 0.0f},
      {Vector3(2, 0, 0), Vector3(2, 0, 0), false, 0.0f},
      {Vector3(1, 0, 0), Vector3(1, 0, 0), false, 0.0f},
  };
  for (const SegmentCase& c : cases) {
    float distance = -1.0f;
    EXPECT_EQ(Ray::IntersectSphere(c.start, c.end, sphere, distance), c.hit)
        << c.start.x << "," << c.start.y << " -> " << c.end.x << "," << c.end.y;
    if (c.hit) {
      EXPECT_NEAR(distance, c.squaredDistance, 1e-5f);
    }
  }
  // A miss that never meets the sphere reports the largest float.
  float distance = 0.0f;
  EXPECT_FALSE(Ray::IntersectSphere(Vector3(-3, 2, 0), Vector3(3, 2, 0), sphere, distance));
  EXPECT_EQ(distance, FLT_MAX);
}

TEST(RayPlane, Segments) {
  const Plane ground(0, 0, 1, 0);
  struct Case {
    SegmentCase segment;
    bool cull;
  };
  const Case cases[] = {
      {{Vector3(0, 0, -1), Vector3(0, 0, 1), true, 1.0f}, false},
      // From the back to the front, along the normal: culled.
      {{Vector3(0, 0, -1), Vector3(0, 0, 1), false, 0.0f}, true},
      {{Vector3(0, 0, 1), Vector3(0, 0, -1), true, 1.0f}, true},
      {{Vector3(0, 0, 1), Vector3(2, 0, -1), true, 2.0f}, true},
      // Parallel.
      {{Vector3(0, 0, 1), Vector3(1, 0, 1), false, 0.0f}, false},
      {{Vector3(0, 0, 0), Vector3(1, 0, 0), false, 0.0f}, false},
      // Short of the plane.
      {{Vector3(0, 0, 3), Vector3(0, 0, 2), false, 0.0f}, false},
      // Going away from it.
      {{Vector3(0, 0, 1), Vector3(0, 0, 2), false, 0.0f}, false},
      // Starting on it.
      {{Vector3(0, 0, 0), Vector3(0, 0, -2), true, 0.0f}, true},
  };
  for (const Case& c : cases) {
    float distance = -1.0f;
    EXPECT_EQ(Ray::IntersectPlane(c.segment.start, c.segment.end, ground, distance, c.cull), c.segment.hit)
        << c.segment.start.z << " -> " << c.segment.end.z << " cull " << c.cull;
    if (c.segment.hit) {
      EXPECT_NEAR(distance, c.segment.squaredDistance, 1e-5f);
    }
  }
  // The plane's offset counts: z = 2 written as (0, 0, 1, -2).
  float distance = 0.0f;
  EXPECT_TRUE(Ray::IntersectPlane(Vector3(0, 0, 5), Vector3(0, 0, 0), Plane(0, 0, 1, -2), distance, true));
  EXPECT_NEAR(distance, 9.0f, 1e-5f);
}

TEST(RayBox, Segments) {
  const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
  const SegmentCase cases[] = {
      {Vector3(-3, 0, 0), Vector3(3, 0, 0), true, 4.0f},
      {Vector3(0, 5, 0), Vector3(0, -5, 0), true, 16.0f},
      {Vector3(-3, -3, -3), Vector3(3, 3, 3), true, 12.0f},
      // Start inside.
      {Vector3(0, 0, 0), Vector3(3, 0, 0), true, 0.0f},
      // Parallel to a slab and outside it.
      {Vector3(-3, 2, 0), Vector3(3, 2, 0), false, 0.0f},
      // Short of the box.
      {Vector3(-3, 0, 0), Vector3(-2, 0, 0), false, 0.0f},
      // Pointing away.
      {Vector3(3, 0, 0), Vector3(5, 0, 0), false, 0.0f},
      // Passing beside a corner.
      {Vector3(-3, 0, 0), Vector3(0, 3.5f, 0), false, 0.0f},
      // Zero length, even inside, leaves the slab bounds untouched: no hit.
      {Vector3(0, 0, 0), Vector3(0, 0, 0), false, 0.0f},
      {Vector3(5, 5, 5), Vector3(5, 5, 5), false, 0.0f},
  };
  for (const SegmentCase& c : cases) {
    float distance = -1.0f;
    EXPECT_EQ(Ray::IntersectBox(c.start, c.end, box, distance), c.hit)
        << c.start.x << "," << c.start.y << "," << c.start.z << " -> " << c.end.x << "," << c.end.y << ","
        << c.end.z;
    if (c.hit) {
      EXPECT_NEAR(distance, c.squaredDistance, 1e-4f);
    }
  }
}
