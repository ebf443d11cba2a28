// Transform::InterpolateRotation: the spherical blend along the shorter arc
// that the API packages use to turn objects.

#include <gtest/gtest.h>

#include <cmath>

#include "LowLevel/Core/Quaternion.h"
#include "LowLevel/Core/Transform.h"
#include "LowLevel/Core/Vector3.h"

namespace {

using namespace Mirovia::EngineCore;

Quaternion AxisAngle(float x, float y, float z, float angle) {
  Quaternion q;
  // Builds the rotation of angle radians about the given axis.
  q.SetFromAxisAngle(Vector3(x, y, z), angle);
  return q;
}

Quaternion Blend(const Quaternion& from, const Quaternion& to, float t) {
  // A fresh transform with no parent, so the parent-space rotation it stores is the blended
  // rotation itself.
  Transform transform;
  transform.InterpolateRotation(from, to, kSpaceParent, t);
  return transform.GetRotation();
}

void ExpectNear(const Quaternion& a, const Quaternion& b, float tolerance = 1e-6f) {
  // Compares component by component, so q and -q count as different here.
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  EXPECT_NEAR(a.w, b.w, tolerance);
}

// The angle of the rotation that takes a to b.
float AngleBetween(const Quaternion& a, const Quaternion& b) {
  // The absolute dot product divided by the norms gives the same angle for q and -q. fmin keeps
  // rounding just above 1 from making acos return NaN.
  const float c = std::fabs(a.Dot(b)) / std::sqrt(a.GetSquaredNorm() * b.GetSquaredNorm());
  return 2.0f * std::acos(std::fmin(1.0f, c));
}

TEST(TransformInterpolateRotationTest, FactorsOutsideTheRangeGiveTheEnds) {
  const Quaternion from = AxisAngle(0, 1, 0, 0.3f);
  const Quaternion to = AxisAngle(1, 0, 0, 2.0f);
  // Factors are held to [0, 1]: -0.5 and 0 both give from, and 2.0 gives to.
  ExpectNear(Blend(from, to, -0.5f), from);
  ExpectNear(Blend(from, to, 0.0f), from);
  const Quaternion end = Blend(from, to, 2.0f);
  // Up to the sign of all four components.
  if (end.Dot(to) < 0) {
    ExpectNear(-end, to);
  } else {
    ExpectNear(end, to);
  }
}

TEST(TransformInterpolateRotationTest, EqualAndOppositeRotationsUseTheLinearWeights) {
  const Quaternion q = AxisAngle(0.2f, 0.9f, -0.4f, 1.1f);
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    // Blending a rotation with itself gives the same rotation at every factor.
    ExpectNear(Blend(q, q, t), q);
    // The negated rotation is the same turn: the blend stays at from.
    ExpectNear(Blend(q, -q, t), q);
  }
}

TEST(TransformInterpolateRotationTest, TheBlendTurnsAtAConstantRateAlongTheShorterArc) {
  struct Case {
    Quaternion from;
    Quaternion to;
  };
  const Case cases[] = {
      {AxisAngle(0, 1, 0, 0.0f), AxisAngle(0, 1, 0, 1.5f)},
      {AxisAngle(1, 0, 0, 0.4f), AxisAngle(0, 0, 1, 2.5f)},
      // A negative dot product: the blend takes the short way round.
      {AxisAngle(0, 1, 0, 0.2f), -AxisAngle(0, 1, 0, 1.2f)},
  };
  for (const Case& c : cases) {
    const float total = AngleBetween(c.from, c.to);
    for (float t : {0.1f, 0.3f, 0.5f, 0.9f}) {
      const Quaternion q = Blend(c.from, c.to, t);
      // A constant rate means the turn from the start grows as t × total. In the first case total
      // is 1.5, so at t = 0.3 the blend is 0.45 rad from the start and 1.05 rad from the end.
      EXPECT_NEAR(q.GetSquaredNorm(), 1.0f, 1e-5f) << "unit quaternions stay unit";
      EXPECT_NEAR(AngleBetween(c.from, q), t * total, 1e-4f);
      EXPECT_NEAR(AngleBetween(q, c.to), (1.0f - t) * total, 1e-4f);
    }
  }
}

TEST(TransformInterpolateRotationTest, TheResultIsStoredInTheGivenSpace) {
  Transform parent;
  // The parent is turned 0.7 about z, so a blend stored in global space must differ from one
  // stored in parent space.
  parent.SetRotation(AxisAngle(0, 0, 1, 0.7f), kSpaceParent);
  Transform child;
  ASSERT_TRUE(child.SetParent(&parent, false));
  const Quaternion from = AxisAngle(0, 1, 0, 0.0f);
  const Quaternion to = AxisAngle(0, 1, 0, 1.0f);
  // Halfway between 0 and 1 rad about y in global space, so the global rotation is 0.5 about y
  // whatever the parent's rotation.
  child.InterpolateRotation(from, to, kSpaceGlobal, 0.5f);
  const Quaternion global = child.GetGlobalRotation();
  ExpectNear(global, AxisAngle(0, 1, 0, 0.5f), 1e-5f);
  // Unparents the child before the locals go out of scope.
  child.SetParent(nullptr, false);
}

}  // namespace
