// The slot item handler plug-in's factory list, and the slot table through which scripts call
// an item handler ({handler,ISCO_ItemHandler}->Op(...)), in the order of the interface's
// declaration in the base script.
#include "Sackwart.h"

#include <ISCO_ItemHandler.h>
#include <PlugIn.h>
#include <ScriptInterfaceTable.h>

#include <iterator>

namespace
{
ISCO_ItemHandler* Handler(void* part)
{
    return static_cast<ISCO_ItemHandler*>(part);
}

// Bools travel as bytes and come back as 32-bit values.
void* const s_ScriptEntries[] = {
    reinterpret_cast<void*>(+[](void* p, Handle gui) { Handler(p)->InitItemHandler(gui); }),
    reinterpret_cast<void*>(+[](void* p) { Handler(p)->UpdateInventory(); }),
    reinterpret_cast<void*>(+[](void* p, tagSCO item) { return int(Handler(p)->DropItem(item)); }),
    reinterpret_cast<void*>(+[](void* p, tagSCO item, unsigned char intoRightHand)
                            { return int(Handler(p)->TakeItem(item, intoRightHand != 0)); }),
};

class SackwartPlugInFactory : public SackwartFactory
{
public:
    void OnAfterInit() override
    {
        SackwartFactory::OnAfterInit();
        OfferScriptInterface(&s_ScriptEntries, ID_ISCO_ItemHandler, s_ScriptEntries, int(std::size(s_ScriptEntries)));
    }
};

SackwartPlugInFactory s_Factory;
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
