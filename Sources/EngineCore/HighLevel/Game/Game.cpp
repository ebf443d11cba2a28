/*
 * Runs one game: it loads the game file, holds the scenes, users, runtime objects and resources
 * the game refers to, and tears them down. Load reads the file's parts in an order that depends on
 * the format version, and a PartBounds limits each read so a damaged count or string stops the
 * load. Users live in users_, keyed by id, and activeUsers_ and renderUsers_ are rebuilt from it.
 * Runtime objects live in runtimeObjects_, which holds one reference to each; their ids come from
 * nextRuntimeObjectID_. The destructor and Reset both destroy players before runtime objects,
 * since DestroyPlayer destroys a player's runtime main and camera objects itself.
 */
#include "HighLevel/Game/Game.h"

#include <cstdio>

#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/PluginManager.h"
#include "HighLevel/Game/GameFactory.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/Model/ObjectModel.h"
#include "HighLevel/Model/ObjectModelFactory.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Object/ObjectFactory.h"
#include "HighLevel/Scene/Scene.h"
#include "HighLevel/Scene/SceneFactory.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/CRC32.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/FileManager.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/MD5.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Sound/SNDDevice.h"
#include "LowLevel/Video/VIDDevice.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Smallest bytes one entry of each list takes in the file: a count beyond
// what is left cannot be right, and is refused before anything is reserved.
constexpr uint32_t kStringEntrySize = 4;
// A resource entry is a type byte plus a string: 1 + 4 bytes.
constexpr uint32_t kResourceEntrySize = 5;
constexpr uint32_t kVariableEntrySize = 5;
// A shader info entry is two bytes and two 32-bit words (1 + 1 + 4 + 4). A link entry is one byte
// and four words (1 + 16).
constexpr uint32_t kShaderInfoEntrySize = 10;
constexpr uint32_t kShaderLinkEntrySize = 17;
// The preparation counters are 16 bits wide.
constexpr uint32_t kMaxShaderEntries = 0xFFFF;

// Where the current part of the file ends: the innermost section's end, or
// the end of the data.
class PartBounds {
 public:
  // With no section open, the bound is the end of the file, so parts read outside a section are
  // checked only against the size of the data.
  explicit PartBounds(File& file) : file_(file), end_(file.GetSize()) {}

  bool BeginSection() {
    if (!file_.BeginReadSection()) return false;
    // Narrows the bound to the end of the section just opened.
    end_ = file_.GetCursor() + file_.GetSectionSize();
    return true;
  }
  // True when nothing was read past the part's end and every read found its
  // bytes.
  bool IsIntact() const { return !file_.HasError() && file_.GetCursor() <= end_; }
  // Clamped at 0 once the cursor has passed the bound.
  uint32_t GetRemaining() const { return file_.GetCursor() < end_ ? end_ - file_.GetCursor() : 0; }
  bool CountFits(uint32_t count, uint32_t entrySize) const {
    // The product is computed in 64 bits so a huge count cannot wrap. Example: a count of
    // 0x40000000 with 5-byte entries needs 5 GiB and is refused against any 32-bit remainder.
    return uint64_t(count) * entrySize <= GetRemaining();
  }

 private:
  File& file_;
  uint32_t end_;
};

}  // namespace

Game* Game::Create() { return RefCounter::AllocateObject<Game>(kMemoryGeneral); }

Game::Game() {
  Kernel* kernel = Kernel::GetInstance();
  tagMode_ = kernel->GetFileTagMode();
  pluginDirectory_ = kernel->GetHomeDirectory();
  pluginDirectory_ += "Plugins/";
  messageManager_ = MIROVIA_NEW(MessageManager, kMemoryMessages);
  scriptContext_ = MIROVIA_NEW(AIScriptContext, kMemoryAI);
  if (scriptContext_) {
    // The script back end is set up only when the context could be allocated; otherwise the game
    // has no script context.
    scriptContext_->InitScriptBackEnd(kernel->GetScriptAPI());
    scriptContext_->SetNativeAPI(kernel->GetNativeAPI());
  }
  ApplyDefaultOptions();
  // The game directory defaults to the home directory only when the kernel's client flag is 0.
  // Otherwise it is left as constructed until SetFileName sets it.
  if (kernel->GetClientFlag() == 0) directory_ = kernel->GetHomeDirectory();
}

Game::~Game() {
  const float average = averageFrameTime_;
  // An average within 1e-6 of zero reports 0 FPS instead of dividing by it.
  const double fps = (average > -1e-6f && average < 1e-6f) ? 0.0 : 1.0 / average;
  Log::MessageF(kLogNone, "Average FPS : %f", fps);

  StopMovie();
  // The host hears nothing about users leaving scenes of a game that is gone.
  playerSceneChanged_ = {};
  // Players go before runtime objects, because DestroyPlayer destroys each player's runtime main
  // and camera objects itself.
  DestroyAllPlayers();
  DestroyAllRuntimeObjects();
  // Objects queued for deferred deletion are still in runtimeObjects_ and were destroyed just
  // above, so only their queued ids remain to drop.
  runtimeObjectsToDelete_.RemoveAll(true, true);
  shaderInfos_.RemoveAll(true, true);
  shaderLinks_.RemoveAll(true, true);
  ReleaseKeptObjects();
  for (AIModel* model : userAIModels_) model->Release();
  userAIModels_.RemoveAll(true, true);
  ReleaseUserObjectModels();
  SetSoundListenerObject(nullptr);
  // Each scene reference taken by AddSceneRef is released before the table is emptied.
  for (uint32_t i = 0; i < scenes_.GetCount(); ++i) {
    if (Scene* scene = scenes_.GetValueAt(i).scene) scene->Release();
  }
  scenes_.RemoveAll(true);
  Memory::Delete(messageManager_);
  // The game's plug-in table is emptied while the game is still registered with the factory. The
  // script context is deleted last.
  PluginManager::UnregisterAllPlugins(this);
  if (GameFactory* factory = Kernel::GetInstance()->GetGameFactory()) factory->RemoveGame(this);
  Memory::Delete(scriptContext_);
}

