/*
 * Tests Matrix44 against numpy and against hand-built cases. Random matrices, rotations and
 * transform parameters come from seeded CaseRandom streams and are written as Python literals into
 * a program that RunOracle runs. The values its emit calls produce are read back in order through
 * a Reader, and AtEnd confirms each test consumed exactly what its program emitted. Matrices act
 * on row vectors (point times matrix, translation in row 3), so Multiply(out, a, b) applies b
 * first. Further tests cover decomposition, failed inversion, strided batch transforms,
 * projections, oblique clipping and look-at frames.
 */
#include "LowLevel/Core/Matrix44.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "NumpyOracle.h"

using namespace Mirovia::EngineCore;
using MiroviaNumpyOracle::CaseRandom;
using MiroviaNumpyOracle::kPi;
using MiroviaNumpyOracle::Literal;
using MiroviaNumpyOracle::Reader;
using MiroviaNumpyOracle::RandomAxis;
using MiroviaNumpyOracle::RandomVector;
using MiroviaNumpyOracle::RunOracle;

namespace {


Matrix44 RandomMatrix(CaseRandom& random, float range) {
  Matrix44 m;
  // All 16 entries are filled, including the last row and column, so the result is a general
  // projective matrix.
  for (auto& row : m.m) {
    for (float& e : row) {
      e = random.Uniform(-range, range);
    }
  }
  return m;
}

// Returns the quaternion and also hands back the axis and angle, which the numpy program needs to
// build its own rotation.
Quaternion RandomRotation(CaseRandom& random, Vector3& axis, float& angle) {
  axis = RandomAxis(random);
  angle = random.Uniform(-kPi, kPi);
  Quaternion q;
  q.SetFromAxisAngle(axis, angle);
  return q;
}

// Reads 16 values in row-major order, with a tolerance scaled by 1 + |expected|.
void ExpectMatrixNear(const Matrix44& actual, Reader& expected, double tolerance, const std::string& what) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double e = expected.Next();
      EXPECT_NEAR(actual.m[r][c], e, tolerance * (1.0 + std::fabs(e))) << what << " m[" << r << "][" << c << "]";
    }
  }
}

// Compares only the upper-left 3×3 block, 9 values, with an absolute tolerance.
void ExpectBlockNear(const Matrix44& actual, Reader& expected, double tolerance, const std::string& what) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(actual.m[r][c], expected.Next(), tolerance) << what << " m[" << r << "][" << c << "]";
    }
  }
}

