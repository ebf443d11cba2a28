/*
 * Checks Transform against independent references and against itself. A NumPy program is built as
 * text and run through RunOracle. It supplies expected global matrices, inverses, rotations and
 * converted vectors for a small hierarchy. The other tests use hand-worked numbers or compare two
 * paths through the class. Conversions made while a node is stale walk the parent chain, and the
 * same conversions after UpdateGlobalMatrix read the cached matrix; the two must agree. Random
 * cases come from a CaseRandom with a fixed seed, so they repeat on every run and depend on the
 * order of draws.
 */
#include "LowLevel/Core/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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

// Every inheritance switch at once, so a child with these flags follows its parent's position,
// rotation and scale entirely.
constexpr uint32_t kFollowAll = Transform::kInheritanceMask;

// Returns by value so a rotation can be built inline in an expression or argument list.
Quaternion AxisAngle(const Vector3& axis, float angle) {
  Quaternion q;
  q.SetFromAxisAngle(axis, angle);
  return q;
}

// Consumes exactly three oracle values in x, y, z order and narrows each to float, so the read
// order must match the order the program emits them in.
Vector3 NextVector(Reader& expected) {
  const double x = expected.Next(), y = expected.Next(), z = expected.Next();
  return Vector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// The allowed error is relative plus absolute, tolerance·(1+|expected|). For example, tolerance
// 1e-4 against an expected 50 allows 5.1e-3, and against 0 it allows 1e-4.
void ExpectVectorNear(const Vector3& actual, const Vector3& expected, float tolerance, const std::string& what = "") {
  EXPECT_NEAR(actual.x, expected.x, tolerance * (1.0f + std::fabs(expected.x))) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance * (1.0f + std::fabs(expected.y))) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance * (1.0f + std::fabs(expected.z))) << what;
}

// Applies the same relative-plus-absolute rule to all sixteen elements and names the failing
// element in the message.
void ExpectMatrixNear(const Matrix44& actual, const Matrix44& expected, float tolerance, const std::string& what) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance * (1.0f + std::fabs(expected.m[r][c])))
          << what << " m[" << r << "][" << c << "]";
    }
  }
}

// Same rotation (either sign).
void ExpectSameRotation(const Quaternion& actual, const Quaternion& expected, const std::string& what = "") {
  // Compares the rotation matrices rather than the quaternions, because q and −q build the same
  // matrix.
  Matrix44 a, e;
  a.CreateRotation(actual);
  e.CreateRotation(expected);
  ExpectMatrixNear(a, e, 2e-5f, what + " rotation");
}

// One node's local values, consumed by Apply: t as translation, axis and angle as the rotation, s
// as scale and h as shear.
struct LocalValues {
  Vector3 t, axis, s, h;
  float angle = 0.0f;
};

// The draw order is fixed, so reordering these lines changes every seeded case. Scale stays within
// 0.5 to 2, which keeps it positive and away from zero, so the inverse matrices stay well defined.
LocalValues RandomLocalValues(CaseRandom& random) {
  LocalValues v;
  v.t = RandomVector(random, -5.0f, 5.0f);
  v.axis = RandomAxis(random);
  v.angle = random.Uniform(-kPi, kPi);
  v.s = RandomVector(random, 0.5f, 2.0f);
  v.h = RandomVector(random, -0.4f, 0.4f);
  return v;
}

// Translation and rotation go in parent space; scale and shear take no space argument.
void Apply(Transform& node, const LocalValues& v) {
  node.SetTranslation(v.t, kSpaceParent);
  node.SetRotation(AxisAngle(v.axis, v.angle), kSpaceParent);
  node.SetScale(v.s);
  node.SetShear(v.h);
}

}  // namespace