// ---- identity and file ----

void Game::SetFileName(const String& path) {
  fileName_ = path;
  // Backslashes are turned into slashes so that a single search finds the last separator.
  fileName_.Replace('\\', '/');
  const uint32_t slash = fileName_.FindLast("/");
  // Example: 'Games/demo.x' has its last slash at 5, so directory becomes 'Games/', keeping the
  // slash. A bare name gives './'.
  if (slash == String::kNoPosition) {
    directory_ = "./";
  } else {
    directory_.Empty();
    directory_.AppendData(slash + 1, fileName_.GetBuffer());
  }
}

String Game::GetIDHash() const {
  // Hashes the decimal text of gameID_; for example, id 42 is digested as the two characters '42'.
  char text[16];
  const int length = std::snprintf(text, sizeof(text), "%u", gameID_);
  char hex[MD5::kHexDigestLength + 1];
  MD5::ComputeHex(text, static_cast<uint32_t>(length), hex);
  return String(hex);
}

void Game::ReportDamagedFile(const String& path) const {
  Log::WarningF(kLogLoadSave, "Trying to load game file '%s' with damaged content", path.GetBuffer());
}

bool Game::Load() {
  Timer loadTimer;
  Log::MessageF(kLogLoadSave, "Loading game '%s'", name_.GetBuffer());
  // An empty name is refused before any path is built.
  if (name_.IsEmpty()) {
    Log::Warning(kLogLoadSave, "Trying to load a game file an empty file name");
    return false;
  }

  Kernel* kernel = Kernel::GetInstance();
  GameFactory* factory = kernel->GetGameFactory();
  String path = kernel->GetHomeDirectory();
  // The path is the home directory, then the factory's games directory ('Games/' when there is no
  // factory), then the name, a dot and the file extension.
  path += factory ? factory->GetDirectory() : String("Games/");
  path += name_;
  path += '.';
  path += kFileExtension;

  File file;
  if (!file.OpenForReading(path, true)) {
    Log::WarningF(kLogLoadSave, "Cannot open %s", path.GetBuffer());
    return false;
  }

  String tag;
  file.ReadString(tag);
  // A tag the resource layer does not recognise gives mode 0 and ends the load. A recognised tag
  // replaces the mode taken from the kernel.
  const uint8_t mode = Resource::GetFileTagModeOf(tag);
  if (mode == 0 || file.HasError()) {
    Log::WarningF(kLogLoadSave, "Trying to load game file '%s' with a bad magic number", path.GetBuffer());
    file.Close();
    return false;
  }
  tagMode_ = mode;

  uint8_t version = 0;
  file.ReadUInt8(version);
  if (file.HasError()) {
    ReportDamagedFile(path);
    file.Close();
    return false;
  }
  // A version newer than this code knows only produces a warning; the parts it does know are still
  // read.
  if (version > kHighestFileVersion) {
    Log::WarningF(kLogLoadSave, "Trying to load file '%s' which has been saved in a more recent format...",
                  path.GetBuffer());
  }

  // Each part runs only while every earlier part succeeded, so the first damaged part ends the
  // load. The identity block comes first from version 16 on; earlier versions store it after the
  // options and the skipped section.
  bool intact = true;
  if (intact && version >= 16) intact = ReadIdentityBlock(file, version);
  if (intact) intact = ReadUserAIModels(file, version);
  if (intact && version >= 3) intact = ReadUserObjectModels(file);
  if (intact) intact = ReadScenes(file, version);
  if (intact && version >= 5) intact = ReadReferencedResources(file);
  if (intact && version >= 7) intact = ReadReferencedFiles(file);
  if (intact && version >= 9) intact = ReadDefaultEnvironment(file);
  if (intact && version >= 12) intact = ReadOptions(file, version);
  // This section is opened and closed, skipping its contents unread.
  if (intact && version >= 6) intact = file.BeginReadSection() && file.EndReadSection();
  if (intact && version < 16) intact = ReadIdentityBlock(file, version);
  if (intact && version >= 15) intact = ReadNativePluginNames(file);
  if (intact && version >= 17) intact = ReadShaders(file, version);
  file.Close();
  // The preparation counters start over whether or not the load succeeded.
  shaderInfoPrepared_ = 0;
  shaderLinkPrepared_ = 0;
  if (!intact) {
    ReportDamagedFile(path);
    return false;
  }

  loadTimer.Update();
  Log::MessageF(kLogLoadSave, "Loaded game '%s' in %.1fs (memory used: %d)", name_.GetBuffer(),
                static_cast<double>(loadTimer.GetElapsed()), static_cast<int>(Memory::GetAllocatedBytes()));
  return true;
}