void ExpectVectorNear(const Vector3& actual, const Vector3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace

TEST(Matrix44Numpy, ProductsInversesAndPointsMatchNumpy) {
  CaseRandom random(0x4D34344Du);
  std::vector<Matrix44> as, bs;
  std::vector<Vector3> points;
  for (int i = 0; i < 40; ++i) {
    Matrix44 a = RandomMatrix(random, 2.0f);
    // Every fifth case gets the zero diagonal.
    if (i % 5 == 0) {
      // Zero diagonal: elimination has to swap rows.
      for (int d = 0; d < 4; ++d) {
        a.m[d][d] = 0.0f;
      }
    }
    as.push_back(a);
    bs.push_back(RandomMatrix(random, 2.0f));
    points.push_back(RandomVector(random, -5.0f, 5.0f));
  }
  // Each case emits, in this order, b @ a, inv(a), cond(a) and the homogeneous point, which is the
  // order the checking loop below reads.
  std::string program = "cases = [\n";
  for (size_t i = 0; i < as.size(); ++i) {
    program += "  (np.array(" + Literal(as[i]) + "), np.array(" + Literal(bs[i]) + "), np.array(" +
               Literal(points[i]) + ")),\n";
  }
  program +=
      "]\n"
      "for a, b, p in cases:\n"
      "    h = np.append(p, 1.0) @ a\n"
      "    emit(b @ a, np.linalg.inv(a), [np.linalg.cond(a)], h)\n";
  const std::vector<double> values = RunOracle(program);
  Reader expected(values);
  for (size_t i = 0; i < as.size(); ++i) {
    const std::string what = "case " + std::to_string(i);
    Matrix44 product;
    // Multiply(product, a, b) equals numpy's b @ a: the second argument stands on the left.
    Matrix44::Multiply(product, as[i], bs[i]);
    ExpectMatrixNear(product, expected, 1e-5, what + " Multiply");

    Matrix44 inverse = as[i];
    ASSERT_TRUE(inverse.Invert()) << what;
    // The inverse is read in full before checking so the tolerance can grow with the condition
    // number and the largest entry. For example, cond 100 and largest entry 2 give 4e-6·200 + 1e-6
    // = 8.01e-4.
    std::vector<double> inverseExpected(16);
    double largest = 0.0;
    for (double& e : inverseExpected) {
      e = expected.Next();
      largest = std::max(largest, std::fabs(e));
    }
    const double condition = expected.Next();
    const double tolerance = 4e-6 * condition * largest + 1e-6;
    for (int k = 0; k < 16; ++k) {
      EXPECT_NEAR(inverse.m[k / 4][k % 4], inverseExpected[k], tolerance) << what << " Invert element " << k;
    }
    Matrix44 viaSetInverse;
    EXPECT_TRUE(viaSetInverse.SetInverse(as[i]));
    // SetInverse must give exactly the same floats as Invert in place.
    EXPECT_EQ(viaSetInverse, inverse);

    const double h[4] = {expected.Next(), expected.Next(), expected.Next(), expected.Next()};
    Vector3 transformed;
    Matrix44::TransformPoint(transformed, as[i], points[i]);
    // Compared only when |w| > 0.1, with the tolerance divided by |w|, because dividing by a small
    // w magnifies rounding.
    if (std::fabs(h[3]) > 0.1) {
      const double pointTolerance = 1e-4 / std::fabs(h[3]);
      EXPECT_NEAR(transformed.x, h[0] / h[3], pointTolerance * (1.0 + std::fabs(h[0] / h[3]))) << what;
      EXPECT_NEAR(transformed.y, h[1] / h[3], pointTolerance * (1.0 + std::fabs(h[1] / h[3]))) << what;
      EXPECT_NEAR(transformed.z, h[2] / h[3], pointTolerance * (1.0 + std::fabs(h[2] / h[3]))) << what;
    }
    // TransformAffinePoint does not divide by w, so it matches the first three components of h
    // directly.
    const Vector3 affine = as[i].TransformAffinePoint(points[i]);
    EXPECT_NEAR(affine.x, h[0], 1e-4 * (1.0 + std::fabs(h[0]))) << what;
    EXPECT_NEAR(affine.y, h[1], 1e-4 * (1.0 + std::fabs(h[1]))) << what;
    EXPECT_NEAR(affine.z, h[2], 1e-4 * (1.0 + std::fabs(h[2]))) << what;
  }
  EXPECT_TRUE(expected.AtEnd());
}

TEST(Matrix44Numpy, RotationsMatchRodrigues) {
  // R(q) written row by row equals the right-handed rotation matrix of the
  // column convention; with row vectors it therefore turns points the other
  // way, which is what q*·v·q does.
  CaseRandom random(0x526F74u);
  std::vector<Quaternion> rotations;
  std::vector<Matrix44> blocks;
  // Each case carries the axis and angle, not the quaternion, so numpy builds its rotation
  // independently.
  std::string program = "cases = [\n";
  for (int i = 0; i < 30; ++i) {
    Vector3 axis;
    float angle;
    rotations.push_back(RandomRotation(random, axis, angle));
    blocks.push_back(RandomMatrix(random, 3.0f));
    program += "  (" + Literal(axis) + ", " + Literal(angle) + ", np.array(" + Literal(blocks.back()) + ")),\n";
  }
  // Per case: the 9 rotation entries, then the rotation times the block's upper-left 3×3.
  program +=
      "]\n"
      "for axis, angle, b in cases:\n"
      "    r = rotation(axis, angle)\n"
      "    emit(r, r @ b[:3, :3])\n";
  const std::vector<double> values = RunOracle(program);
  Reader expected(values);
  for (size_t i = 0; i < rotations.size(); ++i) {
    const std::string what = "case " + std::to_string(i);
    Matrix44 rotation;
    rotation.CreateRotation(rotations[i]);
    ExpectBlockNear(rotation, expected, 2e-6, what + " CreateRotation");
    EXPECT_EQ(rotation.GetTranslation(), Vector3());
    EXPECT_EQ(rotation.m[3][3], 1.0f);
    EXPECT_EQ(rotation.m[0][3], 0.0f);

    Matrix44 rotated = blocks[i];
    // Rotate replaces the upper-left 3×3 with R times that block and leaves the fourth row and
    // column exactly as they were.
    rotated.Rotate(rotations[i]);
    ExpectBlockNear(rotated, expected, 2e-5, what + " Rotate");
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(rotated.m[3][k], blocks[i].m[3][k]) << what << " Rotate keeps row 3";
      EXPECT_EQ(rotated.m[k][3], blocks[i].m[k][3]) << what << " Rotate keeps column 3";
    }
  }
  EXPECT_TRUE(expected.AtEnd());

  Matrix44 unchanged = blocks[0];
  // This quaternion, negative zeros included, must leave the matrix bit-identical.
  unchanged.Rotate(Quaternion(-0.0f, 0.0f, -0.0f, -1.0f));
  EXPECT_EQ(unchanged, blocks[0]);
}

