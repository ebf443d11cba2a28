#pragma once

// Runs small numpy programs as an outside oracle for the math tests. Inputs go
// in as Python literals written into the program; the program prints numbers
// (one per line through emit()) and the test reads them back in order.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LowLevel/Core/Matrix44.h"
#include "LowLevel/Core/Quaternion.h"
#include "LowLevel/Core/Vector3.h"

namespace MiroviaNumpyOracle {

// Debian's interpreter: the one on PATH may lack numpy.
constexpr const char* kPython = "/usr/bin/python3";

// Helpers every program gets:
//   emit(*arrays)          prints every element (row-major) of every argument
//   rotation(axis, angle)  right-handed rotation for column vectors (Rodrigues)
//   shear(h)               [[1,0,0],[hx,1,0],[hy+hz*hx,hz,1]]
//   transfo(t, R, s, h)    the 4x4 row-vector matrix: block diag(s) @ shear(h) @ R, row 3 = (t, 1)
inline const char* Prelude() {
  return "import numpy as np\n"
         "def emit(*arrays):\n"
         "    for a in arrays:\n"
         "        for v in np.asarray(a, dtype=np.float64).ravel():\n"
         "            print(repr(float(v)))\n"
         "def rotation(axis, angle):\n"
         "    a = np.asarray(axis, dtype=np.float64)\n"
         "    a = a / np.linalg.norm(a)\n"
         "    k = np.array([[0.0, -a[2], a[1]], [a[2], 0.0, -a[0]], [-a[1], a[0], 0.0]])\n"
         "    return np.eye(3) + np.sin(angle) * k + (1.0 - np.cos(angle)) * (k @ k)\n"
         "def shear(h):\n"
         "    return np.array([[1.0, 0.0, 0.0], [h[0], 1.0, 0.0], [h[1] + h[2] * h[0], h[2], 1.0]])\n"
         "def transfo(t, r, s, h):\n"
         "    m = np.eye(4)\n"
         "    m[:3, :3] = np.diag(np.asarray(s, dtype=np.float64)) @ shear(h) @ r\n"
         "    m[3, :3] = t\n"
         "    return m\n";
}

// Runs prelude + program; on success out holds every number printed.
inline bool Run(const std::string& program, std::vector<double>& out, std::string& error) {
  static int counter = 0;
  std::ostringstream base;
  base << MIROVIA_TEST_TMP << "/numpy_oracle_" << getpid() << "_" << counter++;
  const std::string scriptPath = base.str() + ".py";
  const std::string errorPath = base.str() + ".err";
  {
    std::ofstream script(scriptPath);
    script << Prelude() << program;
    if (!script) {
      error = "cannot write " + scriptPath;
      return false;
    }
  }
  const std::string command = std::string(kPython) + " '" + scriptPath + "' 2>'" + errorPath + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    error = "cannot start " + command;
    return false;
  }
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
    text.append(chunk, got);
  }
  const int status = pclose(pipe);
  std::ifstream errors(errorPath);
  std::stringstream errorText;
  errorText << errors.rdbuf();
  std::remove(scriptPath.c_str());
  std::remove(errorPath.c_str());
  if (status != 0) {
    error = "numpy program failed: " + errorText.str();
    return false;
  }
  out.clear();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) {
      out.push_back(std::strtod(line.c_str(), nullptr));
    }
  }
  return true;
}

// Fixed-seed generator for case tables (the same cases on every platform).
class CaseRandom {
 public:
  explicit CaseRandom(uint64_t seed) : mState(seed) {}
  // Uniform in [low, high).
  float Uniform(float low, float high) {
    mState = mState * 6364136223846793005ull + 1442695040888963407ull;
    const double unit = static_cast<double>(mState >> 11) * (1.0 / 9007199254740992.0);
    return static_cast<float>(low + (high - low) * unit);
  }

 private:
  uint64_t mState;
};

// Runs the program; a failure fails the current test with numpy's error text
// and gives no numbers.
inline std::vector<double> RunOracle(const std::string& program) {
  std::vector<double> values;
  std::string error;
  EXPECT_TRUE(Run(program, values, error)) << error;
  return values;
}

constexpr float kPi = 3.14159265358979f;

// Components drawn x, then y, then z (not as unsequenced call arguments), so
// every compiler draws the same cases.
inline Mirovia::EngineCore::Vector3 RandomVector(CaseRandom& random, float low, float high) {
  const float x = random.Uniform(low, high);
  const float y = random.Uniform(low, high);
  const float z = random.Uniform(low, high);
  return Mirovia::EngineCore::Vector3(x, y, z);
}

// A direction long enough to normalise.
inline Mirovia::EngineCore::Vector3 RandomAxis(CaseRandom& random) {
  Mirovia::EngineCore::Vector3 axis;
  do {
    axis = RandomVector(random, -1.0f, 1.0f);
  } while (axis.GetSquaredLength() < 0.05f);
  return axis;
}

// Python literal of a float that reads back to the same value.
inline std::string Literal(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

inline std::string Literal(const float* values, int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    text += (i ? ", " : "") + Literal(values[i]);
  }
  return text + "]";
}

inline std::string Literal(const Mirovia::EngineCore::Vector3& v) {
  const float values[3] = {v.x, v.y, v.z};
  return Literal(values, 3);
}

inline std::string Literal(const Mirovia::EngineCore::Quaternion& q) {
  const float values[4] = {q.x, q.y, q.z, q.w};
  return Literal(values, 4);
}

// As a nested list, so np.array() of it has the same m[r][c].
inline std::string Literal(const Mirovia::EngineCore::Matrix44& m) {
  std::string text = "[";
  for (int r = 0; r < 4; ++r) {
    text += (r ? ", " : "") + Literal(m.m[r], 4);
  }
  return text + "]";
}

// Reads numbers in the order they were emitted.
class Reader {
 public:
  explicit Reader(const std::vector<double>& values) : mValues(values) {}
  double Next() { return mIndex < mValues.size() ? mValues[mIndex++] : std::nan(""); }
  bool AtEnd() const { return mIndex == mValues.size(); }

 private:
  const std::vector<double>& mValues;
  size_t mIndex = 0;
};

}  // namespace MiroviaNumpyOracle