bool Game::ReadIdentityBlock(File& file, uint8_t version) {
  PartBounds bounds(file);
  // Versions before 11 carry no id, and versions before 13 carry no identity text or flag; fields
  // that are absent keep their current values.
  if (version >= 11) file.ReadInt32(gameID_);
  if (version >= 13) {
    file.ReadString(identityText_);
    file.ReadUInt8(identityFlag_);
  }
  return bounds.IsIntact();
}

bool Game::ReadUserAIModels(File& file, uint8_t version) {
  PartBounds bounds(file);
  // Before version 8 the part holds exactly one name, with no count in front of it.
  uint32_t count = 1;
  if (version >= 8) {
    file.ReadInt32(count);
    if (!bounds.IsIntact() || !bounds.CountFits(count, kStringEntrySize)) return false;
  }
  ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
  for (uint32_t i = 0; i < count; ++i) {
    String name;
    file.ReadString(name);
    if (!bounds.IsIntact()) return false;
    // A name shorter than two characters, or a missing factory, skips the entry without failing
    // the part.
    if (name.GetLength() < 2 || !factory) continue;
    Resource* resource = factory->GetResource(ResourceType::kAIModel, name, false);
    if (!resource) continue;
    // The factory may answer with a temporary resource of another kind.
    if (resource->GetType() == ResourceType::kAIModel) AddUserAIModel(static_cast<AIModel*>(resource));
    // The factory's reference is dropped here, because AddUserAIModel took its own.
    resource->Release();
  }
  // Versions 3 and earlier end this part with one more string, which is read and discarded.
  if (version <= 3) {
    String ignored;
    file.ReadString(ignored);
  }
  return bounds.IsIntact();
}

bool Game::ReadUserObjectModels(File& file) {
  PartBounds bounds(file);
  String mainModelName;
  String cameraModelName;
  file.ReadString(mainModelName);
  file.ReadString(cameraModelName);
  if (!bounds.IsIntact()) return false;
  ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory();
  // Without an object model factory the names are read but nothing is looked up, and the part
  // still succeeds.
  if (!factory) return true;
  if (!mainModelName.IsEmpty()) {
    // The model returned is stored without another AddRef. It is released when it is replaced or
    // by ReleaseUserObjectModels.
    if (ObjectModel* model = factory->GetObjectModel(mainModelName)) {
      if (userMainObjectModel_) userMainObjectModel_->Release();
      userMainObjectModel_ = model;
      Log::Warning(kLogLoadSave,
                   "Detected use of a user main object model : this is a deprecated feature, please recreate your "
                   "game");
    }
  }
  if (!cameraModelName.IsEmpty()) {
    if (ObjectModel* model = factory->GetObjectModel(cameraModelName)) {
      if (userCameraModel_) userCameraModel_->Release();
      userCameraModel_ = model;
    }
  }
  return true;
}

bool Game::ReadScenes(File& file, uint8_t version) {
  PartBounds bounds(file);
  uint32_t count = 0;
  file.ReadInt32(count);
  // From version 10 each scene entry carries a 32-bit flag word after its name, so an entry takes
  // at least 8 bytes.
  const uint32_t entrySize = version >= 10 ? kStringEntrySize + 4 : kStringEntrySize;
  if (!bounds.IsIntact() || !bounds.CountFits(count, entrySize)) return false;
  // Existing scene references are dropped only after the count has passed its checks, so a refused
  // count leaves them in place.
  for (uint32_t i = 0; i < scenes_.GetCount(); ++i) {
    if (Scene* scene = scenes_.GetValueAt(i).scene) scene->Release();
  }
  scenes_.RemoveAll(true);
  for (uint32_t i = 0; i < count; ++i) {
    String name;
    uint32_t flags = 0;
    file.ReadString(name);
    if (version >= 10) file.ReadInt32(flags);
    if (!bounds.IsIntact()) return false;
    // An empty name is logged and skipped, but it still counts toward the entries consumed.
    if (name.IsEmpty()) {
      Log::Warning(kLogLoadSave, "Invalid Scene reference, discarding it");
      continue;
    }
    AddSceneRef(name, flags);
  }
  return true;
}

bool Game::ReadReferencedResources(File& file) {
  PartBounds bounds(file);
  uint32_t count = 0;
  file.ReadInt32(count);
  if (!bounds.IsIntact() || !bounds.CountFits(count, kResourceEntrySize)) return false;
  referencedResources_.RemoveAll(true, true);
  for (uint32_t i = 0; i < count; ++i) {
    ResourceRef reference;
    file.ReadUInt8(reference.type);
    file.ReadString(reference.name);
    if (!bounds.IsIntact()) return false;
    if (reference.name.IsEmpty()) {
      Log::Warning(kLogLoadSave, "Invalid file reference, discarding it");
      continue;
    }
    // A repeat of an earlier type and name is dropped.
    if (!HasReferencedResource(reference.type, reference.name)) referencedResources_.Add(reference);
  }
  return true;
}

bool Game::ReadReferencedFiles(File& file) {
  PartBounds bounds(file);
  uint32_t count = 0;
  file.ReadInt32(count);
  if (!bounds.IsIntact() || !bounds.CountFits(count, kStringEntrySize)) return false;
  referencedFiles_.RemoveAll(true, true);
  for (uint32_t i = 0; i < count; ++i) {
    String name;
    file.ReadString(name);
    if (!bounds.IsIntact()) return false;
    if (name.IsEmpty()) {
      Log::Warning(kLogLoadSave, "Invalid file reference, discarding it");
      continue;
    }
    if (!HasReferencedFile(name)) referencedFiles_.Add(name);
  }
  return true;
}

