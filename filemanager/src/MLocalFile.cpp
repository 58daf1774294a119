/*
 * Serves the bytes of one disk file through COM from a private heap copy. OpenLocalFile has to
 * succeed first: it maps the file, copies the content and sets length, position and name together.
 * After that Read and SetPosition share one cursor, while the getters hand out values or pointers
 * into the object. Those pointers last until the final reference is dropped through Release or
 * Close.
 */
#include "MLocalFile.h"

#include "IAktenhof.h"
#include "MFile.h"
#include "plat/Mapping.h"
#include "plat/Path.h"

#include <cstring>
#include <new>

namespace aktenhof
{
CMLocalFile::CMLocalFile(plat::com::ServerModule& module) : m_serverLock(module) {}

HRESULT CMLocalFile::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // IUnknown goes out through IMLocalFile at each query: the two interface bases have different
    // addresses, and COM compares IUnknown pointers to tell objects apart.
    if (iid == plat::com::IID_IUnknown || iid == IID_IMLocalFile)
        *out = static_cast<IMLocalFile*>(this);
    else if (iid == IID_IMFile)
        *out = static_cast<IMFile*>(this);
    else
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CMLocalFile::AddRef()
{
    return ++m_refs;
}

ULONG CMLocalFile::Release()
{
    // Kept in a local because the members are gone once delete has run.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CMLocalFile::OpenLocalFile(const char* pLocalPathAndFileName)
{
    // One object holds one file: after a success a second open is refused, so pointers from
    // GetBaseMemPointer and GetFileName stay valid. A failed open changes no member and may be
    // tried again.
    if (m_opened || !pLocalPathAndFileName || !*pLocalPathAndFileName)
        return S_FALSE;
    plat::Mapping view;
    // An empty file gives nothing to read, as it could not be mapped.
    if (!view.Open(plat::Path::Native(pLocalPathAndFileName).c_str()) || view.Size() == 0 || view.Size() > 0xFFFFFFFFu)
        return S_FALSE;
    // A private copy: changes on disk after the open do not reach the reader.
    std::unique_ptr<char[]> data(new (std::nothrow) char[static_cast<std::size_t>(view.Size())]);
    if (!data)
        return S_FALSE;
    std::memcpy(data.get(), view.Data(), static_cast<std::size_t>(view.Size()));
    m_length = static_cast<DWORD>(view.Size());
    m_position = 0;
    m_data = std::move(data);
    m_name = pLocalPathAndFileName;
    m_opened = true;
    return S_OK;
}

HRESULT CMLocalFile::SetIAktenhof(IAktenhof* pIAktenhof)
{
    if (!pIAktenhof)
        return S_FALSE;
    // A loose file never calls its manager; holding it would only keep the manager alive.
    pIAktenhof->Release();
    return S_OK;
}

HRESULT CMLocalFile::Read(char* pDest, DWORD dwLength, DWORD* pdwBytesRead)
{
    // This refusal leaves *pdwBytesRead untouched, so a caller must look at the result before the
    // count.
    if (!pDest || !m_data || dwLength == 0)
        return S_FALSE;
    return ReadFromMemory(m_data.get(), m_length, &m_position, pDest, dwLength, pdwBytesRead);
}

HRESULT CMLocalFile::SetPosition(tagMFILE_SEEK dwSeekMethode, DWORD dwMoveDistance, DWORD* pdwNewPosition)
{
    const bool moved = SeekPosition(dwSeekMethode, dwMoveDistance, m_length, &m_position);
    // Reported after a refused move too, so the caller learns where the cursor stands either way.
    if (pdwNewPosition)
        *pdwNewPosition = m_position;
    return moved ? S_OK : S_FALSE;
}

HRESULT CMLocalFile::GetPosition(DWORD* pdwPosition)
{
    if (!pdwPosition)
        return S_FALSE;
    *pdwPosition = m_position;
    return S_OK;
}

HRESULT CMLocalFile::GetLength(DWORD* pdwLength)
{
    if (!pdwLength)
        return S_FALSE;
    *pdwLength = m_length;
    return S_OK;
}

// Before a successful open this gives null, still with S_OK.
HRESULT CMLocalFile::GetBaseMemPointer(const char** pBaseAdr)
{
    if (!pBaseAdr)
        return S_FALSE;
    *pBaseAdr = m_data.get();
    return S_OK;
}

HRESULT CMLocalFile::GetFileState(int* piPriority, DWORD* pdwPercentLoaded, DWORD* pdwTimeToLoad)
{
    if (piPriority)
        *piPriority = 0;
    if (pdwPercentLoaded)
        *pdwPercentLoaded = 100;
    if (pdwTimeToLoad)
        *pdwTimeToLoad = 0;
    return S_OK;
}

HRESULT CMLocalFile::SetFileState(DWORD)
{
    return S_OK;
}

HRESULT CMLocalFile::Close()
{
    // Others may hold the file too (AddRef): only the caller's reference goes.
    Release();
    return S_OK;
}

HRESULT CMLocalFile::GetFileName(const char** pFileName)
{
    if (!pFileName)
        return S_FALSE;
    *pFileName = m_name.c_str();
    return S_OK;
}
} // namespace aktenhof
