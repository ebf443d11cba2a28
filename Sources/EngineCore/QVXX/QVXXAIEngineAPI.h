#pragma once

#include <cstdint>

#include "QVXX/QVXXAIVariable.h"

namespace QVXX {

// A function of the native API table: takes the argument count, the argument
// values (null when there are none) and the result values (each nil on entry),
// writes its results into the first entries and returns how many it wrote.
using AINativeFunction = int (*)(int argumentCount, const AIVariable* arguments, AIVariable* results);

// The table of native functions through which compiled models and native
// plug-ins call the engine. Functions are put in by slot identifier and taken
// out by slot number; implementations keep their slots right after the
// operation table so that callers can address them by position.
class AIEngineAPI {
 public:
  virtual ~AIEngineAPI();
  // Stores the function in the slot of that identifier, replacing what was
  // there; an identifier of no slot changes nothing.
  virtual void RegisterCallback(uint32_t id, AINativeFunction function) = 0;

 protected:
  AIEngineAPI() = default;
  AIEngineAPI(const AIEngineAPI&) = default;
  AIEngineAPI& operator=(const AIEngineAPI&) = default;
};

// The table compiled models call; null until the first game installs the
// kernel's table. Compiled code reads it anew at every call.
extern AIEngineAPI* CurrentEngineAPI;

// The constant script values of the API packages, in the packages'
// alphabetical order, and the separate nil constant. Filled once by
// InitScriptAPIConstants at program start and never changed afterwards.
constexpr uint32_t kAPIConstantCount = 590;
extern AIVariable APIConstants[kAPIConstantCount];
extern AIVariable APINil;
// The math package's constants within the block: the largest finite float,
// 1e-6 and pi.
constexpr uint32_t kAPIConstantMathInfinity = 345;
constexpr uint32_t kAPIConstantMathEpsilon = 346;
constexpr uint32_t kAPIConstantMathPi = 347;

}  // namespace QVXX
