// The camera in the fake runtime, drawing into the recording device: the frame's order, the render
// record from its own pose or its master's eye, current-camera handling, the statistics lines,
// the listener handed to the sound manager, the angles and the stored record.
#include "Linsor.h"
#include "LevelStub.h"

#include "FakeDescriptor.h"
#include "FakeRts.h"
#include "MemoryStorage.h"
#include "RecordingDevice.h"
#include "SoundFixtures.h"
#include "TestObjects.h"

#include <ISCO_GUI.h>
#include <ISCO_HasEye.h>
#include <ISZ_DrawSelfParameter.h>
#include <ISystemValue.h>
#include <MemFileManager.h>
#include <Pixelwerk.h>
#include <REVertex.h>
#include <Tonwart.h>

#include <plat/Audio.h>
#include <plat/Clock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Keeps the frame delta in its own member, so its address stays fixed: FindFrameTime holds on to
// the pointer from GetDataPtr, and a test that assigns ms changes what the camera reads without
// another lookup.
class FrameValue : public ISystemValue
{
public:
    int Serialize(IClassStorage*) override { return 1; }
    CGUID* GetGUID(CGUID* out) override { return out; }
    // The size is fixed at four bytes, so the requested size is ignored and the existing buffer is
    // handed back.
    void* SetSize(DWORD) override { return &ms; }
    DWORD GetSize() override { return 4; }
    void SetData(const void* source) override { std::memcpy(&ms, source, 4); }
    void GetData(void* target) override { std::memcpy(target, &ms, 4); }
    void* GetDataPtr() override { return &ms; }
    std::uint32_t ms = 16;
};

// Turns each console call into one line of text, arguments included, so a test can compare the
// whole sequence and not just the final state.
class ConsoleFeedback : public RecordingFeedback
{
public:
    std::vector<std::string> calls;
    bool OpenConsole(const char* n, int w, int h) override
    {
        calls.push_back("Open " + std::string(n) + " " + std::to_string(w) + " " + std::to_string(h));
        return true;
    }
    bool ClearConsole(const char* n) override
    {
        calls.push_back("Clear " + std::string(n));
        return true;
    }
    bool SetCursor(const char* n, int x, int y) override
    {
        calls.push_back("Cursor " + std::string(n) + " " + std::to_string(x) + " " + std::to_string(y));
        return true;
    }
    bool Print(const char* n, const char* text) override
    {
        calls.push_back("Print " + std::string(n) + " " + text);
        return true;
    }
};

// Passes activations on to the target as the runtime does, and serves the run times, the frame
// delta and the context.
class CameraRts : public FakeRts
{
public:
    ConsoleFeedback console;
    std::vector<std::string> switches;
    FrameValue frame;
    bool hasFrame = true;
    // Served as the collision time and the object run time, from which the camera fills C and L of
    // its statistics.
    DWORD collision = 0, runList = 0;

    // Registers the object twice: with the base for lookup by handle and name, and in m_Tracked so
    // that Activate and Deactivate can reach it. The pointer is not owned, so the object must live
    // as long as calls can reach it.
    void Track(RtsObject* object, const char* name)
    {
        Add(object, name);
        m_Tracked.push_back(object);
    }
    ISCOFeedback* GetFeedback() override { return &console; }
    DWORD GetCollisionTime() override { return collision; }
    DWORD GetObjectRunTime() override { return runList; }
    // Answers every GUID with the same value; clearing hasFrame makes the lookup fail, which
    // drives the camera to its built-in frame time.
    ISystemValue* FindSystemValue(const GUID&) override { return hasFrame ? &frame : nullptr; }
    // The text holds a percent sequence on purpose of the comparison: the expected callstack
    // messages contain it unchanged, which fails if the context is ever used as a format string.
    const char* GetContext() override { return "world/cam%s"; }
    // The switch is noted before the target is looked up, so a call for an untracked object still
    // shows in the list.
    void Activate(Handle activator, Handle target, bool, bool) override
    {
        switches.push_back(std::string("A ") + Name(target));
        if (RtsObject* o = Find(target))
            o->Activate(activator, 0);
    }
    void Deactivate(Handle deactivator, Handle target, bool call) override
    {
        switches.push_back(std::string("D ") + Name(target));
        // With call false the switch is recorded but the target is not told.
        if (RtsObject* o = Find(target); o && call)
            o->Deactivate(deactivator, 0);
    }

private:
    // Building a std::string from a null pointer is undefined, so an object without a name becomes
    // a question mark.
    std::string Name(const Handle& h)
    {
        const char* n = GetName(h);
        return n ? n : "?";
    }
    RtsObject* Find(const Handle& h)
    {
        for (RtsObject* o : m_Tracked)
            if (o->GetHandle() == h)
                return o;
        return nullptr;
    }
    std::vector<RtsObject*> m_Tracked;
};

// A level that notes in the device's call list where in the frame it was drawn.
class TestLevel : public LevelStub
{
public:
    TestLevel() : LevelStub(NewGuid(), NewGuid(), nullptr) { SetLoading(false); }
    void Render(CRECamera& camera) override
    {
        // Throws before the call is noted, so a failing level leaves no entry in the device's list
        // and does not count as rendered.
        if (throwOnRender)
            throw std::runtime_error("level");
        device->calls.emplace_back("Level::Render");
        // Copies the render record, since the reference belongs to the camera and the checks run
        // after the frame is over.
        seen = camera;
        ++renders;
    }
    eSOUNDENVIRONMENT GetSoundEnvironment() override { return eSOUNDENVIRONMENT(room); }
    void PrecacheAllData(float ms) override
    {
        if (throwOnPrecache)
            throw std::runtime_error("precache");
        precache.push_back(ms);
    }
    CRecordingDevice* device = nullptr;
    CRECamera seen;
    int renders = 0;
    int room = 7;
    bool throwOnRender = false, throwOnPrecache = false;
    std::vector<float> precache;
};

