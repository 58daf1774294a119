// How the particle library reaches the render engine: through the render library's exported
// device and utility pointers, read afresh on every call since the device can be changed.
#pragma once

class CRenderEngine;
class IRenderEngineUtility;

namespace sparkfall
{
CRenderEngine* Device();
IRenderEngineUtility* Utility();
// Tests point the library at their own device and utilities; null for both returns to the
// render library's.
void SetRenderEngine(CRenderEngine* device, IRenderEngineUtility* utility);
} // namespace sparkfall
