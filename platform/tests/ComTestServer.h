// The interface of the small server module that the component layer's tests load.
#pragma once

#include "plat/Com.h"

// {5A1E0001-0000-4000-8000-00000000C0DE}
inline constexpr CLSID CLSID_TestCounter = {
    0x5A1E0001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xDE}};
// {5A1E0002-0000-4000-8000-00000000C0DE}
inline constexpr IID IID_ITestCounter = {0x5A1E0002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xDE}};

struct ITestCounter : plat::com::IUnknown
{
    virtual LONG Increment() = 0;

protected:
    ~ITestCounter() = default;
};
