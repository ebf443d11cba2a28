#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class Game;

// The kernel's register of loaded games, in load order. The list holds no
// references: a game belongs to whoever holds its references and leaves the
// list when it is destroyed.
class GameFactory {
 public:
  GameFactory();
  // Dumps the list and releases each listed game once. Games still held
  // elsewhere are dropped from the list with a warning and stay alive for
  // their holders.
  ~GameFactory();
  GameFactory(const GameFactory&) = delete;
  GameFactory& operator=(const GameFactory&) = delete;

  // The loaded game of that name with one more reference, or a newly loaded
  // one with its single reference; null when the file cannot be loaded.
  Game* GetGame(const String& name);
  // False when the game is not listed.
  bool RemoveGame(Game* game);
  void StopAllGames();
  void Dump() const;

  uint32_t GetGameCount() const { return games_.GetCount(); }
  Game* GetGameAt(uint32_t index) const { return index < games_.GetCount() ? games_[index] : nullptr; }
  // "Games/": the folder of game files under the home directory.
  const String& GetDirectory() const { return directory_; }

 private:
  Array<Game*> games_;
  String directory_;
};

}  // namespace EngineCore
}  // namespace Mirovia
