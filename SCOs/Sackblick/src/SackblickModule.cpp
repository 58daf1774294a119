// The free-look item handler plug-in's factory list, and the slot table through which scripts
// call the inventory ({handler,ISCO_Inventory}->Op(...)), in the order of the interface's
// declaration in the base script.
#include "Sackblick.h"

#include <ISCO_Inventory.h>
#include <PlugIn.h>
#include <ScriptInterfaceTable.h>

#include <iterator>

namespace
{
ISCO_Inventory* Inventory(void* part)
{
    return static_cast<ISCO_Inventory*>(part);
}

// Items travel as SCO values and come back through the result pointer given first; bools come
// back as 32-bit values.
void* const s_ScriptEntries[] = {
    reinterpret_cast<void*>(+[](void* p, tagSCO item) { return int(Inventory(p)->PutItemIntoInventory(item)); }),
    reinterpret_cast<void*>(+[](void* p, tagSCO item) { return int(Inventory(p)->RemoveItemFromInventory(item)); }),
    reinterpret_cast<void*>(+[](void* p, tagSCO* out)
                            {
                                *out = Inventory(p)->GetSelectedItem();
                                return out;
                            }),
    reinterpret_cast<void*>(+[](void* p, tagSCO item) { return int(Inventory(p)->SetSelectedItem(item)); }),
    reinterpret_cast<void*>(+[](void* p, tagSCO item) { return int(Inventory(p)->ChangeSelectedItem(item)); }),
    reinterpret_cast<void*>(+[](void* p, tagSCO* out)
                            {
                                *out = Inventory(p)->GetPreparedItem();
                                return out;
                            }),
    reinterpret_cast<void*>(+[](void* p, tagSCO item) { return int(Inventory(p)->SetPreparedItem(item)); }),
    reinterpret_cast<void*>(+[](void* p, tagSCO item) { return int(Inventory(p)->ChangePreparedItem(item)); }),
    reinterpret_cast<void*>(+[](void* p, tagSCO item) { return int(Inventory(p)->IsItemInInventory(item)); }),
};

class SackblickPlugInFactory : public SackblickFactory
{
public:
    void OnAfterInit() override
    {
        SackblickFactory::OnAfterInit();
        OfferScriptInterface(&s_ScriptEntries, ID_ISCO_Inventory, s_ScriptEntries, int(std::size(s_ScriptEntries)));
    }
};

SackblickPlugInFactory s_Factory;
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
