/*
 * Checks Quaternion against a NumPy oracle. Each oracle test draws axes and angles from a seeded
 * CaseRandom and writes them as a Python program whose loop emits the expected values. RunOracle
 * runs that program, and a Reader returns the values in the order the C++ loop consumes them.
 * Rotations are compared through Matrix44::CreateRotation, which fixes the row-vector convention,
 * and each oracle test ends by requiring that every emitted value was read. The remaining tests
 * cover axis-angle and Euler edge cases, normalization, the identity check and 16-bit compression.
 */
#include "LowLevel/Core/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LowLevel/Core/Matrix44.h"
#include "NumpyOracle.h"

using namespace Mirovia::EngineCore;
using MiroviaNumpyOracle::CaseRandom;
using MiroviaNumpyOracle::kPi;
using MiroviaNumpyOracle::Literal;
using MiroviaNumpyOracle::Reader;
using MiroviaNumpyOracle::RandomAxis;
using MiroviaNumpyOracle::RunOracle;

namespace {


// Compares R(q) with the next nine numbers (a 3×3 matrix, row by row).
void ExpectRotationNear(const Quaternion& q, Reader& expected, double tolerance, const std::string& what) {
  // The function consumes exactly nine values from the reader and compares each element of the
  // upper-left 3×3 of the matrix within an absolute tolerance.
  Matrix44 m;
  m.CreateRotation(q);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(m.m[r][c], expected.Next(), tolerance) << what << " [" << r << "][" << c << "]";
    }
  }
}

// The comparison is componentwise, so q and −q count as different here; it is used only where the
// sign is determined.
void ExpectQuaternionNear(const Quaternion& actual, const Quaternion& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
  EXPECT_NEAR(actual.w, expected.w, tolerance);
}

}  // namespace

TEST(QuaternionNumpy, ProductsConjugatesAndVectorRotation) {
  // The product composes left to right: R(a·b) = R(a) × R(b), and rotating a
  // row vector by q multiplies it by R(q).
  CaseRandom random(0x51756174u);
  struct Case {
    Vector3 axisA, axisB, v;
    float angleA, angleB;
  };
  std::vector<Case> cases;
  std::string program = "cases = [\n";
  for (int i = 0; i < 30; ++i) {
    // Each vector v has x and y in [−5, 5] and z fixed at 1.5.
    Case c{RandomAxis(random), RandomAxis(random), Vector3(random.Uniform(-5, 5), random.Uniform(-5, 5), 1.5f),
           random.Uniform(-kPi, kPi), random.Uniform(-kPi, kPi)};
    cases.push_back(c);
    program += "  (" + Literal(c.axisA) + ", " + Literal(c.angleA) + ", " + Literal(c.axisB) + ", " +
               Literal(c.angleB) + ", " + Literal(c.v) + "),\n";
  }
  // Each case emits 24 values: 9 for the product, 9 for the transpose, 3 for the rotated vector
  // and 3 for the inverse-rotated vector. The reads below consume them in the same order.
  program +=
      "]\n"
      "for axis_a, angle_a, axis_b, angle_b, v in cases:\n"
      "    ra = rotation(axis_a, angle_a)\n"
      "    rb = rotation(axis_b, angle_b)\n"
      "    emit(ra @ rb, ra.T, np.asarray(v) @ ra, np.asarray(v) @ ra.T)\n";
  const std::vector<double> values = RunOracle(program);
  Reader expected(values);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string what = "case " + std::to_string(i);
    Quaternion a, b;
    a.SetFromAxisAngle(c.axisA, c.angleA);
    b.SetFromAxisAngle(c.axisB, c.angleB);
    ExpectRotationNear(a * b, expected, 2e-6, what + " product");
    // The conjugate must give the transpose of R(a), which is the inverse rotation.
    ExpectRotationNear(a.GetConjugate(), expected, 2e-6, what + " conjugate");
    const Vector3 rotated = a.RotateVector(c.v);
    EXPECT_NEAR(rotated.x, expected.Next(), 2e-5) << what;
    EXPECT_NEAR(rotated.y, expected.Next(), 2e-5) << what;
    EXPECT_NEAR(rotated.z, expected.Next(), 2e-5) << what;
    // The inverse rotation multiplies v by R(a)ᵀ, matching np.asarray(v) @ ra.T.
    const Vector3 back = a.InverseRotateVector(c.v);
    EXPECT_NEAR(back.x, expected.Next(), 2e-5) << what;
    EXPECT_NEAR(back.y, expected.Next(), 2e-5) << what;
    EXPECT_NEAR(back.z, expected.Next(), 2e-5) << what;
    Quaternion inPlace = a;
    inPlace *= b;
    // The in-place product must equal operator* exactly, not just within a tolerance.
    EXPECT_EQ(inPlace, a * b);
  }
  EXPECT_TRUE(expected.AtEnd());
}