TEST(TransformNumpy, FullyInheritingHierarchyMatchesMatrixProducts) {
  // root ← child ← grandchild, and a sibling of child; every link follows its
  // parent entirely, so global matrices are products of local ones.
  CaseRandom random(0x54726Eu);
  // Parents come before their children in index order. The program's loop reads g[parent_of[i]],
  // so a parent's global matrix must already be appended.
  enum { kRoot, kChild, kGrandchild, kSibling, kNodeCount };
  // Must match the parent_of list written into the program text.
  const int parentOf[kNodeCount] = {-1, kRoot, kChild, kRoot};
  const int caseCount = 12;
  std::vector<LocalValues> values;
  std::vector<Vector3> points, directions;
  // Writes one literal tuple per node, with seven fields in the order the program unpacks them: t,
  // axis, angle, s, h, point, direction.
  std::string program = "cases = [\n";
  for (int c = 0; c < caseCount; ++c) {
    program += "  [\n";
    for (int n = 0; n < kNodeCount; ++n) {
      // Each node draws its local values, then a point, then a direction. A node's entries sit at
      // index c·kNodeCount + n in the three vectors.
      values.push_back(RandomLocalValues(random));
      points.push_back(RandomVector(random, -3.0f, 3.0f));
      directions.push_back(RandomVector(random, -1.0f, 1.0f));
      const LocalValues& v = values.back();
      program += "    (" + Literal(v.t) + ", " + Literal(v.axis) + ", " + Literal(v.angle) + ", " + Literal(v.s) +
                 ", " + Literal(v.h) + ", " + Literal(points.back()) + ", " + Literal(directions.back()) + "),\n";
    }
    program += "  ],\n";
  }
  // The program uses the row-vector convention: a child's global matrix is its local matrix times
  // its parent's global, and points multiply from the left with a 1 appended. Per node it emits 47
  // numbers: 16 for the global matrix, 16 for the inverse, 9 for the 3×3 rotation, then 3 for the
  // point and 3 for the direction.
  program +=
      "]\n"
      "parent_of = [-1, 0, 1, 0]\n"
      "for nodes in cases:\n"
      "    g, rot = [], []\n"
      "    for i, (t, axis, angle, s, h, p, d) in enumerate(nodes):\n"
      "        local = transfo(t, rotation(axis, angle), s, h)\n"
      "        r = rotation(axis, angle)\n"
      "        if parent_of[i] >= 0:\n"
      "            local = local @ g[parent_of[i]]\n"
      "            r = r @ rot[parent_of[i]]\n"
      "        g.append(local)\n"
      "        rot.append(r)\n"
      "        emit(local, np.linalg.inv(local), r, (np.append(p, 1.0) @ local)[:3], np.asarray(d) @ local[:3, :3])\n";
  // Returns every emitted number as one flat list, which Reader hands out in order.
  const std::vector<double> results = RunOracle(program);
  Reader expected(results);

  for (int c = 0; c < caseCount; ++c) {
    // Fresh nodes for each case, so no cached state carries over between cases.
    Transform nodes[kNodeCount];
    for (int n = 0; n < kNodeCount; ++n) {
      nodes[n].SetInheritanceFlags(kFollowAll);
      if (parentOf[n] >= 0) {
        // keep=false leaves the local values alone, so applying them afterwards gives exactly the
        // locals the program used.
        ASSERT_TRUE(nodes[n].SetParent(&nodes[parentOf[n]], false));
      }
      Apply(nodes[n], values[c * kNodeCount + n]);
    }
    for (int n = 0; n < kNodeCount; ++n) {
      const std::string what = "case " + std::to_string(c) + " node " + std::to_string(n);
      Matrix44 global, inverse, rotation;
      // Reads the 16 global values, then the 16 inverse values, row by row, in emit order.
      for (Matrix44* m : {&global, &inverse}) {
        for (auto& row : m->m) {
          for (float& e : row) {
            e = static_cast<float>(expected.Next());
          }
        }
      }
      // The rotation is emitted as 3×3, so only three rows are read into a default matrix.
      for (int r = 0; r < 3; ++r) {
        rotation.SetRow(r, NextVector(expected));
      }
      const Vector3 point = NextVector(expected);
      const Vector3 direction = NextVector(expected);
      const Vector3& localPoint = points[c * kNodeCount + n];
      const Vector3& localDirection = directions[c * kNodeCount + n];

      // Stale: everything goes through the hierarchy.
      for (int pass = 0; pass < 2; ++pass) {
        const std::string path = what + (pass == 0 ? " (stale)" : " (cached)");
        // A node is stale after Apply and is no longer stale once pass 0 has rebuilt it.
        EXPECT_EQ(nodes[n].IsStale(), pass == 0) << path;
        Vector3 v = localPoint;
        // The first argument picks a point (translation applied) or a direction (matching the
        // program's 3×3 product); the other three switches are all on.
        nodes[n].LocalToGlobal(v, true, true, true, true);
        ExpectVectorNear(v, point, 1e-4f, path + " point");
        // Converting back must return the starting local point, so the two conversions invert each
        // other on both paths.
        nodes[n].GlobalToLocal(v, true, true, true, true);
        ExpectVectorNear(v, localPoint, 1e-4f, path + " point back");
        v = localDirection;
        nodes[n].LocalToGlobal(v, false, true, true, true);
        ExpectVectorNear(v, direction, 1e-4f, path + " direction");
        nodes[n].GlobalToLocal(v, false, true, true, true);
        ExpectVectorNear(v, localDirection, 1e-4f, path + " direction back");
        ExpectVectorNear(nodes[n].GetGlobalTranslation(), global.GetTranslation(), 1e-4f, path + " translation");
        Matrix44 globalRotation;
        globalRotation.CreateRotation(nodes[n].GetGlobalRotation());
        rotation.m[3][3] = 1.0f;
        ExpectMatrixNear(globalRotation, rotation, 2e-5f, path + " global rotation");
        if (pass == 0) {
          // Rebuilding a node rebuilds its stale ancestors first.
          nodes[n].UpdateGlobalMatrix();
          // Climbs the parent chain until the root's −1.
          for (int a = parentOf[n]; a >= 0; a = parentOf[a]) {
            EXPECT_FALSE(nodes[a].IsStale()) << what;
          }
        }
      }
      // After the loop the cache is built, so the full matrices can be compared directly.
      ExpectMatrixNear(nodes[n].GetGlobalMatrix(), global, 1e-4f, what + " global matrix");
      // The looser 2e-4 tolerance allows for the extra error that matrix inversion adds.
      ExpectMatrixNear(nodes[n].GetGlobalMatrixInverse(), inverse, 2e-4f, what + " inverse");
      // The cached global axes must equal the rows of the pure rotation product. Scale and shear
      // in the hierarchy do not appear in them.
      for (int axis = 0; axis < 3; ++axis) {
        const Vector3 cached = axis == 0   ? nodes[n].GetXAxis(kSpaceGlobal)
                               : axis == 1 ? nodes[n].GetYAxis(kSpaceGlobal)
                                           : nodes[n].GetZAxis(kSpaceGlobal);
        ExpectVectorNear(cached, rotation.GetRow(axis), 2e-5f, what + " axis");
      }
    }
  }
  // Confirms every emitted number was consumed, which catches a mismatch between what the program
  // emits and what the loop reads.
  EXPECT_TRUE(expected.AtEnd());
}

