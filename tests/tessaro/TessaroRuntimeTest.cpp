// An animated textured object in the running runtime: "Dog" from a database that the world builder
// wrote, its animation file read by the file manager from a compound file, a phase played frame by
// frame in the runtime's run list under a manual clock, the record saved and loaded back byte for
// byte, and a damaged record refused with the runtime's message.
#include "IRTS.h"
#include "ISCO_ATT.h"
#include "ISCO_CollObj.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"
#include "TanmWriter.h"

#include <CollSys.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace rtworld;

const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Tessaro Dog RtsBaseObject\n"
                           "set Dog FileName anim\\Dog.anp\n"
                           "set Dog GravityMass 0\n"
                           "activate Dog\n";

// A quad over four vertices, lifted by the given height.
tanmwriter::Cell Quad(std::uint32_t endTime, float lift)
{
    tanmwriter::Cell c;
    c.endTime = endTime;
    c.positions = {0, lift, 0, 2, lift, 0, 2, lift + 2, 0, 0, lift + 2, 0};
    c.min[0] = -1;
    c.min[2] = -1;
    c.step[0] = c.step[1] = c.step[2] = 4.0f / 1023.0f;
    c.normals = {37, 37, 37, 37};
    c.topology.corners = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {0, 0, 0}, {2, 1, 1}, {3, 0, 1}};
    c.topology.entries = {3, 6};
    c.topology.surfaceStarts = {0};
    c.textureLists = {{{1, 0, 0, "skin"}}};
    return c;
}

// "Walk": cells ending at 100, 250 and 300 ms and a forward movement; "Idle": one cell, in place.
Bytes DogFile()
{
    tanmwriter::Writer w(104);
    w.BeginContainer('1', "dog");
    w.AddBmp("skin", 2, 2, 0x00FF00);
    w.BeginContainer('1', "Normal");
    w.AddCell(Quad(1, 0));
    w.BeginPhase("Walk", 0, 300);
    w.AddCell(Quad(100, 0));
    w.AddCell(Quad(250, 1));
    w.AddCell(Quad(300, 0));
    w.End();
    w.BeginPhase("Idle", 0, 0);
    w.AddCell(Quad(40, 0));
    w.End();
    w.End();
    w.End();
    return w.Finish();
}

class TessaroInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "TESSARO_TEST_PLUGINS", true); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    // The animation lies in a compound file, as the game's data does; no loose copy exists.
    void AddData(packwriter::CPackWriter& pack) override
    {
        const Bytes anim = DogFile();
        pack.Add("anim\\Dog.anp", std::string(anim.begin(), anim.end()));
    }

    void AddScene()
    {
        m_vertices = {{-5000, -5000, -5000}, {5000, -5000, -5000}, {5000, 5000, -5000}};
        m_triangles = {{{0, 1, 2}}};
        m_scene = NewCollScn(3, m_vertices.data(), sizeof(CollSys::CVertex3d), 1, m_triangles.data(),
                             sizeof(CollSys::CTriangle), 1, nullptr, 128);
        ASSERT_NE(m_scene, nullptr);
        CollScnOpen(m_scene);
        CollScnAddSection(m_scene, 1);
        CollScnAddTriangle(m_scene, 0);
        CollScnClose(m_scene);
        m_sceneHandle = CollSysAddScn(s_rts->GetCollSys(), m_scene);
        ASSERT_GE(m_sceneHandle, 0);
    }

    void BeforeUninit() override
    {
        if (m_sceneHandle >= 0)
            CollSysRemoveScn(s_rts->GetCollSys(), m_sceneHandle);
        if (m_scene)
            DeleteCollScn(m_scene);
    }

    Handle Dog()
    {
        Handle object;
        s_rts->GetObjectByName(&object, "Dog");
        EXPECT_FALSE(object.IsNull());
        return object;
    }
    // The object's interfaces; the references go back at once, the runtime keeps the object.
    ISCO_ATT* Att()
    {
        void* part = nullptr;
        if (!Dog().QueryInterface(ID_ISCO_ATT, &part) || !part)
            return nullptr;
        auto* att = static_cast<ISCO_ATT*>(part);
        att->ReleaseInterface();
        return att;
    }
    RtsObject* Object()
    {
        void* part = nullptr;
        if (!Dog().QueryInterface(ID_ISCO_RtsObject, &part) || !part)
            return nullptr;
        auto* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
        s_rts->ReleaseInterface(object);
        return object;
    }

    // An attribute set through its row, as the editor and the scripts do.
    bool SetAttribute(const char* name, void* value)
    {
        RtsObject* object = Object();
        Attribute row{};
        char className[256] = {};
        for (DWORD i = 0; object && object->GetAttributeInfo(i, &row, className, true); ++i)
            if (std::strcmp(row.name, name) == 0)
                return row.set && row.set(object, value);
        return false;
    }

    // A level wakes the objects near the camera in each of its frames, which keeps them in the run
    // list past their fall-asleep checks; here the test does it.
    void Frames(int count)
    {
        const Handle dog = Dog();
        for (int i = 0; i < count; ++i)
        {
            s_rts->AddToRunList(dog);
            s_rts->Run(20);
        }
    }

    struct Cell
    {
        int cell, next;
        float t;
    };
    Cell Now()
    {
        _CCoordSystem<float> pos;
        Cell c{-1, -1, -1.0f};
        EXPECT_TRUE(Att()->GetData(pos, c.cell, c.next, c.t));
        return c;
    }

    std::vector<CollSys::CVertex3d> m_vertices;
    std::vector<CollSys::CTriangle> m_triangles;
    CollSys::CCollScn* m_scene = nullptr;
    int m_sceneHandle = -1;
};
} // namespace