TEST(Matrix44Numpy, TransfoAndItsInverseMatchNumpy) {
  // Every fourth case drops the shear, makes the scale uniform or mirrors y, so each interplay of
  // scale and shear is covered.
  CaseRandom random(0x5472616Eu);
  struct Case {
    Vector3 t, axis, s, h;
    float angle;
    Quaternion q;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 32; ++i) {
    Case c;
    c.t = RandomVector(random, -10.0f, 10.0f);
    c.q = RandomRotation(random, c.axis, c.angle);
    c.s = RandomVector(random, 0.3f, 3.0f);
    c.h = RandomVector(random, -0.8f, 0.8f);
    switch (i % 4) {
      case 0:  // no shear
        c.h = Vector3();
        break;
      case 1:  // uniform scale with shear
        c.s = Vector3(c.s.x, c.s.x, c.s.x);
        break;
      case 2:  // mirrored
        c.s.y = -c.s.y;
        break;
      default:  // non-uniform scale and shear together
        break;
    }
    cases.push_back(c);
  }
  // The edge cases of the shear and scale interplay.
  cases.push_back({Vector3(1, 2, 3), Vector3(0, 0, 1), Vector3(2, 2, 2), Vector3(0.5f, 0, 0), 0.7f, Quaternion()});
  cases.push_back({Vector3(1, 2, 3), Vector3(0, 0, 1), Vector3(1, 2, 3), Vector3(0.5f, 0, 0), 0.7f, Quaternion()});
  // The aggregates above hold a default quaternion, so the rotations are built here from the
  // stored axis and angle 0.7.
  cases[cases.size() - 2].q.SetFromAxisAngle(cases[cases.size() - 2].axis, 0.7f);
  cases[cases.size() - 1].q.SetFromAxisAngle(cases[cases.size() - 1].axis, 0.7f);

  std::string program = "cases = [\n";
  for (const Case& c : cases) {
    program += "  (" + Literal(c.t) + ", " + Literal(c.axis) + ", " + Literal(c.angle) + ", " + Literal(c.s) + ", " +
               Literal(c.h) + "),\n";
  }
  program +=
      "]\n"
      "for t, axis, angle, s, h in cases:\n"
      "    m = transfo(t, rotation(axis, angle), s, h)\n"
      "    emit(m, np.linalg.inv(m))\n";
  const std::vector<double> values = RunOracle(program);
  Reader expected(values);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string what = "case " + std::to_string(i);
    Matrix44 transfo, inverse;
    transfo.CreateTransfo(c.t, c.q, c.s, c.h);
    inverse.CreateTransfoInv(c.t, c.q, c.s, c.h);
    // The reader yields the 16 values of m and then the 16 of inv(m), matching emit(m,
    // np.linalg.inv(m)).
    ExpectMatrixNear(transfo, expected, 2e-5, what + " CreateTransfo");
    // Also with a shear and a non-uniform scale together.
    ExpectMatrixNear(inverse, expected, 5e-5, what + " CreateTransfoInv");
    // The product must be near identity, which checks the two builders against each other as well
    // as against numpy.
    const Matrix44 identity = inverse * transfo;
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(identity.m[r][k], r == k ? 1.0f : 0.0f, 1e-4) << what;
      }
    }
  }
  EXPECT_TRUE(expected.AtEnd());
}

