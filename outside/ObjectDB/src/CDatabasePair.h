// One database on disk: the file pair "<name>.oi2" / "<name>.od2".
//
// The .od2 is an SQLite database that holds every record. The .oi2 is a 32-byte marker that
// names the pair (a GUID also stored inside the .od2, so two halves of different pairs are told
// apart) and says whether a session was open on it. SQLite keeps a rollback journal
// "<name>.od2-journal" beside the .od2 while a session writes; it belongs to the .od2 it was
// written for only while the marker still says "open". A marker that says "closed" means the last
// session committed, so a journal found beside it was left behind by an earlier file of the same
// name (the runtime deletes and copies pairs as plain files) and must not be rolled back into
// this one.
#pragma once

#include "plat/WinTypes.h"

#include <string>

class CDatabasePair
{
public:
    enum class MarkerState : DWORD
    {
        Closed = 0,
        Open = 1,
    };

    // name may come Windows-style and with an ".oi2" or ".od2" ending.
    explicit CDatabasePair(const char* name);

    const std::string& IndexPath() const { return m_index; }
    const std::string& DataPath() const { return m_data; }
    std::string JournalPath() const { return m_data + "-journal"; }

    bool DataExists() const;
    // Checks both halves without changing either: the marker's form, the .od2's SQLite header
    // and that its length matches the header (a file cut short is refused). On success the
    // marker's pair id and state are kept. On failure the reason is in Error().
    bool Inspect();
    // Whether the last session crashed after writing: a journal that SQLite must roll back.
    bool HasHotJournal() const;
    // Removes a journal that does not belong to the .od2 (see above).
    void RemoveStaleJournal() const;
    // Removes the journal whatever it holds: for after SQLite has rolled back what it needed.
    void RemoveJournal() const;
    // Starts a new empty pair: the .od2 is built under a temporary name and renamed into place
    // after its marker, so no crash leaves an .od2 without its marker. It holds no record at
    // all: the record that identifies a world, {35, database GUID}, is its maker's to write.
    bool CreateEmpty();
    // flush: wait until the marker is on the disk (a pair that is thrown away after a crash
    // needs only the system to hold it).
    bool WriteMarker(MarkerState state, bool flush = true);

    const GUID& PairId() const { return m_pairId; }
    MarkerState State() const { return m_state; }
    const std::string& Error() const { return m_error; }

    // The URI form of a path for sqlite3_open_v2 and ATTACH, with query parameters.
    static std::string Uri(const std::string& path, const char* query);

private:
    bool Fail(const std::string& reason);
    bool ReadMarker();
    bool CheckDataHeader();

    std::string m_index;
    std::string m_data;
    GUID m_pairId{};
    MarkerState m_state = MarkerState::Closed;
    std::string m_error;
};