TEST(QuaternionNumpy, InterpolationFollowsTheShortestArc) {
  // Oracle: R(from) × exp(t·log(R(from)ᵀ × R(to))), the matrix log taken
  // through the rotation's angle and axis.
  CaseRandom random(0x536C6572u);
  struct Case {
    Vector3 axisA, axisB;
    float angleA, angleB, t;
  };
  std::vector<Case> cases;
  std::string program = "cases = [\n";
  for (int i = 0; i < 40; ++i) {
    Case c{RandomAxis(random), RandomAxis(random), random.Uniform(-kPi, kPi), random.Uniform(-kPi, kPi),
           random.Uniform(0, 1)};
    // The relative angle here is about 1e-4, above the oracle's 1e-9 cutoff, so the oracle still
    // computes the arc.
    if (i == 0) {
      // Nearly equal: the straight blend.
      c.axisB = c.axisA;
      c.angleB = c.angleA + 1e-4f;
    }
    cases.push_back(c);
    program += "  (" + Literal(c.axisA) + ", " + Literal(c.angleA) + ", " + Literal(c.axisB) + ", " +
               Literal(c.angleB) + ", " + Literal(c.t) + "),\n";
  }
  // Both branches emit 10 values per case, nine for the matrix and one for the angle, so the
  // reader stays aligned either way.
  program +=
      "]\n"
      "for axis_a, angle_a, axis_b, angle_b, t in cases:\n"
      "    ra = rotation(axis_a, angle_a)\n"
      "    rel = ra.T @ rotation(axis_b, angle_b)\n"
      "    angle = np.arccos(np.clip((np.trace(rel) - 1.0) / 2.0, -1.0, 1.0))\n"
      "    if angle < 1e-9:\n"
      "        emit(ra, [angle])\n"
      "        continue\n"
      "    axis = np.array([rel[2, 1] - rel[1, 2], rel[0, 2] - rel[2, 0], rel[1, 0] - rel[0, 1]])\n"
      "    emit(ra @ rotation(axis, t * angle), [angle])\n";
  const std::vector<double> values = RunOracle(program);
  Reader expected(values);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Quaternion a, b;
    a.SetFromAxisAngle(c.axisA, c.angleA);
    b.SetFromAxisAngle(c.axisB, c.angleB);
    const Quaternion q = Quaternion::Interpolate(a, b, c.t);
    ExpectRotationNear(q, expected, 5e-5, "case " + std::to_string(i));
    const double angle = expected.Next();
    // Relative rotations near a half turn have an ill-defined axis in the
    // oracle; none are drawn close enough to matter.
    EXPECT_LT(angle, 3.13) << i;
    // The interpolated quaternion must stay unit length, with a squared norm within 1e-4 of 1.
    EXPECT_NEAR(q.GetSquaredNorm(), 1.0f, 1e-4f) << i;
  }
  EXPECT_TRUE(expected.AtEnd());

  Quaternion q;
  q.SetFromAxisAngle(Vector3(1, 2, 3), 1.1f);
  Quaternion other;
  other.SetFromAxisAngle(Vector3(-1, 0, 2), 0.4f);
  // q and −q are the same rotation: halfway between them is q.
  ExpectQuaternionNear(Quaternion::Interpolate(q, -q, 0.5f), q, 1e-6f);
  // The endpoints t = 0 and t = 1 return the inputs themselves.
  ExpectQuaternionNear(Quaternion::Interpolate(q, other, 0.0f), q, 1e-6f);
  ExpectQuaternionNear(Quaternion::Interpolate(q, other, 1.0f), other, 1e-6f);
}

TEST(QuaternionNumpy, EulerAnglesMatchProductsOfAxisRotations) {
  CaseRandom random(0x45756Cu);
  std::vector<Vector3> angles;
  std::string program = "cases = [\n";
  for (int i = 0; i < 30; ++i) {
    // z stays within ±1.5, inside ±π/2 ≈ ±1.5708, so the round trip below avoids the pole folding;
    // x and y stay within ±3.1, inside ±π.
    angles.emplace_back(random.Uniform(-3.1f, 3.1f), random.Uniform(-3.1f, 3.1f), random.Uniform(-1.5f, 1.5f));
    program += "  " + Literal(angles.back()) + ",\n";
  }
  // Each case emits two matrices, 18 values: the first is what SetFromEulerAngles(x, y, z) must
  // give, the second what SetFromEulerAnglesYXZ(y, x, z) must give.
  program +=
      "]\n"
      "X, Y, Z = [1, 0, 0], [0, 1, 0], [0, 0, 1]\n"
      "for x, y, z in cases:\n"
      "    emit(rotation(Y, y) @ rotation(Z, z) @ rotation(X, x))\n"
      "    emit(rotation(Z, z) @ rotation(X, x) @ rotation(Y, y))\n";
  const std::vector<double> values = RunOracle(program);
  Reader expected(values);
  for (size_t i = 0; i < angles.size(); ++i) {
    const Vector3& a = angles[i];
    const std::string what = "case " + std::to_string(i);
    Quaternion q;
    q.SetFromEulerAngles(a.x, a.y, a.z);
    ExpectRotationNear(q, expected, 2e-6, what + " XYZ");
    float x, y, z;
    q.GetEulerAngles(x, y, z);
    EXPECT_NEAR(x, a.x, 2e-4f) << what;
    EXPECT_NEAR(y, a.y, 2e-4f) << what;
    EXPECT_NEAR(z, a.z, 2e-4f) << what;
    // As yaw, pitch and roll.
    Quaternion yxz;
    // The arguments are reordered: yaw takes a.y, pitch a.x and roll a.z.
    yxz.SetFromEulerAnglesYXZ(a.y, a.x, a.z);
    ExpectRotationNear(yxz, expected, 2e-6, what + " YXZ");
  }
  EXPECT_TRUE(expected.AtEnd());
}

