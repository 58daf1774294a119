/*
 * Holds one object's handle with up to three interface pointers queried from it, and pairs each
 * successful query with one release. Constructors acquire, the destructor releases and assignment
 * does both, so entries can be copied freely inside a vector.
 */
#include "KlonariEntry.h"

#include <IRTS.h>
#include <ISCO_DrawSelf3D.h>
#include <Interfaces.h>
#include <RtsGlobals.h>
#include <RtsObject.h>

KlonariEntry::KlonariEntry(const Handle& object) : m_hObject(object)
{
    Acquire();
}

KlonariEntry::KlonariEntry(const KlonariEntry& other) : m_hObject(other.m_hObject)
{
    Acquire();
}

KlonariEntry& KlonariEntry::operator=(const KlonariEntry& other)
{
    if (this != &other)
    {
        // Must run before the handle changes, because Release checks whether the old object is
        // still loaded.
        Release();
        m_hObject = other.m_hObject;
        Acquire();
    }
    return *this;
}

KlonariEntry::~KlonariEntry()
{
    Release();
}

// Expects all three pointers to be null on entry: a failed query leaves its pointer as it was.
void KlonariEntry::Acquire()
{
    void* part = nullptr;
    // The void pointer goes back to the interface type first, so the downcast can adjust the
    // address.
    if (m_hObject.QueryInterface(ID_ISCO_RtsObject, &part) && part)
        m_pObject = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    part = nullptr;
    if (m_hObject.QueryInterface(ID_ISCO_BoundingBox, &part) && part)
        m_pBounds = static_cast<ISCO_BoundingBox*>(part);
    part = nullptr;
    if (m_hObject.QueryInterface(ID_ISCO_DrawSelf3D, &part) && part)
        m_pDrawing = static_cast<ISCO_DrawSelf3D*>(part);
}

void KlonariEntry::Release()
{
    // When the database closes, the runtime deletes every object in turn: a collected object
    // that went before the instance took its references with it, and its interfaces are not
    // touched again.
    if (g_pRTS && !m_hObject.IsNull() && !g_pRTS->IsLoaded(m_hObject))
    {
        m_pDrawing = nullptr;
        m_pBounds = nullptr;
        m_pObject = nullptr;
        return;
    }
    if (m_pDrawing)
        m_pDrawing->ReleaseInterface();
    if (m_pBounds)
        m_pBounds->ReleaseInterface();
    if (m_pObject)
        m_pObject->ReleaseInterface();
    // Nulled so that an Acquire after this leaves no old pointer where the new object lacks an
    // interface.
    m_pDrawing = nullptr;
    m_pBounds = nullptr;
    m_pObject = nullptr;
}