// QueryInterface and DrawGUI carry the behaviour the camera tests depend on; the remaining GUI
// methods return empty answers.
class TestGUI : public RtsObject, public ISCO_GUI
{
public:
    TestGUI() : RtsObject(NewGuid(), NewGuid(), nullptr) { SetLoading(false); }
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_GUI)
            return OfferInterface(static_cast<ISCO_GUI*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* out, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, out, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    IGUI_Object* GetObjectA(tagString64*) override { return nullptr; }
    IGUI_Anim* GetAnim(tagString64*) override { return nullptr; }
    IGUI_Bitmap* GetBitmap(tagString64*) override { return nullptr; }
    IGUI_Button* GetButton(tagString64*) override { return nullptr; }
    IGUI_Container* GetContainer(tagString64*) override { return nullptr; }
    IGUI_Cursor* GetCursor(tagString64*) override { return nullptr; }
    IGUI_Text* GetText(tagString64*) override { return nullptr; }
    IGUI_Object* CreateObject(eGUIOBJECTTYPE, tagString64*, tagString64*, int) override { return nullptr; }
    bool RegisterCallback(DWORD, DWORD, Handle) override { return false; }
    bool UnRegisterCallback(DWORD, DWORD, Handle) override { return false; }
    bool DrawGUI() override
    {
        // As with the level, the throw comes before the note, so a failed draw is missing from the
        // frame's call list.
        if (throwOnDraw)
            throw std::runtime_error("gui");
        device->calls.emplace_back("GUI::DrawGUI");
        return true;
    }
    Handle GetPlayer() override { return Handle(); }
    tagMouseState* GetMouseState() override { return nullptr; }
    bool SetDragObject(Handle, const char*) override { return false; }
    IGUI_Object* GetDragObject() override { return nullptr; }
    IGUI_Object* GetFirstObject(DWORD) override { return nullptr; }
    IGUI_Object* GetNextObject(IGUI_Object*) override { return nullptr; }
    void SetInvertMouse(bool) override {}
    bool GetInvertMouse() override { return false; }
    CRecordingDevice* device = nullptr;
    bool throwOnDraw = false;
};

// A master standing in another level, with or without an eye.
class TestMaster : public RtsObject, public ISCO_HasEye
{
public:
    explicit TestMaster(bool eye) : RtsObject(NewGuid(), NewGuid(), nullptr), hasEye(eye) { SetLoading(false); }
    bool QueryInterface(DWORD id, void** out) override
    {
        // Without an eye the query falls through to RtsObject and fails there, which makes the
        // camera fall back to the master's position.
        if (id == ID_ISCO_HasEye && hasEye)
            return OfferInterface(static_cast<ISCO_HasEye*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* out, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, out, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    _CCoordSystem<float> GetEyeCoordSystem(DWORD eye, float& fov) override
    {
        // Remembers which eye was asked for. The field starts at 0, so reading 1 later proves that
        // the call was made with that number.
        askedEye = eye;
        // Differs from the camera's default Fov of about 0.785, so the projection shows whose
        // field of view was used.
        fov = 1.2f;
        return eyePose;
    }
    int GetEyeCount() override { return 1; }
    bool hasEye;
    DWORD askedEye = 0;
    _CCoordSystem<float> eyePose;
};

// Builds a pose from a position and a heading; heading 0 looks along the positive y axis.
_CCoordSystem<float> At(float x, float y, float z, double heading = 0)
{
    _CCoordSystem<float> p;
    p.m_Translation = _Point3<float>(x, y, z);
    p.SetHeading(heading);
    return p;
}

// Compares each axis on its own, not the distance. A NaN in either point makes a comparison false,
// so broken maths fails the check instead of slipping through.
bool Near(const _Point3<float>& a, const _Point3<float>& b, float e = 1e-4f)
{
    return std::fabs(a.x - b.x) <= e && std::fabs(a.y - b.y) <= e && std::fabs(a.z - b.z) <= e;
}

// Wires one camera to a level, a GUI, a recording device and a manual clock, all registered with
// one runtime. Members are destroyed in reverse order, so the camera goes before its descriptor
// and the runtime goes last.
class LinsorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The runtime comes first because the later steps resolve handles, names and system values
        // through it.
        rts.SetAsRuntime();
        device.OpenForTest(320, 240);
        RE = &device;
        plat::Clock::SetSource(&clock);
        // Level and GUI write their notes through this pointer, which starts null, so it must be
        // set before the first frame.
        level.device = &device;
        gui.device = &device;
        rts.Track(&level, "level");
        rts.Track(&gui, "gloGUI");
        rts.Track(&camera, "cam");
        camera.SetLoading(false);
        camera.SetLevel(level.GetHandle());
        camera.SetPos(At(10, 20, 30));
        // Comes last because it looks up the GUI and the frame time, so both must already be
        // registered. No SetGUI call is made here; the camera has to find the GUI itself.
        camera.AfterLoad();
    }
    void TearDown() override
    {
        // The class-wide frame time points into this runtime, which ends with the test.
        rts.hasFrame = false;
        // With hasFrame cleared the lookup fails and the static pointer moves to the fallback
        // value, away from rts.frame.
        Linsor::FindFrameTime(false);
        // The device and the clock are members of the fixture too, so the global pointers to them
        // are dropped before they are destroyed.
        RE = nullptr;
        plat::Clock::SetSource(nullptr);
    }
    // The device's calls of one frame without the queries.
    std::vector<std::string> FrameCalls()
    {
        std::vector<std::string> out;
        // Size queries change nothing on the target and may come any number of times, so leaving
        // them out keeps the expected lists down to the steps whose order matters.
        for (const std::string& c : device.calls)
            if (c != "GetTargetSize")
                out.push_back(c);
        return out;
    }
    void SetShowFPS(int n) { camera.SetShowFPSEachNthFrame(&n); }

