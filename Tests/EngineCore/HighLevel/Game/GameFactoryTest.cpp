// The game factory: loading by name once, sharing, forgetting released games,
// its dump, and its teardown with games still held elsewhere.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GameFactory.h"
#include "Kernel/Kernel.h"

namespace {

using namespace GameTestSupport;

// Counts log lines that equal text exactly, adding one per match, so a test can prove a message
// was logged once rather than merely present.
int CountMessages(const LogCapture& log, const std::string& text) {
  int count = 0;
  for (const std::string& line : log.Messages()) count += line == text;
  return count;
}

class GameFactoryTest : public ::testing::Test {
 protected:
  // Each test starts on a fresh KernelHome holding two game files, Alpha and Beta, both written at
  // version 18 from the default spec.
  void SetUp() override {
    kernel_ = std::make_unique<KernelHome>();
    WriteFile(kernel_->GamePath("Alpha"), BuildGameFile(GameFileSpec(), 18));
    WriteFile(kernel_->GamePath("Beta"), BuildGameFile(GameFileSpec(), 18));
  }
  // Resetting kernel_ shuts the kernel down, and with it the factory; the last test relies on this
  // to see the factory release what it still lists.
  void TearDown() override { kernel_.reset(); }

  // The factory is reached through the kernel singleton, so it is only usable between SetUp and
  // the kernel reset; after that the getter returns null.
  GameFactory& Factory() { return *Kernel::GetInstance()->GetGameFactory(); }

  std::unique_ptr<KernelHome> kernel_;
};

TEST_F(GameFactoryTest, TheSameNameLoadsOnceAndIsShared) {
  LogCapture log;
  // The first request loads the file and hands back one reference; the second request for the same
  // name returns the same pointer with the count raised to 2, and no second load message is
  // logged.
  Game* first = Factory().GetGame("Alpha");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetRefCount(), 1u);
  Game* second = Factory().GetGame("Alpha");
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->GetRefCount(), 2u);
  EXPECT_EQ(CountMessages(log, "Loading game 'Alpha'"), 1);
  EXPECT_STREQ(Factory().GetDirectory().GetBuffer(), "Games/");

  Game* beta = Factory().GetGame("Beta");
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(Factory().GetGameCount(), 2u);
  // The list keeps loading order: Alpha is loaded before Beta, so it sits at index 0.
  EXPECT_EQ(Factory().GetGameAt(0), first);
  EXPECT_EQ(Factory().GetGameAt(1), beta);

  // Released for good: out of the list, and loaded again on the next request.
  first->Release();
  // Two releases match the two GetGame calls, so the count reaches zero and the factory drops
  // Alpha from its list; Beta moves down to index 0.
  first->Release();
  EXPECT_EQ(Factory().GetGameCount(), 1u);
  EXPECT_EQ(Factory().GetGameAt(0), beta);
  Game* again = Factory().GetGame("Alpha");
  ASSERT_NE(again, nullptr);
  // Alpha was forgotten, so this request loads the file again and logs a second "Loading game
  // 'Alpha'".
  EXPECT_EQ(CountMessages(log, "Loading game 'Alpha'"), 2);
  again->Release();
  beta->Release();
  EXPECT_EQ(Factory().GetGameCount(), 0u);
}

TEST_F(GameFactoryTest, MissingAndBadFilesLeaveTheListAlone) {
  Game* alpha = Factory().GetGame("Alpha");
  // A file with the tag "XXX" followed by version byte 18 fails on its tag.
  WriteFile(kernel_->GamePath("Bad"), ByteWriter().Str("XXX").U8(18).Bytes());
  EXPECT_EQ(Factory().GetGame("Missing"), nullptr);
  EXPECT_EQ(Factory().GetGame("Bad"), nullptr);
  // A missing file, a bad tag and an empty name each give null and add nothing, so only Alpha
  // stays listed.
  EXPECT_EQ(Factory().GetGame(""), nullptr);
  EXPECT_EQ(Factory().GetGameCount(), 1u);
  EXPECT_FALSE(Factory().RemoveGame(nullptr));
  alpha->Release();
}

