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
//             {DT_DWORD, 1, "Color", true, true, true, GetRow<&SCOLamp::GetColor>,
//              NotifyRow<&SCOLamp::SetColor, "Color">},
//         };
//         return WalkAttributes(rows, std::size(rows), "SCOLamp", o, index, out, className, withBases,
//                               &RtsObject::ClassAttributes);
//     }
//     bool SCOLamp::GetParentAttr(DWORD index, Attribute* out, char* className)
//     {
//         return RtsObject::ClassAttributes(this, index, out, className, true);
//     }
//
#pragma once

#include "Handle.h"

#include <IDatatypeManager.h>

#include <plat/WinTypes.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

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

// An object reference's value is its 16 GUID bytes; false for a NULL buffer.
inline bool HandleOut(void* value, const Handle& handle)
{
    return CopyAttributeOut(value, &handle.Get(), sizeof(_GUID));
}
inline bool HandleIn(Handle& handle, const void* value)
{
    _GUID guid;
    if (!CopyAttributeIn(&guid, value, sizeof(guid)))
        return false;
    handle = Handle(guid);
    return true;
}

// ---- row accessors made from a class's members ---------------------------------------------------
//
// A row's getter and setter are a call of the class's member accessor, or a copy of one field;
// these templates write that glue once, so that a table names the members it reads and writes:
//
//     GetRow<&SCOLamp::GetColor>               calls the member getter, bool (SCOLamp::*)(void*)
//     SetRow<&SCOLamp::SetColor>               calls the member setter; tells no one
//     NotifyRow<&SCOLamp::SetColor, "Color">   calls the member setter, then AttributeSet under the
//                                              name, whatever the setter answered
//     GetRow<&SCOLamp::m_dwColor>              copies a field's bytes out (a CVar<T>: its T's, a
//                                              Handle: its GUID's, as HandleOut does);
//     SetRow / NotifyRow<&SCOLamp::m_dwColor>  copies them in; false for a NULL buffer
//
// Each answers false for a NULL object and then calls nothing (a NotifyRow tells no one). The
// object is cast to the class that declares the member. An accessor with overloads names its
// class first: SetRow<SCOLamp, &SCOLamp::SetColor>.

namespace attribute_rows
{
// A row's name as a template argument: a string literal or a constexpr char array.
template <std::size_t N> struct Name
{
    char text[N];
    constexpr Name(const char (&name)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = name[i];
    }
};

template <class P> struct MemberOf;
template <class C, class T> struct MemberOf<T C::*>
{
    using Class = C;
};
template <auto Member> using ClassOf = typename MemberOf<decltype(Member)>::Class;

// A field's value bytes: a CVar<T> keeps its value behind GetAddress, any other field is its bytes.
template <class T> void* ValueBytes(T& field)
{
    if constexpr (requires { field.GetAddress(); })
        return field.GetAddress();
    else
        return &field;
}
template <class T> constexpr std::size_t ValueSize()
{
    if constexpr (requires(T & field) { field.GetAddress(); })
        return sizeof(*std::declval<T&>().GetAddress());
    else
        return sizeof(T);
}

template <auto Member, class C> bool Access(RtsObject* object, void* value, bool in)
{
    C* self = static_cast<C*>(object);
    if constexpr (std::is_member_function_pointer_v<decltype(Member)>)
        return (self->*Member)(value);
    else
    {
        auto& field = self->*Member;
        using Field = std::remove_reference_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, Handle>)
            return in ? HandleIn(field, value) : HandleOut(value, field);
        else
        {
            constexpr std::size_t size = ValueSize<Field>();
            return in ? CopyAttributeIn(ValueBytes(field), value, size)
                      : CopyAttributeOut(value, ValueBytes(field), size);
        }
    }
}
} // namespace attribute_rows

template <auto Member> bool GetRow(RtsObject* object, void* value)
{
    return object && attribute_rows::Access<Member, attribute_rows::ClassOf<Member>>(object, value, false);
}
template <auto Member> bool SetRow(RtsObject* object, void* value)
{
    return object && attribute_rows::Access<Member, attribute_rows::ClassOf<Member>>(object, value, true);
}
template <auto Member, attribute_rows::Name Name> bool NotifyRow(RtsObject* object, void* value)
{
    return object && AttributeSet(object, Name.text,
                                  attribute_rows::Access<Member, attribute_rows::ClassOf<Member>>(object, value, true));
}

// The same for a member accessor that has overloads, or that a base declares: the class first.
template <class C, bool (C::*Member)(void*)> bool GetRow(RtsObject* object, void* value)
{
    return object && attribute_rows::Access<Member, C>(object, value, false);
}
template <class C, bool (C::*Member)(void*)> bool SetRow(RtsObject* object, void* value)
{
    return object && attribute_rows::Access<Member, C>(object, value, true);
}
template <class C, bool (C::*Member)(void*), attribute_rows::Name Name> bool NotifyRow(RtsObject* object, void* value)
{
    return object && AttributeSet(object, Name.text, attribute_rows::Access<Member, C>(object, value, true));
}
