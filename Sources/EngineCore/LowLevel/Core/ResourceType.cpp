/*
 * Maps each type number to its folder and file extensions through one table indexed by type. Every
 * lookup returns "" or 0 for a type or index past the table instead of reading beyond it.
 */
#include "LowLevel/Core/ResourceType.h"

namespace Mirovia {
namespace EngineCore {

namespace {

struct TypeEntry {
  const char* directory;
  uint32_t extensionCount;
  const char* extensions[ResourceType::kMaxExtensions];
};

// Row i belongs to type i, so the row order must follow the enum; rows 0 and 7 are empty, and
// textures use all eight extension slots.
const TypeEntry kTypes[ResourceType::kCount] = {
    {"", 0, {}},
    {"Textures/", 8, {"tga", "jpg", "dds", "ddz", "pvr", "etc", "atc", "tpl"}},
    {"Meshes/", 1, {"msh"}},
    {"Materials/", 1, {"mat"}},
    {"Fonts/", 1, {"fnt"}},
    {"Scripts/", 2, {"lua", "lub"}},
    {"XML/", 1, {"xml"}},
    {"", 0, {}},
    {"AIModels/", 1, {"aim"}},
    {"AnimClips/", 1, {"ani"}},
    {"AnimBanks/", 1, {"anb"}},
    {"Skeletons/", 1, {"ske"}},
    {"Sounds/", 1, {"snd"}},
    {"Musics/", 1, {"mus"}},
    {"Particles/", 1, {"par"}},
    {"Cursors/", 1, {"cur"}},
    {"Movies/", 1, {"ogg"}},
    {"TextureClips/", 1, {"txc"}},
    {"SoundBanks/", 1, {"snb"}},
    {"HUD/", 1, {"hud"}},
    {"Trails/", 1, {"tra"}},
    {"TextureCubes/", 1, {"tcm"}},
    {"RenderMaps/", 1, {"rmp"}},
    {"HeightMaps/", 1, {"hmp"}},
    {"PixelMaps/", 1, {"pmp"}},
};

}  // namespace

const char* ResourceType::GetDirectory(uint32_t type) { return type < kCount ? kTypes[type].directory : ""; }

uint32_t ResourceType::GetExtensionCount(uint32_t type) { return type < kCount ? kTypes[type].extensionCount : 0; }

const char* ResourceType::GetExtension(uint32_t type, uint32_t index) {
  // The type is checked first, so the extension count of an out-of-range row is never read.
  if (type >= kCount || index >= kTypes[type].extensionCount) return "";
  return kTypes[type].extensions[index];
}

}  // namespace EngineCore
}  // namespace Mirovia
