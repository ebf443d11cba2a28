// The kernel's scripting objects: the script API object and the native API
// table live from Init to Shutdown, every game's script context is handed
// them, and script resources (type 5) and XML templates (type 6) come from
// the resource factory.

#include <gtest/gtest.h>

#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/API/AINativeAPI.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Scripting/AIScriptAPI.h"
#include "HighLevel/Scripting/Script.h"
#include "HighLevel/XML/XMLTemplate.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;

namespace {

class KernelScriptingTest : public testing::Test {
 protected:
  void TearDown() override { Kernel::GetInstance()->Shutdown(); }
};

TEST_F(KernelScriptingTest, ScriptObjectsLiveFromInitToShutdown) {
  { String warm("x"); }
  Kernel* kernel = Kernel::GetInstance();
  EXPECT_EQ(nullptr, kernel->GetScriptAPI());
  const uint32_t blocks = Memory::GetAllocationCount();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(kernel->Init(1));
    EXPECT_NE(nullptr, kernel->GetScriptAPI()) << "round " << round;
    EXPECT_NE(nullptr, kernel->GetNativeAPI()) << "round " << round;
    EXPECT_EQ(0u, kernel->GetScriptAPI()->GetPackages().GetCount());
    kernel->Shutdown();
    EXPECT_EQ(nullptr, kernel->GetScriptAPI()) << "round " << round;
    EXPECT_EQ(nullptr, kernel->GetNativeAPI()) << "round " << round;
    EXPECT_EQ(blocks, Memory::GetAllocationCount()) << "round " << round;
  }
}

TEST_F(KernelScriptingTest, AGameGetsTheKernelsScriptObjects) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  Game* game = Game::Create();
  ASSERT_NE(nullptr, game);
  ASSERT_NE(nullptr, game->GetScriptContext());
  EXPECT_EQ(kernel->GetScriptAPI(), game->GetScriptContext()->GetScriptAPI());
  game->Release();
}

// Scripts, and the XML templates that model variables name, come from the
// factory itself, so models loaded by the engine (not only by tests) get them.
TEST_F(KernelScriptingTest, TheFactoryMakesScriptAndXMLTemplateResources) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  Resource* resource = kernel->GetResourceFactory()->CreateResource(ResourceType::kScript, String("Model_Handler_onInit"));
  ASSERT_NE(nullptr, resource);
  EXPECT_EQ(ResourceType::kScript, resource->GetType());
  EXPECT_NE(nullptr, dynamic_cast<Script*>(resource)) << "a script, not a stand-in";
  resource->Release();

  resource = kernel->GetResourceFactory()->CreateResource(ResourceType::kXMLTemplate, String("Settings"));
  ASSERT_NE(nullptr, resource);
  EXPECT_EQ(ResourceType::kXMLTemplate, resource->GetType());
  EXPECT_NE(nullptr, dynamic_cast<XMLTemplate*>(resource));
  resource->Release();
}

}  // namespace
