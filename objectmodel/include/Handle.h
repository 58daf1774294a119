// Handle: the identity of one object of the world by its GUID; all zero is the null handle.
// Everything that reaches the object goes through the module's runtime pointer (g_pRTS).
#pragma once

#include "Guid.h"
#include "tagSCO.h"

#include <cstddef>

class Handle : public CGUID
{
public:
    Handle() = default;
    Handle(const CGUID& guid) : CGUID(guid) {}
    Handle(const _GUID& guid) : CGUID(guid) {}
    // The null literal: Handle h = 0 or NULL gives the null handle.
    Handle(std::nullptr_t) {}
    explicit Handle(int) {}
    Handle(const Handle& other) = default;
    Handle& operator=(const Handle& other) = default;
    ~Handle() override = default;

    tagSCO ToSCO() const
    {
        tagSCO sco;
        static_cast<_GUID&>(sco) = m_Guid;
        return sco;
    }
    operator tagSCO() const { return ToSCO(); }

    // The interface of the object by id. A null handle gives false and *out = NULL without
    // asking the runtime. Each success counts one reference, to be given back with
    // ISCO_Unknown::ReleaseInterface. With out NULL the call only asks whether it is offered.
    bool QueryInterface(DWORD interfaceId, void** out) const;

    // The GUIDs of the children in list order, at most max of them; the number written.
    int GetChildren(CGUID* out, int max) const;
    int GetChildCount() const;
    // Null when the runtime does not know the object.
    Handle GetParent() const;
    bool IsActive() const;
    // Moves this object into the container newParent.
    bool MoveTo(Handle newParent) const;
    // True when the runtime does not know the object or its parent is not the given one.
    bool HasOtherParent(Handle parent) const;
};