// The mixes include partial combinations and 0, where the node ignores its parent entirely.
TEST(Transform, InheritanceMixesAgreeBetweenCacheAndHierarchy) {
  // For each mix of inheritance switches: the cached matrix and the walk
  // through the hierarchy give the same answers, the global conversions
  // invert each other, and global setters read back what they set.
  const uint32_t mixes[] = {
      kFollowAll,
      Transform::kInheritPosition | Transform::kInheritRotation | Transform::kPositionFollowsParentRotation |
          Transform::kPositionFollowsParentScale,
      Transform::kInheritPosition | Transform::kInheritRotation | Transform::kPositionFollowsParentRotation,
      Transform::kInheritPosition | Transform::kInheritRotation | Transform::kPositionFollowsParentScale,
      Transform::kInheritPosition | Transform::kInheritRotation,
      Transform::kInheritPosition | Transform::kPositionFollowsParentRotation,
      Transform::kInheritPosition,
      Transform::kInheritRotation,
      Transform::kInheritScale,
      Transform::kInheritRotation | Transform::kInheritScale,
      Transform::kInheritPosition | Transform::kInheritRotation | Transform::kInheritScale,
      Transform::kInheritPosition | Transform::kInheritRotation | Transform::kInheritScale |
          Transform::kPositionFollowsParentRotation,
      0,
  };
  CaseRandom random(0x4D6978u);
  for (uint32_t mix : mixes) {
    for (int round = 0; round < 3; ++round) {
      // The label shows the mix shifted right by 16 bits.
      const std::string what = "mix " + std::to_string(mix >> 16) + " round " + std::to_string(round);
      Transform grand, parent, node;
      Apply(grand, RandomLocalValues(random));
      // grand is a root; parent follows it fully, so only node's mix varies.
      parent.SetInheritanceFlags(kFollowAll);
      parent.SetParent(&grand, false);
      Apply(parent, RandomLocalValues(random));
      node.SetInheritanceFlags(mix);
      node.SetParent(&parent, false);
      LocalValues local = RandomLocalValues(random);
      Apply(node, local);

      const Vector3 p = RandomVector(random, -3.0f, 3.0f);
      const Vector3 d = RandomVector(random, -1.0f, 1.0f);
      // These slow results are taken while the node is still stale, before UpdateGlobalMatrix.
      // Moving the rebuild earlier would make both sides read the cache.
      Vector3 slowPoint = p, slowDirection = d;
      node.LocalToGlobal(slowPoint, true, true, true, true);
      node.LocalToGlobal(slowDirection, false, true, true, true);
      const Vector3 slowPosition = node.GetGlobalTranslation();
      node.UpdateGlobalMatrix();
      Vector3 fastPoint = p, fastDirection = d;
      node.LocalToGlobal(fastPoint, true, true, true, true);
      node.LocalToGlobal(fastDirection, false, true, true, true);
      ExpectVectorNear(fastPoint, slowPoint, 1e-4f, what + " point");
      ExpectVectorNear(fastDirection, slowDirection, 1e-4f, what + " direction");
      ExpectVectorNear(node.GetGlobalMatrix().GetTranslation(), slowPosition, 1e-4f, what + " position");
      // A matrix times its inverse must give the default Matrix44, which this comparison treats as
      // identity.
      Matrix44 product = node.GetGlobalMatrix() * node.GetGlobalMatrixInverse();
      ExpectMatrixNear(product, Matrix44(), 2e-4f, what + " inverse");

      Vector3 back = fastPoint;
      node.GlobalToLocal(back, true, true, true, true);
      ExpectVectorNear(back, p, 1e-4f, what + " point back");
      back = fastDirection;
      node.GlobalToLocal(back, false, true, true, true);
      ExpectVectorNear(back, d, 1e-4f, what + " direction back");

      const Vector3 wanted = RandomVector(random, -8.0f, 8.0f);
      // A global set has to undo whatever the mix inherits. It leaves the node stale, so the
      // readback checks the hierarchy path and the next read checks the cache.
      node.SetTranslation(wanted, kSpaceGlobal);
      EXPECT_TRUE(node.IsStale());
      ExpectVectorNear(node.GetGlobalTranslation(), wanted, 1e-4f, what + " set translation");
      node.UpdateGlobalMatrix();
      ExpectVectorNear(node.GetGlobalMatrix().GetTranslation(), wanted, 1e-4f, what + " cached translation");
      const Vector3 step = RandomVector(random, -2.0f, 2.0f);
      // The step is added in global space, so the global position moves by exactly step.
      node.Translate(step, kSpaceGlobal);
      ExpectVectorNear(node.GetGlobalTranslation(), wanted + step, 1e-4f, what + " translate");

      const Quaternion rotation = AxisAngle(RandomAxis(random), random.Uniform(-kPi, kPi));
      // ExpectSameRotation allows the sign flip a global set can introduce.
      node.SetRotation(rotation, kSpaceGlobal);
      ExpectSameRotation(node.GetGlobalRotation(), rotation, what + " set rotation");
      const Quaternion turn = AxisAngle(RandomAxis(random), random.Uniform(-kPi, kPi));
      node.Rotate(turn, kSpaceGlobal);
      // Turning in global space composes the current global rotation with the turn, in the order
      // rotation·turn.
      ExpectSameRotation(node.GetGlobalRotation(), rotation * turn, what + " rotate global");
      node.UpdateGlobalMatrix();
      ExpectSameRotation(node.GetGlobalRotation(), rotation * turn, what + " rotate global (cached)");
    }
  }
}