    CameraRts rts;
    CRecordingDevice device;
    // Time is under the test's control; the statistics test makes it advance with each read when
    // it needs measured durations.
    plat::ManualClock clock{1000};
    TestLevel level;
    TestGUI gui;
    FakeDescriptor descriptor;
    Linsor camera{NewGuid(), CLSID_Linsor, &descriptor};
};
} // namespace

TEST_F(LinsorTest, AFrameClearsDrawsTheLevelAndTheGUIThenTheStatisticsAndPresents)
{
    SetShowFPS(1);
    // Drops whatever was recorded before, so the list holds exactly one frame.
    device.calls.clear();
    EXPECT_EQ(camera.Run(0), 0u);
    // The three DrawText calls stand after EndScene and before Present: the statistics are drawn
    // outside the scene but still land in the picture that is shown.
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"Clear", "BeginScene", "Level::Render", "GUI::DrawGUI",
                                                      "EndScene", "DrawText", "DrawText", "DrawText", "Present"}));
    // Nothing activated the camera here; running a frame is enough to make it the runtime's
    // current one.
    EXPECT_EQ(*rts.GetCamera(), camera.GetHandle());
    // The record: the whole target, the own pose as the eye, the perspective of Fov and the planes.
    const CRECamera& r = level.seen;
    EXPECT_EQ(r.uiWidth, 320u);
    EXPECT_EQ(r.uiHeight, 240u);
    // Half the height of 240, negative because screen rows count downwards while the view's up
    // axis counts upwards.
    EXPECT_FLOAT_EQ(r.fScaleY, -120.0f);
    EXPECT_FLOAT_EQ(r.fNear, 4.0f);
    EXPECT_FLOAT_EQ(r.fFar, 3200.0f);
    // Height of the view at the near plane: 2 * 4 * tan(0.3927) is about 3.314.
    EXPECT_NEAR(r.fTop - r.fBottom, 2 * 4.0f * std::tan(0.7853982f / 2), 1e-5f);
    // The width follows from the target's shape: 3.314 * 320 / 240 is about 4.418, and scaling it
    // back must give the height.
    EXPECT_NEAR((r.fRight - r.fLeft) * 240 / 320, r.fTop - r.fBottom, 1e-5f);
    // The inverse view takes the origin of view space to the eye, so it must land on the camera's
    // position.
    EXPECT_TRUE(Near(r.modelView.inverse.TransformPoint(_Point3<float>(0, 0, 0)), _Point3<float>(10, 20, 30)));
    // A point one unit ahead of the camera maps to (0, 1, 0), which fixes the convention that view
    // space looks along y, not z.
    EXPECT_TRUE(Near(r.modelView.matrix.TransformPoint(_Point3<float>(10, 21, 30)), _Point3<float>(0, 1, 0)));
    EXPECT_EQ(camera.GetLastRenderPos().m_Translation, _Point3<float>(10, 20, 30));
    // The first report shows zeros.
    ASSERT_EQ(device.texts.size(), 3u);
    EXPECT_EQ(device.texts[0], "Avg:   0.0ms=R  0.0ms+L  0.0ms+C  0.0ms+P  0.0ms");
    EXPECT_EQ(device.texts[1], "Min:   000ms=R  000ms+L  000ms+C  000ms+P  000ms");
    ASSERT_FALSE(level.precache.empty());
}

TEST_F(LinsorTest, WithoutLevelOrGUITheFrameIsStillClearedAndPresented)
{
    // A null handle for the level and, below, an all-zero GUID for the GUI both mean that there is
    // none.
    camera.SetLevel(Handle());
    _GUID none{};
    camera.SetGUI(&none);
    device.calls.clear();
    camera.Run(0);
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"Clear", "BeginScene", "EndScene", "Present"}));
    // Precaching is skipped along with the drawing when the camera has no level.
    EXPECT_TRUE(level.precache.empty());
}

TEST_F(LinsorTest, FailuresOfLevelGUIAndPrecacheAreReportedAndTheFrameGoesOn)
{
    level.throwOnRender = true;
    gui.throwOnDraw = true;
    level.throwOnPrecache = true;
    rts.messages.clear();
    device.calls.clear();
    camera.Run(0);
    // The guards sit around the level and the GUI separately: the first throw does not keep the
    // GUI from being tried, and the scene is still ended and presented.
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"Clear", "BeginScene", "EndScene", "Present"}));
    // The order of the messages shows that precaching runs after the drawing. Its failure also
    // reports the context, while the two drawing failures do not.
    EXPECT_EQ(rts.messages,
              (std::vector<std::string>{"2 Linsor::Render: Camera 'cam': Exception during render from level 'level'.",
                                        "2 Linsor::Render: Camera 'cam': Exception during render from GUI.",
                                        "2 Linsor::Run: Exception during Precache", "0 Callstack:: world/cam%s"}));
    EXPECT_EQ(*rts.GetCamera(), camera.GetHandle()) << "only a failure of the frame as a whole gives up";
}

