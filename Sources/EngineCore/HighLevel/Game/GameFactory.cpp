#include "HighLevel/Game/GameFactory.h"

#include <utility>

#include "HighLevel/Game/Game.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

GameFactory::GameFactory() : directory_("Games/") {}

GameFactory::~GameFactory() {
  Dump();
  // One release per listed game. Releasing the first listed game until the
  // list empties would take references that other holders still own, and
  // never end for a game that outlives its release.
  Array<Game*> games(std::move(games_));
  uint32_t survivors = 0;
  for (Game* game : games) {
    const bool last = game->GetRefCount() <= 1;
    game->Release();
    if (!last) ++survivors;
  }
  if (survivors != 0) {
    Log::WarningF(kLogNone, "GameFactory : %d game(s) still referenced at shutdown, left to their holders",
                  static_cast<int>(survivors));
  }
}

Game* GameFactory::GetGame(const String& name) {
  for (Game* game : games_) {
    if (game->GetName() == name) {
      game->AddRef();
      return game;
    }
  }
  Game* game = Game::Create();
  if (!game) return nullptr;
  game->SetName(name);
  if (!game->Load()) {
    game->Release();
    return nullptr;
  }
  if (games_.Add(game) == Array<Game*>::kInvalidIndex) {
    game->Release();
    return nullptr;
  }
  return game;
}

bool GameFactory::RemoveGame(Game* game) {
  for (uint32_t i = 0; i < games_.GetCount(); ++i) {
    if (games_[i] == game) {
      games_.RemoveAt(i, 1);
      return true;
    }
  }
  return false;
}

void GameFactory::StopAllGames() {
  // A stopping game may release itself; walk a copy.
  Array<Game*> games(games_);
  for (Game* game : games) game->Stop();
}

void GameFactory::Dump() const {
  Log::Message(kLogNone, "========================");
  Log::Message(kLogNone, "Dumping Game Factory :");
  Log::Message(kLogNone, "========================");
  Log::MessageF(kLogNone, "Games (%d) :", static_cast<int>(games_.GetCount()));
  for (const Game* game : games_) {
    const char* name = game->GetName().IsEmpty() ? "Unknown" : game->GetName().GetBuffer();
    Log::MessageF(kLogNone, "    -> '%s' (%d)", name, static_cast<int>(game->GetRefCount()));
  }
  Log::Message(kLogNone, "========================");
}

}  // namespace EngineCore
}  // namespace Mirovia
