// ISCO_Inventory (interface id 71): the player's inventory in the free-look game, a rotating list
// with a selected item at its head and one prepared item beside it.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "tagSCO.h"

class ISCO_Inventory : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Inventory;

    // False when the object is not an item.
    virtual bool PutItemIntoInventory(tagSCO item) = 0;
    // False when the item was not there.
    virtual bool RemoveItemFromInventory(tagSCO item) = 0;
    // Each of the two slots has its three operations together: read it, set it directly
    // (without the handler's scripts), change it through the handler's script (false when the
    // script refuses or the item is not held).
    virtual tagSCO GetSelectedItem() = 0;
    virtual bool SetSelectedItem(tagSCO item) = 0;
    virtual bool ChangeSelectedItem(tagSCO item) = 0;
    virtual tagSCO GetPreparedItem() = 0;
    virtual bool SetPreparedItem(tagSCO item) = 0;
    virtual bool ChangePreparedItem(tagSCO item) = 0;
    virtual bool IsItemInInventory(tagSCO item) = 0;

protected:
    ~ISCO_Inventory() = default;
};
