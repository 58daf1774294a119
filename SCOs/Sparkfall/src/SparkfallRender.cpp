#include "SparkfallRender.h"

#include <IRenderEngineUtility.h>
#include <RenderEngine.h>

#include <plat/Module.h>

namespace sparkfall
{
namespace
{
bool s_overridden = false;
CRenderEngine* s_device = nullptr;
IRenderEngineUtility* s_utility = nullptr;

HMODULE Library()
{
    static HMODULE s_library = plat::Module::Load("Pixelwerk.DLL");
    return s_library;
}
} // namespace

CRenderEngine* Device()
{
    if (s_overridden)
        return s_device;
    HMODULE library = Library();
    auto** device = library ? plat::Module::Function<CRenderEngine**>(library, "RE") : nullptr;
    return device ? *device : nullptr;
}

IRenderEngineUtility* Utility()
{
    if (s_overridden)
        return s_utility;
    HMODULE library = Library();
    auto** utility = library ? plat::Module::Function<IRenderEngineUtility**>(library, "REU") : nullptr;
    return utility ? *utility : nullptr;
}

void SetRenderEngine(CRenderEngine* device, IRenderEngineUtility* utility)
{
    s_overridden = device || utility;
    s_device = device;
    s_utility = utility;
}
} // namespace sparkfall
