/*
 * Keeps named blocks of bytes in a map and carries them through a class storage. Serialize puts a
 * version in front; Read and Write then handle a count and, for each entry, name length, name,
 * value size and value, so both must keep the same order and widths. A null name means the empty
 * name.
 */
#include "CVarStorage.h"

#include "CByteStorage.h"

#include <CClassStorageException.h>
#include <IClassStorage.h>
#include <IRTS.h>
#include <RtsGlobals.h>
#include <SCOVersion.h>

#include <cstring>

namespace
{
constexpr HRESULT kStringTooLong = static_cast<HRESULT>(0x80004005u);
constexpr DWORD kEditorMode = 1u;
constexpr DWORD kObjectsRun = 2u;

void ReadBytes(IClassStorage* storage, void* buffer, DWORD size)
{
    if (!size)
        return;
    const HRESULT result = storage->Read(buffer, size);
    if (FAILED(result))
        throw CClassStorageException(1, nullptr, result);
}
} // namespace

bool CVarStorage::Set(const char* name, const void* data, DWORD size)
{
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // Copied before the entry is touched, so data may point into the very value being replaced.
    // Null data gives an empty value.
    std::vector<BYTE> value(bytes, bytes && size ? bytes + size : bytes);
    auto [it, created] = m_vars.try_emplace(name ? name : "");
    it->second = std::move(value);
    return !created;
}

// Hands out the stored bytes themselves, good only until that entry is changed or removed. An
// empty value may come with a null pointer, so the result tells whether the name exists.
bool CVarStorage::Get(const char* name, void** data, DWORD* size)
{
    const auto it = m_vars.find(name ? name : "");
    if (it == m_vars.end())
    {
        *data = nullptr;
        *size = 0;
        return false;
    }
    *data = it->second.data();
    *size = static_cast<DWORD>(it->second.size());
    return true;
}

bool CVarStorage::Del(const char* name)
{
    return m_vars.erase(name ? name : "") != 0;
}

bool CVarStorage::EditorWithoutRunning()
{
    if (!g_pRTS)
        return false;
    DWORD flags = 0;
    g_pRTS->GetFlags(&flags);
    // Flags of 1 give true, 3 give false.
    return (flags & kEditorMode) && !(flags & kObjectsRun);
}

int CVarStorage::Serialize(IClassStorage* storage)
{
    if (storage->IsLoading())
    {
        CSCOVersion version;
        if (!version.Serialize(storage) || version.GetVersion() > Version)
            return 0;
        Read(storage);
        // The entries are read even when they are dropped, so the stream stands behind the record.
        if (EditorWithoutRunning())
            m_vars.clear();
        return 1;
    }
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    if (EditorWithoutRunning())
        m_vars.clear();
    Write(storage);
    return 1;
}

// Entries are added to those present and replace equal names; a throw leaves the ones read so far.
void CVarStorage::Read(IClassStorage* storage)
{
    DWORD count = 0;
    *storage >> count;
    // The stream's own sizes are checked against what is left, where that is known, and against
    // the whole storage everywhere, so that a corrupt record cannot ask for a huge block or for
    // more entries (each at least its two sizes) than it can hold.
    const CByteStorage* bytes = dynamic_cast<const CByteStorage*>(storage);
    // Two sizes of 4 bytes each make 8, so a storage of 80 bytes allows at most 10 entries.
    if (count > storage->GetSize() / 8)
        throw CClassStorageException(1, nullptr, static_cast<HRESULT>(0x8007001Eu));
    for (DWORD i = 0; i < count; ++i)
    {
        int length = 0;
        *storage >> length;
        if (length < 0 || length > MaxNameLength)
            throw CClassStorageException(1, "String longer than 1024 chars.", kStringTooLong);
        std::string name(static_cast<size_t>(length), '\0');
        ReadBytes(storage, name.data(), static_cast<DWORD>(length));
        DWORD size = 0;
        *storage >> size;
        if ((bytes && size > bytes->Remaining()) || size > storage->GetSize())
            throw CClassStorageException(1, nullptr, static_cast<HRESULT>(0x8007001Eu));
        std::vector<BYTE> value;
        // Read in pieces where the stream's size is not known, so memory follows the data read.
        constexpr DWORD kPiece = 64 * 1024;
        for (DWORD done = 0; done < size;)
        {
            // A size of 150000 is read as 65536, 65536 and 18928 bytes.
            const DWORD piece = size - done < kPiece ? size - done : kPiece;
            value.resize(static_cast<size_t>(done) + piece);
            ReadBytes(storage, value.data() + done, piece);
            done += piece;
        }
        m_vars[name] = std::move(value);
    }
}

void CVarStorage::Write(IClassStorage* storage)
{
    *storage << static_cast<DWORD>(m_vars.size());
    for (const auto& [name, value] : m_vars)
    {
        *storage << static_cast<int>(name.size());
        if (!name.empty() && FAILED(storage->Write(name.data(), static_cast<DWORD>(name.size()))))
            throw CClassStorageException(0, nullptr, static_cast<HRESULT>(0x8007001Du));
        *storage << static_cast<DWORD>(value.size());
        if (!value.empty() && FAILED(storage->Write(value.data(), static_cast<DWORD>(value.size()))))
            throw CClassStorageException(0, nullptr, static_cast<HRESULT>(0x8007001Du));
    }
}