TEST(Transform, ChildFollowsRotatedParent) {
  Transform parent, child;
  parent.SetTranslation(Vector3(10, 0, 0), kSpaceParent);
  const Quaternion quarterTurn = AxisAngle(Vector3(0, 0, 1), kPi / 2);
  parent.SetRotation(quarterTurn, kSpaceParent);
  child.SetInheritanceFlags(Transform::kInheritPosition | Transform::kInheritRotation |
                            Transform::kPositionFollowsParentRotation);
  child.SetParent(&parent, false);
  EXPECT_EQ(child.GetFlags() & Transform::kHasParent, Transform::kHasParent);
  child.SetTranslation(Vector3(1, 0, 0), kSpaceParent);

  // The expected value is built with RotateVector, then pinned by hand. In this library's
  // convention, a quarter turn about +Z takes (1,0,0) to (0,−1,0), giving (10,−1,0).
  const Vector3 expected = Vector3(10, 0, 0) + quarterTurn.RotateVector(Vector3(1, 0, 0));
  ExpectVectorNear(expected, Vector3(10, -1, 0), 1e-6f);
  ExpectVectorNear(child.GetGlobalTranslation(), expected, 1e-6f);
  // A global set must invert the parent's translation and rotation, so the readback equals the
  // request.
  child.SetTranslation(Vector3(3, 4, 5), kSpaceGlobal);
  ExpectVectorNear(child.GetGlobalTranslation(), Vector3(3, 4, 5), 1e-6f);

  // Without the parent's rotation on its position, the offset stays unrotated.
  Transform unrotated;
  // Without kPositionFollowsParentRotation the offset is added unrotated: 10 + 1 gives x = 11.
  unrotated.SetInheritanceFlags(Transform::kInheritPosition | Transform::kInheritRotation);
  unrotated.SetParent(&parent, false);
  unrotated.SetTranslation(Vector3(1, 0, 0), kSpaceParent);
  ExpectVectorNear(unrotated.GetGlobalTranslation(), Vector3(11, 0, 0), 1e-6f);
  // Turning the parent further must not move this node, either through the hierarchy walk or
  // through the rebuilt cache.
  parent.Rotate(AxisAngle(Vector3(1, 1, 0), 0.7f), kSpaceParent);
  ExpectVectorNear(unrotated.GetGlobalTranslation(), Vector3(11, 0, 0), 1e-6f);
  unrotated.UpdateGlobalMatrix();
  ExpectVectorNear(unrotated.GetGlobalMatrix().GetTranslation(), Vector3(11, 0, 0), 1e-6f);
}

