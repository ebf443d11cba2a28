#pragma once

#include <cstdint>

#include "HighLevel/XML/XMLEntityTable.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// Settings of a parse and the first error it met.
struct XMLParseInfo {
  enum ErrorCode : int32_t {
    kErrorNone = 0,
    kErrorNotClosed = 2,    // an element is not closed
    kErrorSyntax = 3,       // a missing character, an unterminated node, a mismatched end tag
    kErrorAttribute = 4,
    kErrorTooDeep = 5,      // elements nested deeper than maxDepth
  };

  // Documents come from the network: nesting is bounded so that a hostile
  // one fails with kErrorTooDeep instead of exhausting the stack.
  static constexpr uint32_t kDefaultMaxDepth = 256;
  // Ceiling applied to any maxDepth, so that no setting can do that either.
  static constexpr uint32_t kMaxDepthLimit = 2048;

  static constexpr const char* kNoErrorText = "no error occurs";

  bool trimValue = false;     // also strip blanks around text and attribute values
  bool entityValue = true;    // decode references in text and attribute values
  XMLEntityTable* entities = XMLEntityTable::GetDefault();
  char escapeChar = '\\';     // honoured when looking for the end of special nodes
  bool forceParse = false;    // go on after a mismatched end tag
  bool errorOccurred = false;
  const char* errorPointer = nullptr;
  int32_t errorOffset = 0;
  int32_t errorCode = kErrorNone;
  String errorText = kNoErrorText;
  // Deepest element level accepted (the root is level 1).
  uint32_t maxDepth = kDefaultMaxDepth;

  void ResetError() {
    errorOccurred = false;
    errorPointer = nullptr;
    errorOffset = 0;
    errorCode = kErrorNone;
    errorText = kNoErrorText;
  }

  uint32_t GetEffectiveMaxDepth() const { return maxDepth < kMaxDepthLimit ? maxDepth : kMaxDepthLimit; }
};

}  // namespace EngineCore
}  // namespace Mirovia
