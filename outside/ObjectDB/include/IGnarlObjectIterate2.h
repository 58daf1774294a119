// The callback through which the object database delivers its records (IGnarlDatabase::Enumerate).
#pragma once

#include "DBRecordKey.h"
#include "plat/Com.h"

// {32220002-BD2E-11D2-B32A-0000B452D734}
inline constexpr IID IID_IGnarlObjectIterate2 = {
    0x32220002, 0xBD2E, 0x11D2, {0xB3, 0x2A, 0x00, 0x00, 0xB4, 0x52, 0xD7, 0x34}};

struct IGnarlObjectIterate2 : plat::com::IUnknown
{
    // One record: its key, a position for IGnarlDatabase::ReadData and its exact size. 0 to go
    // on; a failure is remembered and returned by Enumerate, which still delivers the rest.
    virtual HRESULT OnRecord(const DBRecordKey* key, DBRecordPos position, DWORD size) = 0;
    // Called before the first record of a pass, with the pass number.
    virtual HRESULT OnPass(DWORD pass) = 0;
    // Called after the last record of a pass.
    virtual HRESULT OnDone() = 0;

protected:
    ~IGnarlObjectIterate2() = default;
};