TEST(Transform, ZeroScaleNeverGivesNaN) {
  Transform parent, node;
  node.SetInheritanceFlags(kFollowAll);
  node.SetParent(&parent, false);
  node.SetTranslation(Vector3(1, 2, 3), kSpaceParent);
  node.SetRotation(AxisAngle(Vector3(0, 1, 0), 0.5f), kSpaceParent);
  // Y scale is exactly zero and Z is 1e-8, and the parent's X scale is zero below. This makes both
  // the local and the global matrix singular.
  node.SetScale(Vector3(2, 0, 1e-8f));
  node.SetShear(Vector3(0.2f, 0.1f, 0.3f));
  parent.SetScale(Vector3(0, 1, 1));

  Vector3 v(4, 5, 6);
  // Going to local space would divide by the scale. The test requires y and z to come out exactly
  // 0, so the 1e-8 scale is handled like zero rather than divided by.
  node.ParentToLocal(v, true, true, true, true);
  for (float c : {v.x, v.y, v.z}) {
    EXPECT_TRUE(std::isfinite(c));
  }
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 0.0f);

  v = Vector3(4, 5, 6);
  // The global inverse of the singular matrix must still contain no infinities or NaNs.
  node.GlobalToLocal(v, true, true, true, true);
  EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  const Matrix44& inverse = node.GetGlobalMatrixInverse();
  for (const auto& row : inverse.m) {
    for (float e : row) {
      EXPECT_TRUE(std::isfinite(e));
    }
  }

  // Re-parenting with keep decomposes the degenerate matrix.
  Transform other;
  // keep=true decomposes the singular global matrix into local values, which must all be finite.
  ASSERT_TRUE(node.SetParent(&other, true));
  for (const Vector3& value : {node.GetTranslation(), node.GetScale(), node.GetShear()}) {
    EXPECT_TRUE(std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z));
  }
  EXPECT_TRUE(std::isfinite(node.GetRotation().w));
}

TEST(Transform, RotateInEachSpace) {
  const Quaternion q = AxisAngle(Vector3(1, 2, 0), 0.9f);
  const Quaternion r = AxisAngle(Vector3(0, -1, 3), 0.4f);
  Transform node;
  node.SetRotation(q, kSpaceParent);
  // Object space premultiplies, giving r·q; parent space postmultiplies, giving q·r. The same
  // product order lets EXPECT_EQ demand an exact match.
  node.Rotate(r, kSpaceObject);
  EXPECT_EQ(node.GetRotation(), r * q);
  node.SetRotation(q, kSpaceParent);
  node.Rotate(r, kSpaceParent);
  EXPECT_EQ(node.GetRotation(), q * r);
  // SetRotation in object space turns from the current rotation.
  node.SetRotation(r, kSpaceObject);
  EXPECT_EQ(node.GetRotation(), r * (q * r));
  EXPECT_TRUE(node.GetFlags() & Transform::kHasRotation);

  // Global space under a turned parent: the global rotation becomes G·r.
  Transform parent, child;
  parent.SetRotation(AxisAngle(Vector3(0, 0, 1), 1.2f), kSpaceParent);
  child.SetInheritanceFlags(kFollowAll);
  child.SetParent(&parent, false);
  child.SetRotation(q, kSpaceParent);
  const Quaternion before = child.GetGlobalRotation();
  // A global turn on a child of a turned parent must leave the global rotation equal to before·r.
  child.Rotate(r, kSpaceGlobal);
  ExpectSameRotation(child.GetGlobalRotation(), before * r, "global");
}

TEST(Transform, RotateAroundMovesOnlyTheTranslation) {
  const Quaternion quarterTurn = AxisAngle(Vector3(0, 0, 1), kPi / 2);
  Transform node;
  node.SetTranslation(Vector3(2, 0, 0), kSpaceParent);
  node.SetRotation(AxisAngle(Vector3(1, 0, 0), 0.3f), kSpaceParent);
  const Quaternion rotation = node.GetRotation();
  // Traced: the offset from pivot (1,0,0) to the node at (2,0,0) is (1,0,0). The quarter turn
  // takes it to (0,−1,0), and adding the pivot gives (1,−1,0). The node's own rotation stays
  // exactly as it was.
  node.RotateAround(Vector3(1, 0, 0), quarterTurn, kSpaceParent);
  ExpectVectorNear(node.GetTranslation(), Vector3(1, -1, 0), 1e-6f);
  EXPECT_EQ(node.GetRotation(), rotation);

  // In object space the turn is about the node's own axes.
  Transform a, b;
  const Quaternion own = AxisAngle(Vector3(0, 1, 1), 0.8f);
  for (Transform* t : {&a, &b}) {
    t->SetTranslation(Vector3(3, -1, 2), kSpaceParent);
    t->SetRotation(own, kSpaceParent);
  }
  a.RotateAround(Vector3(1, 1, 1), quarterTurn, kSpaceObject);
  // An object-space turn matches the parent-space turn conjugated by the node's rotation,
  // own⁻¹·turn·own. Only the turn is conjugated; the pivot is passed unchanged.
  b.RotateAround(Vector3(1, 1, 1), own.GetConjugate() * quarterTurn * own, kSpaceParent);
  ExpectVectorNear(a.GetTranslation(), b.GetTranslation(), 1e-5f);

  // In global space under a turned and moved parent, the global offset from
  // the pivot turns by r.
  Transform parent, child;
  parent.SetTranslation(Vector3(5, 1, -2), kSpaceParent);
  parent.SetRotation(AxisAngle(Vector3(1, -2, 1), 1.1f), kSpaceParent);
  child.SetInheritanceFlags(kFollowAll);
  child.SetParent(&parent, false);
  child.SetTranslation(Vector3(2, 3, 4), kSpaceParent);
  const Vector3 pivot(1, 0, 1);
  Vector3 globalPivot = pivot;
  // The pivot is given in the parent's space, so it is taken to global through the parent before
  // measuring the offset.
  parent.LocalToGlobal(globalPivot, true, true, true, true);
  const Vector3 offsetBefore = child.GetGlobalTranslation() - globalPivot;
  const Quaternion turn = AxisAngle(Vector3(0.3f, 1, 0), 0.6f);
  child.RotateAround(pivot, turn, kSpaceGlobal);
  ExpectVectorNear(child.GetGlobalTranslation() - globalPivot, turn.RotateVector(offsetBefore), 1e-5f);
}

