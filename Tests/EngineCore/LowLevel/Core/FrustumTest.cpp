#include "LowLevel/Core/Frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "NumpyOracle.h"

using namespace Mirovia::EngineCore;
using MiroviaNumpyOracle::CaseRandom;
using MiroviaNumpyOracle::Literal;
using MiroviaNumpyOracle::Reader;

namespace {

bool Inside(const Frustum& frustum, const Vector3& p) {
  for (const Plane& plane : frustum.planes) {
    if (!plane.IsInFront(p)) {
      return false;
    }
  }
  return true;
}

// The cube [-1, 1]³: the frustum of the identity matrix.
Frustum UnitCube() {
  Frustum f;
  f.SetFromMatrix(Matrix44());
  return f;
}

}  // namespace

TEST(FrustumNumpy, PlanesAgreeWithClipSpace) {
  // A camera frustum from view and projection matrices, and the same frustum
  // moved by an affine transform: points are inside exactly when numpy finds
  // their clip coordinates inside the clip volume.
  Matrix44 cameraPlacement;
  cameraPlacement.CreateLookAt(Vector3(2, 3, 10), Vector3(0, 1, 0), Vector3(0, 1, 0), Vector3(1, 1, 1));
  Matrix44 view;
  ASSERT_TRUE(view.SetInverse(cameraPlacement));
  Matrix44 projection;
  projection.CreatePerspectiveProjection(1.0f, 0.5f, 1.0f, 30.0f, false);
  Frustum frustum;
  frustum.SetFromMatrices(view, projection);

  Quaternion turn;
  turn.SetFromAxisAngle(Vector3(1, 2, -1), 0.7f);
  Matrix44 move;
  move.CreateTransfo(Vector3(-4, 2, 7), turn, Vector3(1.5f, 0.5f, 2.0f), Vector3(0.2f, 0, -0.1f));
  Frustum moved = frustum;
  ASSERT_TRUE(moved.Transform(move));
  Frustum movedWithInverse = frustum;
  Matrix44 inverse;
  ASSERT_TRUE(inverse.SetInverse(move));
  ASSERT_TRUE(movedWithInverse.Transform(move, &inverse));
  for (int k = 0; k < Frustum::kPlaneCount; ++k) {
    EXPECT_EQ(moved.planes[k].a, movedWithInverse.planes[k].a);
    EXPECT_EQ(moved.planes[k].d, movedWithInverse.planes[k].d);
    EXPECT_NEAR(moved.planes[k].GetNormal().GetSquaredLength(), 1.0f, 1e-5f);
  }

  CaseRandom random(0x46727573u);
  std::vector<Vector3> points;
  std::string program = "points = np.array([\n";
  for (int i = 0; i < 400; ++i) {
    points.emplace_back(random.Uniform(-15, 15), random.Uniform(-15, 15), random.Uniform(-25, 15));
    program += "  " + Literal(points.back()) + ",\n";
  }
  program += "])\nview = np.array(" + Literal(view) + ")\nprojection = np.array(" + Literal(projection) +
             ")\nmove = np.array(" + Literal(move) + ")\n";
  program +=
      "def margin(p):\n"
      "    x, y, z, w = np.append(p, 1.0) @ view @ projection\n"
      "    return min(w - x, w + x, w - y, w + y, w - z, w + z)\n"
      "for p in points:\n"
      "    emit([margin(p), margin((np.append(p, 1.0) @ np.linalg.inv(move))[:3])])\n";
  std::vector<double> values;
  std::string error;
  ASSERT_TRUE(MiroviaNumpyOracle::Run(program, values, error)) << error;
  Reader expected(values);
  int decided = 0, inside = 0;
  for (const Vector3& p : points) {
    const double margin = expected.Next();
    const double movedMargin = expected.Next();
    if (std::fabs(margin) > 1e-3) {
      EXPECT_EQ(Inside(frustum, p), margin > 0.0) << p.x << " " << p.y << " " << p.z;
      ++decided;
      inside += margin > 0.0;
    }
    if (std::fabs(movedMargin) > 1e-3) {
      EXPECT_EQ(Inside(moved, p), movedMargin > 0.0) << p.x << " " << p.y << " " << p.z;
    }
  }
  EXPECT_TRUE(expected.AtEnd());
  // The sample meets both answers.
  EXPECT_GT(inside, 20);
  EXPECT_LT(inside, decided - 20);
}

