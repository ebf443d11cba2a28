// The file stream reading arbitrary bytes: every kind of value, sections and
// compressed blocks, in binary and text mode. Input: a mode byte, a program
// length, the program (one byte per operation, some take an argument byte),
// then the file's content, handed over through the read hook.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Quaternion.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/Vector2.h"
#include "LowLevel/Core/Vector3.h"

using namespace Mirovia::EngineCore;

namespace {

// Traps so that libFuzzer records a broken invariant as a crash.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::MuteLog();
  if (size < 2 || size > FuzzSupport::kMaxInputSize) return 0;
  const uint8_t mode = data[0];
  // The program holds at most 63 bytes and never runs past the input; e.g. with size 10 and
  // data[1] = 50, it is cut to 8, leaving an empty file.
  size_t programLength = data[1] % 64;
  if (programLength > size - 2) programLength = size - 2;
  const uint8_t* program = data + 2;

  File file;
  {
    // The ServedFile lives only during the open call, so all later operations work on what
    // OpenForReading took in.
    FuzzSupport::ServedFile served(data + 2 + programLength, size - 2 - programLength);
    // Bit 0 clear selects binary, bit 1 adds separators, and bit 2 is passed through as the last
    // flag; e.g. mode 3 opens text with separators.
    const bool binary = (mode & 1) == 0;
    const char* separators = (mode & 2) ? " \t\n," : "";
    if (!file.OpenForReading("fuzz", binary, separators, (mode & 4) != 0)) __builtin_trap();
  }

  std::vector<uint8_t> scratch;
  for (size_t pc = 0; pc < programLength; ++pc) {
    const uint8_t op = program[pc];
    // The next program byte, or 0 at the end; operations that use it skip it with ++pc.
    const uint8_t argument = pc + 1 < programLength ? program[pc + 1] : 0;
    // Taken before the operation, so the check after it requires errors to be sticky: once set, no
    // later operation clears them.
    const bool hadError = file.HasError();
    switch (op % 24) {
      case 0: { int32_t v; file.ReadInt32(v); break; }
      case 1: { uint32_t v; file.ReadInt32(v); break; }
      case 2: { uint16_t v; file.ReadUInt16(v); break; }
      case 3: { int16_t v; file.ReadInt16(v); break; }
      case 4: { uint8_t v; file.ReadUInt8(v); break; }
      case 5: { int8_t v; file.ReadInt8(v); break; }
      case 6: { float v; file.ReadFloat(v); break; }
      case 7: { Vector2 v; file.ReadVector2(v); break; }
      case 8: { Vector3 v; file.ReadVector3(v); break; }
      case 9: { float v[4]; file.ReadVector4(v); break; }
      case 10: { Quaternion v; file.ReadQuaternion(v); break; }
      case 11: { uint32_t v; file.ReadColor(v); break; }
      case 12: { File::ParamBlock v; file.ReadParamBlock(v); break; }
      case 13: {
        String v;
        file.ReadString(v);
        // A string read from the file can never have more characters than the file has bytes.
        Check(v.GetCharacterCount() <= file.GetSize());
        break;
      }
      case 14: {
        // Buffer of 1 to 7 bytes, element size 1 to 5, and count = buffer / size, so the request
        // never exceeds the buffer; e.g. argument 8 gives 2 bytes, size 2, count 1.
        scratch.assign(argument % 7 + 1u, 0);
        file.ReadBytes(scratch.data(), argument / 7 % 5 + 1u, static_cast<uint32_t>(scratch.size()) /
                       (argument / 7 % 5 + 1u));
        ++pc;
        break;
      }
      case 15: {
        // Between 1 and 9436 bytes (255 * 37 + 1), prefilled with 0xEE.
        scratch.assign(argument * 37u + 1u, 0xEE);
        file.ReadCompressed(scratch.data(), 1, static_cast<uint32_t>(scratch.size()));
        ++pc;
        break;
      }
      case 16: file.BeginReadSection(); break;
      case 17: file.EndReadSection(); break;
      case 18: (void)file.GetSectionSize(); break;
      // Cursors up to 765 may lie past the end; the check below requires the cursor to stay within
      // the data.
      case 19: file.SetCursor(static_cast<uint32_t>(argument) * 3); ++pc; break;
      case 20: {
        // Writes land at the cursor, overwriting or extending the data.
        file.WriteInt32(static_cast<uint32_t>(argument * 0x01010101u));
        ++pc;
        break;
      }
      case 21: {
        const uint8_t block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        // Writes the first 1 to 16 bytes of the fixed block.
        file.WriteCompressed(block, 1, argument % 16 + 1u);
        ++pc;
        break;
      }
      case 22: file.BeginWriteSection(); break;
      case 23: file.EndWriteSection(); break;
    }
    // Holds after every operation, including seeks, section ends and writes.
    Check(file.GetCursor() <= file.GetSize());
    Check(!hadError || file.HasError());
  }
  file.Close();
  return 0;
}
