// Pixel buffers: formats, storage and locking.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Graphics/GFXPixelBuffer.h"

namespace {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;

// Codes 1 to 4 give 3 or 4 bytes a pixel. Codes 0 and 5 are still created, but with no pixel size,
// no data and one logged error.
TEST(GFXPixelBuffer, FormatsGiveTheirPixelSizes) {
  struct Case {
    uint32_t format;
    uint32_t bytesPerPixel;
    const char* error;
  };
  const Case cases[] = {{1, 3, nullptr},
                        {2, 4, nullptr},
                        {3, 3, nullptr},
                        {4, 4, nullptr},
                        {0, 0, "Unknown pixel buffer pixel format"},
                        {5, 0, "Unknown pixel buffer pixel format"}};
  for (const Case& c : cases) {
    // A fresh capture per case keeps each case's errors apart.
    LogCapture log;
    GFXPixelBuffer* buffer = nullptr;
    ASSERT_TRUE(GFXPixelBuffer::Create(320 * 480, c.format, buffer)) << c.format;
    EXPECT_EQ(buffer->GetBytesPerPixel(), c.bytesPerPixel);
    // 320 x 480 pixels times the pixel size, which is 0 for the unknown codes.
    EXPECT_EQ(buffer->GetDataSize(), 320u * 480u * c.bytesPerPixel);
    EXPECT_EQ(buffer->GetData() != nullptr, c.bytesPerPixel != 0);
    if (c.error) {
      EXPECT_EQ(log.Errors(), std::vector<std::string>{c.error});
    } else {
      EXPECT_TRUE(log.Errors().empty());
    }
    buffer->Release();
  }
}

TEST(GFXPixelBuffer, LockHandsOutTheRequestedPixels) {
  GFXPixelBuffer* rgba = nullptr;
  ASSERT_TRUE(GFXPixelBuffer::Create(320 * 480, GFXPixelBuffer::kFormatRGBA, rgba));
  // 320 x 480 x 4 = 614400.
  EXPECT_EQ(rgba->GetDataSize(), 614400u);
  ASSERT_TRUE(rgba->Lock(1, 0, 0));
  EXPECT_EQ(rgba->GetLockedPointer(), rgba->GetData());
  EXPECT_EQ(rgba->GetLockMode(), 1u);
  rgba->Unlock();
  EXPECT_EQ(rgba->GetLockedPointer(), nullptr);
  EXPECT_EQ(rgba->GetLockMode(), 0u);
  rgba->Release();

  GFXPixelBuffer* rgb = nullptr;
  ASSERT_TRUE(GFXPixelBuffer::Create(200, GFXPixelBuffer::kFormatRGB, rgb));
  // Pixel 100 of an RGB buffer starts at byte 100 x 3 = 300.
  ASSERT_TRUE(rgb->Lock(1, 100, 10));
  EXPECT_EQ(rgb->GetLockedPointer(), rgb->GetData() + 300);
  // Past the end: nothing is handed out.
  EXPECT_FALSE(rgb->Lock(1, 195, 10));
  // A refused lock leaves no locked pointer.
  EXPECT_EQ(rgb->GetLockedPointer(), nullptr);
  // Offset 200 is the end of a 200-pixel buffer and is refused even for zero pixels.
  EXPECT_FALSE(rgb->Lock(1, 200, 0));
  // 190 + 10 ends exactly at 200 and is accepted.
  EXPECT_TRUE(rgb->Lock(2, 190, 10));
  rgb->Release();
}

TEST(GFXPixelBuffer, EmptyBuffersLockNothing) {
  GFXPixelBuffer* empty = nullptr;
  ASSERT_TRUE(GFXPixelBuffer::Create(0, GFXPixelBuffer::kFormatRGB, empty));
  EXPECT_EQ(empty->GetData(), nullptr);
  LogCapture log;
  // A buffer of 0 pixels has no data, so locking it fails with one warning.
  EXPECT_FALSE(empty->Lock(1, 0, 0));
  EXPECT_EQ(log.Warnings(), std::vector<std::string>{"Locking an empty pixel buffer"});
  empty->Release();
}

// Each case makes a different allocation fail. It then checks the logged error and that the
// allocation count returns to where it was.
TEST(GFXPixelBuffer, RefusedMemory) {
  struct Case {
    uint32_t failures;
    const char* error;
  };
  for (const Case& c : {Case{1, "Not enough memory to allocate pixel buffer"},
                        Case{0, "Not enough memory to allocate pixel buffer data"}}) {
    const uint32_t before = Memory::GetAllocationCount();
    LogCapture log;
    // A non-null starting value shows that a failed Create resets the pointer to null.
    GFXPixelBuffer* buffer = reinterpret_cast<GFXPixelBuffer*>(1);
    if (c.failures) {
      // One failure hits the first allocation Create makes, so the error names the buffer object.
      Memory::FailNextAllocations(c.failures);
      EXPECT_FALSE(GFXPixelBuffer::Create(16, GFXPixelBuffer::kFormatRGB, buffer));
    } else {
      // The object is allocated, its pixels are refused.
      GFXPixelBuffer* first = nullptr;
      ASSERT_TRUE(GFXPixelBuffer::Create(16, GFXPixelBuffer::kFormatRGB, first));
      // Here the failure hits AllocateData on an existing buffer, which then holds no data.
      Memory::FailNextAllocations(1);
      EXPECT_FALSE(first->AllocateData());
      EXPECT_EQ(first->GetData(), nullptr);
      first->Release();
      // This branch never handed buffer to Create, so it is set to null for the shared check.
      buffer = nullptr;
    }
    // Clears any failures left unused.
    Memory::FailNextAllocations(0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(log.Errors(), std::vector<std::string>{c.error});
    // Nothing allocated by a failed case survives.
    EXPECT_EQ(Memory::GetAllocationCount(), before);
  }
}

}  // namespace
