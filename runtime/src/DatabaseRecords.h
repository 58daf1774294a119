// Reading one whole record of the runtime's block form from any database.
#pragma once

#include "DBRecordKey.h"
#include "ISerialize.h"

#include <memory_resource>
#include <vector>

struct IGnarlDatabase;

// The bytes of a record as the database holds them, as a descriptor remembers them.
using StoredBytes = std::pmr::vector<BYTE>;

// Loads the record into target. FALSE when it is absent (*opened false) or does not read back
// (*opened true when its block could at least be opened).
BOOL LoadPlainRecord(IGnarlDatabase* database, const DBRecordKey& key, ISerialize* target, bool* opened);
