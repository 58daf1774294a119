/*
 * Passes on the Pixelwerk globals RE and REU, keeping no copy.
 */
#include "SparkfallRender.h"

#include <Pixelwerk.h>

namespace sparkfall
{
CRenderEngine* Device()
{
    return RE;
}

IRenderEngineUtility* Utility()
{
    return REU;
}
} // namespace sparkfall
