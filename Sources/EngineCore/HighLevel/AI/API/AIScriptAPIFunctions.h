#pragma once

#include "LowLevel/Core/String.h"
#include "QVXX/QVXXAIEngineAPI.h"

namespace Mirovia {
namespace EngineCore {

class AIModel;

// Registers every API function into the table through its RegisterCallback,
// package by package, and logs the number of registration calls. Serves the
// engine's table and any plug-in's own implementation alike; always true.
bool AIScriptAPIRegisterNativeFunctions(QVXX::AIEngineAPI* table);

// The number of RegisterCallback calls a full registration makes.
constexpr int kAIScriptAPIRegistrationCallCount = 1579;

// Defines QVXX::APIConstants and QVXX::APINil; run once at program start.
void InitScriptAPIConstants();

// The resource name an API function uses for a name given by a script: a name
// holding a '/' is kept; otherwise it is put in the model's directory.
String AIScriptAPIBuildFullResourceName(const String& name, const AIModel* model);

}  // namespace EngineCore
}  // namespace Mirovia
