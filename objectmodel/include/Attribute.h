// Attribute tables: every SCO class publishes named, typed attributes, one row at a time through
// ISCO_Unknown::GetAttributeInfo, own rows first and then those of its bases.
//
// How a class declares its table: rows built on every call, so live counts are current, walked
// by one static function per class that names its direct base's walk (called as that class's
// own, never through the virtual table):
//
//     bool SCOLamp::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
//     {
//         return ClassAttributes(this, index, out, className, withBases);
//     }
//     bool SCOLamp::ClassAttributes(RtsObject* o, DWORD index, Attribute* out, char* className, bool withBases)
//     {
//         const Attribute rows[] = {
//             {DT_DWORD, 1, "Color", true, true, true, GetColorX, SetColorX},
//         };
//         return WalkAttributes(rows, std::size(rows), "SCOLamp", o, index, out, className, withBases,
//                               &RtsObject::ClassAttributes);
//     }
//     bool SCOLamp::GetParentAttr(DWORD index, Attribute* out, char* className)
//     {
//         return RtsObject::ClassAttributes(this, index, out, className, true);
//     }
//
//     bool SCOLamp::GetColorX(RtsObject* o, void* v) { return static_cast<SCOLamp*>(o)->GetColor(v); }
//     bool SCOLamp::SetColorX(RtsObject* o, void* v)
//     {
//         return AttributeSet(o, "Color", static_cast<SCOLamp*>(o)->SetColor(v));
//     }
#pragma once

#include <IDatatypeManager.h>

#include <plat/WinTypes.h>

#include <cstddef>
#include <cstring>

class RtsObject;

using AttributeAccessor = bool (*)(RtsObject* object, void* value);

struct Attribute
{
    DATATYPEID type;
    // 1 for a scalar, N for a fixed array, the current count for a variable-length one.
    DWORD count;
    // At most 30 characters, NUL-padded.
    char name[31];
    // Read by nothing; kept as every table fills it.
    bool flag1;
    // Rows copied by the script function that copies all attributes.
    bool copy;
    // Rows converted when an old database is converted.
    bool convert;
    AttributeAccessor get;
    AttributeAccessor set;
};

// The plain part of a row keeps the layout the tables were written for.
static_assert(offsetof(Attribute, count) == 4 && offsetof(Attribute, name) == 8 && offsetof(Attribute, flag1) == 39 &&
                  offsetof(Attribute, convert) == 41,
              "attribute rows keep their field layout");

// The row that ends every table: datatype 0, count 0, empty name, no flags, no accessors.
constexpr Attribute TerminatingAttribute = {};

// One class's walk: (object, index, out, className, withBases) -> whether a row was found.
using AttributeWalk = bool (*)(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

// The walk over a class's rows: names the class in className (when given); an index within the
// own rows copies that row; past them, with withBases, the base's walk answers index - rowCount
// (base NULL: the root, which clears the name); when no row is found, withBases gives the
// terminating row. False when no row was found.
bool WalkAttributes(const Attribute* rows, DWORD rowCount, const char* ownClassName, RtsObject* object, DWORD index,
                    Attribute* out, char* className, bool withBases, AttributeWalk base);

// Names the class in className (when given) and copies own row index into *out when there is
// one; true when it did.
bool GetOwnAttribute(const Attribute* rows, DWORD rowCount, const char* ownClassName, DWORD index, Attribute* out,
                     char* className);
// The tail of the walk when no base answered: the terminating row, false.
bool EndOfAttributes(Attribute* out);

// The feedback step of every static setter: when the object's feedback is on and it is not
// loading, tells the feedback channel that the attribute changed. Returns result unchanged.
bool AttributeSet(RtsObject* object, const char* attributeName, bool result);

// Copies an attribute's bytes into or out of the caller's buffer; false for a NULL buffer.
inline bool CopyAttributeOut(void* value, const void* field, std::size_t size)
{
    if (!value)
        return false;
    std::memcpy(value, field, size);
    return true;
}
inline bool CopyAttributeIn(void* field, const void* value, std::size_t size)
{
    if (!value)
        return false;
    std::memcpy(field, value, size);
    return true;
}
