/*
 * Gives a new database its tables and identity, and later tells whether a file has them. Create
 * enters the format number and the pair's GUID into meta within the transaction that makes the
 * tables, so a failure before the commit is rolled back as a whole. Check reads both values back
 * and accepts the file only when both match.
 */
#include "DatabaseSchema.h"

#include <sqlite3.h>

#include <cstring>

namespace
{
// Create stores this number and Check demands it, so a change makes Check refuse the files written
// before.
constexpr sqlite3_int64 kFormat = 1;

// A key's GUID is stored as its 16 bytes in Windows memory order, so that keys sort and compare
// as the bytes they are.
constexpr const char* kCreate = "BEGIN;"
                                "CREATE TABLE meta(name TEXT PRIMARY KEY, value BLOB NOT NULL);"
                                "CREATE TABLE records(property INTEGER NOT NULL, guid BLOB NOT NULL,"
                                " deleted INTEGER NOT NULL, data BLOB, PRIMARY KEY(property, guid));";
} // namespace

namespace DatabaseSchema
{
int Create(sqlite3* db, const GUID& pairId)
{
    int rc = sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "INSERT INTO meta VALUES('format', ?1), ('pair', ?2)", -1, &insert, nullptr);
    if (rc == SQLITE_OK)
    {
        sqlite3_bind_int64(insert, 1, kFormat);
        sqlite3_bind_blob(insert, 2, &pairId, sizeof pairId, SQLITE_TRANSIENT);
        // An INSERT returns no rows: SQLITE_DONE is its success, mapped to SQLITE_OK for the tests
        // below.
        rc = sqlite3_step(insert) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    // Finalised before COMMIT, so that no statement is still pending then; null is allowed here.
    sqlite3_finalize(insert);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    else
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
}

bool Check(sqlite3* db, const char* schema, const GUID& pairId, std::string* error)
{
    // SQLite cannot bind a schema name as a parameter, hence the joined text.
    const std::string sql = std::string("SELECT name, value FROM ") + schema + ".meta";
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) != SQLITE_OK)
    {
        *error = std::string("not an object database (") + sqlite3_errmsg(db) + ")";
        sqlite3_finalize(query);
        return false;
    }
    bool formatOk = false;
    bool pairOk = false;
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW)
    {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        if (name && std::strcmp(name, "format") == 0)
            formatOk = sqlite3_column_int64(query, 1) == kFormat;
        else if (name && std::strcmp(name, "pair") == 0)
            pairOk = sqlite3_column_bytes(query, 1) == sizeof(GUID) &&
                     std::memcmp(sqlite3_column_blob(query, 1), &pairId, sizeof(GUID)) == 0;
    }
    // A failed read comes first, since the flags may then be false only because their rows were
    // not reached.
    if (rc != SQLITE_DONE)
        *error = std::string("damaged (") + sqlite3_errmsg(db) + ")";
    else if (!formatOk)
        *error = "not an object database of this format";
    else if (!pairOk)
        *error = "its .oi2 and .od2 belong to different databases";
    sqlite3_finalize(query);
    return rc == SQLITE_DONE && formatOk && pairOk;
}
} // namespace DatabaseSchema
