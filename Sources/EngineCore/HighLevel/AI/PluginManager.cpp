/*
 * Keeps a process-wide list of plug-ins linked into the application and ties them to each game by
 * name. RegisterStaticPlugin and UnregisterStaticPlugin own the list entries. RegisterGamePlugins
 * puts linked names and the game's listed names into the game's table. BroadcastEngineEvent looks
 * each registered name up in the list again on every event, so a game never holds a pointer into
 * the list and an entry removed from it is simply skipped.
 */
#include "HighLevel/AI/PluginManager.h"

#include "HighLevel/Game/Game.h"
#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Games refer to a linked plug-in by name, so unregistering one leaves no
// game pointing at a freed entry.
Array<PluginManager::StaticPlugin*>& StaticPlugins() {
  // Entries are allocated with Memory::Alloc and built with placement new; only
  // UnregisterStaticPlugin destroys and frees them.
  static Array<PluginManager::StaticPlugin*> plugins;
  return plugins;
}

// A linear search by exact name; it returns -1 when the name is absent.
int32_t FindStaticPlugin(const String& name) {
  Array<PluginManager::StaticPlugin*>& plugins = StaticPlugins();
  for (uint32_t i = 0; i < plugins.GetCount(); ++i) {
    if (plugins[i]->name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

bool AddGamePlugin(Game* game, const String& name) {
  StringHashTable<Game::PluginInfo, kMemoryMisc>& registered = game->GetNativePlugins();
  // A name already in the table counts as success, so registering the same name twice is harmless.
  if (registered.Find(name)) return true;
  Game::PluginInfo info;
  info.name = name;
  return registered.Add(name, info);
}

}  // namespace

bool PluginManager::RegisterStaticPlugin(const String& name, EngineEventFunction onEngineEvent, void* userData) {
  if (name.IsEmpty() || FindStaticPlugin(name) >= 0) return false;
  // The entry is allocated raw and constructed in place. A failed append below destroys it and
  // frees the block in reverse order.
  void* block = Memory::Alloc(sizeof(StaticPlugin), kMemoryAI, __FILE__, __LINE__);
  if (!block) return false;
  StaticPlugin* plugin = new (block) StaticPlugin();
  plugin->name = name;
  plugin->onEngineEvent = onEngineEvent;
  plugin->userData = userData;
  if (StaticPlugins().Add(plugin) == Array<StaticPlugin*>::kInvalidIndex) {
    plugin->~StaticPlugin();
    Memory::Free(plugin, sizeof(StaticPlugin));
    return false;
  }
  return true;
}

bool PluginManager::UnregisterStaticPlugin(const String& name) {
  const int32_t index = FindStaticPlugin(name);
  if (index < 0) return false;
  Array<StaticPlugin*>& plugins = StaticPlugins();
  StaticPlugin* plugin = plugins[static_cast<uint32_t>(index)];
  // The entry is removed from the list before it is destroyed. Games that still name it skip it in
  // BroadcastEngineEvent.
  plugins.RemoveAt(static_cast<uint32_t>(index), 1);
  plugin->~StaticPlugin();
  Memory::Free(plugin, sizeof(StaticPlugin));
  return true;
}

uint32_t PluginManager::GetStaticPluginCount() { return StaticPlugins().GetCount(); }

void PluginManager::AddPluginName(Game* game, const String& name) {
  if (!game) return;
  Array<String, kMemoryMisc>& names = game->GetNativePluginNames();
  for (uint32_t i = 0; i < names.GetCount(); ++i) {
    // Uses exact string comparison; an equal name already present leaves the list unchanged.
    if (names[i] == name) return;
  }
  names.Add(name);
}

bool PluginManager::RegisterGamePlugins(Game* game) {
  if (!game) return false;
  Array<StaticPlugin*>& plugins = StaticPlugins();
  Log::MessageF(kLogLoadSave, "Found %d statically linked native plugin", static_cast<int>(plugins.GetCount()));
  bool all = true;
  for (uint32_t i = 0; i < plugins.GetCount(); ++i) {
    // Every linked plug-in is registered for every game, whether the game lists it or not.
    if (!AddGamePlugin(game, plugins[i]->name)) all = false;
  }
  // A listed plug-in is found among the linked ones; this build loads no
  // plug-in libraries from the plug-in directory.
  const Array<String, kMemoryMisc>& names = game->GetNativePluginNames();
  for (uint32_t i = 0; i < names.GetCount(); ++i) {
    // The first loop already registered the linked names, so this loop mostly reports listed names
    // that no linked plug-in carries. It keeps going after a failure.
    if (FindStaticPlugin(names[i]) < 0 || !AddGamePlugin(game, names[i])) all = false;
  }
  return all;
}

void PluginManager::UnregisterAllPlugins(Game* game) {
  if (game) game->GetNativePlugins().RemoveAll(true);
}

void PluginManager::BroadcastEngineEvent(Game* game, uint32_t eventID) {
  if (!game) return;
  StringHashTable<Game::PluginInfo, kMemoryMisc>& registered = game->GetNativePlugins();
  Array<StaticPlugin*>& plugins = StaticPlugins();
  for (uint32_t i = 0; i < registered.GetCount(); ++i) {
    // Each plug-in is resolved by name on every call, never through a stored pointer.
    const int32_t index = FindStaticPlugin(registered.GetValueAt(i).name);
    if (index < 0) continue;
    const StaticPlugin* plugin = plugins[static_cast<uint32_t>(index)];
    // A plug-in registered without a callback receives nothing.
    if (plugin->onEngineEvent) plugin->onEngineEvent(eventID, plugin->userData);
  }
}

}  // namespace EngineCore
}  // namespace Mirovia
