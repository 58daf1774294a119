// ISCO_ItemHandler (interface id 53): the inventory item handler that the GUI hands itself to.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "tagSCO.h"

class ISCO_ItemHandler : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_ItemHandler;

    // Called by the GUI on its first child that offers the interface.
    virtual void InitItemHandler(Handle gui) = 0;
    virtual void UpdateInventory() = 0;
    virtual bool DropItem(tagSCO item) = 0;
    virtual bool TakeItem(tagSCO item, bool intoRightHand) = 0;

protected:
    ~ISCO_ItemHandler() = default;
};
