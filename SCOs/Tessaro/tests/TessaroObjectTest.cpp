// The animated object's behaviour paths against the fakes: close-ups driven by a speech file's
// envelope, the frame's root movement and heading handed to the physics, following a parent,
// copying, old stored records, the batch script's hooks, asset reports, the editor report and the
// shadow texture.
#include "AnimObjectPlayer.h"
#include "Tessaro.h"

#include <CCollObj.h>
#include <FakeDescriptor.h>
#include <FakeRts.h>
#include <ISCO_Script.h>
#include <MemFileManager.h>
#include <MemoryStorage.h>
#include <Pixelwerk.h>
#include <RecordingDevice.h>
#include <TanmWriter.h>
#include <Tonwart.h>
#include <WaveWriter.h>
#include <plat/Audio.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <set>

namespace
{
using tanmwriter::Writer;
using P3 = _Point3<float>;
constexpr float kPi = 3.14159265f;

class FileRts : public FakeRts
{
public:
    aktenhof_test::MemFileManager files;
    IAktenhof* GetFileManager() override { return &files; }
};

tanmwriter::Cell Quad(std::uint32_t endTime)
{
    tanmwriter::Cell c;
    c.endTime = endTime;
    c.positions = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    c.step[0] = c.step[1] = c.step[2] = 4.0f / 1023.0f;
    c.normals = {37, 37, 37, 37};
    c.topology.corners = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {0, 0, 0}, {2, 1, 1}, {3, 0, 1}};
    c.topology.entries = {3, 6};
    c.topology.surfaceStarts = {0};
    c.textureLists = {{{1, 0, 0, "skin"}}};
    return c;
}

// Model scale 2. "Normal": Walk (sideways 150, forward 300 hundredths; cells of 100, 150 and
// 50 ms; event 5 on its second cell) and Idle (one cell of 40 ms, no movement). "CloseUp": Talk
// with five cells.
std::vector<std::uint8_t> File()
{
    Writer w(104, 2.0f);
    w.AddCellEvent(Writer::CellId(0, 0, 1), 5);
    w.BeginContainer('1', "anim");
    w.AddBmp("skin", 2, 2, 0xFF0000);
    w.BeginContainer('1', "Normal");
    w.AddCell(Quad(1));
    w.BeginPhase("Walk", 150, 300);
    for (std::uint32_t end : {100u, 250u, 300u})
        w.AddCell(Quad(end));
    w.End();
    w.BeginPhase("Idle", 0, 0);
    w.AddCell(Quad(40));
    w.End();
    w.End();
    w.BeginContainer('1', "CloseUp");
    w.AddCell(Quad(1));
    w.BeginPhase("Talk", 0, 0);
    for (std::uint32_t end : {100u, 200u, 300u, 400u, 500u})
        w.AddCell(Quad(end));
    w.End();
    w.End();
    w.End();
    return w.Finish();
}

_GUID Guid(unsigned n)
{
    _GUID g{};
    g.Data1 = n;
    g.Data2 = 0x7E55;
    return g;
}

// Keeps every wanted end sphere instead of handing it to the physics, and counts the hooks.
class Probe : public Tessaro
{
public:
    struct End
    {
        P3 centre;
        float startRadius, endRadius;
        P3 angular;
    };
    Probe(unsigned id, ISCODescriptor* d) : Tessaro(CGUID(Guid(id)), CGUID(CLSID_Tessaro), d) {}
    P3 SetWantedEndSphere(const P3& centre, float startRadius, float endRadius, const P3& angular) override
    {
        ends.push_back({centre, startRadius, endRadius, angular});
        return centre;
    }
    DWORD OnNextPhase() override
    {
        ++nextPhaseAsks;
        return nextPhase;
    }
    void OnStepSound() override { ++stepSounds; }
    void SuppressSelfMove() { m_bSelfMoveSuppressed = true; }
    const _CCoordSystem<float>& Pose() const { return m_Pos; }
    const char* Name() { return ObjectName(); }
    std::vector<End> ends;
    DWORD nextPhase = kNoPhase;
    int nextPhaseAsks = 0;
    int stepSounds = 0;
};

// A batch object: a script that knows some functions and writes each call down, and an asset
// reporter.
std::vector<std::string> g_Journal;

