// The old-format object database server: records named by zero-terminated text keys, kept in one
// file "<name>.oi". Only the conversion of old worlds reads it; the fixture writer writes it.
// Created with plat::com::CoCreateInstance(CLSID_GnarlDatabase1, nullptr, 7, IID_IGnarlDatabase1,
// ...) once the server module OldObjectDB has registered itself.
//
// Every operation but Open fails with E_UNEXPECTED while no database is open. Not thread-safe.
#pragma once

#include "DBRecordKey.h"
#include "plat/Com.h"

// {A0255E56-BCE2-11D2-B32A-0000B452D734}
inline constexpr CLSID CLSID_GnarlDatabase1 = {
    0xA0255E56, 0xBCE2, 0x11D2, {0xB3, 0x2A, 0x00, 0x00, 0xB4, 0x52, 0xD7, 0x34}};
// {A0255E55-BCE2-11D2-B32A-0000B452D734}
inline constexpr IID IID_IGnarlDatabase1 = {
    0xA0255E55, 0xBCE2, 0x11D2, {0xB3, 0x2A, 0x00, 0x00, 0xB4, 0x52, 0xD7, 0x34}};
// The callback shares its id with the current server's callback.
// {32220002-BD2E-11D2-B32A-0000B452D734}
inline constexpr IID IID_IGnarlObjectIterate = {
    0x32220002, 0xBD2E, 0x11D2, {0xB3, 0x2A, 0x00, 0x00, 0xB4, 0x52, 0xD7, 0x34}};

struct IGnarlObjectIterate : plat::com::IUnknown
{
    // One record: its key, a position for IGnarlDatabase1::ReadData and its exact size. 0 to go
    // on; a failure is remembered and returned by Enumerate, which still delivers the rest.
    virtual HRESULT OnRecord(const char* key, DBRecordPos position, DWORD size) = 0;
    virtual HRESULT OnPass(DWORD pass) = 0;
    virtual HRESULT OnDone() = 0;

protected:
    ~IGnarlObjectIterate() = default;
};

struct IGnarlDatabase1 : plat::com::IUnknown
{
    // Opens "<name>.oi" (a ".oi" ending is dropped; Windows-style paths are accepted). A name
    // without a file starts an empty database, written at Close. A file that is not a database
    // of this server, or whose contents do not check, is refused with
    // HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT) and left as it is. The base name is not used.
    virtual HRESULT Open(const char* name, const char* baseName) = 0;
    // Writes the changes of the session (whole, through a temporary file) and closes. S_FALSE
    // when nothing was open; a failure when the file could not be written.
    virtual HRESULT Close() = 0;
    virtual HRESULT SetData(const char* key, const void* data, DWORD size) = 0;
    // S_OK when the record holds at least `size` bytes (they are copied), S_FALSE when it is
    // shorter (what there is is copied), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when absent.
    virtual HRESULT GetData(const char* key, void* buffer, DWORD size) = 0;
    virtual HRESULT ReadData(DBRecordPos position, void* buffer, DWORD size) = 0;
    virtual HRESULT FindData(const char* key, DWORD* size, DBRecordPos* position) = 0;
    virtual HRESULT DeleteData(const char* key) = 0;
    // Pass 0 delivers every record in key order; pass 1 delivers none (there is no base).
    virtual HRESULT Enumerate(IGnarlObjectIterate* callback, DWORD pass) = 0;

protected:
    ~IGnarlDatabase1() = default;
};