bool Game::ReadDefaultEnvironment(File& file) {
  PartBounds bounds(file);
  // The default environment is one section. Its entries overwrite or add variables by name,
  // without clearing ones already present.
  if (!bounds.BeginSection()) return false;
  uint32_t count = 0;
  file.ReadInt32(count);
  if (!bounds.IsIntact() || !bounds.CountFits(count, kVariableEntrySize)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    String name;
    AIVariable value;
    file.ReadString(name);
    value.Load(file);
    if (!bounds.IsIntact()) return false;
    if (AIVariable* variable = GetOrAddDefaultEnvironmentVariable(name)) *variable = value;
  }
  return file.EndReadSection();
}

bool Game::ReadOptions(File& file, uint8_t version) {
  static const uint32_t kFileOptions[] = {1, 4, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 23, 24};
  // Versions 12 and 13 hold the first 13 option ids (1 through 21), and version 14 adds 23 and 24.
  // Values that are never read stay 0 and are not applied.
  const uint32_t count = version >= 14 ? 15 : 13;
  PartBounds bounds(file);
  if (!bounds.BeginSection()) return false;
  uint32_t values[15] = {};
  for (uint32_t i = 0; i < count; ++i) file.ReadInt32(values[i]);
  // Read whole before any is applied: a short section must not push half
  // of its values into the devices.
  if (!bounds.IsIntact()) return false;
  // Each value goes to the option id at the same position in kFileOptions.
  for (uint32_t i = 0; i < count; ++i) SetOption(kFileOptions[i], values[i], true);
  return file.EndReadSection();
}

bool Game::ReadNativePluginNames(File& file) {
  PartBounds bounds(file);
  if (!bounds.BeginSection()) return false;
  uint32_t count = 0;
  file.ReadInt32(count);
  if (!bounds.IsIntact() || !bounds.CountFits(count, kStringEntrySize)) return false;
  // The list is cleared and then refilled through AddPluginName, which drops repeated names.
  nativePluginNames_.RemoveAll(true, true);
  for (uint32_t i = 0; i < count; ++i) {
    String name;
    file.ReadString(name);
    if (!bounds.IsIntact()) return false;
    if (name.IsEmpty()) {
      Log::Warning(kLogLoadSave, "Invalid native plugin reference, discarding it");
      continue;
    }
    PluginManager::AddPluginName(this, name);
  }
  return file.EndReadSection();
}

bool Game::ReadShaders(File& file, uint8_t version) {
  PartBounds bounds(file);
  if (!bounds.BeginSection()) return false;
  // Both lists are emptied before the count is checked, so a damaged part leaves them empty or
  // partly filled.
  shaderInfos_.RemoveAll(true, true);
  shaderLinks_.RemoveAll(true, true);
  uint32_t count = 0;
  file.ReadInt32(count);
  // Counts above 0xFFFF are refused so they fit the 16-bit preparation counters.
  if (!bounds.IsIntact() || count > kMaxShaderEntries || !bounds.CountFits(count, kShaderInfoEntrySize)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    ShaderInfo info;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    file.ReadUInt8(info.kind);
    file.ReadUInt8(info.variant);
    file.ReadInt32(word1);
    file.ReadInt32(word2);
    if (!bounds.IsIntact()) return false;
    // The two key words are stored in the reverse of their file order: the second word read
    // becomes keyWordA.
    info.keyWordA = word2;
    info.keyWordB = word1;
    shaderInfos_.Add(info);
  }
  // Link entries exist only from version 18 on.
  if (version >= 18) {
    file.ReadInt32(count);
    if (!bounds.IsIntact() || count > kMaxShaderEntries || !bounds.CountFits(count, kShaderLinkEntrySize)) {
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      ShaderLink link;
      uint32_t words[4] = {};
      file.ReadUInt8(link.kind);
      for (uint32_t& word : words) file.ReadInt32(word);
      if (!bounds.IsIntact()) return false;
      // Each pair of words is swapped: file words 0, 1, 2, 3 land in keyWords as 1, 0, 3, 2.
      link.keyWords[0] = words[1];
      link.keyWords[1] = words[0];
      link.keyWords[2] = words[3];
      link.keyWords[3] = words[2];
      shaderLinks_.Add(link);
    }
  }
  return file.EndReadSection();
}

// ---- scenes and resources ----

void Game::AddSceneRef(const String& name, uint32_t flags) {
  // Scenes are keyed by the CRC32 of their name with seed 0. A name whose key is already present
  // is ignored, and FindScene takes this same key as its scene id.
  const uint32_t key = CRC32::Compute(name.GetCharacterCount(), name.GetBuffer(), 0);
  if (scenes_.Find(key)) return;
  SceneFactory* factory = Kernel::GetInstance()->GetSceneFactory();
  if (!factory) return;
  Scene* scene = factory->GetScene(name);
  if (!scene) return;
  SceneRef reference;
  reference.scene = scene;
  reference.flags = flags;
  // The table keeps the factory's reference; if the entry cannot be added, that reference is
  // released.
  if (!scenes_.Add(key, reference)) scene->Release();
}

Scene* Game::FindScene(uint32_t sceneID) const {
  const SceneRef* reference = scenes_.Find(sceneID);
  return reference ? reference->scene : nullptr;
}