TEST(Transform, LookAtFacesTheTarget) {
  struct Case {
    Vector3 position, target, up;
  };
  // Each case runs under a moved and turned parent, so a global LookAt has to undo the parent.
  const Case cases[] = {
      {Vector3(1, 2, 3), Vector3(5, -1, 7), Vector3(0, 1, 0)},
      {Vector3(0, 0, 0), Vector3(0, 0, -4), Vector3(0, 1, 0)},
      // The up hint along the view: the lean comes from the global X axis.
      {Vector3(0, 0, 0), Vector3(0, 6, 0), Vector3(0, 1, 0)},
      {Vector3(0, 0, 0), Vector3(0, -6, 0), Vector3(0, 3, 0)},
      // Up hint and the global X axis both along the view.
      {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, 0, 0)},
      // Nearly (but not within 1e-6) along the view.
      {Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1e-6f, 1, 0)},
  };
  Transform parent;
  parent.SetTranslation(Vector3(0.5f, -2, 1), kSpaceParent);
  parent.SetRotation(AxisAngle(Vector3(1, 1, 1), 0.5f), kSpaceParent);
  for (const Case& c : cases) {
    Transform node;
    node.SetInheritanceFlags(kFollowAll);
    node.SetParent(&parent, false);
    node.SetTranslation(c.position, kSpaceGlobal);
    // Arguments are target, up hint, blend and space; a blend of 1 turns the node all the way.
    node.LookAt(c.target, c.up, 1.0f, kSpaceGlobal);
    const Quaternion rotation = node.GetGlobalRotation();
    EXPECT_NEAR(rotation.GetSquaredNorm(), 1.0f, 1e-5f);
    node.UpdateGlobalMatrix();
    const Vector3 toTarget = (c.target - c.position).GetNormalized();
    // The node looks down its −Z axis, so Z points away from the target.
    ExpectVectorNear(node.GetZAxis(kSpaceGlobal), -toTarget, 1e-5f);
    const Vector3 x = node.GetXAxis(kSpaceGlobal), y = node.GetYAxis(kSpaceGlobal);
    // X and Y must be unit length and perpendicular, and x×y·z = 1 makes the frame right-handed.
    EXPECT_NEAR(x.GetSquaredLength(), 1.0f, 1e-5f);
    EXPECT_NEAR(x.Dot(y), 0.0f, 1e-5f);
    EXPECT_NEAR(x.Cross(y).Dot(node.GetZAxis(kSpaceGlobal)), 1.0f, 1e-5f);
    // The up checks apply only when the view is not close to the up hint (|cos| < 0.9). In that
    // case Y leans toward up and X is perpendicular to it.
    if (std::fabs(toTarget.Dot(c.up.GetNormalized())) < 0.9f) {
      EXPECT_GT(y.Dot(c.up), 0.0f);
      EXPECT_NEAR(x.Dot(c.up), 0.0f, 1e-5f);
    }
  }

  // Blending moves part of the way; a negative blend, a zero up hint or a
  // target on the node change nothing.
  Transform node;
  node.SetTranslation(Vector3(1, 1, 1), kSpaceParent);
  const Quaternion start = AxisAngle(Vector3(0, 1, 0), 0.3f);
  node.SetRotation(start, kSpaceParent);
  Transform full;
  full.SetTranslation(Vector3(1, 1, 1), kSpaceParent);
  // The test relies on a blend of 2 giving the full look-at rotation, the same as a blend of 1.
  full.LookAt(Vector3(4, 0, -2), Vector3(0, 1, 0), 2.0f, kSpaceGlobal);
  node.LookAt(Vector3(4, 0, -2), Vector3(0, 1, 0), 0.25f, kSpaceGlobal);
  // A blend of 0.25 must equal interpolating a quarter of the way from the start rotation to the
  // full rotation.
  ExpectSameRotation(node.GetRotation(), Quaternion::Interpolate(start, full.GetRotation(), 0.25f), "blend");
  const Quaternion kept = node.GetRotation();
  // A negative blend, a zero up hint, and a target at the node's own position (1,1,1) must each
  // leave the rotation exactly unchanged.
  node.LookAt(Vector3(9, 9, 9), Vector3(0, 1, 0), -0.5f, kSpaceGlobal);
  node.LookAt(Vector3(9, 9, 9), Vector3(0, 0, 0), 1.0f, kSpaceGlobal);
  node.LookAt(Vector3(1, 1, 1), Vector3(0, 1, 0), 1.0f, kSpaceGlobal);
  EXPECT_EQ(node.GetRotation(), kept);

  // In parent space the target is taken through the parent.
  Transform child;
  child.SetInheritanceFlags(kFollowAll);
  child.SetParent(&parent, false);
  // The target (0,0,−5) is in the parent's space, so the check converts it to global through the
  // parent before comparing.
  child.LookAt(Vector3(0, 0, -5), Vector3(0, 1, 0), 1.0f, kSpaceParent);
  Vector3 globalTarget(0, 0, -5);
  parent.LocalToGlobal(globalTarget, true, true, true, true);
  child.UpdateGlobalMatrix();
  ExpectVectorNear(child.GetZAxis(kSpaceGlobal), -(globalTarget - child.GetGlobalTranslation()).GetNormalized(),
                   1e-5f);
}

