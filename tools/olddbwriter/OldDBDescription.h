// Writes an old-format database ("<out>.oi") from a small text description, one record a line:
//
//   guid {GUID}                  the database GUID (a new one when not given)
//   object NAME CLASS            an object record: the class name in 64 bytes, a new GUID
//   deleted NAME                 a record of 40 bytes, as a deleted object leaves it
//   empty NAME                   a record of 0 bytes
//   children NAME CHILD...       NAME:Container, 64 bytes a child name
//   parent NAME [PARENT]         NAME:ParentContainer (empty: the root)
//   nextrun NAME VALUE           NAME:NextRun, a 32-bit value (decimal or 0x...)
//   level NAME LEVEL             NAME:MyLevel
//   ints NAME ATTR V...          NAME:ATTR, 32-bit integers
//   floats NAME ATTR V...        NAME:ATTR, 32-bit floats
//   ref NAME ATTR [OBJECT]       NAME:ATTR, an object name in 64 bytes (empty when not given)
//   raw KEY HEX                  any record, its bytes in hex (may be empty)
//
// Blank lines and lines starting with '#' are skipped.
#pragma once

#include <string>

namespace OldDBDescription
{
// True when the file was written; otherwise "line N: ..." in *error and nothing is written.
bool Write(const std::string& description, const std::string& out, std::string* error);
} // namespace OldDBDescription