TEST(Matrix44, TransfoInvTakesZeroForAVanishingScale) {
  Matrix44 inverse;
  // Scale y is 0 and z is 4e-7; both count as vanishing and invert to 0 rather than to infinity,
  // while x = 2 inverts to 0.5.
  inverse.CreateTransfoInv(Vector3(4, 6, 8), Quaternion(), Vector3(2, 0, 4e-7f), Vector3(0.5f, 0.25f, 0.75f));
  for (const auto& row : inverse.m) {
    for (float e : row) {
      EXPECT_TRUE(std::isfinite(e));
    }
  }
  EXPECT_FLOAT_EQ(inverse.m[0][0], 0.5f);
  EXPECT_EQ(inverse.m[1][1], 0.0f);
  EXPECT_EQ(inverse.m[2][2], 0.0f);
  EXPECT_EQ(inverse.m[2][1], 0.0f);
  // Row 3 is minus the translation taken through the inverse's 3×3: −(4·m00 + 6·m10 + 8·m20).
  EXPECT_FLOAT_EQ(inverse.m[3][0], -4.0f * 0.5f - 6.0f * inverse.m[1][0] - 8.0f * inverse.m[2][0]);
}

TEST(Matrix44, DecomposeRebuildsTheMatrix) {
  CaseRandom random(0x44656Bu);
  for (int i = 0; i < 40; ++i) {
    Vector3 axis;
    float angle;
    const Quaternion q = RandomRotation(random, axis, angle);
    const Vector3 t = RandomVector(random, -10.0f, 10.0f);
    Vector3 s = RandomVector(random, 0.3f, 3.0f);
    // Odd cases add shear, and every third case mirrors z.
    const Vector3 h = i % 2 ? RandomVector(random, -0.8f, 0.8f) : Vector3();
    if (i % 3 == 0) {
      s.z = -s.z;
    }
    Matrix44 m;
    m.CreateTransfo(t, q, s, h);
    Vector3 t2, s2, h2;
    Quaternion q2;
    // The rebuilt matrix must match even when the parameters differ, as they do for mirrored
    // cases.
    ASSERT_TRUE(m.Decompose(t2, q2, s2, h2));
    Matrix44 rebuilt;
    rebuilt.CreateTransfo(t2, q2, s2, h2);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(rebuilt.m[r][c], m.m[r][c], 1e-4f * (1.0f + std::fabs(m.m[r][c]))) << "case " << i;
      }
    }
    ExpectVectorNear(t2, t, 1e-5f);
    if (s.z > 0.0f) {
      ExpectVectorNear(s2, s, 1e-4f);
      ExpectVectorNear(h2, h, 1e-4f);
      // q and −q are the same rotation, so only |q2·q| is compared with 1.
      EXPECT_NEAR(std::fabs(q2.Dot(q)), 1.0f, 1e-4f) << "case " << i;
    } else {
      // Measured lengths are positive, so the mirror shows up as the X and Y
      // scales negated (with a rotation turned half a turn about Z).
      ExpectVectorNear(s2, Vector3(-s.x, -s.y, s.z), 1e-4f);
    }
  }
}