TEST(QuaternionNumpy, SetFromAxesRebuildsEveryRotation) {
  // Random rotations (positive trace mostly) plus near half turns about each
  // axis, which take the three other branches.
  CaseRandom random(0x41786573u);
  struct Case {
    Vector3 axis;
    float angle;
  };
  // At 3.0 rad the trace is 1 + 2·cos 3.0 ≈ −0.98, so the branch is picked by the largest diagonal
  // element. A half turn about (1, 1, 1) has trace −1 and three equal diagonal elements.
  std::vector<Case> cases = {{Vector3(1, 0.1f, 0), 3.0f}, {Vector3(0.1f, 1, 0), 3.0f}, {Vector3(0, 0.1f, 1), 3.0f},
                             {Vector3(1, 1, 1), kPi}};
  for (int i = 0; i < 20; ++i) {
    cases.push_back({RandomAxis(random), random.Uniform(-kPi, kPi)});
  }
  std::string program = "cases = [\n";
  for (const Case& c : cases) {
    program += "  (" + Literal(c.axis) + ", " + Literal(c.angle) + "),\n";
  }
  program +=
      "]\n"
      "for axis, angle in cases:\n"
      "    emit(rotation(axis, angle))\n";
  const std::vector<double> values = RunOracle(program);
  Reader expected(values);
  for (size_t i = 0; i < cases.size(); ++i) {
    float m[9];
    for (float& e : m) {
      e = static_cast<float>(expected.Next());
    }
    Quaternion q;
    // The three rows of the oracle's matrix are passed as the three axes.
    q.SetFromAxes(Vector3(m[0], m[1], m[2]), Vector3(m[3], m[4], m[5]), Vector3(m[6], m[7], m[8]));
    EXPECT_NEAR(q.GetSquaredNorm(), 1.0f, 1e-5f) << i;
    Matrix44 rebuilt;
    rebuilt.CreateRotation(q);
    for (int k = 0; k < 9; ++k) {
      // Element k is row k / 3, column k % 3; for example, k = 5 is [1][2].
      EXPECT_NEAR(rebuilt.m[k / 3][k % 3], m[k], 1e-5f) << "case " << i << " element " << k;
    }
  }
  EXPECT_TRUE(expected.AtEnd());

  // Degenerate axes still give a finite quaternion.
  Quaternion degenerate;
  degenerate.SetFromAxes(Vector3(), Vector3(), Vector3());
  EXPECT_TRUE(std::isfinite(degenerate.x) && std::isfinite(degenerate.w));
}