class Batch : public RtsObject, public ISCO_Script, public ISCO_AssetInfo
{
public:
    Batch(unsigned id, std::set<std::string> functions)
        : RtsObject(CGUID(Guid(id)), CGUID(), nullptr), m_Functions(std::move(functions))
    {
    }
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Script && script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        if (id == ID_ISCO_AssetInfo && assets)
            return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* out, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, out, c, b);
    }
    void ReleaseInterface() override
    {
        ++released;
        RtsObject::ReleaseInterface();
    }
    bool RunScript(Handle) override { return false; }
    void* FindRezitation(const char* name) override
    {
        const auto it = m_Functions.find(name);
        return it == m_Functions.end() ? nullptr : const_cast<std::string*>(&*it);
    }
    bool RunRezitation(const char* name, void* function, Handle caller) override
    {
        std::string text = std::string(name) + "(" + m_Pushed + ")";
        if (function != FindRezitation(name))
            text += " unknown function";
        if (!(caller == expectedCaller))
            text += " from a stranger";
        g_Journal.push_back(text);
        return runOk;
    }
    bool StackReset() override
    {
        m_Pushed.clear();
        return true;
    }
    bool StackPushParameter(DATATYPEID type, int count, void* data, bool copy) override
    {
        if (!pushOk)
            return false;
        m_Pushed += std::to_string(type) + ":" + std::to_string(count) + ":" +
                    std::to_string(*static_cast<int*>(data)) + (copy ? "" : " borrowed");
        return true;
    }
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
    bool GetAssetInfo(AssetInfoCallback callback) override
    {
        tagASSETINFO info{};
        info.dwKind = 1;
        std::strcpy(info.szName, "scripts\\dog.txt");
        callback(info);
        return true;
    }

    Handle expectedCaller;
    bool script = true, assets = true, pushOk = true, runOk = true;
    int released = 0;

private:
    std::set<std::string> m_Functions;
    std::string m_Pushed;
};

