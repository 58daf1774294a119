// Test ground of the level: a fake runtime that counts run-list wakes and keeps flags and time, a
// level that opens its protected steps and carries a collision scene, a configurable object that
// answers every interface the level asks for and logs each call, and a collision-id table.
#pragma once

#include "Stratovis.h"

#include "FakeDescriptor.h"
#include "FakeRts.h"

#include <CollSys.h>
#include <ISCO_DynamicShadow.h>
#include <ISCO_PassiveContact.h>
#include <ISCO_PrecacheData.h>
#include <ISCO_PrepareFiles.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Surrounds a Stratovis level with doubles that a test steers through plain public fields and
// reads back through counters and log lines. The level draws time, flags and the file manager from
// the runtime, and reaches a probe through its handle and QueryInterface, where the probe's
// switches decide the answer. Level and probe can write to the same log vector, so one list shows
// the order of shadows and object passes. Scene, log and file manager are borrowed raw pointers
// that the test must keep alive during the calls.
class LevelRts : public FakeRts
{
public:
    // Moves only when the test sets it, so intervals can be hit to the millisecond.
    DWORD time = 0;
    DWORD flags = 0;
    std::vector<Handle> woken;
    IAktenhof* files = nullptr;

    DWORD GetTime() override { return time; }
    DWORD* GetFlags(DWORD* out) override
    {
        *out = flags;
        return out;
    }
    void AddToRunList(Handle object) override { woken.push_back(object); }
    IAktenhof* GetFileManager() override { return files; }
    // Repeated wakes are kept in the list, so {a, b, a} gives 2 for a; each true comparison adds
    // 1.
    int Woken(const Handle& object) const
    {
        int n = 0;
        for (const Handle& h : woken)
            n += h == object;
        return n;
    }
};

class TestLevel : public Stratovis
{
public:
    CollSys::CCollScn* scene = nullptr;
    std::vector<std::string>* log = nullptr;

    // The default argument is evaluated at each call, so two levels in one runtime get different
    // GUIDs.
    explicit TestLevel(ISCODescriptor* descriptor = nullptr, const CGUID& guid = CGUID::Create())
        : Stratovis(guid, CLSID_Stratovis, descriptor)
    {
    }
    CollSys::CCollScn* GetCollScn() const override { return scene; }
    // Replaces the drawing with a log line. Both floats are cut to whole numbers: x 200, radius 1
    // and texture 7 give "shadow 200 1 7".
    void RenderBommelShadow(CRECamera&, _Point3<float> centre, float radius, unsigned int texture) override
    {
        if (log)
            log->push_back("shadow " + std::to_string(int(centre.x)) + " " + std::to_string(int(radius)) + " " +
                           std::to_string(texture));
    }
    using Stratovis::AddObjectData;
    using Stratovis::InitPrefix;
    using Stratovis::LoadLevelData;
    using Stratovis::PrecacheData;
    using Stratovis::SetFogRenderState;
};

