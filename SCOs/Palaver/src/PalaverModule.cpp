// The dialog plug-in's factory list, and the slot table through which scripts call a dialog
// ({dialog,ISCO_Dialog}->Op(...)), in the order of the interface's declaration in the base script.
#include "Palaver.h"

#include <ISCO_Dialog.h>
#include <PlugIn.h>
#include <ScriptInterfaceTable.h>

#include <iterator>

namespace
{
ISCO_Dialog* Dialog(void* part)
{
    return static_cast<ISCO_Dialog*>(part);
}

// Names travel as String64 values, node records and names come back through the result
// pointer given first, bools as 32-bit values.
void* const s_ScriptEntries[] = {
    reinterpret_cast<void*>(+[](void* p, tagString64 name) { return int(Dialog(p)->ActivateNode(name)); }),
    reinterpret_cast<void*>(+[](void* p, tagDialogNodeInfo* out)
                            {
                                *out = Dialog(p)->GetActiveNodeInfo();
                                return out;
                            }),
    reinterpret_cast<void*>(+[](void* p, tagDialogNodeInfo* out, tagString64 name)
                            {
                                *out = Dialog(p)->GetDialogNodeInfo(name);
                                return out;
                            }),
    reinterpret_cast<void*>(+[](void* p) { return Dialog(p)->GetSubNodeCount(); }),
    reinterpret_cast<void*>(+[](void* p, tagString64* out, int index)
                            {
                                *out = Dialog(p)->GetSubNode(index);
                                return out;
                            }),
};

class PalaverPlugInFactory : public PalaverFactory
{
public:
    void OnAfterInit() override
    {
        PalaverFactory::OnAfterInit();
        OfferScriptInterface(&s_ScriptEntries, ID_ISCO_Dialog, s_ScriptEntries, int(std::size(s_ScriptEntries)));
    }
};

PalaverPlugInFactory s_PalaverFactory;
RtsObjectFactory* s_Factories[] = {&s_PalaverFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
