#include "CDatabasePair.h"

#include "DatabaseSchema.h"

#include "plat/File.h"
#include "plat/Guid.h"
#include "plat/Path.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace
{
constexpr char kMarkerMagic[4] = {'O', 'D', 'B', 'I'};
constexpr DWORD kMarkerVersion = 1;

// The .oi2 file, little-endian.
#pragma pack(push, 1)
struct MarkerRecord
{
    char magic[4];
    DWORD version;
    DWORD state;
    DWORD reserved;
    GUID pairId;
};
#pragma pack(pop)
static_assert(sizeof(MarkerRecord) == 32, "the marker file is 32 bytes");

constexpr char kSqliteMagic[16] = "SQLite format 3";
constexpr size_t kSqliteHeaderSize = 100;

DWORD BigEndian32(const unsigned char* p)
{
    return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
}

bool FileSize(const std::string& path, std::uint64_t* size)
{
    plat::FileStamp stamp;
    if (!plat::File::Stamp(path.c_str(), &stamp) || !stamp.regular)
        return false;
    *size = stamp.size;
    return true;
}

bool ReadPrefix(const std::string& path, void* buffer, DWORD size)
{
    plat::File file;
    DWORD done = 0;
    return file.Open(path.c_str(), plat::File::GenericRead, plat::File::Disposition::OpenExisting) &&
           file.Read(buffer, size, &done) && done == size;
}

// Writes a whole small file in one step: a temporary file, synced when asked, renamed over the
// old one. On failure the reason is in plat::File::LastFileErrorText().
bool WriteFileAtomically(const std::string& path, const void* data, DWORD size, bool flush)
{
    const std::string temp = path + ".tmp";
    plat::File file;
    file.IgnoreWriteFault(); // this server's writes fail in tests through SQLite's system calls
    if (!file.Open(temp.c_str(), plat::File::GenericWrite, plat::File::Disposition::CreateAlways))
        return false;
    DWORD done = 0;
    bool ok = file.Write(data, size, &done) && done == size && (!flush || file.Flush());
    ok = file.Close() && ok;
    if (ok && plat::File::Replace(temp.c_str(), path.c_str()))
        return true;
    plat::File::Delete(temp.c_str());
    return false;
}

// A marker that nothing waits for is written over in place where it is whole already: one write
// of a few bytes, which a kill cannot cut in two, where a new file renamed over it would cost the
// system far more. (A power cut may tear it, as it may the rest of such a pair.)
bool WriteOverInPlace(const std::string& path, const void* data, DWORD size)
{
    std::uint64_t existing = 0;
    if (!FileSize(path, &existing) || existing != size)
        return false;
    plat::File file;
    file.IgnoreWriteFault(); // as WriteFileAtomically
    DWORD done = 0;
    return file.Open(path.c_str(), plat::File::GenericWrite, plat::File::Disposition::OpenExisting) &&
           file.Write(data, size, &done) && done == size && file.Close();
}

std::string PairStem(const char* name)
{
    std::string stem = plat::Path::Slashes(name ? name : "");
    const std::string_view ext = plat::Path::Extension(stem);
    if (plat::Path::EqualNoCase(ext, "od2") || plat::Path::EqualNoCase(ext, "oi2"))
        stem.resize(stem.size() - ext.size() - 1);
    return stem;
}
} // namespace

CDatabasePair::CDatabasePair(const char* name)
{
    const std::string stem = PairStem(name);
    m_index = plat::Path::Native(stem + ".oi2");
    m_data = plat::Path::Native(stem + ".od2");
}

bool CDatabasePair::Fail(const std::string& reason)
{
    m_error = reason;
    return false;
}

bool CDatabasePair::DataExists() const
{
    std::uint64_t size = 0;
    return FileSize(m_data, &size);
}

bool CDatabasePair::HasHotJournal() const
{
    std::uint64_t size = 0;
    return m_state == MarkerState::Open && FileSize(JournalPath(), &size) && size > 0;
}

void CDatabasePair::RemoveStaleJournal() const
{
    if (!HasHotJournal())
        plat::File::Delete(JournalPath().c_str());
}

void CDatabasePair::RemoveJournal() const
{
    plat::File::Delete(JournalPath().c_str());
}