// A parent that offers no animation interface.
class Plain : public RtsObject
{
public:
    explicit Plain(unsigned id) : RtsObject(CGUID(Guid(id)), CGUID(), nullptr) {}
    bool GetAttributeInfo(DWORD i, Attribute* out, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, out, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
};

class TessaroObject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        device.OpenForTest(64, 64);
        ::RE = &device;
        rts.files.Add("Dog.anp", File());
        descriptor.active = 1;
        Tessaro::m_pdwFrameTime = &frame;
        g_Journal.clear();
        BaseRuntime(&rts);
    }
    void TearDown() override
    {
        Tessaro::m_pdwFrameTime = nullptr;
        if (soundOpen)
            CloseSoundManager();
        SetIRTS(nullptr);
        BaseRuntime(nullptr);
        ::RE = nullptr;
    }
    std::unique_ptr<Probe> Make(unsigned id, bool load = true)
    {
        auto object = std::make_unique<Probe>(id, &descriptor);
        if (load)
        {
            EXPECT_TRUE(object->SetFileName("Dog.anp"));
            EXPECT_NE(object->GetPlayer(), nullptr);
        }
        rts.Add(object.get(), ("object" + std::to_string(id)).c_str());
        return object;
    }
    void OpenSound()
    {
        plat::audio::SetLoopback(true);
        SetIRTS(&rts);
        ASSERT_EQ(InitSoundManager(nullptr, nullptr, &rts.files), S_OK) << GetError();
        soundOpen = true;
    }
    static bool SetRow(Tessaro& object, const char* name, void* value)
    {
        Attribute row{};
        for (DWORD i = 0; i < Tessaro::OwnAttributeCount; ++i)
            if (object.GetAttributeInfo(i, &row, nullptr, false) && std::strcmp(row.name, name) == 0)
                return row.set(&object, value);
        ADD_FAILURE() << name;
        return false;
    }
    // The physical object's library keeps its own runtime pointer.
    static void BaseRuntime(IRTS* runtime)
    {
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void*>(&Massoria::ClassAttributes), &info), 0);
        void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        auto set = reinterpret_cast<IRTS* (*)(IRTS*)>(dlsym(library, "SetIRTS"));
        ASSERT_NE(set, nullptr);
        set(runtime);
        dlclose(library);
    }
    bool Said(const std::string& text) const
    {
        for (const std::string& m : rts.messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    FileRts rts;
    CRecordingDevice device;
    FakeDescriptor descriptor;
    DWORD frame = 20;
    bool soundOpen = false;
};

void ExpectNear(const P3& a, const P3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST_F(TessaroObject, CloseUpLetsTheSpeechEnvelopeChooseTheCells)
{
    auto object = Make(1);
    CAnimObjectPlayer& player = *object->GetPlayer();
    DWORD length = 0;
    ASSERT_TRUE(object->SetPhase(0, 0, length)); // Walk, three cells
    // 120 ms into the walk: its second cell (150 ms) has 130 ms left.
    frame = 120;
    object->Run(0);
    wavwriter::WaveSpec wave;
    wave.samples = wavwriter::Sine(440, 0.05, wave.rate, 1);
    const wavwriter::LipsyncSpec envelope{1, 100, {0.3f, 1.0f, 0.5f, 2.0f, 0.8f}};
    rts.files.Add("speech\\hello.wav", wavwriter::WaveFile(wave, &envelope));
    rts.files.Add("speech\\mute.wav", wavwriter::WaveFile(wave));

    // Without the sound manager, and with a file without envelope, nothing changes.
    EXPECT_EQ(object->SetCategoryAndPhase("CloseUp", "speech\\hello.wav"), kNoPhase);
    EXPECT_EQ(player.m_dwCategory, 0u);
    OpenSound();
    for (const char* file : {"speech\\mute.wav", "speech\\none.wav"})
    {
        EXPECT_EQ(object->SetCategoryAndPhase("closeup", file), kNoPhase) << file;
        EXPECT_EQ(player.m_dwCategory, 0u) << file;
        EXPECT_EQ(player.m_pLipSync, nullptr) << file;
    }

    // The file is no phase name: the answer is "none" while the close-up's first phase plays.
    EXPECT_EQ(object->SetCategoryAndPhase("CloseUp", "speech\\hello.wav"), kNoPhase);
    EXPECT_EQ(player.m_dwCategory, 1u);
    EXPECT_EQ(player.m_dwPhase, 0u);
    ASSERT_NE(player.m_pLipSync, nullptr);
    // A second line while the first is still attached replaces it.
    EXPECT_EQ(object->SetCategoryAndPhase("CloseUp", "speech\\hello.wav"), kNoPhase);

    // The envelope is 0 at both ends, 1.0 at 100 ms, 0.5 at 200 and 2.0 at 300; Talk has five
    // cells, so the cell is 4 x the value (at most 1.0).
    const struct
    {
        DWORD dt, cell, nextCell;
        float t;
    } steps[] = {{50, 2, 2, 0.0f}, {50, 4, 4, 0.0f},  {25, 3, 4, 0.5f}, {25, 3, 3, 0.0f},
                 {50, 2, 2, 0.0f}, {100, 4, 4, 0.0f}, {50, 4, 4, 0.0f}};
    const P3 start = object->Pose().m_Translation;
    for (const auto& s : steps)
    {
        frame = s.dt;
        object->Run(0);
        EXPECT_EQ(player.m_dwCategory, 1u) << s.dt;
        EXPECT_EQ(player.m_dwCell, s.cell) << s.dt;
        EXPECT_EQ(player.m_dwNextCell, s.nextCell) << s.dt;
        EXPECT_NEAR(player.m_fT, s.t, 1e-5f) << s.dt;
        ASSERT_FALSE(object->ends.empty());
        ExpectNear(object->ends.back().centre, start, "a close-up stands still");
    }
    // The end of the envelope lets the phase play on by its own cells, from the cell it showed
    // last (its fifth, at 350 ms), which gets its whole 100 ms: 50 ms on, 50 are left,
    // whatever was left of the walk's cell before the speech.
    frame = 50;
    object->Run(0);
    EXPECT_EQ(player.m_pLipSync, nullptr);
    EXPECT_EQ(player.m_dwCategory, 1u);
    EXPECT_EQ(player.m_dwCell, 4u);
    EXPECT_EQ(player.m_dwTimeLeft, 50u);
    EXPECT_NEAR(player.m_fT, 0.5f, 1e-5f);
    object.reset();
    EXPECT_EQ(rts.files.OpenFiles(), 0);
}

TEST_F(TessaroObject, RunHandsThePhaseMovementToThePhysicsAlongTheObjectsAxes)
{
    // One cycle of Walk (300 ms) moves by the phase's whole movement: forward 300 and sideways
    // 150 hundredths x model scale 2 x size scale, times the movement factor; forward is the
    // object's +y, the model's sideways the object's -x.
    const struct
    {
        float sizeScale, factor, sphereFactor;
    } cases[] = {{1.0f, 1.0f, 1.0f}, {2.0f, 1.0f, 0.5f}, {1.0f, 0.5f, 1.0f}};
    unsigned id = 10;
    for (const auto& c : cases)
    {
        auto object = Make(id++);
        object->SetSizeScale(c.sizeScale);
        object->SetMovementToUseFactor(c.factor);
        float sphere = c.sphereFactor;
        object->SetCollSphereCorrectionFactor(&sphere);
        _CCoordSystem<float> at;
        at.m_Translation = P3(5, 6, 7);
        object->SetPos(at);
        DWORD length = 0;
        ASSERT_TRUE(object->SetPhase(0, 0, length));
        object->SetHeading(kPi / 2.0f, 0); // the heading it already has: no turn
        P3 sum;
        for (int i = 0; i < 15; ++i)
        {
            object->Run(0);
            ASSERT_EQ(object->ends.size(), std::size_t(i + 1));
            const Probe::End& e = object->ends.back();
            sum += e.centre - at.m_Translation;
            const float r = object->GetPlayer()->GetRadius();
            EXPECT_FLOAT_EQ(e.endRadius, c.sphereFactor * r);
            EXPECT_FLOAT_EQ(e.startRadius, c.sphereFactor * r);
            EXPECT_FLOAT_EQ(object->m_fOffsetZGlobalCoordsystem, (1.0f - c.sphereFactor) * r);
            ExpectNear(e.angular, P3(), "no turn");
        }
        const float k = c.sizeScale * c.factor;
        ExpectNear(sum, P3(3.0f * k, 6.0f * k, 0.0f), "one cycle");
        EXPECT_EQ(object->GetPlayer()->m_dwCell, 2u);

        // Paused, the cells stand and nothing moves; without a frame time nothing is asked.
        bool pause = true;
        object->SetPause(&pause);
        object->Run(0);
        ExpectNear(object->ends.back().centre, at.m_Translation, "paused");
        EXPECT_EQ(object->GetPlayer()->m_dwCell, 2u);
        frame = 0;
        object->Run(0);
        EXPECT_EQ(object->ends.size(), 16u);
        frame = 20;
        // A derived class that moves itself gets the base step instead.
        object->SuppressSelfMove();
        object->Run(0);
        EXPECT_EQ(object->ends.size(), 16u);
    }
}

TEST_F(TessaroObject, HeadingTurnsWithinTheTurnTimeAboutTheModelOffset)
{
    // The object looks along +y (heading pi/2). A positive turn velocity lowers the heading.
    const struct
    {
        float wanted;
        int turnMs;
        float diff, turnTimeAfter;
    } cases[] = {
        {0.0f, 0, kPi / 2.0f, 0.0f},    // 0 ms turns within the frame
        {0.0f, 100, kPi / 2.0f, 0.08f}, // spread over the turn time
        {kPi, 0, -kPi / 2.0f, 0.0f},    // the other way
        {-kPi / 2.0f, 0, -kPi, 0.0f},   // a half turn is taken as -pi
    };
    unsigned id = 20;
    for (const auto& c : cases)
    {
        auto object = Make(id++);
        DWORD length = 0;
        ASSERT_TRUE(object->SetPhase(1u << 16, 1u << 16, length)); // Idle: no movement
        bool pause = true;
        object->SetPause(&pause); // turning still acts while paused
        object->SetHeading(c.wanted, c.turnMs);
        object->Run(0);
        const float s = 0.02f;
        const float velocity = c.diff / std::max(s, c.turnMs * 0.001f);
        float turnTime = -1;
        object->GetTurnTime(&turnTime);
        EXPECT_NEAR(turnTime, c.turnTimeAfter, 1e-6f) << c.wanted;
        ASSERT_EQ(object->ends.size(), 1u);
        const Probe::End& e = object->ends[0];
        EXPECT_NEAR(e.angular.z, velocity, 1e-3f) << c.wanted;
        // The point P + W stays put while the physics turns the object by a = s x velocity.
        const CVec3 o = object->GetPlayer()->GetModelOffset();
        const P3 W(-o.x, o.z, 0.0f); // L x o.x + F x o.z
        const float a = s * velocity;
        const P3 QW(W.x * std::cos(a) + W.y * std::sin(a), -W.x * std::sin(a) + W.y * std::cos(a), 0.0f);
        ExpectNear(e.centre, W - QW, "turn about the model offset");
        if (c.turnMs == 0)
        {
            object->Run(0);
            EXPECT_EQ(object->ends.back().angular.z, 0.0f) << "turned within one frame";
        }
    }
}

TEST_F(TessaroObject, FollowsItsParentsPhaseCellsAndModelOrigin)
{
    auto parent = Make(30);
    rts.SetActive(parent->GetHandle(), true);
    _CCoordSystem<float> at;
    at.m_Rotation = _CMatrix3<float>::RotationZ(0.5f);
    at.m_Translation = P3(10, 20, 0);
    parent->SetPos(at);
    DWORD length = 0;
    ASSERT_TRUE(parent->SetPhase(0, 0, length));
    parent->GetPlayer()->Advance(175);

    auto child = Make(31);
    CollSys::CCollObj* coll = child->GetCollObj();
    ASSERT_NE(coll, nullptr);
    const DWORD mask = coll->m_mask, group = coll->m_group;
    ASSERT_FALSE(mask == 0 && group == 0);
    const float gravity = child->GetGravityMass(), foot = child->GetFootAngle();
    _GUID g = parent->GetHandle().Get();
    ASSERT_TRUE(SetRow(*child, "Parent", &g));
    EXPECT_EQ(child->GetGravityMass(), 0.0f);
    EXPECT_EQ(child->GetFootAngle(), -1.0f);
    EXPECT_EQ(coll->m_mask, 0u);
    EXPECT_EQ(coll->m_group, 0u);

    // Playing with the parent: the same phases and cells, the model origins on one another.
    CAnimObjectPlayer& mine = *child->GetPlayer();
    const CAnimObjectPlayer& theirs = *parent->GetPlayer();
    EXPECT_EQ(mine.m_dwPhase, 0u);
    EXPECT_EQ(mine.m_dwNextPhase, 0u);
    EXPECT_EQ(mine.m_dwCell, theirs.m_dwCell);
    EXPECT_EQ(mine.m_dwNextCell, theirs.m_dwNextCell);
    EXPECT_FLOAT_EQ(mine.m_fT, theirs.m_fT);
    ExpectNear(child->GetObjectOrigin(), parent->GetObjectOrigin(), "origins");
    at.m_Translation = P3(-4, 2, 1);
    parent->SetPos(at);
    parent->GetPlayer()->Advance(40);
    child->Run(0);
    EXPECT_TRUE(child->ends.empty()) << "the parent drives position and phase";
    EXPECT_EQ(mine.m_dwCell, theirs.m_dwCell);
    ExpectNear(child->GetObjectOrigin(), parent->GetObjectOrigin(), "origins after the move");

    // Without the parent's phase the child plays its own and still stands on the parent.
    bool withPhase = false;
    child->SetParentWithPhase(&withPhase);
    ASSERT_TRUE(child->SetPhase(1u << 16, 1u << 16, length));
    child->Run(0);
    EXPECT_EQ(mine.m_dwPhase, 1u);
    ASSERT_EQ(child->ends.size(), 1u);
    at.m_Translation = P3(1, 1, 1);
    parent->SetPos(at);
    child->Run(0);
    ExpectNear(child->GetObjectOrigin(), parent->GetObjectOrigin(), "own phase, parent's place");

    // Let go: the physics and the collision come back.
    _GUID none{};
    ASSERT_TRUE(SetRow(*child, "Parent", &none));
    EXPECT_EQ(child->GetGravityMass(), gravity);
    EXPECT_EQ(child->GetFootAngle(), foot);
    EXPECT_EQ(coll->m_mask, mask);
    EXPECT_EQ(coll->m_group, group);
    rts.Remove(parent->GetHandle());
    rts.Remove(child->GetHandle());
}

TEST_F(TessaroObject, ParentFailuresAndTheCollisionSwitch)
{
    // A fresh object given the null parent keeps its masks.
    auto object = Make(40);
    CollSys::CCollObj* coll = object->GetCollObj();
    const DWORD mask = coll->m_mask, group = coll->m_group;
    object->SetParent(Handle());
    EXPECT_EQ(coll->m_mask, mask);
    EXPECT_EQ(coll->m_group, group);

    // An inactive parent is not followed; one without the animation interface is reported.
    Plain plain(41);
    rts.Add(&plain, "plain");
    object->SetParent(plain.GetHandle());
    EXPECT_EQ(coll->m_mask, 0u);
    object->Run(0);
    EXPECT_EQ(object->ends.size(), 1u) << "not followed: plays on";
    EXPECT_FALSE(Said("Interface Failure"));
    rts.SetActive(plain.GetHandle(), true);
    object->Run(0);
    EXPECT_TRUE(Said("Interface Failure"));
    EXPECT_EQ(object->ends.size(), 2u);
    object->SetParent(Handle());
    EXPECT_EQ(coll->m_mask, mask);
    EXPECT_EQ(coll->m_group, group);
    rts.Remove(plain.GetHandle());
    rts.Remove(object->GetHandle());
}

TEST_F(TessaroObject, CopyTakesEveryAttributeAndItsOwnModel)
{
    rts.types.sizes[DT_FILENAME] = 256;
    auto source = Make(50);
    Batch batch(51, {});
    _GUID b = batch.GetHandle().Get();
    source->SetBatch(&b);
    float f = 0.75f;
    source->SetSpeedScale(&f);
    source->SetSizeScale(1.5f);
    source->SetOffsetObjectCoordsystem(P3(1, 2, 3));
    DWORD colour = 0x80FF0000;
    source->SetColor(&colour);
    bool no = false;
    source->SetParentWithPhase(&no);
    int two = 2;
    source->SetVersionNumber(&two);
    auto copy = Make(52, false);
    Handle target = copy->GetHandle();
    ASSERT_TRUE(source->OnCopyObject(target));
    ASSERT_NE(copy->GetPlayer(), nullptr);
    EXPECT_NE(copy->GetPlayer(), source->GetPlayer());
    EXPECT_STREQ(copy->GetFileName(), "Dog.anp");
    EXPECT_FLOAT_EQ(copy->GetPlayer()->m_fSizeScale, 1.5f);
    MemoryStorage a, c;
    ASSERT_EQ(source->Serialize(&a), 1);
    ASSERT_EQ(copy->Serialize(&c), 1);
    // The object's own record (133 bytes here) comes out alike; the physical base copies its own.
    ASSERT_GT(a.Bytes().size(), 133u);
    EXPECT_EQ(std::vector<BYTE>(c.Bytes().begin(), c.Bytes().begin() + 133),
              std::vector<BYTE>(a.Bytes().begin(), a.Bytes().begin() + 133));
    // Both give their model back on their own.
    source.reset();
    EXPECT_EQ(copy->GetNumPhases(), 3u);
    copy.reset();
    EXPECT_EQ(rts.files.OpenFiles(), 0);

    // A copy that is no object takes nothing.
    auto lonely = Make(53);
    Handle unknown{CGUID(Guid(99))};
    EXPECT_FALSE(lonely->OnCopyObject(unknown));
}

TEST_F(TessaroObject, OldRecordsReadWithTheirDefaults)
{
    auto object = Make(60);
    bool no = false;
    object->SetParentWithPhase(&no);
    object->SetMovementToUseFactor(0.5f);
    int number = 2;
    object->SetVersionNumber(&number);
    MemoryStorage out;
    ASSERT_EQ(object->Serialize(&out), 1);
    const std::vector<BYTE> v4 = out.Bytes();
    // version, two names (u32 length with the terminator, then the bytes), 4 floats, 5 DWORDs,
    // 3 bools, two handles (u32 version 1 and 16 bytes each): then ParentWithPhase; after it
    // the size scale, the offset (u32 version and 3 floats), a float and the version number,
    // then the movement factor.
    const std::size_t withPhase = 4 + (4 + 8) + (4 + 1) + 16 + 20 + 3 + 40;
    const std::size_t factor = withPhase + 1 + 4 + 16 + 4 + 4;
    ASSERT_EQ(v4[withPhase], 0);
    float stored = 0;
    std::memcpy(&stored, &v4[factor], 4);
    ASSERT_EQ(stored, 0.5f);

    std::vector<BYTE> v1(v4);
    v1[0] = 1;
    v1.erase(v1.begin() + factor, v1.begin() + factor + 4);
    v1.erase(v1.begin() + withPhase);
    std::vector<BYTE> v3(v4);
    v3[0] = 3;
    v3[factor] = 0xAB; // the byte read and ignored
    v3.erase(v3.begin() + factor + 1, v3.begin() + factor + 4);

    const struct
    {
        const char* name;
        const std::vector<BYTE>& bytes;
        bool parentWithPhase;
        float factor;
    } cases[] = {{"v1", v1, true, 1.0f}, {"v3", v3, false, 1.0f}, {"v4", v4, false, 0.5f}};
    unsigned id = 61;
    for (const auto& c : cases)
    {
        Probe loaded(id++, &descriptor);
        MemoryStorage in(c.bytes);
        ASSERT_EQ(loaded.Serialize(&in), 1) << c.name;
        bool pwp = !c.parentWithPhase;
        loaded.GetParentWithPhase(&pwp);
        EXPECT_EQ(pwp, c.parentWithPhase) << c.name;
        EXPECT_EQ(loaded.GetMovementFactor(), c.factor) << c.name;
        EXPECT_STREQ(loaded.GetFileName(), "Dog.anp") << c.name;
        MemoryStorage again;
        ASSERT_EQ(loaded.Serialize(&again), 1);
        std::vector<BYTE> expected(v4);
        expected[withPhase] = c.parentWithPhase;
        std::memcpy(&expected[factor], &c.factor, 4);
        EXPECT_EQ(again.Bytes(), expected) << c.name << ": the whole base record read in step";
    }
    // Cut anywhere, a record is refused by the storage.
    for (std::size_t cut : {std::size_t(2), withPhase, factor + 2})
    {
        Probe loaded(70, &descriptor);
        MemoryStorage in(std::vector<BYTE>(v4.begin(), v4.begin() + cut));
        bool refused = false;
        try
        {
            refused = loaded.Serialize(&in) == 0;
        }
        catch (...) // the storage's exception
        {
            refused = true;
        }
        EXPECT_TRUE(refused) << cut;
    }
}

TEST_F(TessaroObject, PhaseEndsAskTheHookThenTheNextPhaseAttributeAndTheBatchScript)
{
    auto object = Make(80);
    Batch batch(81, {"OnNextPhase", "Cellevent"});
    batch.expectedCaller = object->GetHandle();
    rts.Add(&batch, "batch");
    _GUID b = batch.GetHandle().Get();
    object->SetBatch(&b);
    DWORD length = 0;
    ASSERT_TRUE(object->SetPhase(0, 0, length));
    DWORD idle = 1u << 16;
    object->SetNextPhase(&idle);
    DWORD cell = 7;
    object->SetActCell(&cell);

    // Walk ends after 300 ms: the hook says nothing, so NextPhase (Idle) follows.
    frame = 100;
    object->Run(0);
    object->Run(0);
    EXPECT_EQ(object->nextPhaseAsks, 0);
    object->Run(0);
    EXPECT_EQ(object->nextPhaseAsks, 1);
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"OnNextPhase()"}));
    EXPECT_EQ(object->GetActCell(), 0u);
    DWORD act = 0;
    object->GetActPhase(&act);
    EXPECT_EQ(act, idle);
    EXPECT_EQ(object->GetPlayer()->m_dwNextPhase, 1u);
    EXPECT_EQ(batch.released, 1);

    // The hook's answer wins over the attribute.
    object->nextPhase = 0;
    frame = 30;
    object->Run(0);
    EXPECT_EQ(object->GetPlayer()->m_dwPhase, 1u);
    EXPECT_EQ(object->GetPlayer()->m_dwNextPhase, 0u);
    object->GetActPhase(&act);
    EXPECT_EQ(act, 0u);

    // Cell events go out when the object draws: 5 to the script, 0 to the step sound.
    g_Journal.clear();
    object->OnCellEvent(0);
    object->OnCellEvent(5);
    batch.pushOk = false;
    object->OnCellEvent(6);
    batch.pushOk = true;
    batch.runOk = false;
    object->OnCellEvent(7);
    EXPECT_EQ(object->stepSounds, 1);
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"Cellevent(2:1:5)", "Cellevent(2:1:7)"}));
    EXPECT_TRUE(Said("Cellevent StackPushParameter failed!"));
    EXPECT_TRUE(Said("Cellevent Function failed!"));

    // A batch without the function, or without a script, does nothing.
    g_Journal.clear();
    Batch silent(82, {});
    rts.Add(&silent);
    _GUID s = silent.GetHandle().Get();
    object->SetBatch(&s);
    object->CallOnNextPhase();
    silent.script = false;
    object->CallOnNextPhase();
    object->OnCellEvent(5);
    EXPECT_TRUE(g_Journal.empty());
    rts.Remove(batch.GetHandle());
    rts.Remove(silent.GetHandle());
    rts.Remove(object->GetHandle());
}

