#pragma once

#include <cstdint>

#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class Game;

// Native plug-ins of a game: the ones linked into the application
// ("statically linked", registered by the application before a game starts)
// and the ones the game file names. A game's registered plug-ins are told
// about its life cycle through engine events.
class PluginManager {
 public:
  using EngineEventFunction = void (*)(uint32_t eventID, void* userData);

  // A plug-in linked into the application.
  struct StaticPlugin {
    String name;
    EngineEventFunction onEngineEvent = nullptr;
    void* userData = nullptr;
  };

  // Life-cycle events sent to plug-ins.
  static constexpr uint32_t kEventGameStarted = 0x7CBB0AEF;
  static constexpr uint32_t kEventFrameBegin = 0x9791C035;
  static constexpr uint32_t kEventFrameEnd = 0x6A05F39A;
  static constexpr uint32_t kEventGamePaused = 0x3458CD8D;
  static constexpr uint32_t kEventGameResumed = 0x2D9073A7;
  static constexpr uint32_t kEventGameStopped = 0x1802643E;
  static constexpr uint32_t kEventRenderBegin = 0x7D99BEB9;
  static constexpr uint32_t kEventRenderEnd = 0x5ECCBEF5;

  // Application side: false for an empty name or one already registered.
  static bool RegisterStaticPlugin(const String& name, EngineEventFunction onEngineEvent, void* userData);
  static bool UnregisterStaticPlugin(const String& name);
  static uint32_t GetStaticPluginCount();

  // Appends the name to the game's list unless an equal name is there.
  static void AddPluginName(Game* game, const String& name);
  // Registers every statically linked plug-in, then every plug-in the game
  // lists; false when any of them could not be registered.
  static bool RegisterGamePlugins(Game* game);
  static void UnregisterAllPlugins(Game* game);
  // Forwards the event to every plug-in registered for the game.
  static void BroadcastEngineEvent(Game* game, uint32_t eventID);
};

}  // namespace EngineCore
}  // namespace Mirovia
