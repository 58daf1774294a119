/*
 * Serves reads, seeks and state queries for one file inside a compound file, straight from the
 * mapped view. Init ties the file to its compound file; SetBaseAdr and then SetValid make it
 * readable once the view is there. Read and GetBaseMemPointer wait for that, while SetPosition
 * returns S_FALSE at once if the file is not valid yet. SeekPosition and ReadFromMemory share the
 * rule that the position never passes the length.
 */
#include "MFile.h"

#include "MCompoundFile.h"

#include <cstring>

namespace aktenhof
{
bool SeekPosition(tagMFILE_SEEK method, DWORD distance, DWORD length, DWORD* position)
{
    switch (method)
    {
    case MFILE_BEGIN:
        // Standing exactly at the end is allowed; a read there returns S_FALSE.
        if (distance > length)
            return false;
        *position = distance;
        return true;
    case MFILE_CURRENT:
    {
        // Unsigned on purpose: a distance in two's complement moves back.
        const DWORD target = *position + distance;
        // At 100 of 250, the distance 0xFFFFFFF6 (-10) leads to 90; at 5 it wraps to 0xFFFFFFFB,
        // which is above the length and refused.
        if (target > length)
            return false;
        *position = target;
        return true;
    }
    case MFILE_END:
        if (distance > length)
            return false;
        *position = length - distance;
        return true;
    }
    return false;
}

HRESULT ReadFromMemory(const char* base, DWORD length, DWORD* position, char* dest, DWORD wanted, DWORD* read)
{
    // The position must not exceed the length, or this would wrap to a huge rest. At 240 of 250,
    // 20 wanted bytes give 10; the next call returns S_FALSE and leaves read as it was.
    const DWORD left = length - *position;
    const DWORD n = wanted < left ? wanted : left;
    if (n == 0)
        return S_FALSE;
    std::memcpy(dest, base + *position, n);
    *position += n;
    if (read)
        *read = n;
    return S_OK;
}

CMFile::CMFile(plat::com::ServerModule& module) : m_serverLock(module) {}

CMFile::~CMFile()
{
    if (m_compoundFile)
    {
        // A client may release without closing; the compound file must not keep the pointer.
        m_compoundFile->ForgetFile(this);
        m_compoundFile->TouchAccessTime();
        // Comes last, because it may delete the compound file.
        m_compoundFile->Release();
    }
}

HRESULT CMFile::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // IUnknown goes through the IMFile base, as in Identity(): CMCompoundFile::Close compares
    // these pointers, and the other base has a different address.
    if (iid == plat::com::IID_IUnknown || iid == IID_IMFile)
        *out = static_cast<IMFile*>(this);
    else if (iid == IID_IMFileInternal)
        *out = static_cast<IMFileInternal*>(this);
    else
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CMFile::AddRef()
{
    return ++m_refs;
}

ULONG CMFile::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

bool CMFile::ReadyToRead()
{
    if (!m_compoundFile)
        return false;
    m_compoundFile->TouchAccessTime();
    if (!m_compoundFile->WaitUntilReady(m_timeout))
        return false;
    // Ready but not valid means that the member did not fit or the GUID was not the expected one.
    // The acquire pairs with the release in SetValid, so the base address stored before it is seen
    // too.
    return m_valid.load(std::memory_order_acquire);
}

HRESULT CMFile::Read(char* pDest, DWORD dwLength, DWORD* pdwBytesRead)
{
    if (!pDest || dwLength == 0 || !ReadyToRead())
        return S_FALSE;
    const char* base = m_base.load(std::memory_order_acquire);
    if (!base)
        return S_FALSE;
    return ReadFromMemory(base, m_length, &m_position, pDest, dwLength, pdwBytesRead);
}

HRESULT CMFile::SetPosition(tagMFILE_SEEK dwSeekMethode, DWORD dwMoveDistance, DWORD* pdwNewPosition)
{
    if (!m_valid.load(std::memory_order_acquire))
        return S_FALSE;
    const bool moved = SeekPosition(dwSeekMethode, dwMoveDistance, m_length, &m_position);
    // The position is reported even when the seek was refused; it is then the old one.
    if (pdwNewPosition)
        *pdwNewPosition = m_position;
    return moved ? S_OK : S_FALSE;
}

HRESULT CMFile::GetPosition(DWORD* pdwPosition)
{
    if (!pdwPosition)
        return S_FALSE;
    *pdwPosition = m_position;
    return S_OK;
}

HRESULT CMFile::GetLength(DWORD* pdwLength)
{
    if (!pdwLength)
        return S_FALSE;
    *pdwLength = m_length;
    return S_OK;
}

// The pointer stays good while the caller holds this file, because Collect does not close the view
// as long as m_liveFiles counts it.
HRESULT CMFile::GetBaseMemPointer(const char** pBaseAdr)
{
    if (!pBaseAdr || !ReadyToRead())
        return S_FALSE;
    const char* base = m_base.load(std::memory_order_acquire);
    if (!base)
        return S_FALSE;
    *pBaseAdr = base;
    return S_OK;
}

HRESULT CMFile::GetFileState(int* piPriority, DWORD* pdwPercentLoaded, DWORD* pdwTimeToLoad)
{
    if (!m_compoundFile)
        return S_FALSE;
    int priority = 0;
    m_compoundFile->GetPriority(&priority);
    DWORD size = 0;
    DWORD swap = 0;
    tagCFLOADSTATE state = CFLS_UNKNOWN;
    m_compoundFile->GetFileSize(&size);
    m_compoundFile->GetCurrentSwapState(&swap);
    m_compoundFile->GetLoadState(&state);
    // Stays 0 while the size is unknown. The product needs 64 bits: 50,000,000 of 200,000,000
    // bytes give 25, but 5,000,000,000 on the way.
    DWORD percent = 0;
    if (state == CFLS_READY || swap == 0xFFFFFFFFu)
        percent = 100;
    else if (size != 0)
        percent = static_cast<DWORD>(static_cast<std::uint64_t>(swap) * 100 / size);
    DWORD unused = 0;
    m_compoundFile->GetTimeToLoad(&unused);
    if (piPriority)
        *piPriority = priority;
    if (pdwPercentLoaded)
        *pdwPercentLoaded = percent;
    (void)pdwTimeToLoad;
    return S_OK;
}

HRESULT CMFile::SetFileState(DWORD dwMinFrameTime)
{
    if (!m_compoundFile)
        return S_FALSE;
    m_compoundFile->SetMinFrameTime(dwMinFrameTime);
    return S_OK;
}

// Uses up one of the caller's references, so no Release may follow for it.
HRESULT CMFile::Close()
{
    if (!m_compoundFile)
        return S_FALSE;
    // A local, because the compound file sets the pointer it is given to null.
    plat::com::IUnknown* self = Identity();
    m_compoundFile->Close(&self);
    // May delete this object, so no member is touched afterwards.
    Release();
    return S_OK;
}

HRESULT CMFile::GetFileName(const char** pFileName)
{
    if (!pFileName)
        return S_FALSE;
    *pFileName = m_name.c_str();
    return S_OK;
}

// No reference is added for the caller.
HRESULT CMFile::GetIMCompoundFile(IMCompoundFile** pIMCompoundFile)
{
    if (!pIMCompoundFile)
        return S_FALSE;
    *pIMCompoundFile = m_compoundFile;
    return S_OK;
}

// Takes over one reference to the compound file, which ~CMFile gives back.
HRESULT CMFile::Init(IMCompoundFile* pIMCompoundFile, DWORD dwFileLength, const char* pFileBaseAdr,
                     const char* pFileName)
{
    // Only compound files of this server hand out files.
    m_compoundFile = dynamic_cast<CMCompoundFile*>(pIMCompoundFile);
    if (!m_compoundFile)
    {
        // Given back here, since the destructor will find no compound file to release.
        if (pIMCompoundFile)
            pIMCompoundFile->Release();
        return S_FALSE;
    }
    m_length = dwFileLength;
    m_base.store(pFileBaseAdr, std::memory_order_release);
    m_name = pFileName ? pFileName : "";
    return S_OK;
}

HRESULT CMFile::SetBaseAdr(const char* pBaseAdr)
{
    m_base.store(pBaseAdr, std::memory_order_release);
    return S_OK;
}

HRESULT CMFile::GetFileOffset(DWORD* pdwFileOffset)
{
    if (!pdwFileOffset)
        return S_FALSE;
    *pdwFileOffset = m_offset.load();
    return S_OK;
}

HRESULT CMFile::SetValid()
{
    m_valid.store(true, std::memory_order_release);
    return S_OK;
}

HRESULT CMFile::SetFileOffset(DWORD dwFileOffset)
{
    m_offset.store(dwFileOffset);
    return S_OK;
}
} // namespace aktenhof