TEST(Transform, ReparentingKeepsTheGlobalPlacement) {
  CaseRandom random(0x4B656570u);
  for (int round = 0; round < 8; ++round) {
    Transform oldParent, newParent, node;
    for (Transform* p : {&oldParent, &newParent}) {
      p->SetTranslation(RandomVector(random, -5, 5), kSpaceParent);
      p->SetRotation(AxisAngle(RandomAxis(random), random.Uniform(-kPi, kPi)), kSpaceParent);
      const float uniform = random.Uniform(0.5f, 2.0f);
      // Parents use uniform scale only.
      p->SetScale(Vector3(uniform, uniform, uniform));
    }
    node.SetInheritanceFlags(kFollowAll);
    node.SetParent(&oldParent, false);
    node.SetTranslation(RandomVector(random, -5, 5), kSpaceParent);
    node.SetRotation(AxisAngle(RandomAxis(random), random.Uniform(-kPi, kPi)), kSpaceParent);
    node.SetScale(RandomVector(random, 0.5f, 2.0f));
    // The global placement that each keep=true reparent must reproduce.
    const Matrix44 before = node.GetGlobalMatrix();

    // keep=true recomputes the local values so the global matrix stays put under the new parent,
    // then under no parent, then under the old one.
    ASSERT_TRUE(node.SetParent(&newParent, true));
    EXPECT_EQ(node.GetParent(), &newParent);
    ExpectMatrixNear(node.GetGlobalMatrix(), before, 2e-4f, "to new parent " + std::to_string(round));
    // A null parent makes the node a root and clears kHasParent.
    ASSERT_TRUE(node.SetParent(nullptr, true));
    EXPECT_EQ(node.GetFlags() & Transform::kHasParent, 0u);
    ExpectMatrixNear(node.GetGlobalMatrix(), before, 2e-4f, "to root " + std::to_string(round));
    ASSERT_TRUE(node.SetParent(&oldParent, true));
    ExpectMatrixNear(node.GetGlobalMatrix(), before, 2e-4f, "back " + std::to_string(round));
  }

  // Without keep the local values stay and the placement follows the parent.
  Transform parent, node;
  parent.SetTranslation(Vector3(1, 2, 3), kSpaceParent);
  node.SetInheritanceFlags(kFollowAll);
  node.SetTranslation(Vector3(1, 0, 0), kSpaceParent);
  // keep=false keeps the local (1,0,0), so the global translation becomes 1+1, 2, 3.
  node.SetParent(&parent, false);
  EXPECT_EQ(node.GetTranslation(), Vector3(1, 0, 0));
  ExpectVectorNear(node.GetGlobalTranslation(), Vector3(2, 2, 3), 1e-6f);
}

TEST(Transform, HierarchyLinksAndInvalidation) {
  Transform root, a, b, a1, a2, other;
  for (Transform* n : {&a, &b}) {
    n->SetParent(&root, false);
  }
  a1.SetParent(&a, false);
  a2.SetParent(&a, false);
  // Children are pushed at the front of the list.
  EXPECT_EQ(root.GetFirstChild(), &b);
  EXPECT_EQ(b.GetNextSibling(), &a);
  EXPECT_EQ(a.GetNextSibling(), nullptr);
  EXPECT_EQ(a.GetFirstChild(), &a2);
  EXPECT_EQ(a2.GetNextSibling(), &a1);

  // No cycles: a node cannot go under itself or its descendants.
  EXPECT_FALSE(a.SetParent(&a, false));
  EXPECT_FALSE(a.SetParent(&a1, true));
  EXPECT_FALSE(root.SetParent(&a2, false));
  EXPECT_EQ(a.GetParent(), &root);
  EXPECT_EQ(root.GetParent(), nullptr);

  // Rebuilding every cache first means any staleness seen below comes from Invalidate alone.
  for (Transform* n : {&root, &a, &b, &a1, &a2, &other}) {
    n->UpdateGlobalMatrix();
  }
  // Invalidate marks the node and its descendants. Its sibling and its parent stay valid.
  a.Invalidate();
  EXPECT_TRUE(a.IsStale());
  EXPECT_TRUE(a1.IsStale());
  EXPECT_TRUE(a2.IsStale());
  EXPECT_FALSE(b.IsStale());
  EXPECT_FALSE(root.IsStale());

  // Moving a1 unlinks it from the middle of a's list.
  a1.SetParent(&b, false);
  EXPECT_EQ(a.GetFirstChild(), &a2);
  EXPECT_EQ(a2.GetNextSibling(), nullptr);
  EXPECT_EQ(b.GetFirstChild(), &a1);

  // A destroyed parent orphans its children.
  {
    Transform temporary;
    a2.SetParent(&temporary, false);
    // other was attached after a2, so it heads temporary's list with a2 after it. Both lose their
    // links when temporary is destroyed.
    other.SetParent(&temporary, false);
  }
  EXPECT_EQ(a2.GetParent(), nullptr);
  EXPECT_EQ(other.GetParent(), nullptr);
  // The orphan's sibling link is cleared too, not only its parent pointer.
  EXPECT_EQ(other.GetNextSibling(), nullptr);
  EXPECT_EQ(a2.GetFlags() & Transform::kHasParent, 0u);
  // A destroyed child leaves its parent's list.
  {
    // The unique_ptr destroys the child at the end of the block, which must unlink it from a's
    // list.
    auto temporary = std::make_unique<Transform>();
    temporary->SetParent(&a, false);
    EXPECT_EQ(a.GetFirstChild(), temporary.get());
  }
  EXPECT_EQ(a.GetFirstChild(), nullptr);
}

