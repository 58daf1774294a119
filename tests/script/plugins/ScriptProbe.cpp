// The script tests' plug-in: "ScriptProbe", an object with two attribute rows ("Health", an int,
// and "Speed", a float) and the counter interface, which it makes callable from scripts when
// the plug-ins are loaded.
#include "../ISCO_Counter.h"

#include <Attribute.h>
#include <IClassStorage.h>
#include <NativeMethods.h>
#include <PlugIn.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <ScriptInterfaceTable.h>

#include <plat/Module.h>

#include <iterator>
#include <new>
#include <stdexcept>
#include <string>

namespace
{
// Makes one RtsObject subclass creatable by class GUID and registers native entries for its
// counter. The host gets the factory from the null-terminated list at the end; New builds the
// object, and QueryInterface then hands out its counter part. Attribute queries walk one row table
// and go on into the rows of RtsObject. Of the object's own values only the health is stored;
// speed and total start at zero in each new object.
constexpr _GUID CLSID_ScriptProbe = {0x7E570101, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x01}};

class ScriptProbe : public RtsObject, public ISCO_Counter
{
public:
    using RtsObject::RtsObject;

    bool QueryInterface(DWORD id, void** out) override
    {
        // The result travels as an untyped pointer, so the cast must pick the counter part here:
        // with two bases its address differs from that of the object.
        if (id == ID_ISCO_Counter)
            return OfferInterface(static_cast<ISCO_Counter*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return ClassAttributes(this, index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    int Serialize(IClassStorage* storage) override
    {
        // Loading and saving move the same four bytes ahead of the base part, which keeps the
        // record's order. If that fails, the base part is left alone and 0 is returned.
        const HRESULT hr = storage->IsLoading() ? storage->Read(&m_iHealth, 4) : storage->Write(&m_iHealth, 4);
        return SUCCEEDED(hr) ? RtsObject::Serialize(storage) : 0;
    }

    int Add(int n) override { return m_iTotal += n; }
    int GetTotal() override { return m_iTotal; }
    // Never returns normally: the exception leaves through the interface call, so the caller has
    // to catch it.
    int Explode() override { throw std::runtime_error("the probe exploded"); }

    static bool ClassAttributes(RtsObject* o, DWORD index, Attribute* out, char* className, bool withBases)
    {
        const Attribute rows[] = {
            {DT_INT, 1, "Health", true, true, true, GetRow<&ScriptProbe::m_iHealth>, SetRow<&ScriptProbe::m_iHealth>},
            {DT_FLOAT, 1, "Speed", true, true, true, GetRow<&ScriptProbe::m_fSpeed>, SetRow<&ScriptProbe::m_fSpeed>},
        };
        return WalkAttributes(rows, std::size(rows), "ScriptProbe", o, index, out, className, withBases,
                              &RtsObject::ClassAttributes);
    }

private:
    int m_iHealth = 0;
    float m_fSpeed = 0.0f;
    int m_iTotal = 0;
};

class ScriptProbeFactory : public RtsObjectFactory
{
public:
    ScriptProbeFactory() : RtsObjectFactory("ScriptProbe") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        return new (std::nothrow) ScriptProbe(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return CLSID_ScriptProbe; }

    // The script plug-in lies in the same folder and is loaded by now.
    void OnAfterInit() override
    {
        // The table lies in this library's image, so its address leads to this plug-in's own path
        // and not to that of the program.
        std::string folder = plat::Module::FileName(plat::Module::FromAddress(&s_Entries));
        // Keeps the trailing slash: "/a/b.so" becomes "/a/". Without a slash, npos + 1 wraps to 0
        // and the folder is empty, leaving the bare library name.
        folder = folder.substr(0, folder.find_last_of('/') + 1);
        HMODULE script = plat::Module::Load((folder + "Verbano.so").c_str());
        if (const auto enter = plat::Module::Function<RegisterScriptInterfaceFn>(script, "RegisterScriptInterface"))
            enter(ID_ISCO_Counter, s_Entries, int(std::size(s_Entries)));
        plat::Module::Free(script);
    }

    static inline void* const s_Entries[] = {
        NativeMethodEntry<&ISCO_Counter::Add>(),
        NativeMethodEntry<&ISCO_Counter::GetTotal>(),
        NativeMethodEntry<&ISCO_Counter::Explode>(),
    };
};

ScriptProbeFactory s_ProbeFactory;
RtsObjectFactory* s_Factories[] = {&s_ProbeFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
