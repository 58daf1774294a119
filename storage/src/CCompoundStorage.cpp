/*
 * Reads a stream from a file that the file manager opens, and refuses writing. Open takes the
 * file, Read and the size queries pass through to it, and Close gives it up; m_hResult keeps the
 * outcome of Open, Read and Write. The context word must be set before Open, which passes it to
 * the file manager as the priority.
 */
#include "CCompoundStorage.h"

#include "StorageResults.h"

#include <IAktenhof.h>
#include <IMFile.h>

namespace
{
// The least frame time that the file manager may spend loading the file ahead.
constexpr DWORD MinFrameTime = 15;
} // namespace

CCompoundStorage::CCompoundStorage(IAktenhof* fileManager) : m_pFileManager(fileManager) {}

CCompoundStorage::~CCompoundStorage()
{
    Close();
}

HRESULT CCompoundStorage::Open(const char* name, int loading)
{
    // Closing first means that a refused or failed Open leaves no file open.
    Close();
    if (!loading)
        return m_hResult = STORAGE_E_READONLY;
    IMFile* file = nullptr;
    const int priority = static_cast<int>(m_dwContext);
    if (!m_pFileManager || !name || m_pFileManager->Open(name, priority, MinFrameTime, &file) != 0 || !file)
        return m_hResult = STORAGE_E_NOTFOUND;
    m_pFile = file;
    m_bLoading = 1;
    return m_hResult = 0;
}

void CCompoundStorage::Close()
{
    if (m_pFile)
        m_pFile->Close(); // gives the file's reference back
    m_pFile = nullptr;
}

HRESULT CCompoundStorage::Read(void* buffer, DWORD length)
{
    if (!m_pFile)
        return m_hResult = STORAGE_E_NOTOPEN;
    if (!m_bLoading)
        return m_hResult = STORAGE_E_WRONGDIRECTION;
    DWORD count = 0;
    // A short read is a fault even when the file reports success: 10 bytes delivered of 16 asked
    // give STORAGE_E_READFAULT.
    if (m_pFile->Read(static_cast<char*>(buffer), length, &count) != 0 || count != length)
        return m_hResult = STORAGE_E_READFAULT;
    return m_hResult = 0;
}

HRESULT CCompoundStorage::Write(const void*, DWORD)
{
    return m_hResult = STORAGE_E_WRITEFAULT;
}

DWORD CCompoundStorage::GetSize()
{
    DWORD length = 0;
    if (!m_pFile || m_pFile->GetLength(&length) != 0)
        return 0;
    return length;
}

DWORD CCompoundStorage::GetBytesLeft()
{
    DWORD length = 0, position = 0;
    if (!m_pFile || m_pFile->GetLength(&length) != 0 || m_pFile->GetPosition(&position) != 0)
        return UnknownSize;
    // A position at or past the end gives 0, where the subtraction could wrap.
    return position < length ? length - position : 0;
}

void CCompoundStorage::Rewind()
{
    if (m_pFile)
        m_pFile->SetPosition(MFILE_BEGIN, 0, nullptr);
}