TEST_F(LinsorTest, ActivatingMakesItCurrentAndDeactivatesThePreviousCamera)
{
    FakeDescriptor otherDescriptor;
    Linsor other(NewGuid(), CLSID_Linsor, &otherDescriptor);
    other.SetLoading(false);
    rts.Track(&other, "other");
    // Sets the current camera directly, without activation, so no switch is recorded before the
    // call under test.
    rts.SetCamera(other.GetHandle());
    // Called on the object itself and not through the runtime, so no entry for this activation
    // appears; the one expected entry is the camera's own request to deactivate its predecessor.
    camera.Activate(Handle(), 0);
    EXPECT_EQ(*rts.GetCamera(), camera.GetHandle());
    EXPECT_EQ(rts.switches, (std::vector<std::string>{"D other"}));
    // Deactivating a camera that is not current leaves the current one.
    other.Deactivate(Handle(), 0);
    EXPECT_EQ(*rts.GetCamera(), camera.GetHandle());
    camera.Deactivate(Handle(), 0);
    EXPECT_TRUE(rts.GetCamera()->IsNull());
    // Running takes the runtime's camera back.
    camera.Run(0);
    EXPECT_EQ(*rts.GetCamera(), camera.GetHandle());
    // Activating the current camera deactivates nobody.
    rts.switches.clear();
    camera.Activate(Handle(), 0);
    EXPECT_TRUE(rts.switches.empty());
}

TEST_F(LinsorTest, AFrameThatFailsAsAWholeClosesTheSceneAndGivesUpTheCamera)
{
    // An eye that throws fails the frame outside the level's and the GUI's own guards.
    class ThrowingEye : public TestMaster
    {
    public:
        ThrowingEye() : TestMaster(true) {}
        _CCoordSystem<float> GetEyeCoordSystem(DWORD, float&) override { throw std::runtime_error("eye"); }
    } master;
    rts.Track(&master, "master");
    // The lock is what makes the camera ask the master for its eye during Run.
    ASSERT_TRUE(camera.Lock(master.GetHandle()));
    rts.messages.clear();
    device.calls.clear();
    camera.Run(0);
    // Level::Render is missing because the eye is asked for before the level is drawn. The open
    // scene is still closed, but the incomplete picture is not presented.
    EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"Clear", "BeginScene", "EndScene"}));
    EXPECT_EQ(rts.messages[0], "2 Linsor::Run: Exception during Render");
    EXPECT_EQ(rts.messages[1], "0 Callstack:: world/cam%s");
    // The camera gives itself up through the runtime, which passes the call back to its
    // Deactivate; that in turn clears the current camera.
    EXPECT_EQ(rts.switches, (std::vector<std::string>{"D cam"}));
    EXPECT_TRUE(rts.GetCamera()->IsNull());
}