void Game::QueueSceneRelease(uint32_t sceneID) {
  // Each id is queued only once.
  for (uint32_t id : scenesToRelease_) {
    if (id == sceneID) return;
  }
  scenesToRelease_.Add(sceneID);
}

bool Game::HasReferencedResource(uint8_t type, const String& name) const {
  for (const ResourceRef& reference : referencedResources_) {
    if (reference.type == type && reference.name == name) return true;
  }
  return false;
}

bool Game::HasReferencedFile(const String& name) const {
  for (const String& file : referencedFiles_) {
    if (file == name) return true;
  }
  return false;
}

void Game::KeepObjectModel(const String& name, bool keep) {
  // Models are matched by name. With keep set and the model already kept, nothing changes; with
  // keep cleared, the entry is removed and its reference released.
  for (uint32_t i = 0; i < keptObjectModels_.GetCount(); ++i) {
    if (keptObjectModels_[i]->GetName() == name) {
      if (!keep) {
        ObjectModel* model = keptObjectModels_[i];
        keptObjectModels_.RemoveAt(i, 1);
        model->Release();
      }
      return;
    }
  }
  if (!keep) return;
  ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory();
  ObjectModel* model = factory ? factory->GetObjectModel(name) : nullptr;
  if (!model) return;
  // The factory's reference is the one kept, and it is released if the array cannot grow.
  if (keptObjectModels_.Add(model) == Array<ObjectModel*, kMemoryObjects>::kInvalidIndex) model->Release();
}

void Game::KeepResource(uint8_t type, const String& name, bool keep) {
  for (uint32_t i = 0; i < keptResources_.GetCount(); ++i) {
    Resource* resource = keptResources_[i];
    if (resource->GetType() == type && resource->GetName() == name) {
      if (!keep) {
        keptResources_.RemoveAt(i, 1);
        resource->Release();
      }
      return;
    }
  }
  if (!keep) return;
  ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
  Resource* resource = factory ? factory->GetResource(type, name, false) : nullptr;
  if (!resource) return;
  // The factory may answer with a resource of another type; that resource is released and nothing
  // is kept.
  if (resource->GetType() != type) {
    resource->Release();
    return;
  }
  if (keptResources_.Add(resource) == Array<Resource*, kMemoryMisc>::kInvalidIndex) resource->Release();
}

bool Game::AddUserAIModel(AIModel* model) {
  if (!model) return false;
  for (AIModel* listed : userAIModels_) {
    // A model that is already listed gives false and gains no reference.
    if (listed == model) return false;
  }
  if (userAIModels_.Add(model) == Array<AIModel*, kMemoryAI>::kInvalidIndex) return false;
  // The reference is added only after the model is in the list, so a failed append leaves its
  // count unchanged.
  model->AddRef();
  return true;
}

AIVariable* Game::GetOrAddDefaultEnvironmentVariable(const String& name) {
  if (AIVariable* variable = defaultEnvironment_.Find(name)) return variable;
  // The variable is added empty, then found again so a pointer into the table can be returned.
  if (!defaultEnvironment_.AddEmpty(name)) return nullptr;
  return defaultEnvironment_.Find(name);
}

void Game::ReleaseUserObjectModels() {
  if (userMainObjectModel_) userMainObjectModel_->Release();
  if (userCameraModel_) userCameraModel_->Release();
  userMainObjectModel_ = nullptr;
  userCameraModel_ = nullptr;
}

void Game::ReleaseKeptObjects() {
  for (ObjectModel* model : keptObjectModels_) model->Release();
  keptObjectModels_.RemoveAll(true, true);
  for (Resource* resource : keptResources_) resource->Release();
  keptResources_.RemoveAll(true, true);
}

void Game::SetSoundListenerObject(Object* object) {
  // The new object gains its reference before the old one loses its own, so setting the same
  // object again cannot drop it to zero.
  if (object) object->AddRef();
  if (soundListenerObject_) soundListenerObject_->Release();
  soundListenerObject_ = object;
}

// ---- runtime objects ----

Object* Game::CreateRuntimeObject(ObjectModel* model, uint32_t id) {
  // The automatic id takes the counter's current value and advances the counter.
  if (id == kNextFreeRuntimeObjectID) {
    id = nextRuntimeObjectID_++;
  } else if ((id & kRuntimeObjectFlag) == 0) {
    Log::Warning(kLogDebug, "Trying to create a runtime object without the ID runtime flag... ignored");
    return nullptr;
  } else if (uint64_t(id) + 1 > nextRuntimeObjectID_ && id != 0xFFFFFFFFu) {
    nextRuntimeObjectID_ = id + 1;
  }

  ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
  Object* object = factory ? factory->CreateObject(model, id) : nullptr;
  if (!object) {
    Log::Warning(kLogDebug, "Could not create a runtime object : model not found or object pool is full...");
    return nullptr;
  }
  // A failed registration gives back the factory's reference and returns null.
  if (!RegisterRuntimeObject(object)) {
    object->Release();
    return nullptr;
  }
  // The table's reference keeps it.
  object->Release();
  return object;
}

bool Game::RegisterRuntimeObject(Object* object) {
  // An id already present is refused before the add. After a successful add, the table holds one
  // reference of its own.
  if (runtimeObjects_.Find(object->GetID()) || !runtimeObjects_.Add(object->GetID(), object)) {
    Log::Warning(kLogDebug, "Could not create a runtime object : ID already in use...");
    return false;
  }
  object->AddRef();
  // Every child is given the next counter id, replacing its former id, and is registered the same
  // way, depth first.
  for (uint32_t i = 0; i < object->GetChildCount(); ++i) {
    Object* child = object->GetChildAt(i);
    child->SetID(nextRuntimeObjectID_++);
    RegisterRuntimeObject(child);
  }
  return true;
}

