// The item runtime tests' objects: a level that answers every query with nothing, and a script
// object whose functions answer as the test tells them, write the item command and the new item
// into their out parameters and keep a line per call.
#pragma once

#include <IRTS.h>
#include <ISCO_LevelGfx.h>
#include <ISCO_Script.h>
#include <RtsGlobals.h>
#include <RtsObject.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <vector>

class ProbeLevel : public RtsObject, public ISCO_LevelGfx
{
public:
    using RtsObject::RtsObject;

    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast picks the ISCO_LevelGfx base inside this object. With two bases its address can
        // differ from that of the object itself, so passing plain this could hand out the wrong
        // part. Ids other than this one are left to RtsObject.
        if (id == ID_ISCO_LevelGfx)
            return OfferInterface(static_cast<ISCO_LevelGfx*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        // The qualified call runs RtsObject's version directly; an unqualified one would dispatch
        // back to this override and recurse without end.
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    bool AddSCO(Handle) override { return true; }
    bool RemSCO(Handle) override { return true; }
    bool UnloadSCO(Handle) override { return true; }
    void QueueForAfterLoad(Handle) override {}
    const char* GetSCOPrefix() const override { return nullptr; }
    void Render(CRECamera&) override {}
    void RenderBeforeIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderAfterIndoor(CRECamera&, const _CCoordSystem<float>&) override {}
    void RenderBeforeLevel(CRECamera&) override {}
    void RenderAfterLevel(CRECamera&) override {}
    Handle GetObjectOnLine(int) override { return Handle(); }
    float GetDistanceOfObjectOnLine(int) override { return 0; }
    int GetNumObjectsOnLine(CRECamera&, const _Point2<float>&, float, bool) override { return 0; }
    // There is no return value, so the zero in count is the whole answer. It has to be written, or
    // the caller would read whatever count held before; the contact array is left untouched.
    void GetObjectsInRange(const _Point3<float>&, float, DWORD, int* count, ISCO_PassiveContact**) const override
    {
        *count = 0;
    }
    void GetObjectsInSight(const _CCoordSystem<float>&, float, float, float, float, DWORD, bool, int* count,
                           ISCO_PassiveContact**) const override
    {
        *count = 0;
    }
    bool IsObjectInConeAndVisible(const _CCoordSystem<float>&, float, float, float, float, bool, tagSCO) const override
    {
        return false;
    }
    bool IsObjectVisible(const _Point3<float>&, tagSCO) const override { return false; }
    // The collision tests report a miss and leave their out parameters unwritten, so a caller may
    // read those only after a true result.
    bool TestMovingSphereCollision(const _Point3<float>&, const _Point3<float>&, float, bool, bool, float*,
                                   tagSCO*) const override
    {
        return false;
    }
    bool TestSphereCollision(const _Point3<float>&, float, bool, unsigned int*, tagSCO*, unsigned int*,
                             unsigned int*) const override
    {
        return false;
    }
    bool TestEdgeCollision(const _Point3<float>&, const _Point3<float>&, bool, bool, float*, tagSCO*) const override
    {
        return false;
    }
    Handle GetPfadnet() const override { return Handle(); }
    bool IsLevelInitialized() const override { return true; }
    void PrecacheAllData(float) override {}
    eSOUNDENVIRONMENT GetSoundEnvironment() override { return eSOUNDENVIRONMENT(0); }
    void GetInterfacesInRange(const tagVector&, float, Interfaces, int* count, tagSCO*) const override { *count = 0; }
    int GetCollTriangleMaterial(int, int) const override { return -1; }
    int GetMaterialIndex(const char*) const override { return -1; }
    void UnloadLevelData() override {}
};

class ProbeScript : public RtsObject, public ISCO_Script
{
public:
    // A parameter pushed with this type is an out slot: RunRezitation writes command into it.
    static constexpr DATATYPEID DT_ITEMCOMMAND = static_cast<DATATYPEID>(29);