TEST_F(TessaroInTheRuntime, PlaysItsPhaseFrameByFrameFromTheCompoundFile)
{
    ISCO_ATT* att = Att();
    ASSERT_NE(att, nullptr) << m_messages.All();
    EXPECT_TRUE(m_messages.Has("anim\\Dog.anp loaded")) << m_messages.All();
    EXPECT_EQ(att->GetNumPhases(), 2u);
    EXPECT_STREQ(att->GetActPhaseName(), "Walk");
    EXPECT_EQ(att->GetPhaseLength("Normal", "Walk"), 300u);
    EXPECT_TRUE(s_rts->IsInRunList(Dog()));

    // Frames of 20 ms through cells of 100, 150 and 50 ms: the frame at a cell's end still shows
    // it whole, the next one has moved on; after 300 ms the phase loops.
    struct Step
    {
        int frames;
        Cell now;
    };
    const Step steps[] = {{1, {0, 1, 0.2f}}, {4, {0, 1, 1.0f}}, {1, {1, 2, 20.0f / 150}}, {6, {1, 2, 140.0f / 150}},
                          {1, {2, 0, 0.2f}}, {1, {2, 0, 0.6f}}, {1, {2, 0, 1.0f}},        {1, {0, 1, 0.2f}}};
    // The object moves through the runtime's collision system, in a scene of its own far from
    // anything it could touch.
    AddScene();
    void* part = nullptr;
    ASSERT_TRUE(Dog().QueryInterface(ID_ISCO_CollObj, &part) && part);
    auto* coll = static_cast<ISCO_CollObj*>(part);
    coll->InsertInScene(m_scene);
    const _Point3<float> start = Object()->GetPos()->m_Translation;
    int played = 0;
    for (const Step& s : steps)
    {
        Frames(s.frames);
        played += s.frames;
        const Cell c = Now();
        EXPECT_EQ(c.cell, s.now.cell) << played << " frames";
        EXPECT_EQ(c.next, s.now.next) << played << " frames";
        EXPECT_NEAR(c.t, s.now.t, 1e-4f) << played << " frames";
    }
    EXPECT_EQ(played, 16);
    // The phase's root movement went to the physics: the object has walked along its own axes.
    const _Point3<float> walked = Object()->GetPos()->m_Translation - start;
    EXPECT_GT(std::fabs(walked.x) + std::fabs(walked.y), 1.0f) << walked.x << " " << walked.y;
    EXPECT_NEAR(walked.z, 0.0f, 1e-3f);
    coll->RemoveFromScene(m_scene);
    coll->ReleaseInterface();

    // Paused, the cell stands still; the phase can be changed by name.
    Cell before = Now();
    bool pause = true;
    ASSERT_TRUE(SetAttribute("Pause", &pause));
    Frames(3);
    EXPECT_EQ(Now().cell, before.cell);
    EXPECT_FLOAT_EQ(Now().t, before.t);
    EXPECT_NE(att->SetCategoryAndPhase("Normal", "Idle"), 0xFFFFFFFFu);
    Frames(1);
    EXPECT_STREQ(att->GetActPhaseName(), "Idle");
}

TEST_F(TessaroInTheRuntime, TheRecordIsSavedAndLoadedBackByteForByte)
{
    ISCO_ATT* att = Att();
    ASSERT_NE(att, nullptr);
    const CGUID dog = Dog();
    DWORD length = 0;
    const DWORD idle = att->GetPhaseID("Normal", "Idle");
    ASSERT_TRUE(att->SetPhase(idle, idle, length));
    EXPECT_EQ(length, 40u);
    Frames(3);
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", dog);
    ASSERT_GT(stored.size(), 8u);
    EXPECT_EQ(stored[4], 4u) << "version 4 first";
    const std::string asText(stored.begin(), stored.end());
    EXPECT_NE(asText.find("anim\\Dog.anp"), std::string::npos);

    LoadAndStart("Saved");
    att = Att();
    ASSERT_NE(att, nullptr) << m_messages.All();
    EXPECT_STREQ(att->GetActPhaseName(), "Idle") << "the phase comes back with the record";
    EXPECT_TRUE(s_rts->IsInRunList(Dog()));
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", dog), stored);
    LoadAndStart("Again");
    Frames(2);
    EXPECT_STREQ(Att()->GetActPhaseName(), "Idle");
}

TEST_F(TessaroInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID dog = Dog();
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", dog);
    ASSERT_GT(stored.size(), 8u);
    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes newer = stored;
    newer[4] = 5;
    Bytes cut(stored.begin(), stored.begin() + 12);
    const DWORD count = DWORD(cut.size() - 4);
    std::memcpy(cut.data(), &count, 4);
    // A file name whose stated length runs past the record.
    Bytes lying = stored;
    const DWORD huge = 0x7FFFFFF0;
    std::memcpy(lying.data() + 8, &huge, 4);
    const Case cases[] = {{"a later version", newer}, {"cut short", cut}, {"a lying name length", lying}};
    for (const Case& c : cases)
    {
        Replace("Saved", dog, c.record);
        m_messages.list.clear();
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Saved").c_str()), S_OK) << c.what << "\n" << m_messages.All();
        ASSERT_TRUE(s_rts->Start()) << c.what;
        s_rts->Run(20);
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'Dog' failed")) << c.what << "\n"
                                                                                      << m_messages.All();
        void* part = nullptr;
        EXPECT_FALSE(Dog().QueryInterface(ID_ISCO_ATT, &part)) << c.what;
        s_rts->Stop();
        s_rts->CloseDB();
    }
}