TEST(Frustum, PlaneOrderAndNormalisation) {
  const Frustum cube = UnitCube();
  const Vector3 normals[Frustum::kPlaneCount] = {Vector3(-1, 0, 0), Vector3(1, 0, 0),  Vector3(0, 1, 0),
                                                 Vector3(0, -1, 0), Vector3(0, 0, -1), Vector3(0, 0, 1)};
  for (int k = 0; k < Frustum::kPlaneCount; ++k) {
    EXPECT_EQ(cube.planes[k].GetNormal(), normals[k]) << k;
    EXPECT_FLOAT_EQ(cube.planes[k].d, 1.0f) << k;
  }
  // SetFromMatrices(a, b) is SetFromMatrix(a × b).
  Matrix44 a, b;
  a.CreateTransfo(Vector3(1, 2, 3), Quaternion(0.1f, 0.2f, 0.3f, 0.9f), Vector3(1, 2, 1), Vector3());
  b.CreatePerspectiveProjection(1.0f, 0.7f, 0.5f, 50.0f, true);
  Frustum fromPair, fromProduct;
  fromPair.SetFromMatrices(a, b);
  fromProduct.SetFromMatrix(a * b);
  for (int k = 0; k < Frustum::kPlaneCount; ++k) {
    EXPECT_EQ(fromPair.planes[k].a, fromProduct.planes[k].a);
    EXPECT_EQ(fromPair.planes[k].d, fromProduct.planes[k].d);
  }

  // Column 3 equal to column 0: the right plane vanishes to (0, 0, 0, 0) and
  // nothing is in front of it.
  Matrix44 degenerate;
  for (int r = 0; r < 4; ++r) {
    degenerate.m[r][3] = degenerate.m[r][0];
  }
  Frustum f;
  f.SetFromMatrix(degenerate);
  const Plane& right = f.planes[Frustum::kRight];
  EXPECT_EQ(right.a, 0.0f);
  EXPECT_EQ(right.b, 0.0f);
  EXPECT_EQ(right.c, 0.0f);
  EXPECT_EQ(right.d, 0.0f);
  EXPECT_FALSE(f.IntersectsBox(Box(Vector3(-100, -100, -100), Vector3(100, 100, 100))));
  EXPECT_EQ(f.ClassifyBox(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1))), Frustum::kOutside);

  // A plane already of unit length (within 1e-6) is left as it is.
  Plane nearlyUnit(1.0000002f, 0, 0, 3);
  nearlyUnit.Normalize();
  EXPECT_EQ(nearlyUnit.a, 1.0000002f);
  EXPECT_EQ(nearlyUnit.d, 3.0f);
  Plane scaled(0, 3, 4, 10);
  scaled.Normalize();
  EXPECT_FLOAT_EQ(scaled.b, 0.6f);
  EXPECT_FLOAT_EQ(scaled.d, 2.0f);

  // A singular transform leaves the planes alone.
  Frustum kept = UnitCube();
  Matrix44 flat;
  flat.m[2][2] = 0.0f;
  EXPECT_FALSE(kept.Transform(flat));
  EXPECT_EQ(kept.planes[Frustum::kFar].c, -1.0f);
}

TEST(Frustum, BoxClassification) {
  const Frustum cube = UnitCube();
  struct Case {
    Box box;
    int expected;
  };
  const Case cases[] = {
      {Box(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)), Frustum::kInside},
      {Box(Vector3(0.5f, -0.5f, -0.5f), Vector3(1.5f, 0.5f, 0.5f)), Frustum::kIntersecting},
      {Box(Vector3(-5, -5, -5), Vector3(5, 5, 5)), Frustum::kIntersecting},
      {Box(Vector3(2, 0, 0), Vector3(3, 0.5f, 0.5f)), Frustum::kOutside},
      {Box(Vector3(0, 0, -3), Vector3(0.5f, 0.5f, -2)), Frustum::kOutside},
      // Flat on the right plane: distance 0 is not in front.
      {Box(Vector3(1, -0.5f, -0.5f), Vector3(1, 0.5f, 0.5f)), Frustum::kOutside},
      // Touching the plane from inside: some corners in front.
      {Box(Vector3(0, -0.5f, -0.5f), Vector3(1, 0.5f, 0.5f)), Frustum::kIntersecting},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cube.ClassifyBox(c.box), c.expected) << c.box.min.x << " " << c.box.max.x;
    EXPECT_EQ(cube.IntersectsBox(c.box), c.expected != Frustum::kOutside);
  }

  // Near a frustum edge a box can cross each plane alone and still miss the
  // volume: it is reported as intersecting. This one straddles the far and
  // the left planes; inside z >= -100 the left plane needs x > -27.3.
  Matrix44 projection;
  projection.CreatePerspectiveProjection(1.0f, 0.5f, 1.0f, 100.0f, false);
  Frustum camera;
  camera.SetFromMatrix(projection);
  const Box nearEdge(Vector3(-37, -37, -107), Vector3(-29, -34, -89));
  bool anyCornerInside = false;
  for (int i = 0; i < 8; ++i) {
    anyCornerInside = anyCornerInside || Inside(camera, nearEdge.GetCorner(i));
  }
  EXPECT_FALSE(anyCornerInside);
  EXPECT_TRUE(camera.IntersectsBox(nearEdge));
}

TEST(Frustum, SweptSphere) {
  const Frustum cube = UnitCube();
  struct Case {
    Vector3 start, end;
    float radius;
    bool expected;
  };
  const Case cases[] = {
      {Vector3(0, 0, 0), Vector3(0.5f, 0, 0), 0.1f, true},
      {Vector3(3, 0, 0), Vector3(4, 0, 0), 0.5f, false},
      // Reaches back to within its radius of the plane.
      {Vector3(1.4f, 0, 0), Vector3(4, 0, 0), 0.5f, true},
      // Crossing the frustum from one side to the other.
      {Vector3(-5, 0, 0), Vector3(5, 0, 0), 0.1f, true},
      // Both ends just outside but within the radius: not decided by this plane.
      {Vector3(1.2f, 0, 0), Vector3(1.3f, 0, 0), 0.5f, true},
      {Vector3(0, 0, -3), Vector3(0, 0, -9), 1.0f, false},
      {Vector3(0, 0, -3), Vector3(0, 0, -9), 2.5f, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cube.IntersectsSweptSphere(c.start, c.end, c.radius), c.expected)
        << c.start.x << "," << c.start.z << " -> " << c.end.x << "," << c.end.z << " r " << c.radius;
  }
}