TEST_F(LinsorTest, ALockingMasterLendsItsEyeAndLevel)
{
    // The masters stand in this second level, so the render counts tell whether the level came
    // from the master or from the camera.
    TestLevel other;
    other.device = &device;
    rts.Track(&other, "otherLevel");
    TestMaster eye(true), plain(false);
    eye.SetLevel(other.GetHandle());
    plain.SetLevel(other.GetHandle());
    eye.eyePose = At(-5, 0, 100, 1.0);
    plain.SetPos(At(7, 8, 9));
    rts.Track(&eye, "eye");
    rts.Track(&plain, "plain");

    // Through the slave interface, as masters reach it.
    void* part = nullptr;
    ASSERT_TRUE(camera.QueryInterface(ID_ISCO_Slave2, &part));
    // The void pointer must be cast to the very interface that was asked for; with several base
    // classes another type would give a wrong address.
    auto* slave = static_cast<ISCO_Slave2*>(part);
    // Locks stack up: the second lock below takes over from this one, and undoing both leads back
    // to the camera's own pose.
    ASSERT_TRUE(slave->Lock(eye.GetHandle()));
    camera.Run(0);
    EXPECT_EQ(other.renders, 1);
    EXPECT_EQ(level.renders, 0);
    EXPECT_EQ(eye.askedEye, 1u);
    EXPECT_TRUE(Near(other.seen.modelView.inverse.TransformPoint({0, 0, 0}), _Point3<float>(-5, 0, 100)));
    // The eye's field of view of 1.2 replaces the camera's own: 2 * 4 * tan(0.6) is about 5.473,
    // against 3.314 with the default.
    EXPECT_NEAR(other.seen.fTop - other.seen.fBottom, 2 * 4.0f * std::tan(0.6f), 1e-5f);
    EXPECT_EQ(camera.GetLastRenderPos().m_Translation, eye.eyePose.m_Translation);
    // Pixel (160, 120) is the centre of the 320 by 240 target, so its ray must equal the eye's
    // forward axis. The camera's own pose looks elsewhere, so the ray must come from the pose last
    // rendered.
    const _Point3<float> ahead = camera.GetDirectionFromScreen(160, 120);
    EXPECT_TRUE(Near(ahead, eye.eyePose.GetForward(), 1e-3f));

    // A master without an eye: its position with the camera's own Fov.
    ASSERT_TRUE(slave->Lock(plain.GetHandle()));
    camera.Run(0);
    EXPECT_TRUE(Near(other.seen.modelView.inverse.TransformPoint({0, 0, 0}), _Point3<float>(7, 8, 9)));
    EXPECT_NEAR(other.seen.fTop - other.seen.fBottom, 2 * 4.0f * std::tan(0.7853982f / 2), 1e-5f);

    // Given back, the camera looks from its own place again.
    ASSERT_TRUE(slave->Unlock(plain.GetHandle()));
    ASSERT_TRUE(slave->Unlock(eye.GetHandle()));
    // Pairs with the QueryInterface above; the pointer is not used afterwards.
    slave->ReleaseInterface();
    camera.Run(0);
    EXPECT_EQ(level.renders, 1);
    EXPECT_EQ(camera.GetLastRenderPos().m_Translation, _Point3<float>(10, 20, 30));

    // A master that is not an object counts as none.
    GUID ghost{0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Lock accepts a handle that leads to no object; the missing master only shows when the frame
    // resolves it, and the camera then uses its own level.
    ASSERT_TRUE(camera.Lock(Handle(ghost)));
    camera.Run(0);
    EXPECT_EQ(level.renders, 2);
}

TEST_F(LinsorTest, StatisticsFollowTheFrameTimesAndReportEveryNPlusOneFrames)
{
    SetShowFPS(2);
    rts.collision = 3;
    rts.runList = 12;
    // Frame 1 reports the zeros of construction; frames 2 and 3 are summed; frame 4 reports them.
    std::vector<std::uint32_t> frames = {20, 30, 10, 40};
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // Emptied before each frame, so three texts at the end prove that the last frame itself
        // reported.
        device.texts.clear();
        rts.frame.ms = frames[i];
        camera.Run(0);
    }
    ASSERT_EQ(device.texts.size(), 3u);
    const Linsor::CFrameStats& s = camera.GetFrameStats();
    // The report winds the countdown back to ShowFPS, so two silent frames follow before the next
    // one.
    EXPECT_EQ(s.countdown, 2);
    // F of the frames before 2 and 3 is 20 and 30 (measured after each frame's draw).
    EXPECT_EQ(std::string(Linsor::sm_szStats[1]).substr(0, 10), "Max:   030");
    EXPECT_EQ(std::string(Linsor::sm_szStats[0]).substr(0, 10), "Min:   020");
    // (20 + 30) / 2 gives 25.0; counting the zeros of the first report or the 10 of frame 3 would
    // change it.
    EXPECT_EQ(std::string(Linsor::sm_szStats[2]).substr(0, 11), "Avg:  25.0m");
    // L = run list - P - R, C the collision time.
    EXPECT_NE(std::string(Linsor::sm_szStats[2]).find("+C  3.0ms"), std::string::npos) << Linsor::sm_szStats[2];

    // A run list shorter than render plus precache gives L = 0, never a wrapped value.
    rts.runList = 0;
    // Each read now moves the clock, so the reads around the drawing differ and R becomes
    // positive. With a run list of 0 an unsigned 0 - R would wrap to a number near four billion.
    clock.SetStepPerRead(5000);
    camera.Run(0);
    EXPECT_EQ(camera.GetFrameStats().L, 0u);
    EXPECT_GT(camera.GetFrameStats().R, 0u);
}

TEST_F(LinsorTest, StatisticsOffDrawNothingAndTheEditorGetsTheLinesOnItsConsole)
{
    // Zero and a negative count both switch the statistics off, on screen and on the console.
    for (int n : {0, -3})
    {
        SetShowFPS(n);
        device.texts.clear();
        camera.Run(0);
        EXPECT_TRUE(device.texts.empty()) << n;
        EXPECT_TRUE(rts.console.calls.empty()) << n;
    }
    // Set after the loop, so the silent cases above ran as in the game and the checks below see
    // the editor's path.
    rts.SetFlags(1);
    SetShowFPS(1);
    device.texts.clear();
    camera.Run(0);
    ASSERT_EQ(device.texts.size(), 1u) << "in the editor only the Avg line is drawn";
    const std::string min = Linsor::sm_szStats[0];
    // The console is named after the camera and sized from the line's length plus 10 by 5 rows;
    // each line gets its own cursor position, so the three lie below each other as Min, Max and
    // Avg.
    EXPECT_EQ(rts.console.calls,
              (std::vector<std::string>{"Open cam " + std::to_string(min.size() + 10) + " 5", "Clear cam",
                                        "Cursor cam 0 0", "Print cam " + min, "Cursor cam 0 1",
                                        "Print cam " + std::string(Linsor::sm_szStats[1]), "Cursor cam 0 2",
                                        "Print cam " + std::string(Linsor::sm_szStats[2])}));
}