// Drops pointers to the object that are held by the message manager, by each user's AI controller
// and by the controller of each user's camera object.
void Game::ClearObjectReferences(Object* object) {
  if (messageManager_) messageManager_->ClearObjectReferences(object);
  for (uint32_t i = 0; i < users_.GetCount(); ++i) {
    GamePlayer* player = users_.GetValueAt(i);
    if (!player) continue;
    if (AIController* controller = player->GetAIController()) controller->ClearObjectReferences(object);
    Object* camera = player->GetCameraObject();
    if (camera && camera->GetAIController()) camera->GetAIController()->ClearObjectReferences(object);
  }
}

bool Game::DestroyRuntimeObject(uint32_t id, bool deferred, bool recursive) {
  // Only ids that carry the runtime flag can be destroyed here.
  if ((id & kRuntimeObjectFlag) == 0) {
    Log::Warning(kLogDebug, "Trying to delete a non-runtime object... ignored");
    return false;
  }
  Object* const* found = runtimeObjects_.Find(id);
  if (!found) return false;
  Object* object = *found;

  if (deferred) {
    // An object already pending deletion is not queued a second time, and the call still counts as
    // success.
    if (object->IsPendingDeletion()) return true;
    // When recursive, a group's runtime children are marked for deletion first. Then every child
    // is detached and the group's attributes are removed, so the group is empty while it waits.
    if (object->HasKind(Object::kKindGroup)) {
      if (recursive) {
        for (uint32_t i = 0; i < object->GetChildCount(); ++i) {
          const uint32_t childID = object->GetChildAt(i)->GetID();
          if (childID & kRuntimeObjectFlag) DestroyRuntimeObject(childID, true, true);
        }
      }
      object->DetachAllChildren();
      object->DestroyAttributes(Object::kKindGroup);
    }
    // The object stays in runtimeObjects_, and stays findable, until the queue is processed. Only
    // references from users and messages are cleared now.
    object->SetPendingDeletion(true);
    runtimeObjectsToDelete_.Add(id);
    ClearObjectReferences(object);
    return true;
  }

  // The table's reference is the one released at the end.
  runtimeObjects_.Remove(id);
  // The object was removed from the table first, so the recursive calls and the reference clearing
  // below cannot find it again.
  if (object->IsActive()) object->Deactivate();
  if (object->HasKind(Object::kKindGroup) && recursive) {
    Array<uint32_t, kMemoryObjects> childIDs;
    // Child ids are collected before any child is destroyed, since destroying one may change the
    // child list being walked.
    for (uint32_t i = 0; i < object->GetChildCount(); ++i) childIDs.Add(object->GetChildAt(i)->GetID());
    for (uint32_t childID : childIDs) {
      // Children without the runtime flag are not destroyed; they are only detached below.
      if (childID & kRuntimeObjectFlag) DestroyRuntimeObject(childID, false, true);
    }
  }
  object->DetachAllChildren();
  ClearObjectReferences(object);
  if (Scene* scene = object->GetScene()) scene->RemoveObject(object);
  // Releases the table's reference taken in RegisterRuntimeObject.
  object->Release();
  return true;
}

Object* Game::FindObject(uint32_t objectID, uint32_t sceneID) const {
  // Scene id 0 means the runtime table; any other id must name a loaded scene.
  if (sceneID != 0) {
    Scene* scene = FindScene(sceneID);
    if (!scene || !scene->IsLoaded()) return nullptr;
    return scene->FindObject(objectID);
  }
  Object* const* found = runtimeObjects_.Find(objectID);
  return found ? *found : nullptr;
}

void Game::RecomputeNextRuntimeObjectID() {
  // The counter becomes one past the largest id among live and pending objects, and never falls
  // below kFirstRuntimeObjectID. 0xFFFFFFFF is skipped because its successor would wrap to 0.
  uint32_t next = kFirstRuntimeObjectID;
  for (uint32_t i = 0; i < runtimeObjects_.GetCount(); ++i) {
    const uint32_t id = runtimeObjects_.GetKeyAt(i);
    if (id >= next && id != 0xFFFFFFFFu) next = id + 1;
  }
  for (uint32_t id : runtimeObjectsToDelete_) {
    if (id >= next && id != 0xFFFFFFFFu) next = id + 1;
  }
  nextRuntimeObjectID_ = next;
}

void Game::DestroyAllRuntimeObjects() {
  while (runtimeObjects_.GetCount() != 0) {
    // Climbs to the topmost runtime ancestor still in the table and destroys it without recursion.
    // Its children stay in the table, now detached, and are handled on later passes.
    Object* top = runtimeObjects_.GetValueAt(0);
    while (top->GetParent() && (top->GetParent()->GetID() & kRuntimeObjectFlag) &&
           runtimeObjects_.Find(top->GetParent()->GetID())) {
      top = top->GetParent();
    }
    // If the destroy fails, the first entry is removed and released directly, so every pass
    // shrinks the table and the loop ends.
    if (!DestroyRuntimeObject(top->GetID(), false, false)) {
      Object* first = runtimeObjects_.GetValueAt(0);
      runtimeObjects_.RemoveAt(0);
      first->Release();
    }
  }
  // With the table empty, ids start over.
  nextRuntimeObjectID_ = kFirstRuntimeObjectID;
}

