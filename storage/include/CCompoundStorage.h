// CCompoundStorage: a read-only stream on a file served by the file manager, found as a loose
// file or inside a compound file. The context word is passed on as the file's priority.
#pragma once

#include "CClassStorage.h"

class IAktenhof;
class IMFile;

class CCompoundStorage : public CClassStorage
{
public:
    // The file manager is not owned; it must outlive the storage.
    explicit CCompoundStorage(IAktenhof* fileManager);
    ~CCompoundStorage() override;

    // Writing is refused with 0x8007000C; a file the manager cannot open gives 0x80070002.
    HRESULT Open(const char* name, int loading) override;
    void Close() override;
    // A short read fails with 0x8007001E.
    HRESULT Read(void* buffer, DWORD length) override;
    HRESULT Write(const void* buffer, DWORD length) override;
    DWORD GetSize() override;
    // The open file's bytes after its position.
    DWORD GetBytesLeft() override;

    // Starts the open file over from its first byte.
    void Rewind();
    // The result of this storage's own last operation.
    HRESULT GetResult() const { return m_hResult; }

private:
    IAktenhof* m_pFileManager;
    IMFile* m_pFile = nullptr;
    HRESULT m_hResult = 0;
};
