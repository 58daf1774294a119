// The results that the storage kinds give from their raw operations.
#pragma once

#include <plat/WinTypes.h>

constexpr HRESULT STORAGE_E_NOTOPEN = MakeHResult(0x80080057u);        // no file, block or key
constexpr HRESULT STORAGE_E_WRONGDIRECTION = MakeHResult(0x800803ECu); // against the open direction
constexpr HRESULT STORAGE_E_READFAULT = MakeHResult(0x8007001Eu);      // HRESULT_FROM_WIN32(ERROR_READ_FAULT)
constexpr HRESULT STORAGE_E_WRITEFAULT = MakeHResult(0x8007001Du);     // HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)
constexpr HRESULT STORAGE_E_READONLY = MakeHResult(0x8007000Cu);       // HRESULT_FROM_WIN32(ERROR_INVALID_ACCESS)
constexpr HRESULT STORAGE_E_NOTFOUND = MakeHResult(0x80070002u);       // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
constexpr HRESULT STORAGE_E_ENDOFFILE = MakeHResult(0x80070026u);      // HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)
constexpr HRESULT STORAGE_E_BUFFERTOOSMALL = MakeHResult(0x8007007Au); // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)
constexpr HRESULT STORAGE_E_BADDATA = MakeHResult(0x8007000Du);        // HRESULT_FROM_WIN32(ERROR_INVALID_DATA)

// The shared-memory storage's results.
constexpr HRESULT STORAGE_E_WRITERATTACHED = MakeHResult(0x80070962u); // a second writer
constexpr HRESULT STORAGE_E_NOTREADY = MakeHResult(0x80070021u);       // no flushed stream to read
constexpr HRESULT STORAGE_E_STREAMWAITING = MakeHResult(0x8007006Cu);  // a stream waits to be read
constexpr HRESULT STORAGE_E_BEYONDEND = MakeHResult(0x8007006Fu);      // beyond the data area

// 0x80070000 or'ed with the low 16 bits of a system error code.
constexpr HRESULT StorageSystemError(DWORD error)
{
    return MakeHResult(0x80070000u | (error & 0xFFFFu));
}