TEST(Matrix44, DecomposeEdgeCases) {
  Vector3 t, s, h;
  Quaternion q;
  Matrix44 m;
  // A homogeneous factor in m[3][3] is divided out.
  m.CreateTransfo(Vector3(1, 2, 3), Quaternion(), Vector3(2, 3, 4), Vector3());
  for (auto& row : m.m) {
    for (float& e : row) {
      e *= 2.0f;
    }
  }
  ASSERT_TRUE(m.Decompose(t, q, s, h));
  ExpectVectorNear(t, Vector3(1, 2, 3), 1e-6f);
  ExpectVectorNear(s, Vector3(2, 3, 4), 1e-6f);

  // A homogeneous factor this small is rejected rather than divided out.
  m.m[3][3] = 5e-7f;
  EXPECT_FALSE(m.Decompose(t, q, s, h));

  // A vanishing scale gives no NaN: the shear it would divide is 0.
  const float scales[][3] = {{1, 0, 2}, {1, 2, 0}, {0, 0, 0}, {1e-9f, 1, 1}};
  for (const auto& scale : scales) {
    Quaternion rotation;
    rotation.SetFromAxisAngle(Vector3(1, 2, 3), 0.8f);
    m.CreateTransfo(Vector3(1, 2, 3), rotation, Vector3(scale[0], scale[1], scale[2]), Vector3(0.3f, 0.2f, 0.1f));
    ASSERT_TRUE(m.Decompose(t, q, s, h));
    for (float v : {t.x, t.y, t.z, s.x, s.y, s.z, h.x, h.y, h.z, q.x, q.y, q.z, q.w}) {
      EXPECT_TRUE(std::isfinite(v)) << scale[0] << " " << scale[1] << " " << scale[2];
    }
  }
}

TEST(Matrix44, InvertSingularMatrixFailsAndKeepsIt) {
  CaseRandom random(7);
  // Zeroing each of the four columns in turn makes the matrix singular. Invert must then fail and
  // leave m untouched, and SetInverse must fail too.
  for (int column = 0; column < 4; ++column) {
    Matrix44 m = RandomMatrix(random, 2.0f);
    for (int r = 0; r < 4; ++r) {
      m.m[r][column] = 0.0f;
    }
    const Matrix44 original = m;
    EXPECT_FALSE(m.Invert()) << column;
    EXPECT_EQ(m, original);
    Matrix44 target = Matrix44::Identity();
    EXPECT_FALSE(target.SetInverse(original));
  }
  // Nearly singular is still inverted.
  Matrix44 tiny;
  tiny.m[3][3] = 1e-30f;
  // No magnitude threshold stops the pivot: 1e-30 inverts to 1e30.
  ASSERT_TRUE(tiny.Invert());
  EXPECT_FLOAT_EQ(tiny.m[3][3], 1e30f);
}

TEST(Matrix44, MultiplyAppliesSecondArgumentFirst) {
  Matrix44 translation;
  translation.SetTranslation(Vector3(1, 0, 0));
  Quaternion quarterTurn;
  quarterTurn.SetFromAxisAngle(Vector3(0, 0, 1), kPi / 2.0f);
  Matrix44 rotation;
  rotation.CreateRotation(quarterTurn);

  Matrix44 combined;
  // The quarter turn takes (1,0,0) to (0,-1,0) under the row-vector convention, and the
  // translation then adds (1,0,0), giving (1,-1,0). operator* takes its operands in the opposite
  // order.
  Matrix44::Multiply(combined, translation, rotation);
  Vector3 point;
  Matrix44::TransformPoint(point, combined, Vector3(1, 0, 0));
  Vector3 stepwise;
  Matrix44::TransformPoint(stepwise, rotation, Vector3(1, 0, 0));
  Matrix44::TransformPoint(stepwise, translation, stepwise);
  ExpectVectorNear(point, stepwise, 1e-6f);
  ExpectVectorNear(point, Vector3(1, -1, 0), 1e-6f);
  EXPECT_EQ(combined, rotation * translation);

  // The output may be one of the inputs.
  Matrix44 aliased = translation;
  Matrix44::Multiply(aliased, aliased, rotation);
  EXPECT_EQ(aliased, combined);
}

