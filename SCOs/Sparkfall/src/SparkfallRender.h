// How the particle library reaches the render engine: the render library's exported device and
// utility pointers, read afresh on every call since the device can be changed.
#pragma once

class CRenderEngine;
class IRenderEngineUtility;

namespace sparkfall
{
CRenderEngine* Device();
IRenderEngineUtility* Utility();
} // namespace sparkfall