bool Game::IsSceneInUse(uint32_t sceneID) const {
  // Only local users are in activeUsers_, so a remote user in a scene does not mark it as in use.
  for (GamePlayer* player : activeUsers_) {
    if (player->GetScene() && player->GetScene()->GetID() == sceneID) return true;
  }
  return false;
}

// ---- users ----

GamePlayer* Game::FindPlayer(uint32_t userID) const {
  GamePlayer* const* found = users_.Find(userID);
  return found ? *found : nullptr;
}

GamePlayer* Game::CreatePlayer(uint32_t userID, uint32_t mainObjectID, uint32_t cameraObjectID) {
  // For an automatic id the search starts at the user count and steps down. Example: with ids 0, 1
  // and 3 the count is 3; 3 is taken, so 2 is used.
  if (userID == kNextFreeUserID) {
    // Among the count + 1 candidates one is always free.
    userID = users_.GetCount();
    while (users_.Find(userID) && userID > 0) --userID;
  }
  // An explicit id that is already in use returns its existing player instead of making a new one.
  if (GamePlayer* existing = FindPlayer(userID)) return existing;

  // The slot is reserved with null before allocating, so a failed allocation is undone with a
  // single Remove.
  if (!users_.Add(userID, nullptr)) return nullptr;
  GamePlayer* player = RefCounter::AllocateObject<GamePlayer>(kMemoryGeneral);
  if (!player) {
    users_.Remove(userID);
    return nullptr;
  }
  *users_.Find(userID) = player;
  player->userID_ = userID;
  player->game_ = this;
  // The active and render lists are rebuilt before the current user's objects are created.
  RebuildActiveUserLists();

  // Only the current user gets the game's AI models, the user main and camera objects, and a copy
  // of the default environment.
  if (userID == currentUserID_) {
    if (AIController* controller = player->GetAIController()) {
      for (AIModel* model : userAIModels_) controller->AddAIInstance(model);
    }
    if (userMainObjectModel_) {
      if (Object* object = CreateRuntimeObject(userMainObjectModel_, mainObjectID)) player->SetMainObject(object);
    }
    if (userCameraModel_) {
      if (Object* object = CreateRuntimeObject(userCameraModel_, cameraObjectID)) player->SetCameraObject(object);
    }
    CopyDefaultEnvironment(player);
  }

  // The user is recorded as entering the session; DestroyPlayer drops this record if the user is
  // removed before it is consumed.
  usersEnteringSession_.Add(userID, userID);
  Log::MessageF(kLogGame, "Created player %d", static_cast<int>(userID));
  return player;
}

void Game::DestroyPlayer(uint32_t userID) {
  GamePlayer* player = FindPlayer(userID);
  if (!player) return;
  if (Object* object = player->GetMainObject()) {
    // Only runtime main and camera objects are destroyed with the player, together with their
    // runtime children.
    if (object->GetID() & kRuntimeObjectFlag) DestroyRuntimeObject(object->GetID(), false, true);
  }
  if (Object* object = player->GetCameraObject()) {
    if (object->GetID() & kRuntimeObjectFlag) DestroyRuntimeObject(object->GetID(), false, true);
  }
  const bool local = player->IsLocal();
  // Out of the table before the release: nothing may find a user that is
  // being destroyed.
  users_.Remove(userID);
  player->Release();
  // A user removed while still queued as entering is dropped from that queue and never recorded as
  // leaving.
  if (!usersEnteringSession_.Remove(userID)) usersLeavingSession_.Add(userID, userID);
  Log::MessageF(kLogGame, "Destroyed player %d", static_cast<int>(userID));
  // Remote users are never in the active or render lists, so only removing a local user needs a
  // rebuild.
  if (local) RebuildActiveUserLists();
}

void Game::DestroyAllPlayers() {
  while (users_.GetCount() != 0) {
    const uint32_t userID = users_.GetKeyAt(0);
    // Each player leaves its scene first. Entry 0 is taken on every pass because DestroyPlayer
    // removes it from the table.
    if (GamePlayer* player = users_.GetValueAt(0)) player->SetScene(nullptr);
    DestroyPlayer(userID);
  }
  // The lists are emptied outright, since destroying remote users does not rebuild them.
  activeUsers_.RemoveAll(true, true);
  renderUsers_.RemoveAll(true, true);
}

void Game::RebuildActiveUserLists() {
  activeUsers_.RemoveAll(false, true);
  renderUsers_.RemoveAll(false, true);
  for (uint32_t i = 0; i < users_.GetCount(); ++i) {
    GamePlayer* player = users_.GetValueAt(i);
    if (!player || !player->IsLocal()) continue;
    activeUsers_.Add(player);
    // Insertion keeps equal orders in ascending id order (the table's order).
    uint32_t at = renderUsers_.GetCount();
    while (at > 0 && renderUsers_[at - 1]->GetRenderOrder() < player->GetRenderOrder()) --at;
    // renderUsers_ keeps higher render orders first. Example: ids 0, 1 and 2 with orders 2, 5 and
    // 2 end up in the order 1, 0, 2.
    renderUsers_.InsertAt(at, player);
  }
}

void Game::CopyDefaultEnvironment(GamePlayer* player) {
  if (!player) return;
  // The player's environment is replaced with the game's defaults, not merged with them.
  player->environment_.variables.RemoveAll(true);
  player->environment_.variables.Copy(defaultEnvironment_);
}