TEST(Matrix44, BatchTransformsFollowStrides) {
  // before and after bracket the position, so a write beyond the three floats would show.
  struct Record {
    float before;
    float position[3];
    float after;
  };
  Matrix44 m;
  Quaternion q;
  q.SetFromAxisAngle(Vector3(1, 1, 0), 0.5f);
  m.CreateTransfo(Vector3(3, -2, 1), q, Vector3(1, 2, 3), Vector3());
  Record records[5];
  for (int i = 0; i < 5; ++i) {
    records[i] = {-1.0f, {float(i), float(2 * i), float(-i)}, -2.0f};
  }
  Record directions[5];
  std::memcpy(directions, records, sizeof(records));
  Record points[5];
  std::memcpy(points, records, sizeof(records));
  // Transformed in place, with a stride of one whole record for both input and output.
  m.TransformDirections(5, &directions[0].position, sizeof(Record), &directions[0].position, sizeof(Record));
  // Packed output from strided input.
  float packed[5][3];
  m.TransformAffinePoints(5, &points[0].position, sizeof(Record), packed, sizeof(packed[0]));
  for (int i = 0; i < 5; ++i) {
    const Vector3 v(records[i].position[0], records[i].position[1], records[i].position[2]);
    ExpectVectorNear(Vector3(directions[i].position[0], directions[i].position[1], directions[i].position[2]),
                     m.TransformDirection(v), 1e-6f);
    ExpectVectorNear(Vector3(packed[i][0], packed[i][1], packed[i][2]), m.TransformAffinePoint(v), 1e-6f);
    EXPECT_EQ(directions[i].before, -1.0f);
    EXPECT_EQ(directions[i].after, -2.0f);
  }
  // With w = 0 only the 3×3 part acts, so no translation is added and w stays 0.
  float v4[4] = {1, 2, 3, 0};
  m.TransformVector4(v4);
  ExpectVectorNear(Vector3(v4[0], v4[1], v4[2]), m.TransformDirection(Vector3(1, 2, 3)), 1e-6f);
  EXPECT_EQ(v4[3], 0.0f);
}