TEST(Quaternion, AxisAngleAndEulerEdgeCases) {
  Quaternion q(0.3f, 0.1f, 0.2f, 0.9f);
  // An axis of length 1e-4 yields the default-constructed value, discarding the earlier contents
  // of q.
  q.SetFromAxisAngle(Vector3(0, 0, 0.0001f), 1.3f);
  EXPECT_EQ(q, Quaternion());
  // The axis is normalized first, so a half turn about (0, 0, 2) gives z = sin(π/2) = 1 and w =
  // cos(π/2) = 0.
  q.SetFromAxisAngle(Vector3(0, 0, 2), kPi);
  ExpectQuaternionNear(q, Quaternion(0, 0, 1, 0), 1e-6f);

  q.SetFromEulerAngles(0, 0, 0);
  EXPECT_EQ(q, Quaternion(0, 0, 0, 1));
  q.SetFromEulerAngles(kPi / 2, 0, 0);
  // A quarter turn about X has a half angle of π/4, so x = w ≈ 0.7071.
  ExpectQuaternionNear(q, Quaternion(std::sin(kPi / 4), 0, 0, std::cos(kPi / 4)), 1e-6f);

  float x, y, z;
  q.SetFromEulerAngles(0.3f, 0.7f, -0.4f);
  q.GetEulerAngles(x, y, z);
  EXPECT_NEAR(x, 0.3f, 1e-5f);
  EXPECT_NEAR(y, 0.7f, 1e-5f);
  EXPECT_NEAR(z, -0.4f, 1e-5f);

  // At the poles X is folded into Y.
  for (float pole : {kPi / 2, -kPi / 2}) {
    q.SetFromEulerAngles(0.5f, 0.2f, pole);
    q.GetEulerAngles(x, y, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(z, pole);
    Quaternion again;
    again.SetFromEulerAngles(x, y, z);
    EXPECT_NEAR(std::fabs(again.Dot(q)), 1.0f, 1e-5f) << pole;
  }
  // A zero quaternion has no angles rather than NaN ones.
  Quaternion(0, 0, 0, 0).GetEulerAngles(x, y, z);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 0.0f);

  Quaternion withTinyPitch, withoutPitch;
  withTinyPitch.SetFromEulerAnglesYXZ(0.8f, 5e-7f, 0.3f);
  withoutPitch.SetFromEulerAnglesYXZ(0.8f, 0.0f, 0.3f);
  // A pitch of 5e-7 must give output bit-identical to a pitch of zero.
  EXPECT_EQ(withTinyPitch, withoutPitch);

  Quaternion n(0, 3, 0, 4);
  // (0, 3, 0, 4) has norm 5, so each component is divided by 5.
  n.Normalize();
  ExpectQuaternionNear(n, Quaternion(0, 0.6f, 0, 0.8f), 1e-6f);
  Quaternion tiny(1e-4f, 0, 0, 0);
  tiny.Normalize();
  // A quaternion of norm 1e-4 is left unchanged by Normalize.
  EXPECT_EQ(tiny, Quaternion(1e-4f, 0, 0, 0));
  // Signed zeros and w = −1 still count as identity, while w = 0.999 does not.
  EXPECT_TRUE(Quaternion(-0.0f, 0.0f, -0.0f, -1.0f).IsIdentity());
  EXPECT_FALSE(Quaternion(0, 0, 0, 0.999f).IsIdentity());
}

TEST(Quaternion, CompressionRoundTrip) {
  CaseRandom random(0x436D70u);
  for (int i = 0; i < 200; ++i) {
    Quaternion q;
    q.SetFromAxisAngle(RandomAxis(random), random.Uniform(-kPi, kPi));
    int16_t packed[3];
    q.Compress(packed);
    Quaternion back;
    back.Decompress(packed);
    // The decompressed w is never negative, so a quaternion with negative w comes back as −q.
    EXPECT_GE(back.w, 0.0f);
    // The same rotation (w may come back with the other sign).
    EXPECT_NEAR(std::fabs(back.Dot(q)), 1.0f, 1e-4f) << i;
  }

  struct Case {
    Quaternion q;
    int16_t packed[3];
  };
  // The expected values agree with scaling by 32767 and dropping the fraction: 0.5 gives 16383,
  // and 0.25 gives 8191.75, stored as 8191. The second row has w < 0, so its x, y and z come out
  // negated.
  const Case table[] = {
      {Quaternion(0, 0, 0, -1), {0, 0, 0}},
      {Quaternion(0.5f, -0.5f, 0.5f, -0.5f), {-16383, 16383, -16383}},
      // Components beyond the 16-bit range (not unit length) saturate.
      {Quaternion(2, -3, 0.25f, 1), {32767, -32767, 8191}},
      {Quaternion(NAN, 0, 0, 1), {0, 0, 0}},
  };
  for (const Case& c : table) {
    int16_t packed[3];
    c.q.Compress(packed);
    EXPECT_EQ(packed[0], c.packed[0]);
    EXPECT_EQ(packed[1], c.packed[1]);
    EXPECT_EQ(packed[2], c.packed[2]);
  }

  Quaternion back;
  const int16_t identity[3] = {0, 0, 0};
  back.Decompress(identity);
  EXPECT_EQ(back, Quaternion(0, 0, 0, 1));
  // Rounding can leave x² + y² + z² at or past 1: w is 0 then, never negative.
  const int16_t pastOne[3] = {32767, 32767, 0};
  back.Decompress(pastOne);
  EXPECT_EQ(back.w, 0.0f);
  // A radicand just above 0 (about 1.3e-7) still gets its root.
  const int16_t nearlyOne[3] = {32707, 1982, 0};
  back.Decompress(nearlyOne);
  // √(1.3e-7) ≈ 3.61e-4, and with it the squared norm stays within 1e-6 of 1.
  EXPECT_NEAR(back.w, 3.61e-4f, 1e-5f);
  EXPECT_NEAR(back.GetSquaredNorm(), 1.0f, 1e-6f);
}