bool Game::ChangeUserID(uint32_t oldID, uint32_t newID) {
  if (oldID == newID) return true;
  GamePlayer* player = FindPlayer(oldID);
  // Moving onto an id another player holds is refused. When no player has oldID, only
  // currentUserID_ follows, and the call succeeds.
  if (player && FindPlayer(newID)) return false;
  if (oldID == currentUserID_) currentUserID_ = newID;
  if (!player) return true;

  // The player is added under the new id before the old entry is removed, so a failed add leaves
  // it where it was.
  if (!users_.Add(newID, player)) return false;
  users_.Remove(oldID);
  player->userID_ = newID;
  if (messageManager_) messageManager_->ReplaceUserID(oldID, newID);
  if (Scene* scene = player->GetScene()) {
    // The scene's user list is renamed only if it held the old id.
    if (scene->HasUser(oldID)) {
      scene->RemoveUser(oldID);
      scene->AddUser(newID);
    }
  }
  // Pending session entries follow the user to the new id.
  if (usersEnteringSession_.Remove(oldID)) usersEnteringSession_.Add(newID, newID);
  if (usersLeavingSession_.Remove(oldID)) usersLeavingSession_.Add(newID, newID);
  RebuildActiveUserLists();
  Log::MessageF(kLogGame, "Changed user ID from %d to %d", static_cast<int>(oldID), static_cast<int>(newID));

  if (!messageManager_) return true;
  // Every active AI instance whose model handles onUserIDChange gets a user event. Its arguments
  // are the handler name, the old id and the new id, with the ids sent as float numbers.
  for (GamePlayer* user : activeUsers_) {
    AIController* controller = user->GetAIController();
    if (!controller) continue;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
      AIInstance* instance = controller->GetAIInstanceAt(i);
      if (!instance->IsActive() || !instance->GetModel()->HandlesEngineEvent("onUserIDChange")) continue;
      messageManager_->PushArgumentString("onUserIDChange");
      messageManager_->PushArgumentNumber(static_cast<float>(oldID));
      messageManager_->PushArgumentNumber(static_cast<float>(newID));
      messageManager_->SendMessage(user, instance->GetModel()->GetShortName().GetBuffer(),
                                   MessageManager::kKindUserEvent);
    }
  }
  return true;
}

// ---- events ----

void Game::SendApplicationEvent(const char* handler) {
  // The active AI instances of each local user that handle the named event get a user event
  // carrying the name. The log line is written for every local user, even one without a
  // controller.
  for (GamePlayer* user : activeUsers_) {
    AIController* controller = user->GetAIController();
    if (controller && messageManager_) {
      for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        if (!instance->IsActive() || !instance->GetModel()->HandlesEngineEvent(handler)) continue;
        messageManager_->PushArgumentString(handler);
        messageManager_->SendMessage(user, instance->GetModel()->GetShortName().GetBuffer(),
                                     MessageManager::kKindUserEvent);
      }
    }
    Log::MessageF(kLogGame, "Sent application message: %s to user: %d", handler,
                  static_cast<int>(user->GetUserID()));
  }
}

// ---- reset ----

void Game::Reset() {
  Kernel* kernel = Kernel::GetInstance();
  // Frame timing restarts with smoothing off and 16 samples.
  timer_.Reset();
  frameTimeSmoothing_ = false;
  SetFrameTimeSampleCount(16);
  // The game is made current for the teardown below and cleared again at the end.
  kernel->SetCurrentGame(this);
  if (messageManager_) messageManager_->Clear();
  StopMovie();
  if (SNDDevice* sound = kernel->GetSoundDevice()) sound->ResetChannels();
  if (VIDDevice* video = kernel->GetVideoDevice()) video->ResetCaptureSettings();
  // Players go before runtime objects, as in the destructor.
  DestroyAllPlayers();
  DestroyAllRuntimeObjects();
  runtimeObjectsToDelete_.RemoveAll(true, true);
  ReleaseKeptObjects();
  // Scenes lose their preload data and are unloaded, but unlike in the destructor they stay
  // referenced.
  for (uint32_t i = 0; i < scenes_.GetCount(); ++i) {
    if (Scene* scene = scenes_.GetValueAt(i).scene) {
      scene->ReleasePreloadData();
      scene->Unload();
    }
  }
  PluginManager::UnregisterAllPlugins(this);
  usersEnteringSession_.RemoveAll(true);
  usersLeavingSession_.RemoveAll(true);
  if (scriptContext_) scriptContext_->Initialize();
  // The user AI and object models stay referenced and are reloaded in place.
  for (AIModel* model : userAIModels_) model->Reload();
  if (userMainObjectModel_) userMainObjectModel_->Reload();
  if (userCameraModel_) userCameraModel_->Reload();
  SetSoundListenerObject(nullptr);
  if (FileManager* files = kernel->GetFileManager()) files->Flush();
  kernel->SetCurrentGame(nullptr);
  // The run state returns to stopped and unpaused, with total time at zero, frame time limits of
  // 0.0001 to 0.1, and user id 0 as the current user.
  running_ = 0;
  paused_ = 0;
  totalTime_ = 0.0f;
  minFrameTime_ = 0.0001f;
  maxFrameTime_ = 0.1f;
  timeFactor_ = 1.0f;
  frameCount_ = 0;
  currentUserID_ = 0;
}

}  // namespace EngineCore
}  // namespace Mirovia