TEST(Transform, AxesAndUniformScale) {
  Transform parent, node;
  const Quaternion parentRotation = AxisAngle(Vector3(0, 0, 1), kPi / 2);
  const Quaternion rotation = AxisAngle(Vector3(1, 0, 0), kPi / 2);
  parent.SetRotation(parentRotation, kSpaceParent);
  parent.SetScale(Vector3(1, 2, 3));
  node.SetInheritanceFlags(kFollowAll);
  node.SetParent(&parent, false);
  node.SetRotation(rotation, kSpaceParent);
  node.SetScale(Vector3(3, 3, 6));

  // Both factors equal the mean of their scale components here: (3+3+6)/3 = 4 and (1+2+3)/3 = 2,
  // and the global value is their product, 8.
  EXPECT_FLOAT_EQ(node.GetGlobalUniformScale(), 4.0f * 2.0f);
  node.SetInheritanceFlags(kFollowAll & ~Transform::kInheritScale);
  // Without kInheritScale only the node's own 4 counts.
  EXPECT_FLOAT_EQ(node.GetGlobalUniformScale(), 4.0f);
  node.SetInheritanceFlags(kFollowAll);

  Matrix44 local, global;
  local.CreateRotation(rotation);
  global.CreateRotation(rotation * parentRotation);
  for (int axis = 0; axis < 3; ++axis) {
    const Vector3 unit = axis == 0 ? Vector3(1, 0, 0) : axis == 1 ? Vector3(0, 1, 0) : Vector3(0, 0, 1);
    auto get = [&node, axis](Space space) {
      return axis == 0 ? node.GetXAxis(space) : axis == 1 ? node.GetYAxis(space) : node.GetZAxis(space);
    };
    // Object-space axes are always the unit basis vectors.
    EXPECT_EQ(get(kSpaceObject), unit);
    ExpectVectorNear(get(kSpaceParent), local.GetRow(axis), 1e-6f);
    // Stale: through the hierarchy, scale left out.
    ASSERT_TRUE(node.IsStale());
    // The parent's scale of (1,2,3) is non-uniform, yet the global axes match the pure rotation
    // product.
    ExpectVectorNear(get(kSpaceGlobal), global.GetRow(axis), 1e-6f);
  }
  node.UpdateGlobalMatrix();
  for (int axis = 0; axis < 3; ++axis) {
    const Vector3 cached = axis == 0 ? node.GetXAxis(kSpaceGlobal)
                                     : axis == 1 ? node.GetYAxis(kSpaceGlobal) : node.GetZAxis(kSpaceGlobal);
    ExpectVectorNear(cached, global.GetRow(axis), 1e-6f);
  }
  // A root node's global axes are its parent-space axes.
  parent.Invalidate();
  ExpectVectorNear(parent.GetYAxis(kSpaceGlobal), parent.GetYAxis(kSpaceParent), 0.0f);

  // The value bits follow the values after a rebuild.
  Transform plain;
  // Setting a zero translation still sets kHasTranslation; the flags are only recomputed from the
  // values on a rebuild.
  plain.SetTranslation(Vector3(), kSpaceParent);
  plain.SetScale(Vector3(1.0005f, 1, 1));
  EXPECT_TRUE(plain.GetFlags() & Transform::kHasTranslation);
  plain.UpdateGlobalMatrix();
  // After the rebuild a zero translation clears its bit, and so does a scale of 1.0005, so the
  // has-scale test allows more than IsIdentity does. kStale is cleared as well.
  EXPECT_EQ(plain.GetFlags() & (Transform::kHasTranslation | Transform::kHasRotation | Transform::kHasScale |
                                Transform::kHasShear | Transform::kStale),
            0u);
  EXPECT_TRUE(plain.GetGlobalMatrix().IsIdentity() == false);
}
