// ISCO_Item (interface id 36): an inventory item: its slot pictures and sizes and the hooks run
// when it is taken, dropped or combined.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "tagSCO.h"

class ISCO_Item : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Item;

    virtual const char* GetSlotBitmap() = 0;
    virtual const char* GetIdentifyBitmap() = 0;
    virtual char GetSlotBitmapIndex() = 0;
    virtual int GetSlotItemWidth() = 0;
    virtual int GetSlotItemHeight() = 0;
    virtual int GetSlotBitmapWidth() = 0;
    virtual int GetSlotBitmapHeight() = 0;
    // In engine units.
    virtual float GetUseRange() = 0;
    virtual bool IsWeapon() = 0;
    virtual bool TooBigForInventory() = 0;
    virtual bool UseParent() = 0;
    virtual bool OnTake() = 0;
    virtual bool OnDrop() = 0;
    // The hook may write the object that the combination makes into *other.
    virtual bool OnCombine(tagSCO* other) = 0;

protected:
    ~ISCO_Item() = default;
};
