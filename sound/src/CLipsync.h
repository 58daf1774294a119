// Lip-sync envelopes: the mouth opening over time, from the 'lenv' chunk of a speech file. An
// envelope without a value list is the built-in curve that opens and closes every 333 ms.
#pragma once

#include <plat/WinTypes.h>

class CLipsync
{
public:
    static constexpr DWORD kEndless = 0xFFFFFFFFu;
    // The 'lenv' type of a value list.
    static constexpr DWORD kValueList = 1;

    CLipsync() = default;
    virtual ~CLipsync() = default;
    CLipsync(const CLipsync&) = delete;
    CLipsync& operator=(const CLipsync&) = delete;

    // Takes the chunk data (not copied) and parses it; E_FAIL for a value list that is too
    // short or has an interval of 0.
    virtual HRESULT SetData(const void* data, int size);
    virtual void Clear();

    DWORD GetDuration() const { return m_dwDuration; }
    float GetValue(DWORD ms) const;
    DWORD GetType() const { return m_dwType; }
    DWORD GetValueCount() const { return m_dwValueCount; }

    // The envelope of a null pointer.
    static CLipsync& Default();

protected:
    HRESULT Parse();

    void* m_pData = nullptr;
    int m_iSize = 0;
    DWORD m_dwType = 0;
    DWORD m_dwDuration = kEndless;
    DWORD m_dwValueCount = 0;
};

// The envelope LipSyncGetData hands out: it keeps a copy of the chunk.
class CCopyLipsync : public CLipsync
{
public:
    ~CCopyLipsync() override;
    HRESULT SetData(const void* data, int size) override;
    void Clear() override;
};
