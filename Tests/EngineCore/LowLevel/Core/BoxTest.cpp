#include "LowLevel/Core/Box.h"

#include <gtest/gtest.h>

using namespace Mirovia::EngineCore;

TEST(Box, CornersAndContainment) {
  const Box box(Vector3(-1, -2, -3), Vector3(1, 2, 3));
  EXPECT_EQ(box.GetCorner(0), Vector3(-1, -2, -3));
  EXPECT_EQ(box.GetCorner(5), Vector3(1, -2, 3));
  EXPECT_EQ(box.GetCorner(7), Vector3(1, 2, 3));
  EXPECT_EQ(box.GetCenter(), Vector3(0, 0, 0));
  EXPECT_TRUE(box.Contains(Vector3(1, 2, 3)));
  EXPECT_FALSE(box.Contains(Vector3(1, 2, 3.01f)));
}

TEST(BoxOriented, SeparatingAxes) {
  const Vector3 aligned[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
  const float s = 0.70710678f;
  const Vector3 turned[3] = {Vector3(s, s, 0), Vector3(-s, s, 0), Vector3(0, 0, 1)};
  // Turned 45° about Z, then 45° about its new X: only a cross product of
  // edges separates this one from the unit cube when it sits at (2.05, 2.05).
  const Vector3 tilted[3] = {Vector3(s, -s, 0), Vector3(0.5f, 0.5f, -s), Vector3(0.5f, 0.5f, s)};
  const Vector3 unit(1, 1, 1);
  struct Case {
    Vector3 centerB;
    const Vector3* axesB;
    bool overlap;
  };
  const Case cases[] = {
      {Vector3(1.9f, 0, 0), aligned, true},
      // Touching faces overlap: only a strictly larger distance separates.
      {Vector3(2, 0, 0), aligned, true},
      {Vector3(2.1f, 0, 0), aligned, false},
      {Vector3(0, 0, -2.5f), aligned, false},
      // The turned box reaches √2 along X.
      {Vector3(2.3f, 0, 0), turned, true},
      {Vector3(2.5f, 0, 0), turned, false},
      {Vector3(1.95f, 1.95f, 0), tilted, true},
      {Vector3(2.05f, 2.05f, 0), tilted, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Box::OrientedBoxesOverlap(Vector3(), unit, aligned, c.centerB, unit, c.axesB), c.overlap)
        << c.centerB.x << "," << c.centerB.y << "," << c.centerB.z;
    // The test is symmetric.
    EXPECT_EQ(Box::OrientedBoxesOverlap(c.centerB, unit, c.axesB, Vector3(), unit, aligned), c.overlap);
  }
  // Parallel edges give zero cross products, which separate nothing.
  EXPECT_TRUE(Box::OrientedBoxesOverlap(Vector3(), unit, aligned, Vector3(0.5f, 0.5f, 0.5f), unit, aligned));
}