TEST_F(LinsorTest, HeadingPitchAndYawAreDegreesAndLookAtTurnsTheViewToTheTarget)
{
    struct Row
    {
        int index;
        const char* name;
    };
    for (const Row& row : {Row{7, "Heading"}, Row{8, "Pitch"}, Row{9, "Yaw"}})
    {
        // Starts each angle from an unturned pose, so one rotation cannot distort the reading of
        // the next.
        camera.SetPos(At(0, 0, 0));
        Attribute a;
        ASSERT_TRUE(camera.GetAttributeInfo(row.index, &a, nullptr, false));
        EXPECT_STREQ(a.name, row.name);
        float value = 30, back = 0;
        // Goes through the function pointers of the attribute, the path by which a property is
        // changed from outside the class.
        ASSERT_TRUE(a.set(&camera, &value));
        ASSERT_TRUE(a.get(&camera, &back));
        EXPECT_NEAR(back, 30.0f, 1e-4f) << row.name;
    }
    // Three settings give three notices, one per angle; the SetPos calls in the loop add none.
    EXPECT_EQ(rts.console.events, std::vector<std::string>(3, "ObjectChanged:cam"));

    struct Look
    {
        _Point3<float> target;
        _Point3<float> forward;
    };
    // Two equal parts of a unit vector at 45 degrees: the target (10, 21, 31) lies (0, 1, 1) away,
    // which normalises to (0, 0.707, 0.707).
    const float r = 1 / std::sqrt(2.0f);
    // Two rows are degenerate. The first target is the camera's own position, which has no
    // direction and gives the default view along y; the third lies straight up, where the view is
    // parallel to the vertical axis.
    for (const Look& l : {Look{{10, 20, 30}, {0, 1, 0}}, Look{{10, 21, 31}, {0, r, r}}, Look{{10, 20, 40}, {0, 0, 1}},
                          Look{{11, 20, 30}, {1, 0, 0}}})
    {
        // The pose starts turned, so the expected axes can come from LookAt alone and not from
        // what was there before.
        camera.SetPos(At(10, 20, 30, 2.0));
        camera.LookAt(tagVector{l.target.x, l.target.y, l.target.z});
        const _CCoordSystem<float>& p = *camera.GetPos();
        EXPECT_TRUE(Near(p.GetForward(), l.forward)) << l.target.x << " " << l.target.y << " " << l.target.z;
        // A proper rotation: right x forward = up.
        const _Point3<float> x = p.GetRight(), y = p.GetForward(), z = p.GetUp();
        // The cross product is written out to catch a mirrored or skewed frame, which the check of
        // the forward axis would let pass.
        EXPECT_TRUE(Near(_Point3<float>(x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x), z));
        EXPECT_EQ(p.m_Translation, _Point3<float>(10, 20, 30));
    }
}

TEST_F(LinsorTest, DirectionFromScreenRunsThroughThePixel)
{
    camera.SetPos(At(0, 0, 0));
    EXPECT_TRUE(Near(camera.GetDirectionFromScreen(160, 120), _Point3<float>(0, 1, 0)));
    // The top edge lies half the field of view above the view direction.
    const _Point3<float> up = camera.GetDirectionFromScreen(160, 0);
    EXPECT_NEAR(std::atan2(up.z, up.y), 0.7853982f / 2, 1e-3f);
    const _Point3<float> right = camera.GetDirectionFromScreen(320, 120);
    EXPECT_GT(right.x, 0.0f);
    // A closed target has no pixels: the view direction, never a division by zero.
    device.Close();
    EXPECT_TRUE(Near(camera.GetDirectionFromScreen(5, 5), _Point3<float>(0, 1, 0)));
}

TEST_F(LinsorTest, AfterLoadFindsTheStandardGUIAndTheFrameTime)
{
    EXPECT_EQ(camera.GetGUIHandle(), gui.GetHandle());
    // Equality of the addresses, not of the values, shows that the camera reads the live frame
    // time.
    EXPECT_EQ(Linsor::sm_pdwFrameTime, &rts.frame.ms);
    FakeDescriptor d;
    Linsor lonely(NewGuid(), CLSID_Linsor, &d);
    // The runtime has to know the second camera by name and handle before its AfterLoad runs.
    rts.Track(&lonely, "lonely");
    // Takes the GUI out of the lookup by handle.
    rts.Remove(gui.GetHandle());
    GUID g = gui.GetHandle().Get();
    rts.hasFrame = false;
    rts.messages.clear();
    lonely.AfterLoad();
    // Without the system value the pointer leads to a fallback of 50 ms instead of null, so code
    // that reads through it needs no check. The pointer is static, so the fixture's camera changes
    // over as well.
    EXPECT_EQ(*Linsor::sm_pdwFrameTime, 50u);
    // The name still leads to the GUI, which no longer answers.
    EXPECT_EQ(rts.messages, (std::vector<std::string>{"0 Linsor::AfterLoad: GUI QueryInterfcae failed",
                                                      "2 Linsor::AfterLoad: Can't get frametime system value"}));
    (void)g;
}

