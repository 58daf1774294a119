// KlonariEntry: one object an instance has collected, with the interfaces it is reached by. Each
// interface it holds counts one reference of its own, given back when the entry goes.
#pragma once

#include <Handle.h>

class RtsObject;
class ISCO_BoundingBox;
class ISCO_DrawSelf3D;

class KlonariEntry
{
public:
    explicit KlonariEntry(const Handle& object);
    KlonariEntry(const KlonariEntry& other);
    KlonariEntry& operator=(const KlonariEntry& other);
    ~KlonariEntry();

    const Handle& Object() const { return m_hObject; }
    RtsObject* ObjectInterface() const { return m_pObject; }
    ISCO_BoundingBox* BoundsInterface() const { return m_pBounds; }
    ISCO_DrawSelf3D* DrawingInterface() const { return m_pDrawing; }

private:
    void Acquire();
    void Release();

    Handle m_hObject;
    RtsObject* m_pObject = nullptr;
    ISCO_BoundingBox* m_pBounds = nullptr;
    ISCO_DrawSelf3D* m_pDrawing = nullptr;
};
