/*
 * Defines the shared API table pointer, the constant block and nil.
 */
#include "QVXX/QVXXAIEngineAPI.h"

namespace QVXX {

AIEngineAPI* CurrentEngineAPI = nullptr;

AIVariable APIConstants[kAPIConstantCount];
AIVariable APINil;

AIEngineAPI::~AIEngineAPI() = default;

}  // namespace QVXX
