/*
 * Holds a script's source text and compiled chunk as a saveable resource. Load and Reload free the
 * chunk between SetEditing(true) and SetEditing(false), and Reload also empties the text. Save
 * completes lone carriage returns and then writes the text to the resource's save file. The header
 * helpers find the first "function " keyword, then the dot after it and the parenthesis after
 * that, to read the function name or replace the table name.
 */
#include "HighLevel/Scripting/Script.h"

#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/ResourceType.h"

namespace Mirovia {
namespace EngineCore {

namespace {

const char kHeaderKeyword[] = "function ";
// This is the length without the closing NUL, which is also the offset from the keyword's start to
// the table's start.
constexpr uint32_t kHeaderKeywordLength = sizeof(kHeaderKeyword) - 1;

}  // namespace

Script::Script() : Resource(ResourceType::kScript) { SetFlags(kFlagSaveable); }

Script::~Script() {
  SetEditing(true);
  SetEditing(false);
  FreeChunk();
  sourceText_.Empty();
}

bool Script::Create(Resource*& out) {
  out = AllocateObject<Script>(kMemoryAI);
  if (!out) {
    Log::Error(kLogNone, "Not enough memory to allocate script");
    return false;
  }
  return true;
}

bool Script::Load() {
  SetEditing(true);
  FreeChunk();
  SetEditing(false);
  SetModified(false);
  return true;
}

bool Script::Reload() {
  SetEditing(true);
  sourceText_.Empty();
  FreeChunk();
  SetEditing(false);
  return Load();
}

bool Script::Save() {
  File file;
  if (!OpenFileForSave(file, false)) {
    Log::WarningF(kLogLoadSave, "Could not save script '%s'", GetName().GetBuffer());
    return false;
  }
  CompleteLineEnds();
  file.WriteString(sourceText_);
  // A text the stream could not take must not pass for saved.
  const bool written = !file.HasError();
  file.Close();
  if (!written) {
    Log::WarningF(kLogLoadSave, "Could not save script '%s'", GetName().GetBuffer());
    return false;
  }
  // Only a text that was fully written clears the modified mark.
  SetModified(false);
  return true;
}

void Script::CompleteLineEnds() {
  const uint32_t count = sourceText_.GetCharacterCount();
  const char* text = sourceText_.GetBuffer();
  uint32_t loneReturns = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (text[i] == '\r' && (i + 1 == count || text[i + 1] != '\n')) ++loneReturns;
  }
  // With no lone return, the text is left as it is and no copy is made.
  if (loneReturns == 0) return;
  String completed;
  uint32_t runStart = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (text[i] == '\r' && (i + 1 == count || text[i + 1] != '\n')) {
      // Each run up to and including a lone return is copied, and a newline is added after it. For
      // example, a, CR, b becomes a, CR, LF, b, and a return at the very end also gains a newline.
      completed.AppendData(i + 1 - runStart, text + runStart);
      completed += '\n';
      runStart = i + 1;
    }
  }
  completed.AppendData(count - runStart, text + runStart);
  sourceText_ = completed;
}

bool Script::GetFunctionName(String& name) const { return ParseFunctionName(sourceText_, name); }

bool Script::ParseFunctionName(const String& text, String& name) {
  name.Empty();
  if (text.IsEmpty()) return false;
  const uint32_t keyword = text.FindFirst(kHeaderKeyword);
  if (keyword == String::kNoPosition) return false;
  const uint32_t dot = text.FindFirst(".", keyword);
  if (dot == String::kNoPosition) return false;
  const uint32_t parenthesis = text.FindFirst("(", dot);
  if (parenthesis == String::kNoPosition) return false;
  const uint32_t space = text.FindFirst(" ", dot);
  // A blank between the dot and the parenthesis ends the name early, so "function T.f (" and
  // "function T.f(" both give f.
  const uint32_t end = (space != String::kNoPosition && space < parenthesis) ? space : parenthesis;
  name.AppendData(end - dot - 1, text.GetBuffer() + dot + 1);
  return !name.IsEmpty();
}

bool Script::SetFunctionTable(const String& tableName) {
  if (sourceText_.IsEmpty()) return false;
  const uint32_t keyword = sourceText_.FindFirst(kHeaderKeyword);
  if (keyword == String::kNoPosition) return false;
  const uint32_t dot = sourceText_.FindFirst(".", keyword);
  if (dot == String::kNoPosition) return false;
  // The keyword holds no dot, so the dot lies at or after the table's start.
  const uint32_t tableStart = keyword + kHeaderKeywordLength;
  // For "function A.f(" the table starts at 9 and the dot is at 10, so the single character A is
  // replaced by tableName.
  sourceText_.Remove(tableStart, dot - tableStart);
  sourceText_.Insert(tableName, tableStart);
  return true;
}

void Script::FreeChunk() { chunk_.Reallocate(0); }

}  // namespace EngineCore
}  // namespace Mirovia