std::vector<std::string> g_Assets;
void Record(const tagASSETINFO& info)
{
    g_Assets.push_back(std::to_string(info.dwKind) + "/" + std::to_string(info.dwFlag) + " " + info.szName);
}

TEST_F(TessaroObject, AssetsAreTheBatchsThenTheAnimationFile)
{
    auto object = Make(90);
    g_Assets.clear();
    EXPECT_FALSE(object->GetAssetInfo(Record));
    EXPECT_EQ(g_Assets, (std::vector<std::string>{"6/1 Dog.anp"}));
    Batch batch(91, {});
    rts.Add(&batch);
    _GUID b = batch.GetHandle().Get();
    object->SetBatch(&b);
    g_Assets.clear();
    EXPECT_FALSE(object->GetAssetInfo(Record));
    EXPECT_EQ(g_Assets, (std::vector<std::string>{"1/0 scripts\\dog.txt", "6/1 Dog.anp"}));
    batch.assets = false;
    g_Assets.clear();
    object->GetAssetInfo(Record);
    EXPECT_EQ(g_Assets, (std::vector<std::string>{"6/1 Dog.anp"}));
    auto empty = Make(92, false);
    g_Assets.clear();
    EXPECT_FALSE(empty->GetAssetInfo(Record));
    EXPECT_TRUE(g_Assets.empty());
    rts.Remove(batch.GetHandle());
}

