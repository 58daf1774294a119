/*
 * Forwards a handle's questions to the runtime behind g_pRTS. Without a runtime the answers are
 * false, 0 or a default handle, except that HasOtherParent answers true.
 */
#include "Handle.h"

#include "RtsGlobals.h"

#include <IRTS.h>

#include <vector>

bool Handle::QueryInterface(DWORD interfaceId, void** out) const
{
    if (IsNull() || !g_pRTS)
    {
        // Callers that test only the pointer also see the failure.
        if (out)
            *out = nullptr;
        return false;
    }
    return g_pRTS->QueryInterface(*this, interfaceId, out);
}

int Handle::GetChildren(CGUID* out, int max) const
{
    if (!g_pRTS || !out || max <= 0)
        return 0;
    const int count = g_pRTS->GetChildCount(*this);
    // With 5 children and max 3, three are copied and 3 is returned; GetChildCount gives the full
    // number.
    const int n = count < max ? count : max;
    if (n <= 0)
        return 0;
    // The runtime writes bare 16-byte GUIDs; a CGUID is larger, so they are collected first.
    std::vector<GUID> guids(static_cast<std::size_t>(n));
    g_pRTS->GetChildren(*this, guids.data(), n);
    for (int i = 0; i < n; ++i)
        out[i].Assign(guids[static_cast<std::size_t>(i)]);
    return n;
}

int Handle::GetChildCount() const
{
    return g_pRTS ? g_pRTS->GetChildCount(*this) : 0;
}

Handle Handle::GetParent() const
{
    Handle parent;
    if (g_pRTS)
        g_pRTS->GetParent(&parent, *this);
    return parent;
}

bool Handle::IsActive() const
{
    return g_pRTS && g_pRTS->IsActive(*this);
}

bool Handle::MoveTo(Handle newParent) const
{
    return g_pRTS && g_pRTS->MoveObject(newParent, *this);
}

bool Handle::HasOtherParent(Handle parent) const
{
    return !g_pRTS || g_pRTS->HasOtherParent(parent, *this);
}
