/*
 * Turns a chunk of envelope data into a mouth opening that can be asked for by millisecond.
 * SetData stores the bytes, and Parse derives from them the type, count and duration that GetValue
 * depends on. The base class borrows its buffer, while CCopyLipsync owns a malloc copy and frees
 * it in Clear.
 */
#include "CLipsync.h"

#include "SoundState.h"

#include <IRTS.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr DWORD kDefaultPeriod = 333;
constexpr int kHeaderSize = 8;

float ValueAt(const void* data, DWORD index)
{
    float v;
    std::memcpy(&v, static_cast<const char*>(data) + kHeaderSize + index * 4, 4);
    return v;
}

void SetValue(void* data, DWORD index, float v)
{
    std::memcpy(static_cast<char*>(data) + kHeaderSize + index * 4, &v, 4);
}
} // namespace

CLipsync& CLipsync::Default()
{
    static CLipsync envelope;
    return envelope;
}

HRESULT CLipsync::SetData(const void* data, int size)
{
    Clear();
    // The const is cast away because Parse writes into the buffer, so a borrowed one must be
    // writable and outlive its use here.
    m_pData = const_cast<void*>(data);
    m_iSize = data ? size : 0;
    return Parse();
}

void CLipsync::Clear()
{
    m_pData = nullptr;
    m_iSize = 0;
    m_dwType = 0;
}

HRESULT CLipsync::Parse()
{
    m_dwType = 0;
    if (m_pData && m_iSize >= 4)
        std::memcpy(&m_dwType, m_pData, 4);
    if (m_dwType != kValueList)
    {
        m_dwDuration = kEndless;
        return S_OK;
    }
    DWORD interval = 0;
    if (m_iSize >= 8)
        std::memcpy(&interval, static_cast<const char*>(m_pData) + 4, 4);
    if (m_iSize < 16 || interval == 0)
        return E_FAIL;
    // 16 bytes hold the header and two values, and each further 4 bytes add one: 24 bytes give 4
    // values, and at interval 50 a duration of 150 ms.
    const DWORD count = static_cast<DWORD>(m_iSize - 16) / 4 + 2;
    m_dwValueCount = count;
    m_dwDuration = (count - 1) * interval;
    // The mouth is closed at the start and at the end.
    SetValue(m_pData, 0, 0.0f);
    SetValue(m_pData, count - 1, 0.0f);
    return S_OK;
}

float CLipsync::GetValue(DWORD ms) const
{
    if (ms >= m_dwDuration)
        return 0.0f;
    if (m_dwType == kValueList && m_pData)
    {
        DWORD interval = 0;
        std::memcpy(&interval, static_cast<const char*>(m_pData) + 4, 4);
        // Blends linearly between neighbours: at interval 50, ms 75 gives x 1.5, so half of value
        // 1 plus half of value 2.
        const double x = static_cast<double>(ms) / interval;
        const DWORD i = static_cast<DWORD>(x);
        const double f = x - i;
        if (i + 1 >= m_dwValueCount)
            return static_cast<float>(ValueAt(m_pData, i));
        return static_cast<float>((1.0 - f) * ValueAt(m_pData, i) + f * ValueAt(m_pData, i + 1));
    }
    const double r = ms % kDefaultPeriod;
    // Triangle wave: 0 at r 0, close to 1 at r 166, then back towards 0.
    return static_cast<float>(1.0 - std::fabs(2.0 * r / kDefaultPeriod - 1.0));
}

CCopyLipsync::~CCopyLipsync()
{
    CCopyLipsync::Clear();
}

HRESULT CCopyLipsync::SetData(const void* data, int size)
{
    if (!data || size <= 0)
    {
        if (IRTS* rts = tonwart::State().rts)
            rts->Message(1, "SoundManager", "NUL Lipsync");
        // The base SetData calls the virtual Clear, which frees an earlier copy here and leaves
        // the built-in curve.
        return CLipsync::SetData(nullptr, 0);
    }
    Clear();
    void* copy = std::malloc(static_cast<std::size_t>(size));
    if (!copy)
    {
        tonwart::Report(2, "Lipsync", "SetData", "Out of memory");
        return E_OUTOFMEMORY;
    }
    std::memcpy(copy, data, static_cast<std::size_t>(size));
    m_pData = copy;
    m_iSize = size;
    return Parse();
}

void CCopyLipsync::Clear()
{
    std::free(m_pData);
    CLipsync::Clear();
}
