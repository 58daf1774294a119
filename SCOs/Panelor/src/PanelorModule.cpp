// The GUI plug-in's factory list, and the slot table through which scripts call the GUI
// ({gui,ISCO_GUI}->Op(...)), in the order of the interface's declaration in the base script.
#include "Panelor.h"

#include <PlugIn.h>
#include <ScriptInterfaceTable.h>

#include <iterator>
#include <new>

namespace
{
// A cast from void pointer adjusts nothing, so the part must already be the address of the
// ISCO_GUI base. The address of the whole Panelor would call through the wrong function table.
ISCO_GUI* Gui(void* part)
{
    return static_cast<ISCO_GUI*>(part);
}

// Scripts give names as String64 references, bools as bytes; results larger than 4 bytes are
// written through the result pointer given first.
template <class T> T** Put(T** out, T* value)
{
    *out = value;
    // The address of the result goes back to the caller, not the value, which is already stored
    // there.
    return out;
}

// A slot is known by its position alone, so an entry inserted, dropped or moved out of step with
// the interface makes scripts call the wrong method. The plus sign turns a captureless lambda into
// a plain function pointer, which can then be stored as an address. Bool results are widened to
// int so that the whole return value is defined. GetPlayer builds its Handle in place, because the
// result memory holds no constructed Handle that could be assigned to.
void* const s_ScriptEntries[] = {
    reinterpret_cast<void*>(+[](void* p, IGUI_Object** out, tagString64* name)
                            { return Put(out, Gui(p)->GetObjectA(name)); }),
    reinterpret_cast<void*>(+[](void* p, IGUI_Anim** out, tagString64* name)
                            { return Put(out, Gui(p)->GetAnim(name)); }),
    reinterpret_cast<void*>(+[](void* p, IGUI_Bitmap** out, tagString64* name)
                            { return Put(out, Gui(p)->GetBitmap(name)); }),
    reinterpret_cast<void*>(+[](void* p, IGUI_Button** out, tagString64* name)
                            { return Put(out, Gui(p)->GetButton(name)); }),
    reinterpret_cast<void*>(+[](void* p, IGUI_Container** out, tagString64* name)
                            { return Put(out, Gui(p)->GetContainer(name)); }),
    reinterpret_cast<void*>(+[](void* p, IGUI_Cursor** out, tagString64* name)
                            { return Put(out, Gui(p)->GetCursor(name)); }),
    reinterpret_cast<void*>(+[](void* p, IGUI_Text** out, tagString64* name)
                            { return Put(out, Gui(p)->GetText(name)); }),
    reinterpret_cast<void*>(
        +[](void* p, IGUI_Object** out, int type, tagString64* parent, tagString64* name, int posZ)
        { return Put(out, Gui(p)->CreateObject(static_cast<eGUIOBJECTTYPE>(type), parent, name, posZ)); }),
    reinterpret_cast<void*>(+[](void* p, DWORD mask, DWORD group, Handle receiver)
                            { return int(Gui(p)->RegisterCallback(mask, group, receiver)); }),
    reinterpret_cast<void*>(+[](void* p, DWORD mask, DWORD group, Handle receiver)
                            { return int(Gui(p)->UnRegisterCallback(mask, group, receiver)); }),
    reinterpret_cast<void*>(+[](void* p) { return int(Gui(p)->DrawGUI()); }),
    reinterpret_cast<void*>(+[](void* p, Handle* out) { return new (out) Handle(Gui(p)->GetPlayer()); }),
    reinterpret_cast<void*>(+[](void* p, tagMouseState** out) { return Put(out, Gui(p)->GetMouseState()); }),
    reinterpret_cast<void*>(+[](void* p, Handle object, const char* bitmap)
                            { return int(Gui(p)->SetDragObject(object, bitmap)); }),
    reinterpret_cast<void*>(+[](void* p, IGUI_Object** out) { return Put(out, Gui(p)->GetDragObject()); }),
    reinterpret_cast<void*>(+[](void* p, IGUI_Object** out, DWORD group)
                            { return Put(out, Gui(p)->GetFirstObject(group)); }),
    reinterpret_cast<void*>(+[](void* p, IGUI_Object** out, IGUI_Object* previous)
                            { return Put(out, Gui(p)->GetNextObject(previous)); }),
    reinterpret_cast<void*>(+[](void* p, unsigned char invert) { Gui(p)->SetInvertMouse(invert != 0); }),
    reinterpret_cast<void*>(+[](void* p) { return int(Gui(p)->GetInvertMouse()); }),
};

// Adds one step to the ordinary factory, the offer of the script table, and leaves the creation of
// objects to its base.
class PanelorPlugInFactory : public PanelorFactory
{
public:
    void OnAfterInit() override
    {
        // The base finishes its own initialisation before the table is offered.
        PanelorFactory::OnAfterInit();
        // The entry count is taken from the array, so it follows when a slot is added. The table
        // is static, so its address stays valid for as long as the module is loaded.
        OfferScriptInterface(&s_ScriptEntries, ID_ISCO_GUI, s_ScriptEntries, int(std::size(s_ScriptEntries)));
    }
};

PanelorPlugInFactory s_PanelorFactory;
// The null entry marks the end of the list, which carries no count; a further factory belongs
// before it.
RtsObjectFactory* s_Factories[] = {&s_PanelorFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    // The list is static storage of this module, so the caller must not free it.
    return s_Factories;
}
