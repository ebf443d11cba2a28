// The engine script value read from arbitrary bytes: every type, nested
// tables in sections, XML texts. The loaded value is then copied, assigned
// into and from a part of itself, saved and loaded again.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "HighLevel/AI/AIVariable.h"
#include "LowLevel/Core/File.h"

using namespace Mirovia::EngineCore;

namespace {

bool ReadValue(const uint8_t* data, size_t size, AIVariable& value) {
  File file;
  {
    FuzzSupport::ServedFile served(data, size);
    if (!file.OpenForReading("fuzz", true)) return false;
  }
  if (!value.Load(file)) __builtin_trap();
  file.Close();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::MuteLog();
  if (size == 0 || size > FuzzSupport::kMaxInputSize) return 0;

  AIVariable value;
  if (!ReadValue(data, size, value)) return 0;

  AIVariable copy(value);
  if (copy.GetType() != value.GetType()) __builtin_trap();
  copy.ClearObjectReferences(nullptr);
  if (AIVariable::Table* table = copy.GetTableValue()) {
    // Into one of its own elements, then from one of them.
    if (table->GetCount() != 0) (*table)[0] = copy;
    if (table->GetCount() != 0) copy = (*table)[table->GetCount() - 1];
  }

  // What was loaded saves and loads back to a value of the same type.
  File out;
  if (!out.OpenForWriting("/dev/null", true)) return 0;
  value.Save(out);
  AIVariable again;
  if (!ReadValue(out.GetData(), out.GetSize(), again)) __builtin_trap();
  if (again.GetType() != value.GetType()) __builtin_trap();
  if (value.GetTableValue() && again.GetTableValue()->GetCount() != value.GetTableValue()->GetCount()) {
    __builtin_trap();
  }
  out.SetSize(0);
  return 0;
}
