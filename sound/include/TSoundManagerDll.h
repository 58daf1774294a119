// The binding object of the sound manager client, handed to the host by Query.
#pragma once

#include <plat/Export.h>
#include <plat/WinTypes.h>

class IAktenhof;

// Has no operations: GetSoundManager only tells whether the manager is open.
class ISoundManager;

// The host calls these through the object that Query hands out; their order is fixed.
struct LUDEX_EXPORT DllBase
{
    DllBase() = default;
    DllBase(const DllBase&) = default;
    DllBase& operator=(const DllBase&) = default;

    virtual HRESULT InitSoundManager(HWND window, HINSTANCE instance, IAktenhof* fileManager) = 0;
    virtual void CloseSoundManager() = 0;
    virtual HRESULT GetSoundManager(ISoundManager** out) = 0;
    // Returns 0 and writes nothing.
    virtual HRESULT GetSoundManagerVersion(DWORD* version) = 0;

protected:
    ~DllBase() = default;
};

struct LUDEX_EXPORT TSoundManagerDll : DllBase
{
    HRESULT InitSoundManager(HWND window, HINSTANCE instance, IAktenhof* fileManager) override;
    void CloseSoundManager() override;
    HRESULT GetSoundManager(ISoundManager** out) override;
    HRESULT GetSoundManagerVersion(DWORD* version) override;
};
