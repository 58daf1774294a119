// Reading one whole record of the runtime's block form from any database.
#pragma once

#include "DBRecordKey.h"
#include "ISerialize.h"

struct IGnarlDatabase;

// Loads the record into target. FALSE when it is absent (*opened false) or does not read back
// (*opened true when its block could at least be opened).
BOOL LoadPlainRecord(IGnarlDatabase* database, const DBRecordKey& key, ISerialize* target, bool* opened);