bool CDatabasePair::Inspect()
{
    m_error.clear();
    return ReadMarker() && (HasHotJournal() || CheckDataHeader());
}

bool CDatabasePair::ReadMarker()
{
    std::uint64_t size = 0;
    if (!FileSize(m_index, &size))
        return Fail("'" + m_index + "' is missing");
    MarkerRecord marker;
    if (size != sizeof marker || !ReadPrefix(m_index, &marker, sizeof marker) ||
        std::memcmp(marker.magic, kMarkerMagic, sizeof kMarkerMagic) != 0 || marker.version != kMarkerVersion ||
        marker.state > static_cast<DWORD>(MarkerState::Open))
        return Fail("'" + m_index + "' is not an object database index");
    m_pairId = marker.pairId;
    m_state = static_cast<MarkerState>(marker.state);
    return true;
}

// A hot journal may legitimately leave the file's length off its header until SQLite rolls it
// back, so this runs only when there is none.
bool CDatabasePair::CheckDataHeader()
{
    std::uint64_t size = 0;
    unsigned char header[kSqliteHeaderSize];
    if (!FileSize(m_data, &size) || size < kSqliteHeaderSize || !ReadPrefix(m_data, header, sizeof header) ||
        std::memcmp(header, kSqliteMagic, sizeof kSqliteMagic) != 0)
        return Fail("'" + m_data + "' is not an object database");
    const DWORD rawPageSize = (DWORD(header[16]) << 8) | header[17];
    const std::uint64_t pageSize = rawPageSize == 1 ? 65536 : rawPageSize;
    const DWORD changeCounter = BigEndian32(header + 24);
    const DWORD pageCount = BigEndian32(header + 28);
    const DWORD validFor = BigEndian32(header + 92);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || size % pageSize != 0)
        return Fail("'" + m_data + "' is damaged");
    if (pageCount != 0 && changeCounter == validFor && size != pageCount * pageSize)
        return Fail("'" + m_data + "' is cut short or damaged");
    return true;
}

bool CDatabasePair::WriteMarker(MarkerState state, bool flush)
{
    MarkerRecord marker{};
    std::memcpy(marker.magic, kMarkerMagic, sizeof kMarkerMagic);
    marker.version = kMarkerVersion;
    marker.state = static_cast<DWORD>(state);
    marker.pairId = m_pairId;
    if (!flush && WriteOverInPlace(m_index, &marker, sizeof marker))
    {
        m_state = state;
        return true;
    }
    if (!WriteFileAtomically(m_index, &marker, sizeof marker, flush))
        return Fail("cannot write '" + m_index + "': " + plat::File::LastFileErrorText());
    m_state = state;
    return true;
}

bool CDatabasePair::CreateEmpty()
{
    m_error.clear();
    if (FAILED(plat::CreateGuid(&m_pairId)))
        return Fail("no GUID for a new database");
    const std::string temp = m_data + ".new";
    plat::File::Delete(temp.c_str());
    plat::File::Delete((temp + "-journal").c_str());
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = DatabaseSchema::Create(db, m_pairId);
    const std::string sqlError = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    if (rc != SQLITE_OK)
    {
        plat::File::Delete(temp.c_str());
        return Fail("cannot create '" + m_data + "': " + sqlError);
    }
    // The marker first: a crash before the rename leaves a marker without .od2, which opens as a
    // new empty database again.
    plat::File::Delete(JournalPath().c_str());
    if (!WriteMarker(MarkerState::Closed))
    {
        plat::File::Delete(temp.c_str());
        return false;
    }
    if (!plat::File::Replace(temp.c_str(), m_data.c_str()))
    {
        plat::File::Delete(temp.c_str());
        return Fail("cannot create '" + m_data + "': " + plat::File::LastFileErrorText());
    }
    return true;
}

std::string CDatabasePair::Uri(const std::string& path, const char* query)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '%' || c == '?' || c == '#' || u < 0x20 || u >= 0x7F)
        {
            uri += '%';
            uri += kHex[u >> 4];
            uri += kHex[u & 15];
        }
        else
        {
            uri += c;
        }
    }
    if (query && *query)
        uri += std::string("?") + query;
    return uri;
}