TEST(Matrix44, PerspectiveMapsTheViewVolumeToClipSpace) {
  const float a1 = 0.6f, a2 = 0.45f, n = 0.5f, f = 80.0f;
  const float halfHeight = n * std::tan(a2);
  // The half width is derived from a2 and a1 as written. Mapping that corner to (1,1) ties the
  // projection's x scale to this ratio.
  const float halfWidth = halfHeight * (a2 / a1);
  struct Expectation {
    Vector3 view;
    Vector3 ndc;
  };
  for (bool zeroToOne : {false, true}) {
    Matrix44 p;
    p.CreatePerspectiveProjection(a1, a2, n, f, zeroToOne);
    const float nearDepth = zeroToOne ? 0.0f : -1.0f;
    // The near centre maps to depth −1, or 0 with zeroToOne, and the far centre to 1. The far
    // corner is the near corner scaled by f/n along its view ray.
    const Expectation table[] = {
        {Vector3(0, 0, -n), Vector3(0, 0, nearDepth)},
        {Vector3(0, 0, -f), Vector3(0, 0, 1)},
        {Vector3(halfWidth, halfHeight, -n), Vector3(1, 1, nearDepth)},
        {Vector3(-halfWidth * f / n, -halfHeight * f / n, -f), Vector3(-1, -1, 1)},
    };
    for (const Expectation& e : table) {
      Vector3 ndc;
      Matrix44::TransformPoint(ndc, p, e.view);
      ExpectVectorNear(ndc, e.ndc, 1e-4f);
    }
    float clip[4] = {2, 3, -7, 1};
    p.TransformVector4(clip);
    // w comes out as −z of the view point: 7 for z = −7.
    EXPECT_FLOAT_EQ(clip[3], 7.0f);

    // On the camera plane w is 0: the coordinates come back undivided.
    Vector3 onCameraPlane;
    Matrix44::TransformPoint(onCameraPlane, p, Vector3(1, 1, 0));
    ExpectVectorNear(onCameraPlane, Vector3(p.m[0][0], p.m[1][1], p.m[3][2]), 1e-6f);
  }

  // The whole window, and a stereo pair with no eye offset, are the plain
  // perspective.
  Matrix44 full, window, stereo, part;
  full.CreatePerspectiveProjection(a1, a2, n, f, false);
  window.CreatePerspectiveProjectionWindow(a1, a2, n, f, 0, 0, 1, 1);
  stereo.CreateStereoPerspectiveProjection(a1, a2, n, f, 0.0f, 10.0f);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(window.m[r][c], full.m[r][c], 1e-5f);
      EXPECT_NEAR(stereo.m[r][c], full.m[r][c], 1e-5f);
    }
  }
  // The right half of the window: its left edge is the view's centre line.
  part.CreatePerspectiveProjectionWindow(a1, a2, n, f, 0.5f, 0, 1, 1);
  Vector3 ndc;
  Matrix44::TransformPoint(ndc, part, Vector3(0, 0, -3));
  EXPECT_NEAR(ndc.x, -1.0f, 1e-5f);
  // Stereo: the focal plane is where both eyes' views line up.
  Matrix44 leftEye, rightEye;
  leftEye.CreateStereoPerspectiveProjection(a1, a2, n, f, -0.1f, 10.0f);
  rightEye.CreateStereoPerspectiveProjection(a1, a2, n, f, 0.1f, 10.0f);
  Vector3 leftNdc, rightNdc;
  // Mirrored eye offsets looking at mirrored points on the focal plane at distance 10 must give
  // mirrored x.
  Matrix44::TransformPoint(leftNdc, leftEye, Vector3(0.1f, 0, -10));
  Matrix44::TransformPoint(rightNdc, rightEye, Vector3(-0.1f, 0, -10));
  EXPECT_NEAR(leftNdc.x, -rightNdc.x, 1e-5f);
}

TEST(Matrix44, OrthographicProjection) {
  for (bool zeroToOne : {false, true}) {
    Matrix44 o;
    // The extent runs from (−4,1) to (6,3) with near 2 and far 10. View z is negated, so z = −2
    // lands on the near depth and −10 on 1.
    o.CreateOrthographicProjection(Vector2(-4, 1), Vector2(6, 3), 2.0f, 10.0f, zeroToOne);
    Vector3 low, high;
    Matrix44::TransformPoint(low, o, Vector3(-4, 1, -2));
    Matrix44::TransformPoint(high, o, Vector3(6, 3, -10));
    ExpectVectorNear(low, Vector3(-1, -1, zeroToOne ? 0.0f : -1.0f), 1e-6f);
    ExpectVectorNear(high, Vector3(1, 1, 1), 1e-6f);
  }
  // A flat extent gives a zero scale rather than a division by zero.
  Matrix44 flat;
  // A zero x extent and near equal to far make those scales 0, while the y extent of 2 gives a
  // scale of 1.
  flat.CreateOrthographicProjection(Vector2(2, -1), Vector2(2, 1), 1.0f, 1.0f, false);
  EXPECT_EQ(flat.m[0][0], 0.0f);
  EXPECT_EQ(flat.m[3][0], 0.0f);
  EXPECT_EQ(flat.m[2][2], 0.0f);
  EXPECT_EQ(flat.m[1][1], 1.0f);
  for (const auto& row : flat.m) {
    for (float e : row) {
      EXPECT_TRUE(std::isfinite(e));
    }
  }
}

