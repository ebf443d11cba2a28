#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// The resource types every subsystem uses, with the folder (under
// "Resources/") and the file extensions of each. Types 0 and 7 have neither.
class ResourceType {
 public:
  enum : uint32_t {
    kNone = 0,
    kTexture = 1,
    kMesh = 2,
    kMaterial = 3,
    kFont = 4,
    kScript = 5,
    kXMLTemplate = 6,
    kAIModel = 8,
    kAnimClip = 9,
    kAnimBank = 10,
    kSkeleton = 11,
    kSound = 12,
    kMusic = 13,
    kParticleSystem = 14,
    kCursor = 15,
    kMovie = 16,
    kTextureClip = 17,
    kSoundBank = 18,
    kHUDTemplate = 19,
    kTrail = 20,
    kTextureCube = 21,
    kRenderMap = 22,
    kHeightMap = 23,
    kPixelMap = 24,
  };

  static constexpr uint32_t kCount = 25;
  static constexpr uint32_t kMaxExtensions = 8;
  // 0x7FFFFFFF in a type filter stands for every type.
  static constexpr uint32_t kAllTypes = 0x7FFFFFFFu;
  // What a type outside 1 to 24 is filed under.
  static constexpr const char* kUnknownDirectory = "Unknown/";
  static constexpr const char* kUnknownExtension = "xxx";

  // 1 to 24 (7 included: it is in range but holds nothing).
  static bool IsInRange(uint32_t type) { return type >= 1 && type < kCount; }

  // "Textures/" etc.; "" for 0, 7 and types outside the table.
  static const char* GetDirectory(uint32_t type);
  static uint32_t GetExtensionCount(uint32_t type);
  // The index-th extension ("tga" ...); "" past the type's extensions.
  static const char* GetExtension(uint32_t type, uint32_t index = 0);
};

}  // namespace EngineCore
}  // namespace Mirovia