TEST_F(GameFactoryTest, DumpListsEveryGameWithItsReferences) {
  Game* alpha = Factory().GetGame("Alpha");
  // GetGame gave one reference and AddRef a second, which the dump prints as "(2)".
  alpha->AddRef();
  // The capture starts after loading, so only the dump's lines are compared.
  LogCapture log;
  Factory().Dump();
  const std::vector<std::string> expected = {"========================", "Dumping Game Factory :",
                                             "========================", "Games (1) :",
                                             "    -> 'Alpha' (2)",      "========================"};
  EXPECT_EQ(log.Messages(), expected);
  alpha->Release();
  alpha->Release();
}

TEST_F(GameFactoryTest, StopAllGamesStopsEachListedGame) {
  Game* alpha = Factory().GetGame("Alpha");
  Game* beta = Factory().GetGame("Beta");
  ASSERT_TRUE(alpha->Start());
  ASSERT_TRUE(beta->Start());
  Factory().StopAllGames();
  EXPECT_FALSE(alpha->IsRunning());
  EXPECT_FALSE(beta->IsRunning());
  alpha->Release();
  beta->Release();
}

TEST_F(GameFactoryTest, TeardownReleasesEachGameOnceAndLeavesHeldGamesToTheirHolders) {
  // A second factory, allocated apart from the kernel's, so its destructor can be run by hand
  // while the kernel's factory stays in place.
  GameFactory* factory = RefCounter::AllocateObject<GameFactory>(kMemoryGeneral);
  ASSERT_NE(factory, nullptr);
  // Games of this factory; the kernel's own factory does not list them.
  Game* owned = factory->GetGame("Alpha");
  Game* held = factory->GetGame("Beta");
  ASSERT_NE(owned, nullptr);
  ASSERT_NE(held, nullptr);
  // References on Beta: 1 from GetGame, 2 after AddRef, 3 after the second GetGame below.
  held->AddRef();
  Game* shared = factory->GetGame("Beta");
  ASSERT_EQ(shared, held);
  EXPECT_EQ(held->GetRefCount(), 3u);

  LogCapture log;
  // The destructor is called explicitly, then the memory is freed with the allocated size. The
  // test expects one release per listed game, a warning counting the games still referenced
  // (Beta), and a dump.
  factory->~GameFactory();
  Memory::Free(factory, sizeof(GameFactory));
  // One release each: "Alpha" is gone, "Beta" lost one of its three.
  EXPECT_EQ(held->GetRefCount(), 2u);
  EXPECT_TRUE(log.HasWarning("GameFactory : 1 game(s) still referenced at shutdown, left to their holders"));
  EXPECT_TRUE(log.HasMessage("Dumping Game Factory :"));
  // These two releases drop Beta's last two references.
  held->Release();
  held->Release();
}

TEST_F(GameFactoryTest, ClientOptionsAreTakenOnceAGameIsLoaded) {
  Kernel* kernel = Kernel::GetInstance();
  LogCapture log;
  // With no game loaded, the option is ignored with a warning.
  kernel->SetClientOption("Volume", "3");
  EXPECT_TRUE(log.HasWarning("Kernel::SetClientOption called while no game is loaded, ignored."));
  Game* alpha = Factory().GetGame("Alpha");
  ASSERT_NE(alpha, nullptr);
  // Once Alpha is loaded, the option is stored and logged, and it can be read back.
  kernel->SetClientOption("Volume", "4");
  EXPECT_TRUE(log.HasMessage("Client option: Volume = 4"));
  ASSERT_NE(kernel->GetClientOption("Volume"), nullptr);
  EXPECT_STREQ(kernel->GetClientOption("Volume")->GetBuffer(), "4");
  alpha->Release();
}

TEST_F(GameFactoryTest, KernelShutdownReleasesTheGamesLeftInTheFactory) {
  Game* alpha = Factory().GetGame("Alpha");
  ASSERT_NE(alpha, nullptr);
  LogCapture log;
  // The kernel's shutdown dumps its factory (Alpha still at 1) and releases Alpha. The test then
  // expects no leftover warning, so it does not release Alpha itself.
  kernel_.reset();
  EXPECT_TRUE(log.HasMessage("    -> 'Alpha' (1)"));
  EXPECT_EQ(Kernel::GetInstance()->GetGameFactory(), nullptr);
  EXPECT_FALSE(log.HasWarning("GameFactory : 1 game(s) still referenced at shutdown, left to their holders"));
}

}  // namespace