    // What the next function answers: its truth value, the item command and the new item.
    bool answer = true;
    std::int32_t command = 0;
    // Written over the second DT_SCO parameter of a run; the first one is only read.
    Handle made;
    // One line per run, oldest first. StackReset does not clear it, so it grows over the life of
    // the object.
    std::vector<std::string> calls;

    using RtsObject::RtsObject;

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    bool RunScript(Handle) override { return true; }
    // Every function is there; its reference is its name.
    void* FindRezitation(const char* name) override
    {
        // A lookup never fails, and a repeated name gets a new entry and so a new pointer. A null
        // name is kept as an empty string, still with a usable reference.
        m_Names.emplace_back(name ? name : "");
        return &m_Names.back();
    }
    // Plays the part of a script call: it logs the caller and the pushed objects, then writes the
    // results through the pushed pointers. Caller Hero running Use with the objects Sword and a
    // null handle logs "Use by Hero Sword -". The parameters stay on the stack afterwards, so
    // StackReset must come before pushing those of the next call.
    bool RunRezitation(const char* name, void* function, Handle caller) override
    {
        // Without a name, function must be a pointer from FindRezitation, as it is read back as
        // the string stored there.
        std::string call = name ? name : *static_cast<std::string*>(function);
        call += std::string(" by ") + Name(caller);
        int objects = 0;
        for (const Pushed& p : m_Pushed)
        {
            if (p.type == DT_SCO)
            {
                _GUID g;
                std::memcpy(&g, p.data, 16);
                // The handle is logged before it may be overwritten below, so the line shows what
                // the caller passed in and not the new item.
                call += std::string(" ") + Name(Handle(g));
                // Only the second object is an out parameter. With three pushed objects, the first
                // and third are logged and left as they were.
                if (++objects == 2)
                {
                    const _GUID w = made.Get();
                    std::memcpy(p.data, &w, 16);
                }
            }
            else if (p.type == DT_ITEMCOMMAND)
                std::memcpy(p.data, &command, 4);
        }
        calls.push_back(call);
        // Taken over at run time, so changing answer afterwards affects the next run and not the
        // result already waiting in GetReturnValue.
        m_Answer = answer ? 1 : 0;
        return true;
    }
    bool StackReset() override
    {
        m_Pushed.clear();
        return true;
    }
    // Keeps the caller's pointer and not the value, which is how RunRezitation can write results
    // back. The variable must therefore stay alive until the run is over.
    bool StackPushParameter(DATATYPEID type, int count, void* data, bool copy) override
    {
        // Arrays, null pointers and requests for a copy are refused: a run reads and writes one
        // value in place, and a result written to a copy would not reach the caller.
        if (count != 1 || copy || !data)
            return false;
        m_Pushed.push_back({type, data});
        return true;
    }
    bool StackPopParameter(DATATYPEID&, int&, void*&) override { return false; }
    bool GetReturnValue(DATATYPEID& type, int& count, void*& data) override
    {
        // Describes the result as a single DT_BOOL and points into this object, so the caller must
        // not free it, and the next run changes the value behind the pointer. Before the first run
        // it reads as true.
        type = DT_BOOL;
        count = 1;
        data = &m_Answer;
        return true;
    }
    bool Compile(const char*) override { return false; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }

private:
    struct Pushed
    {
        DATATYPEID type;
        void* data;
    };
    // Gives text for the log in each case: "-" for a null handle, "?" when there is no runtime or
    // it knows no name for the object.
    static std::string Name(const Handle& h)
    {
        if (h.IsNull())
            return "-";
        const char* name = g_pRTS ? g_pRTS->GetName(h) : nullptr;
        return name ? name : "?";
    }
    // In push order, which decides which object counts as the second; the data pointers belong to
    // the caller.
    std::vector<Pushed> m_Pushed;
    std::list<std::string> m_Names; // references stay valid as names are added
    // A member and not a local, because GetReturnValue gives out its address.
    BYTE m_Answer = 1;
};