TEST_F(TessaroObject, EditorReportOfMovedAndChangedObjects)
{
    auto a = Make(100, false);
    auto b = Make(101, false);
    CRECamera camera;
    auto reports = [&] { return rts.feedback.events.size(); };
    rts.SetFlags(1);
    a->Render(camera); // whatever an earlier object left
    const struct
    {
        DWORD flags;
        bool move;
        Probe* object;
        bool report;
    } steps[] = {
        {0, true, a.get(), false},  // not in the editor: nothing
        {1, false, a.get(), true},  // the move is still reported once in the editor
        {1, false, a.get(), false}, // nothing new
        {3, true, a.get(), false},  // objects running in the editor: only remembered
        {1, false, b.get(), true},  // then reported by the next object to draw
        {1, false, a.get(), true},  // its own move is still pending
        {7, true, b.get(), true},   // bit 2 reports even while objects run
    };
    for (const auto& s : steps)
    {
        rts.SetFlags(s.flags);
        if (s.move)
            s.object->SetPos(s.object->Pose());
        const std::size_t before = reports();
        s.object->Render(camera);
        EXPECT_EQ(reports() - before, s.report ? 1u : 0u) << s.flags;
        if (s.report)
        {
            EXPECT_NE(rts.feedback.events.back().find(s.object->Name()), std::string::npos);
        }
    }
    rts.SetFlags(0);
}

