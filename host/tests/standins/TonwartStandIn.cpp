// A sound manager client that opens nothing. Built twice: one whose initialisation fails, and
// one without the SetIRTS export.
#include "TSoundManagerDll.h"

#include <plat/Export.h>

class IRTS;

namespace
{
struct CStandInSound final : DllBase
{
    HRESULT InitSoundManager(HWND, HINSTANCE, IAktenhof*) override { return STANDIN_INIT_RESULT; }
    void CloseSoundManager() override {}
    HRESULT GetSoundManager(ISoundManager** out) override
    {
        *out = nullptr;
        return E_FAIL;
    }
    HRESULT GetSoundManagerVersion(DWORD*) override { return 0; }
};
} // namespace

LUDEX_EXPORT_C int Query(void** out)
{
    static CStandInSound sound;
    *out = &sound;
    return 0;
}

#if STANDIN_WITH_SETIRTS
LUDEX_EXPORT_C IRTS* SetIRTS(IRTS* rts)
{
    return rts;
}
#endif
