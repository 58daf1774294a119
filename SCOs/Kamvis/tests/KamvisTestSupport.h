// Test ground of the indoor level: a runtime that serves level files from memory, owns a real
// collision system and finds or creates child objects by name with small stand-ins for the
// portal and animation classes; level files come from the IGP writer.
#pragma once

#include "IndoorScene.h"
#include "Kamvis.h"

#include "FakeDescriptor.h"
#include "FakeRts.h"
#include "MemFileManager.h"

#include <CollSys.h>
#include <ISCO_GfxPortal.h>
#include <ISCO_IGfxCtrlAnim.h>
#include <ISCO_IGfxPlayAnim.h>
#include <IgpWriter.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Child : public RtsObject
{
public:
    explicit Child(const CGUID& guid = CGUID::Create()) : RtsObject(guid, CGUID(), nullptr) {}
};

class FakePortal : public Child, public ISCO_GfxPortal
{
public:
    ISCO_LevelGfx* level = nullptr;
    // Starts at a value no portal index counted from zero can have, so a test can tell that
    // SetPortalData was not called.
    int index = -2;
    std::vector<_Point3<float>> points;

    // Answers its own id with the interface part of the object and leaves other ids to RtsObject.
    // The cast is needed because, with two base classes, the address of the interface part can
    // differ from that of the object.
    bool QueryInterface(DWORD id, void** out) override
    {
        return id == ID_ISCO_GfxPortal ? OfferInterface(static_cast<ISCO_GfxPortal*>(this), out)
                                       : RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* o, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, o, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    _CCoordSystem<float> GetPosition() const override { return {}; }
    void RenderDestination(CRECamera&) override {}
    void RenderYourself(CRECamera&) override {}
    // Copies the n corners, so the caller's array may go away after the call; the level pointer is
    // only borrowed. A second call replaces the earlier points.
    void SetPortalData(ISCO_LevelGfx* l, int i, const _Point3<float>* p, int n) override
    {
        level = l;
        index = i;
        points.assign(p, p + n);
    }
};

class FakePlayAnim : public Child, public ISCO_IGfxPlayAnim
{
public:
    tagSCO ctrl{};
    bool QueryInterface(DWORD id, void** out) override
    {
        return id == ID_ISCO_IGfxPlayAnim ? OfferInterface(static_cast<ISCO_IGfxPlayAnim*>(this), out)
                                          : RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* o, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, o, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    void SetCtrlAnim(tagSCO c) override { ctrl = c; }
    tagSCO GetCtrlAnim() const override { return ctrl; }
    unsigned int GetNumKeyframes() const override { return 0; }
    void Play(float, bool) override {}
    void UpdatePosition() override {}
};

class FakeCtrlAnim : public Child, public ISCO_IGfxCtrlAnim
{
public:
    int index = -1;
    // One frame answers all three coordinate system getters below. They return it by reference, so
    // a test that writes its translation moves whatever follows this animation at the next query.
    _CCoordSystem<float> frame{};
    bool QueryInterface(DWORD id, void** out) override
    {
        return id == ID_ISCO_IGfxCtrlAnim ? OfferInterface(static_cast<ISCO_IGfxCtrlAnim*>(this), out)
                                          : RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* o, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, o, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    const char* GetAnimationName() const override { return ""; }
    unsigned int GetNumKeyframes() const override { return 0; }
    void SetCurrentPosition(float) override {}
    float GetCurrentPosition() const override { return 0; }
    const _CCoordSystem<float>& GetNextUsedCoordsystem() const override { return frame; }
    const _CCoordSystem<float>& GetLastUsedCoordsystem() const override { return frame; }
    const _CCoordSystem<float>& GetLastCollCoordsystem() const override { return frame; }
    void GetVelocity(const _Point3<float>&, _Point3<float>*, _Point3<float>*) const override {}
    void GetInternalPointers(const Handle&, const CAnimationInfo**, const CIndoorScene**) override {}
    void SetAnimationIndex(int i) override { index = i; }
    void UpdatePosition() override {}
    void TransformWorldSpaceSphereToScnSpace(CollSys::CSphere3d*) override {}
    void TransformWorldSpaceEdgeToScnSpace(CollSys::CVertex3d*, CollSys::CVertex3d*) override {}
    void QueueForAfterLoad(Handle) override {}
    void OnCollision(CollSys::CCollObjCollDesc*) override {}
    void GetStartSphere(CollSys::CSphere3d* out, CollSys::CCollScn*) const override { *out = {{0, 0, 0}, 1, 1}; }
    void GetEndSphere(CollSys::CSphere3d* out, CollSys::CCollScn*) const override { *out = {{0, 0, 0}, 1, 1}; }
    void SetSaveTimeCode(float) override {}
    void ReenabledCollObjPending(CollSys::CCollObj*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledTrianglePending(CollSys::CTriangle*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledEdgePending(CollSys::CEdge*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledVertexPending(CollSys::CVertex3d*, CollSys::CCollScn*, std::uintptr_t) override {}
};

class IndoorRts : public FakeRts
{
public:
    aktenhof_test::MemFileManager files;
    // When false, GetFileManager returns null, which lets a test run without any file manager.
    bool withFiles = true;
    DWORD time = 0;
    CollSys::CCollSys* coll = NewCollSys();
    // Classes the runtime knows, by name; the rest give the null handle.
    std::map<std::string, std::function<RtsObject*()>> classes;
    // Owns the objects made by CreateObject; byName only borrows pointers into this list, so an
    // entry must not be removed here alone.
    std::vector<std::unique_ptr<RtsObject>> created;
    std::map<std::string, RtsObject*> byName;

    IndoorRts()
    {
        classes["RtsObject"] = [] { return new Child(); };
        classes["Durchlass"] = [] { return new FakePortal(); };
        classes["SCOIGfxPlayAnim"] = [] { return new FakePlayAnim(); };
        classes["SCOIGfxCtrlAnim"] = [] { return new FakeCtrlAnim(); };
    }
    // The collision system goes first, before the member list destroys the created objects, so
    // their destructors must not use it.
    ~IndoorRts() { DeleteCollSys(coll); }

    IAktenhof* GetFileManager() override { return withFiles ? &files : nullptr; }
    CollSys::CCollSys* GetCollSys() override { return coll; }
    DWORD GetTime() override { return time; }
    Handle* CreateObject(Handle* out, const char* className, const char* name, Handle parent) override
    {
        *out = Handle();
        // A known name wins and className is then ignored. Only objects made here are indexed; one
        // that a test enters through Add directly is not found and a new one would be created.
        if (auto it = byName.find(name); it != byName.end())
        {
            *out = it->second->GetHandle();
            return out;
        }
        const auto cls = classes.find(className);
        if (cls == classes.end())
            return out;
        created.emplace_back(cls->second());
        Add(created.back().get(), name, parent);
        byName[name] = created.back().get();
        *out = created.back()->GetHandle();
        return out;
    }
    // Gives null both for an unknown name and for an object of another type than T.
    template <typename T> T* Find(const std::string& name)
    {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : dynamic_cast<T*>(it->second);
    }
    // Matches any part of any message collected so far, so a test that repeats a step has to clear
    // messages first.
    bool Said(const std::string& part) const
    {
        for (const std::string& m : messages)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
};
