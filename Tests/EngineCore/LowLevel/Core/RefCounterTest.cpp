/*
 * Exercises reference counting. Objects made by AllocateObject start with one reference, AddRef
 * and Release move the count, and the last Release destroys the object and hands its memory back.
 * The test confirms this through the global allocation counters and a destructor tally. It also
 * checks that a refused allocation yields null and that the count stops at zero.
 */
#include "LowLevel/Core/RefCounter.h"

#include <gtest/gtest.h>

#include <string>

namespace Mirovia {
namespace EngineCore {
namespace {

// Counts destructor runs; each test that reads it resets it first.
int gDestroyed = 0;

class SharedThing : public RefCounter {
 public:
  explicit SharedThing(const char* name) : name_(name) {}
  ~SharedThing() override { ++gDestroyed; }
  // Routing through ReleaseObject is what destroys and frees the object once its count reaches
  // zero.
  void Release() override { ReleaseObject(this); }
  const std::string& GetName() const { return name_; }
  double payload[8] = {};  // gives the object a size of its own

 private:
  std::string name_;
};

TEST(RefCounterTest, LastReleaseDestroysAndFreesTheObjectsOwnSize) {
  gDestroyed = 0;
  const uint32_t blocks = Memory::GetAllocationCount();
  const uint32_t bytes = Memory::GetAllocatedBytes();
  SharedThing* thing = RefCounter::AllocateObject<SharedThing>(kMemoryResources, "shared");
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->GetName(), "shared");
  // The growth equals the derived type's full size, so payload and name are part of the accounted
  // block.
  EXPECT_EQ(Memory::GetAllocatedBytes() - bytes, sizeof(SharedThing));
  EXPECT_EQ(thing->GetRefCount(), 1u);
  thing->AddRef();
  thing->AddRef();
  EXPECT_EQ(thing->GetRefCount(), 3u);
  thing->Release();
  thing->Release();
  EXPECT_EQ(thing->GetRefCount(), 1u);
  EXPECT_EQ(gDestroyed, 0);
  thing->Release();
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(Memory::GetAllocationCount(), blocks);
  EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);
}

TEST(RefCounterTest, RefusedMemoryGivesNull) {
  Memory::FailNextAllocations(1);
  EXPECT_EQ(RefCounter::AllocateObject<SharedThing>(kMemoryGeneral, "none"), nullptr);
}

// An object not made by AllocateObject counts the same way; a release past
// zero does not wrap the count around.
TEST(RefCounterTest, CountNeverWrapsBelowZero) {
  class Counted : public RefCounter {
   public:
    bool lastWent = false;
    // DropReference reports true when the count reaches zero; or-ing keeps that result after the
    // extra release that finds the count already at zero.
    void Release() override { lastWent = DropReference() || lastWent; }
  };
  Counted counted;
  counted.AddRef();
  counted.Release();
  EXPECT_FALSE(counted.lastWent);
  counted.Release();
  EXPECT_TRUE(counted.lastWent);
  counted.Release();
  EXPECT_EQ(counted.GetRefCount(), 0u);
  // A copy starts with its own count of one rather than the source's zero.
  Counted copy(counted);
  EXPECT_EQ(copy.GetRefCount(), 1u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Mirovia
