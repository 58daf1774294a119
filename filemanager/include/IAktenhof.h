// The file manager: serves every data file of the game by its path relative to the data folder.
#pragma once

#include "AktenhofTypes.h"
#include "IAktenhofStatusCallback.h"
#include "IMFile.h"
#include "IMFileEnum.h"
#include "plat/Com.h"

// Answers S_OK on success and S_FALSE for almost every failure; GetFileInfo answers
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a path that is not in the directory file.
class IAktenhof : public plat::com::IUnknown
{
public:
    // Opens the directory file and starts the read-ahead worker. Folders may come with or
    // without a trailing backslash.
    virtual HRESULT Init(tagFM_OPMODE OpMode, const char* pSwapDirectory, const char* pDirectoryFile,
                         const char* pDataDrive) = 0;
    // Paths use backslashes and any letter case. The new file holds one reference.
    virtual HRESULT Open(const char* pPathAndFileName, int iPriority, DWORD dwMinFrameTime, IMFile** ppIMFile) = 0;
    // Closes and releases the file and sets *ppIMFile to null.
    virtual HRESULT Close(IMFile** ppIMFile) = 0;
    virtual HRESULT EnumFiles(BOOL bRecurseDirectories, const char* pBaseDirectory, IMFileEnum* pIMFileEnum,
                              std::uintptr_t dwUserPara) = 0;
    virtual HRESULT SetCurrentFrameTime(DWORD dwCurrentFrameTime) = 0;
    virtual HRESULT Uninit() = 0;
    virtual HRESULT GetFileInfo(const char* pFilePathAndName, DWORD* pdwCompoundFileID, DWORD* pdwDiskID,
                                DWORD* pdwFileSize, FILETIME* pFileTime) = 0;
    // The callback is not reference-counted: the caller keeps it alive or clears it.
    virtual HRESULT SetCallback(IAktenhofStatusCallback* pStatusCallback) = 0;
    virtual HRESULT CollectGarbage(BOOL bForceAll) = 0;

protected:
    ~IAktenhof() = default;
};