// An object placed in a level: which interfaces it answers is chosen per test.
class LevelProbe : public RtsObject,
                   public ISCO_DynamicShadow,
                   public ISCO_PassiveContact,
                   public ISCO_PrecacheData,
                   public ISCO_PrepareFiles
{
public:
    std::string name;
    std::vector<std::string>* log = nullptr;
    bool box = true, draws = true, shadows = false, contact = false, precache = false, prepare = false;
    bool transparent = false, throwsInRender = false, blocks = false;
    _Point3<float> centre{0, 0, 0};
    float radius = 1;
    unsigned int shadowTexture = NoShadowTexture;
    DWORD kind = eSR_CHARACTER;
    std::vector<_Point3<float>> samples;
    float needed = 0;
    std::vector<float> loads;
    // prepared starts at -1000 because 0 is a priority a test expects; the odd value marks "not
    // called".
    int prepared = -1000, releases = 0, unloads = 0;

    LevelProbe(const char* n, std::vector<std::string>* l, const CGUID& guid = CGUID::Create())
        : RtsObject(guid, CGUID::Create(), nullptr), name(n), log(l)
    {
    }

    void Log(const std::string& what)
    {
        if (log)
            log->push_back(what + " " + name);
    }

    // An interface that is switched off returns false without asking RtsObject; only ids not
    // listed here go on to the base.
    bool QueryInterface(DWORD id, void** out) override
    {
        switch (id)
        {
        case ID_ISCO_BoundingBox:
            // The inner cast picks the path through ISCO_DynamicShadow, which carries this
            // interface as a base. The pointer must be the exact interface subobject, since it
            // leaves through a void** that can no longer adjust it.
            return box && OfferInterface(static_cast<ISCO_BoundingBox*>(static_cast<ISCO_DynamicShadow*>(this)), out);
        case ID_ISCO_DrawSelf3D:
            return draws && OfferInterface(static_cast<ISCO_DrawSelf3D*>(static_cast<ISCO_DynamicShadow*>(this)), out);
        case ID_ISCO_DynamicShadow:
            return shadows && OfferInterface(static_cast<ISCO_DynamicShadow*>(this), out);
        case ID_ISCO_PassiveContact:
            return contact && OfferInterface(static_cast<ISCO_PassiveContact*>(this), out);
        case ID_ISCO_PrecacheData:
            return precache && OfferInterface(static_cast<ISCO_PrecacheData*>(this), out);
        case ID_ISCO_PrepareFiles:
            return prepare && OfferInterface(static_cast<ISCO_PrepareFiles*>(this), out);
        default:
            return RtsObject::QueryInterface(id, out);
        }
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    // Leaves both corners as the caller passed them; the probe's extent is told by GetBSphere
    // alone.
    void GetBBox(_Point3<float>*, _Point3<float>*) override {}
    void GetBSphere(_Point3<float>* c, float* r) override
    {
        *c = centre;
        *r = radius;
    }
    void PotentiallyVisible() override { Log("visible"); }
    void Render(const CRECamera&) override
    {
        // Thrown before the log line, so a failed render leaves no "render" entry.
        if (throwsInRender)
            throw std::runtime_error("render");
        Log("render");
    }
    void RenderTransparent(const CRECamera&) override { Log("transparent"); }
    bool IsTransparent() override { return transparent; }
    unsigned int GetShadowTexture() const override { return shadowTexture; }
    void SetObjectColor(unsigned int argb) override { Log("colour " + std::to_string(argb)); }

    eSR_OBJECT_TYPE GetSROType() override { return static_cast<eSR_OBJECT_TYPE>(kind); }
    bool IsBlockingLine(const _Point3<float>&, const _Point3<float>&) const override { return blocks; }
    unsigned int GetNumSightSamplePoints() const override { return static_cast<unsigned int>(samples.size()); }
    // The index must be below GetNumSightSamplePoints(); it is not checked here.
    _Point3<float> GetSightSamplePoint(unsigned int index) override { return samples[index]; }

    float NeededTime() override { return needed; }
    // part is a share of what is still needed, not of the original amount: 200 with part 0.055
    // leaves 189. From 1 upwards the rest is set to 0, so a part above 1 cannot turn it negative.
    void LoadData(float part) override
    {
        loads.push_back(part);
        needed -= part * needed;
        if (part >= 1.0f)
            needed = 0;
    }
    void UnloadData() override { ++unloads; }
    void PrepareFiles(int priority) override { prepared = priority; }
    void ReleaseFiles() override { ++releases; }
};

class TableResolver : public ICollIDResolver
{
public:
    std::map<int, Handle> table;
    // Looks up with find, so an unknown id adds no entry; it returns false and leaves out
    // untouched.
    bool GetHandleFromCollID(int id, Handle* out) override
    {
        const auto it = table.find(id);
        if (it == table.end())
            return false;
        *out = it->second;
        return true;
    }
};
