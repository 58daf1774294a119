// The usable object tests' plug-in: "ItemScriptProbe", a script object that answers the script
// interface and runs nothing, in place of a compiled item script.
#include <ISCO_Script.h>
#include <PlugIn.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <new>

namespace
{
// Offers the runtime an object that can be queried as a script and gives fixed answers to its
// calls. PlugInFactories hands out a list with one factory, and that factory's New builds the
// probe under the class id declared here.
constexpr _GUID CLSID_ItemScriptProbe = {0x7E570101, 0x3333, 0x4444, {0x85, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x61}};

class ItemScriptProbe : public RtsObject, public ISCO_Script
{
public:
    using RtsObject::RtsObject;

    // ISCO_Script is the second base, so its address can differ from this. The cast picks the
    // right part before the pointer is stored as void*.
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* out, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, out, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    // Reports success without running anything. The calls that would hand back a value return
    // false and leave their out parameters unwritten.
    bool RunScript(Handle) override { return true; }
    void* FindRezitation(const char*) override { return nullptr; }
    bool RunRezitation(const char*, void*, Handle) override { return false; }
    bool StackReset() override { return true; }
    bool StackPushParameter(DATATYPEID, int, void*, bool) override { return true; }
    bool StackPopParameter(DATATYPEID&, int&, void*&) override { return false; }
    bool GetReturnValue(DATATYPEID&, int&, void*&) override { return false; }
    bool Compile(const char*) override { return false; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }
};

class ItemScriptProbeFactory : public RtsObjectFactory
{
public:
    ItemScriptProbeFactory() : RtsObjectFactory("ItemScriptProbe") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        // When memory runs out, this gives null instead of throwing, so the caller of New has to
        // expect null.
        return new (std::nothrow) ItemScriptProbe(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return CLSID_ItemScriptProbe; }
};

ItemScriptProbeFactory s_Factory;
// The null entry ends the list, since no count goes with it.
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
