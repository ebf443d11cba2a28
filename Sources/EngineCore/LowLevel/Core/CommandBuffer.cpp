#include "LowLevel/Core/CommandBuffer.h"

namespace Mirovia {
namespace EngineCore {

CommandBuffer::~CommandBuffer() = default;

}  // namespace EngineCore
}  // namespace Mirovia
