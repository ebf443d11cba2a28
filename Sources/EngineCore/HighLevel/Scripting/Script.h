#pragma once

#include <cstdint>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// The source text of one member body of an AI model (a custom function, a
// handler, a state's onEnter, onLoop or onLeave). Models run compiled code
// only: the text is kept, saved and rewritten, never executed, and loading
// reads no file.
//
// A script's header is its first "function <table>.<name>(": the table is
// the model's name, rewritten when the model is copied under a new one.
class Script : public Resource {
 public:
  Script();
  ~Script() override;
  void Release() override { ReleaseObject(this); }

  // The factory's creator for scripts; logs and fails (out null) when the
  // memory is refused.
  static bool Create(Resource*& out);

  // Empties the compiled chunk only; the text stays as it is.
  bool Load() override;
  // Empties the text and the chunk, then loads.
  bool Reload() override;
  // Writes the text, line ends completed to "\r\n" where a lone "\r" stood,
  // to Scripts/<name>.lua under the home directory's resources.
  bool Save() override;

  // The function name of the first header of the text; false (name emptied)
  // when there is none or it is empty.
  bool GetFunctionName(String& name) const;
  static bool ParseFunctionName(const String& text, String& name);
  // Replaces the table name of the first header; false, text unchanged,
  // without a header.
  bool SetFunctionTable(const String& tableName);

  const String& GetSourceText() const { return sourceText_; }
  void SetSourceText(const String& text) { sourceText_ = text; }
  const Buffer& GetChunk() const { return chunk_; }
  Buffer& GetChunk() { return chunk_; }
  void FreeChunk();

 private:
  // "\r" not followed by "\n" gets one inserted after it.
  void CompleteLineEnds();

  String sourceText_;
  Buffer chunk_;
};

}  // namespace EngineCore
}  // namespace Mirovia