TEST_F(LinsorTest, TheRecordIsStoredAndReadBackByteForByteAndAnotherVersionIsRefused)
{
    float fov = 1.1f;
    camera.SetFov(&fov);
    SetShowFPS(4);
    TestMaster master(false);
    rts.Track(&master, "master");
    ASSERT_TRUE(camera.Lock(master.GetHandle()));
    // A frame is needed to fill LastRenderPos, here from the locked master and not from the
    // camera's own place.
    camera.Run(0);
    MemoryStorage out;
    ASSERT_EQ(camera.Serialize(&out), 1);
    // Offsets used below: version 0, Fov 4, ZNear 8, ZFar 12, the two handles of 20 bytes at 16
    // and 36, ShowFPS 56, LastRenderPos with 52 bytes at 60, and the stack at 112. One entry in
    // the stack brings the total to 136 bytes.
    const std::vector<BYTE>& b = out.Bytes();
    // version, Fov, ZNear, ZFar, GUI and MyMaster handles, ShowFPS, LastRenderPos, the stack.
    ASSERT_GE(b.size(), 4u + 12 + 40 + 4 + 52 + 8 + 16);
    // Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
    // trouble when reading from a byte buffer.
    auto u32 = [&](size_t at)
    {
        std::uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto f32 = [&](size_t at)
    {
        float v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 1u);
    EXPECT_EQ(f32(4), 1.1f);
    EXPECT_EQ(f32(8), 4.0f);
    EXPECT_EQ(f32(12), 3200.0f);
    EXPECT_EQ(u32(16), 1u);
    EXPECT_EQ(std::memcmp(b.data() + 20, &gui.GetHandle().Get(), 16), 0);
    EXPECT_EQ(u32(36), 1u);
    EXPECT_EQ(u32(56), 4u);
    EXPECT_EQ(u32(60), 1u);
    // 60 + 4 + 36 = 100. The master stands at the origin, so x is 0; the camera's own position
    // would have given 10.
    EXPECT_EQ(f32(60 + 4 + 36), 0.0f) << "the translation follows the nine rotation floats";
    EXPECT_EQ(u32(112), 1u);
    // The number of stacked masters, followed at 120 by the GUID of the one that holds the lock.
    EXPECT_EQ(u32(116), 1u);
    EXPECT_EQ(std::memcmp(b.data() + 120, &master.GetHandle().Get(), 16), 0);

    FakeDescriptor d;
    Linsor copy(camera.GetHandle(), CLSID_Linsor, &d);
    MemoryStorage in(b);
    ASSERT_EQ(copy.Serialize(&in), 1);
    MemoryStorage again;
    ASSERT_EQ(copy.Serialize(&again), 1);
    // Comparing the whole output also covers the fields that have no check of their own above.
    EXPECT_EQ(again.Bytes(), b);

    // Another version, and a record cut short anywhere, are refused.
    std::vector<BYTE> bad = b;
    // The version is stored with its low byte first, so this one byte turns 1 into 2.
    bad[0] = 2;
    MemoryStorage wrong(bad);
    EXPECT_EQ(copy.Serialize(&wrong), 0);
    // The cuts fall inside the version, inside the GUI handle, inside the rotation of
    // LastRenderPos, inside the stack's count and shortly before the end, so a failed read is
    // tested in each kind of field.
    for (size_t cut : {size_t(2), size_t(30), size_t(70), size_t(118), b.size() - 5})
    {
        MemoryStorage shortRecord(std::vector<BYTE>(b.begin(), b.begin() + std::ptrdiff_t(cut)));
        FakeDescriptor dd;
        // A fresh object for each cut, so nothing read from the previous, longer or shorter record
        // can influence the result.
        Linsor c(NewGuid(), CLSID_Linsor, &dd);
        EXPECT_EQ(c.Serialize(&shortRecord), 0) << cut;
    }
}

TEST_F(LinsorTest, QueryAnswersItsPartsAndTheFactoryNamesTheClass)
{
    for (DWORD id :
         {ID_ISCO_Camera, ID_ISCO_SZDrawSelf, ID_ISCO_Slave2, ID_ISCO_Pause, ID_ISCO_RtsObject, ID_ISCO_SCOContainer})
    {
        void* part = nullptr;
        EXPECT_TRUE(camera.QueryInterface(id, &part)) << id;
        EXPECT_NE(part, nullptr);
        // Each successful query is matched by a release.
        camera.ReleaseInterface();
    }
    void* part = nullptr;
    EXPECT_FALSE(camera.QueryInterface(ID_ISCO_LevelGfx, &part));
    EXPECT_EQ(camera.GetRunPriority(), RUNPRIORITY_CAMERA);
    LinsorFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Linsor");
    EXPECT_STREQ(factory.GetSCOGroup(0), "Camera");
    // A null name marks the end of the group list.
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    const _GUID g = factory.GetClassGUID();
    const BYTE first[4] = {0xA1, 0x54, 0xC8, 0x41};
    // Compares the first four bytes as they lie in memory; the rest of the GUID is not checked.
    EXPECT_EQ(std::memcmp(&g, first, 4), 0);
}

namespace
{
// Hands Draw3D the editor's camera, with opaque white and no draw test.
class EditorView : public ISZ_DrawSelfParameter
{
public:
    CRECamera camera;
    CRECamera* GetCamera() override { return &camera; }
    bool IsDrawTest() override { return false; }
    DWORD GetColor() override { return 0xFFFFFFFF; }
    float GetAlpha() override { return 1.0f; }
};
} // namespace

// The editor's marker: a flat grey box ZNear in front of the camera, as wide as the view there
// (4:3), drawn in the camera's own axes with the editor's camera, which is loaded again after.
TEST_F(LinsorTest, Draw3DDrawsTheMarkerInFrontOfTheCameraWithTheEditorsCamera)
{
    EditorView editor;
    editor.camera.SetViewport(0, 0, 320, 240);
    editor.camera.SetPerspective(0.75f, 1.0f, 1.0f, 5000.0f);
    CRETransform view;
    // The forward vector is already of unit length, 0.36 + 0.64 = 1, and level, so it is square to
    // the up vector. The view is placed well away from both camera poses, so mixing up the two
    // cameras shows.
    view.SetViewFromFrame(_Point3<float>(-200, -300, 150), _Point3<float>(0.6f, 0.8f, 0), _Point3<float>(0, 0, 1));
    editor.camera.SetTransform(view);
    struct Case
    {
        const char* what;
        _CCoordSystem<float> pose;
        float fov, zNear;
    };
    // The second row changes pose, Fov and near plane together, so a marker with fixed size or
    // fixed axes cannot pass both.
    const Case cases[] = {
        {"the defaults", At(10, 20, 30), 0.7853982f, 4.0f},
        {"turned, wider and farther", At(-50, 80, 5, 1.2), 1.2f, 10.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        camera.SetPos(c.pose);
        camera.SetFov(c.fov);
        camera.SetClippingPlanes(c.zNear, 3200.0f);
        device.draws.clear();
        device.calls.clear();
        camera.Draw3D(&editor);

        ASSERT_EQ(device.draws.size(), 6u) << "the six faces of a box";
        // For the default row this is (10, 24, 30), four units along y from the camera.
        const _Point3<float> centre = c.pose.m_Translation + c.pose.GetForward() * c.zNear;
        // Half the height: sin(0.785) * 4 is about 2.828, which makes the half width 3.771. For
        // the second row sin(1.2) * 10 gives about 9.320 and 12.427.
        const float s = std::sin(c.fov) * c.zNear;
        const _Point3<float> half(s * 4 / 3, 0.32f, s);
        _Point3<float> reach(0, 0, 0);
        for (const CRecordingDevice::CDraw& d : device.draws)
            for (std::uint32_t i = 0; i < d.vertexCount; ++i)
            {
                const CLVertex& v = d.Vertex<CLVertex>(i);
                // The device's world matrix already contains the editor's view, so a vertex goes
                // through it into view space and then back through the inverse view into the
                // world.
                const _Point3<float> world = editor.camera.modelView.inverse.TransformPoint(
                    d.world.matrix.TransformPoint(_Point3<float>(v.x, v.y, v.z)));
                // In the camera's axes.
                const _Point3<float> local = c.pose.m_Rotation.Transposed() * (world - centre);
                // The largest distance from the centre on each axis. A box of the right size but
                // off its centre would reach further on one side and fail too.
                reach = _Point3<float>(std::max(reach.x, std::fabs(local.x)), std::max(reach.y, std::fabs(local.y)),
                                       std::max(reach.z, std::fabs(local.z)));
                // 0.6 * 255 = 153 in the top byte of the colour.
                EXPECT_EQ(v.diffuse >> 24, 153u) << "alpha 0.6";
                EXPECT_EQ((v.diffuse >> 16) & 0xFF, v.diffuse & 0xFF) << "grey";
                EXPECT_EQ((v.diffuse >> 8) & 0xFF, v.diffuse & 0xFF) << "grey";
            }
        EXPECT_TRUE(Near(reach, half, 1e-3f)) << reach.x << " " << reach.y << " " << reach.z;
        // The editor's own camera is loaded again at the end.
        ASSERT_FALSE(device.calls.empty());
        // Checking the last call and then the matrix shows that the marker's own transform does
        // not stay behind for whatever is drawn next.
        EXPECT_EQ(device.calls.back(), "SetWorldTransform");
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(device.world.matrix.m[i], editor.camera.modelView.matrix.m[i], 1e-5f) << i;
    }

    // Without the editor's camera nothing is drawn.
    device.calls.clear();
    camera.Draw3D(nullptr);
    EXPECT_TRUE(device.calls.empty());
}

// Does not use the fixture, so the runtime, the device and the sound manager are set up here and
// taken down by hand at the end.
TEST(LinsorSound, TheCameraHandsItsEyeToTheListener)
{
    CameraRts rts;
    rts.SetAsRuntime();
    CRecordingDevice device;
    device.OpenForTest(320, 240);
    RE = &device;
    Linsor::FindFrameTime(false);
    // Chosen before InitSoundManager, so the manager already starts on the loopback output.
    plat::audio::SetLoopback(true);
    aktenhof_test::MemFileManager files;
    files.Add("snd\\a.wav", tonwart_test::ToneWave(0.05));
    SetIRTS(&rts);
    ASSERT_EQ(InitSoundManager(nullptr, nullptr, &files), S_OK) << GetError();
    FakeDescriptor d;
    Linsor camera(NewGuid(), CLSID_Linsor, &d);
    camera.SetLoading(false);
    rts.Track(&camera, "cam");
    camera.SetPos(At(1000, 0, 0));

    tagFilename name{};
    std::strcpy(name.name, "snd\\a.wav");
    CSoundHandle* sound = nullptr;
    ASSERT_TRUE(SoundLoad("Test", &name, SOUNDTYPE_3D, false, true, false, &sound, 0));
    // The far limit of 40 decides the checks below: the sound at x = 1030 is 1030 away from the
    // origin but 30 away from the camera at x = 1000.
    ASSERT_TRUE(SoundSetMinMaxDistance("Test", sound, 1, 40));
    const _CCoordSystem<float> pos = At(1030, 0, 0);
    ASSERT_TRUE(SoundSetPosition("Test", sound, &pos));
    EXPECT_FALSE(SoundIsNearCamera("Test", sound)) << "the listener starts at the origin";
    camera.Run(0);
    EXPECT_TRUE(SoundIsNearCamera("Test", sound)) << "the frame put the listener at the camera";
    camera.SetPos(At(0, 0, 0));
    // The camera is back at the origin, 1030 from the sound. No frame runs in between, so the
    // change must come from Activate.
    camera.Activate(Handle(), 0);
    EXPECT_FALSE(SoundIsNearCamera("Test", sound)) << "activation hands the listener over too";

    // The sound is given back while its manager still exists; the manager is closed after that.
    SoundRelease("Test", sound);
    CloseSoundManager();
    rts.hasFrame = false;
    // As in the fixture's TearDown, the static pointer must leave this test's runtime before the
    // local object goes out of scope.
    Linsor::FindFrameTime(false);
    SetIRTS(nullptr);
    RE = nullptr;
}
