// A throw of one object at another, and the item handler's changes of the player's inventory:
// gIHCB* are called back by the handler's scripts from the inventory's notifications, gIH* start
// a change.
#pragma once

#include "RezitaBodies.h"

extern "C"
{
    void rz_ThrowItem(tagSCO item, tagSCO target, float strength);
    rzInt rz_SetInventory(tagSCO inventory);
    rzInt rz_SetSelectedItem(tagSCO item);
    rzInt rz_SetPreparedItem(tagSCO item);
    rzInt rz_IsItemInInventory(tagSCO item);
    rzInt rz_ChangeSelectedItem(tagSCO item);
    rzInt rz_ChangePreparedItem(tagSCO item);
    rzInt rz_TakeItem(tagSCO item);
    rzInt rz_ThrowItemOut(tagSCO item, tagSCO player, float strength);
    rzInt rz_DropItem(tagSCO item, tagSCO player);
    rzInt rz_CombineItems(tagSCO first, tagSCO second, tagSCO result);
}
