// The tables inside an .od2 file: the records, and a small table that names the format and the
// pair the file belongs to.
#pragma once

#include "plat/WinTypes.h"

#include <string>

struct sqlite3;

namespace DatabaseSchema
{
// Builds the tables of a new, empty database in one transaction; an SQLite result code.
int Create(sqlite3* db, const GUID& pairId);
// Checks that the database attached as `schema` ("main" or "base") is one of ours and belongs to
// the pair `pairId`; false with the reason in *error otherwise.
bool Check(sqlite3* db, const char* schema, const GUID& pairId, std::string* error);
} // namespace DatabaseSchema
