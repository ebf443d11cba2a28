#pragma once

#include <cstdint>
#include <cstring>

namespace QVXX {

// The small script value that crosses every call boundary between the engine,
// compiled models and native plug-ins: a type tag and one pointer-sized
// payload. It owns nothing: a string value points at text that lives
// elsewhere (as a rule in the string pool below, which is recycled at the
// start of every outermost call into script code).
//
// Readers convert:
//   - text: a number gives its "%g" text in a fresh 32-byte pool block ("" when
//     the pool is exhausted), a string its text ("" for a null pointer), nil,
//     boolean and handle no text (null);
//   - number: a number itself, a string its whole-text parse (trailing white
//     space allowed, otherwise 0), anything else 0;
//   - truth: nil is false, a boolean its bit 0, everything else true;
//   - equality: same tag and, for strings, the same bytes (null as ""), for
//     the other tags the same payload bits.
class AIVariable {
 public:
  enum Type : uint8_t {
    kTypeNil = 0x00,
    kTypeNumber = 0x01,
    kTypeString = 0x02,
    kTypeBoolean = 0x03,
    kTypeHandle = 0x80,
  };

  // Number texts are written into pool blocks of this size.
  static constexpr uint32_t kNumberTextSize = 32;

  // The process-wide scratch buffer for texts handed to scripts. Blocks are
  // handed out by a pointer bump and never freed one by one; Reserve empties
  // the whole pool. Main thread only.
  class StringPool {
   public:
    // Capacity at least byteCount (the pool never shrinks), then empty.
    // False when the buffer cannot be had: the pool is then left without a
    // buffer and every Allocate fails until a Reserve succeeds.
    static bool Reserve(uint32_t byteCount);
    // byteCount bytes, neither aligned nor cleared; null (and the overflow
    // error logged) when they do not fit.
    static char* Allocate(uint32_t byteCount);
    // A pool copy of the text with its NUL; null for null or when exhausted.
    static char* CopyCString(const char* text);
    // A pool copy of byteCount bytes whose last byte is forced to NUL; null
    // for a null source, a count of 0 or when exhausted.
    static char* CopyCountedString(uint32_t byteCount, const char* source);

    static uint32_t GetCapacity();
    static uint32_t GetUsedSize();
    // Gives the buffer back to the allocator (capacity 0). For shutdown.
    static void Release();
  };

  // Nil.
  AIVariable() = default;

  static AIVariable MakeNil() { return AIVariable(); }
  static AIVariable MakeNumber(float value) {
    AIVariable v;
    v.SetNumberValue(value);
    return v;
  }
  static AIVariable MakeString(const char* text) {
    AIVariable v;
    v.SetStringValue(text);
    return v;
  }
  static AIVariable MakeBoolean(bool value) {
    AIVariable v;
    v.SetBooleanValue(value);
    return v;
  }
  static AIVariable MakeHandle(uint32_t handle) {
    AIVariable v;
    v.SetHandleValue(handle);
    return v;
  }

  uint8_t GetType() const { return type_; }
  bool IsNil() const { return type_ == kTypeNil; }
  bool IsNumber() const { return type_ == kTypeNumber; }
  bool IsString() const { return type_ == kTypeString; }
  bool IsBoolean() const { return type_ == kTypeBoolean; }
  bool IsHandle() const { return type_ == kTypeHandle; }

  // Setters replace the whole payload, so equal values have equal bits.
  void SetNil() {
    type_ = kTypeNil;
    payload_.raw = 0;
  }
  void SetNumberValue(float value) {
    type_ = kTypeNumber;
    payload_.raw = 0;
    payload_.number = value;
  }
  // The text is not copied: it must outlive the value.
  void SetStringValue(const char* text) {
    type_ = kTypeString;
    payload_.raw = 0;
    payload_.string = text;
  }
  void SetBooleanValue(bool value) {
    type_ = kTypeBoolean;
    payload_.raw = value ? 1u : 0u;
  }
  void SetHandleValue(uint32_t handle) {
    type_ = kTypeHandle;
    payload_.raw = handle;
  }

  // Raw payloads, meaningful only for the matching tag.
  float GetRawNumberValue() const { return payload_.number; }
  const char* GetRawStringValue() const { return payload_.string; }
  uintptr_t GetRawPayload() const { return payload_.raw; }

  // The number of the value (see above).
  float GetNumberValue() const {
    if (type_ == kTypeNumber) return payload_.number;
    if (type_ == kTypeString) return ParseNumber(payload_.string);
    return 0.0f;
  }
  // The text of the value (see above); null for nil, boolean and handle.
  const char* GetStringValue() const {
    if (type_ == kTypeString) return payload_.string ? payload_.string : "";
    if (type_ == kTypeNumber) return FormatNumber(payload_.number);
    return nullptr;
  }
  // Bit 0 of a boolean; false for every other tag.
  bool GetBooleanValue() const { return type_ == kTypeBoolean && (payload_.raw & 1u) != 0; }
  // The handle number of a handle; 0 (no handle) for every other tag.
  uint32_t GetHandleValue() const { return type_ == kTypeHandle ? static_cast<uint32_t>(payload_.raw) : 0u; }

  // Truth in conditions of compiled code.
  bool IsTrue() const {
    if (type_ == kTypeNil) return false;
    if (type_ == kTypeBoolean) return (payload_.raw & 1u) != 0;
    return true;
  }

  static bool Equals(const AIVariable& a, const AIVariable& b) {
    if (a.type_ != b.type_) return false;
    if (a.type_ == kTypeString) {
      const char* x = a.payload_.string ? a.payload_.string : "";
      const char* y = b.payload_.string ? b.payload_.string : "";
      return x == y || std::strcmp(x, y) == 0;
    }
    if (a.type_ == kTypeNumber) {
      // Bit for bit: 0 and -0 differ, a NaN equals the same NaN.
      uint32_t x;
      uint32_t y;
      std::memcpy(&x, &a.payload_.number, sizeof(x));
      std::memcpy(&y, &b.payload_.number, sizeof(y));
      return x == y;
    }
    return a.payload_.raw == b.payload_.raw;
  }
  bool operator==(const AIVariable& other) const { return Equals(*this, other); }
  bool operator!=(const AIVariable& other) const { return !Equals(*this, other); }

  // The concatenation operator of compiled code; result is always a string
  // value, possibly pointing at an operand's own text. result may alias an
  // operand.
  static void Concatenate(AIVariable& result, const AIVariable& left, const AIVariable& right);

  // The number of a text: a float parse of the whole text (leading white
  // space, sign, decimal, hexadecimal, infinity and NaN forms) followed by
  // nothing but white space; 0 otherwise and for null.
  static float ParseNumber(const char* text);
  // Like ParseNumber, but tells whether the text was numeric.
  static bool TryParseNumber(const char* text, float& out);
  // The "%g" text of a number in a new pool block; "" when the pool is
  // exhausted. Never null.
  static const char* FormatNumber(float value);

 private:
  union Payload {
    uintptr_t raw;
    float number;
    const char* string;
  };

  uint8_t type_ = kTypeNil;
  Payload payload_ = {0};
};

}  // namespace QVXX