TEST_F(TessaroObject, ShadowTextureReadAsBitmapWhateverItsName)
{
    // A 2 x 2 bitmap of 24 bits a pixel, rows padded to 4 bytes.
    std::vector<std::uint8_t> bmp(14 + 40 + 16, 0);
    auto put = [&](std::size_t at, std::uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bmp[at + i] = std::uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, std::uint32_t(bmp.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 2, 4);
    put(22, 2, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t x = 0; x < 2; ++x)
            bmp[54 + row * 8 + x * 3 + 1] = 0xFF;
    rts.files.Add("fx\\shadow.tga", bmp);
    rts.files.Add("fx\\round", bmp);
    auto object = Make(110, false);
    // Handles are reused: a texture is looked for by its name.
    auto Refs = [&](const char* name)
    {
        std::uint32_t refs = 0;
        for (const CRecordingDevice::CTexture& t : device.textures)
            if (t.name == name)
                refs += t.refs;
        return refs;
    };
    const std::size_t before = device.textures.size();
    ASSERT_TRUE(object->SetShadowTexture("fx\\shadow.tga"));
    ASSERT_EQ(device.textures.size(), before + 1);
    EXPECT_EQ(device.textures.back().name, "fx\\shadow.tga.bmp");
    EXPECT_EQ(device.textures.back().refs, 1u);
    descriptor.active = 0;
    EXPECT_EQ(object->GetShadowTexture(), 0xFFFFFFFFu);
    descriptor.active = 1;
    const unsigned handle = object->GetShadowTexture();
    ASSERT_NE(handle, 0xFFFFFFFFu);
    EXPECT_NE(device.Texture(int(handle)), nullptr);

    // The same name in another case loads nothing again.
    EXPECT_TRUE(object->SetShadowTexture("FX\\SHADOW.TGA"));
    EXPECT_EQ(device.textures.size(), before + 1);
    EXPECT_EQ(object->GetShadowTexture(), handle);

    // Another texture gives the first back; so does the object's end.
    EXPECT_TRUE(object->SetShadowTexture("fx\\round"));
    EXPECT_EQ(Refs("fx\\shadow.tga.bmp"), 0u);
    EXPECT_EQ(Refs("fx\\round.bmp"), 1u);
    const unsigned round = object->GetShadowTexture();
    ASSERT_NE(round, 0xFFFFFFFFu);

    // A missing file and an over-long name are reported and leave no texture.
    for (const std::string& name : {std::string("fx\\none"), "fx\\" + std::string(249, 'a')})
    {
        rts.messages.clear();
        object->SetShadowTexture(name.c_str());
        EXPECT_TRUE(Said("Texture '")) << name.size();
        EXPECT_STREQ(object->GetShadowTextureName(), "");
        EXPECT_EQ(object->GetShadowTexture(), 0xFFFFFFFFu);
    }
    EXPECT_EQ(Refs("fx\\round.bmp"), 0u);
    EXPECT_FALSE(object->SetShadowTexture(nullptr));
    ASSERT_TRUE(object->SetShadowTexture("fx\\round"));
    EXPECT_EQ(Refs("fx\\round.bmp"), 1u);
    object.reset();
    EXPECT_EQ(Refs("fx\\round.bmp"), 0u);
}
} // namespace