TEST(Matrix44, ObliqueClipMovesTheNearPlaneOntoTheClipPlane) {
  Matrix44 projection;
  projection.CreatePerspectiveProjection(1.0f, 0.6f, 0.1f, 100.0f, false);
  // The plane y = -0.5 + 0.2·z seen from the camera, normal up and away.
  const Plane clip = Plane::FromNormalAndPoint(Vector3(0, 1, -0.2f), Vector3(0, -0.5f, 0));
  Matrix44 oblique;
  ASSERT_TRUE(oblique.CreateObliqueClip(projection, clip, false));
  // operator* applies its left operand first, so the plain projection acts before the oblique
  // correction.
  const Matrix44 combined = projection * oblique;
  for (float z : {-1.0f, -5.0f, -30.0f}) {
    const Vector3 onPlane(0.3f, -0.5f + 0.2f * z, z);
    ASSERT_NEAR(clip.GetDistance(onPlane), 0.0f, 1e-6f);
    Vector3 ndc;
    Matrix44::TransformPoint(ndc, combined, onPlane);
    EXPECT_NEAR(ndc.z, -1.0f, 1e-4f) << z;
    // x and y are those of the plain projection.
    Vector3 plain;
    Matrix44::TransformPoint(plain, projection, onPlane);
    EXPECT_NEAR(ndc.x, plain.x, 1e-5f);
    EXPECT_NEAR(ndc.y, plain.y, 1e-5f);
  }
  // The two sides of the plane fall on the two sides of the new near plane.
  Vector3 above, below;
  Matrix44::TransformPoint(above, combined, Vector3(0, 1, -5));
  Matrix44::TransformPoint(below, combined, Vector3(0, -3, -5));
  // The two depths lie on opposite sides of −1, so their offsets from it have opposite signs.
  EXPECT_LT((above.z + 1.0f) * (below.z + 1.0f), 0.0f);

  Matrix44 singular;
  // With column 2 zeroed the projection cannot be used. CreateObliqueClip then returns false and
  // leaves its target as identity rather than keeping the copied projection.
  singular.m[2][2] = 0.0f;
  singular.m[3][2] = 0.0f;
  singular.m[1][2] = 0.0f;
  singular.m[0][2] = 0.0f;
  Matrix44 unused = projection;
  EXPECT_FALSE(unused.CreateObliqueClip(singular, clip, true));
  EXPECT_TRUE(unused.IsIdentity());
}

TEST(Matrix44, LookAtPointsZAwayFromTheTarget) {
  const Vector3 eye(1, 2, 3), target(4, 6, 3), up(0, 0, 1);
  Matrix44 m;
  // Rows 0 to 2 are the frame's x, y and z axes and row 3 is the eye, with z pointing from the
  // target to the eye.
  m.CreateLookAt(eye, target, up, Vector3(1, 1, 1));
  const Vector3 away = (eye - target).GetNormalized();
  ExpectVectorNear(m.GetRow(2), away, 1e-6f);
  ExpectVectorNear(m.GetRow(0), up.Cross(away), 1e-6f);
  ExpectVectorNear(m.GetRow(1), away.Cross(up.Cross(away)), 1e-6f);
  EXPECT_EQ(m.GetTranslation(), eye);
  EXPECT_EQ(m.m[3][3], 1.0f);

  Matrix44 scaled;
  // The last argument scales the rows, so the z row is 4 times the unit direction.
  scaled.CreateLookAt(eye, target, up, Vector3(2, 3, 4));
  ExpectVectorNear(scaled.GetRow(2), away * 4.0f, 1e-6f);

  // Around an axis: Y stays on the axis and Z points away from the target.
  Matrix44 aroundAxis;
  // The axis (0,1,0) is kept as y and the target's component along it is ignored, so z points
  // along −x, away from (1,5,0).
  aroundAxis.CreateLookAtAroundAxis(Vector3(0, 0, 0), Vector3(1, 5, 0), Vector3(0, 1, 0), Vector3(1, 1, 1));
  ExpectVectorNear(aroundAxis.GetRow(0), Vector3(0, 0, 1), 1e-6f);
  ExpectVectorNear(aroundAxis.GetRow(1), Vector3(0, 1, 0), 1e-6f);
  ExpectVectorNear(aroundAxis.GetRow(2), Vector3(-1, 0, 0), 1e-6f);
}
