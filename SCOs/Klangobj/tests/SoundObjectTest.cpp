// Sound objects in the running runtime: Corvane loaded as a module with the sound plug-in, a
// world that the world builder wrote, the file manager serving the sound files and the sound
// manager client rendering into memory, so that what the objects play is heard in the samples.
#include "IAktenhof.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_PrecacheData.h"
#include "ISCO_Sound.h"
#include "MemoryStorage.h"
#include "PackWriter.h"
#include "RETransform.h"
#include "RecordingFeedback.h"
#include "RtsGlobals.h"
#include "RtsObject.h"
#include "RtsObjectFactory.h"
#include "Tonwart.h"
#include "WaveWriter.h"

#include <plat/Audio.h>
#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Render turns milliseconds into frames with this rate, so it has to match the rate of the device;
// 200 ms make 4410 frames.
constexpr std::uint32_t kRate = 22050;

// An unset variable reads as an empty string, because a std::string must not be built from a null
// pointer.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct Message
{
    int level;
    std::string source;
    std::string text;
};

class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        // Null pointers are stored as empty text for the same reason, so a message without a
        // source is still recorded.
        list.push_back({level, source ? source : "", text ? text : ""});
    }
    void OnClose(HANDLE) override {}
    // The source must match entirely, the text only in part, so a test can leave out the end of a
    // message.
    bool Has(const std::string& source, const std::string& part) const
    {
        return std::any_of(list.begin(), list.end(),
                           [&](const Message& m)
                           { return m.source == source && m.text.find(part) != std::string::npos; });
    }
    // Printed beside failed assertions to show what was reported instead.
    std::string All() const
    {
        std::string text;
        for (const Message& m : list)
            text += std::to_string(m.level) + " " + m.source + ": " + m.text + "\n";
        return text;
    }
    // Open to the tests, so that one can empty it and then look only at messages that come later.
    std::vector<Message> list;
};

// Interleaved 16-bit stereo rendered from the sound manager's device.
struct Rendered
{
    std::vector<std::int16_t> frames;
    // Channel 0 is the left and 1 the right: the samples alternate, so the sum starts at the
    // channel's number and steps by two. Half the sample count is the number of frames, and an
    // empty buffer gives 0 instead of dividing by zero.
    double Rms(int channel) const
    {
        double sum = 0;
        for (std::size_t i = channel; i < frames.size(); i += 2)
            sum += double(frames[i]) * frames[i];
        return frames.empty() ? 0.0 : std::sqrt(sum / (frames.size() / 2));
    }
    // The sum of both sides, so a sound panned fully to one side still counts.
    double Loudness() const { return Rms(0) + Rms(1); }
};

Rendered Render(double ms)
{
    Rendered r;
    // Fractions of a frame are cut off: 30 ms are 661.5 frames and become 661, or 1322 samples for
    // both channels.
    const DWORD frames = static_cast<DWORD>(ms * kRate / 1000.0);
    r.frames.resize(std::size_t(frames) * 2);
    plat::audio::RenderLoopback(plat::audio::CurrentDriver(), r.frames.data(), frames);
    plat::audio::ServiceSync();
    return r;
}

// One channel only, so any difference between left and right in the rendered samples comes from
// pan or position, not from the file.
std::vector<std::uint8_t> Tone(double seconds)
{
    wavwriter::WaveSpec w;
    w.channels = 1;
    w.rate = kRate;
    w.samples = wavwriter::Sine(440.0, seconds, kRate, 1);
    return wavwriter::WaveFile(w);
}

// The tests look the objects up by these names and rely on these values. Hum, Music, Right and Far
// loop the same file, while Beep and FarBeep are one-shots. Hum is panned fully right, Far and
// FarBeep lie beyond hearing, Missing names a file that SetUp does not write, and a StepChannel of
// 12 is above what is stored.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Klangobj2d Hum RtsBaseObject\n"
                           "set Hum Filename Sounds\\Hum.wav\n"
                           "set Hum Loop 1\n"
                           "set Hum Panning 1\n"
                           "object Klangobj2d Beep RtsBaseObject\n"
                           "set Beep Filename Sounds\\Beep.wav\n"
                           "object KlangobjStream Music RtsBaseObject\n"
                           "set Music Filename Sounds\\Hum.wav\n"
                           "set Music Loop 1\n"
                           "set Music Channel 3\n"
                           "object Klangobj3d Right RtsBaseObject\n"
                           "set Right Filename Sounds\\Hum.wav\n"
                           "set Right Loop 1\n"
                           "set Right ObjectPos 64 0 0 1 0 0 0 1 0 0 0 1\n"
                           "object Klangobj3d Far RtsBaseObject\n"
                           "set Far Filename Sounds\\Hum.wav\n"
                           "set Far Loop 1\n"
                           "set Far Precache 1\n"
                           "set Far ObjectPos 1000 0 0 1 0 0 0 1 0 0 0 1\n"
                           "object Klangobj3d FarBeep RtsBaseObject\n"
                           "set FarBeep Filename Sounds\\Beep.wav\n"
                           "set FarBeep Precache 1\n"
                           "set FarBeep ObjectPos -2000 0 0 1 0 0 0 1 0 0 0 1\n"
                           "object KlangobjMixer Fader RtsBaseObject\n"
                           "set Fader FadeTime 1000\n"
                           "set Fader Channel 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n"
                           "object KlangobjMixer Setter RtsBaseObject\n"
                           "set Setter Channel 0.25 1 1 1 1 1 1 1\n"
                           "object KlangobjControl Control RtsBaseObject\n"
                           "set Control MasterVolume 0.5\n"
                           "set Control StepChannel 12\n"
                           "set Control GUIChannel 4\n"
                           "object KlangobjFXControl Room RtsBaseObject\n"
                           "set Room DisableRoomFX 1\n"
                           "set Room EffectVolume 0.5\n"
                           "object Klangobj2d Missing RtsBaseObject\n"
                           "set Missing Filename Sounds\\Nothere.wav\n"
                           "object Klangobj2d Corrupt RtsBaseObject\n"
                           "set Corrupt Filename Sounds\\Corrupt.wav\n";

// The world is built and the runtime loaded once for the suite. Each test then gets its own
// directory with a copy of that world, its own file manager and a freshly opened sound manager, so
// changes made by one test do not reach the next. The helpers reach objects by name and work
// through their attribute rows and stored records.
class SoundObjects : public ::testing::Test
{
protected:
    // Takes its paths from the environment. A failed ASSERT leaves this function early, and s_rts
    // then stays null, which SetUp and TearDown check.
    static void SetUpTestSuite()
    {
        const std::string game = Env("LUDEX_GAME_DIR");
        s_work = Env("LUDEX_TEST_WORK");
        for (const char* server : {"/Aktenhof.dll", "/ObjectDB.dll"})
        {
            HMODULE module = plat::Module::Load((game + server).c_str());
            ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
            const auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(module, "DllRegisterServer");
            ASSERT_TRUE(reg && reg() == S_OK) << server;
            // Only the registration is wanted here; SetUp creates the file manager later through
            // its class id.
            plat::Module::Free(module);
        }
        plat::com::CoInitialize(nullptr);
        fs::create_directories(s_work + "/template");
        const std::string description = s_work + "/template/world.txt";
        // The temporary stream is closed at the end of this statement, so the world builder
        // started below finds the complete text.
        std::ofstream(description) << kWorld;
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " +
                                    Env("KLANGOBJ_TEST_PLUGINS") + " --out " + s_work + "/template/world " +
                                    description + " 2>" + s_work + "/template/builder.txt";
        // The builder's error output was sent to builder.txt in the template directory, the place
        // to look when this fails.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
        ASSERT_NE(s_runtime, nullptr) << plat::Module::LastErrorText();
        s_rts = plat::Module::Function<IRTS* (*)()>(s_runtime, "GetIRTS")();
        g_pRTS = s_rts;
    }

    static void TearDownTestSuite()
    {
        plat::Module::Free(s_runtime);
        g_pRTS = nullptr;
        plat::com::CoUninitialize();
    }

    // The order matters: files and pack are written first, then the file manager is opened on
    // them, then the sound manager on the file manager, and last the world is loaded and started,
    // whose objects need both.
    void SetUp() override
    {
        ASSERT_NE(s_rts, nullptr);
        // Time comes from a clock driven by hand, so results do not hang on how fast the machine
        // runs.
        m_clock.SetStepPerRead(1000);
        plat::Clock::SetSource(&m_clock);
        m_base = s_work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // What an earlier run of the same test left behind would otherwise mix with the new files.
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data/Sounds");
        // The half-second tone is for the loops. The tenth of a second is short enough for a test
        // to render past its end.
        WriteFile("Sounds/Hum.wav", Tone(0.5));
        WriteFile("Sounds/Beep.wav", Tone(0.1));
        // Starts like a WAVE file but breaks off after 15 bytes, inside the name of the format
        // chunk, so opening succeeds and reading the format cannot.
        WriteFile("Sounds/Corrupt.wav",
                  {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'W', 'A', 'V', 'E', 'f', 'm', 't'});
        // The world consists of both files. Copying them keeps the template as the builder wrote
        // it.
        for (const char* ext : {".od2", ".oi2"})
            fs::copy_file(s_work + "/template/world" + ext, m_base + "/Data/TH" + ext);
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_USESINGLEFILES, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        s_rts->SetFileManager(m_files);
        s_rts->SetMessageListener(&m_messages);

        // As the host opens the sound manager client, rendering into memory.
        plat::audio::SetLoopback(true);
        // Connects the client with the runtime, whose message listener is m_messages; there the
        // tests find the client's messages.
        SetIRTS(s_rts);
        ASSERT_EQ(InitSoundManager(nullptr, nullptr, m_files), S_OK) << GetError();
        // The listener outlives the client's closing: every test starts at the origin.
        CRETransform origin;
        origin.matrix.Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        // The listener carries its matrix and the inverse of it, so the two have to be set
        // together.
        origin.inverse.SetRigidInverse(origin.matrix);
        ASSERT_TRUE(SetSoundListenerPosition(&origin));

        // Init brings in the plug-ins that LoadDB needs to create the stored sound objects; frames
        // run only after Start.
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("KLANGOBJ_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/TH").c_str()), S_OK) << m_messages.All();
        ASSERT_TRUE(s_rts->Start());
    }

    // Runs SetUp backwards. The world is closed while the sound manager is still open, because the
    // objects release their sounds when they are destroyed.
    void TearDown() override
    {
        if (!s_rts)
            return;
        s_rts->Stop();
        s_rts->CloseDB();
        s_rts->Uninit();
        CloseSoundManager();
        SetIRTS(nullptr);
        s_rts->SetMessageListener(nullptr);
        s_rts->SetFileManager(nullptr);
        if (m_files)
        {
            m_files->Uninit();
            // Releases whatever references are left, since the next test creates a file manager of
            // its own.
            while (m_files->Release() != 0)
            {
            }
        }
        // The clock is a member of this fixture and is about to be destroyed, so it must not stay
        // installed.
        plat::Clock::SetSource(nullptr);
    }

    // The name is relative to the test's Data directory. The stream is binary, so no byte is
    // changed on the way.
    void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(m_base + "/Data/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // An unknown name is reported as a failure but does not end the test; the caller gets a null
    // handle.
    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        EXPECT_FALSE(object.IsNull()) << name;
        return object;
    }
    // The caller has to give the object back through ReleaseInterface of the runtime.
    RtsObject* Instance(const char* name)
    {
        void* part = nullptr;
        EXPECT_TRUE(Object(name).QueryInterface(ID_ISCO_RtsObject, &part)) << name;
        // The untyped pointer has to become the interface it was asked for first; only from there
        // does the cast down to RtsObject find the right address.
        return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    }
    // Goes through the attribute rows, so range limits and immediate effects of the setters take
    // part. The value must point to the row's own type, such as int for Channel and float for
    // Volume. False means that the name was not found or that the setter refused.
    bool SetAttribute(const char* name, const char* attribute, void* value)
    {
        RtsObject* object = Instance(name);
        if (!object)
            return false;
        Attribute row{};
        bool set = false;
        for (DWORD i = 0; object->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strcmp(row.name, attribute) == 0)
            {
                set = row.set(object, value);
                break;
            }
        s_rts->ReleaseInterface(object);
        return set;
    }
    // What was mixed before a stop may still be queued: the first few milliseconds are skipped.
    static bool Silent()
    {
        Render(30);
        const double loudness = Render(100).Loudness();
        EXPECT_LT(loudness, 5.0);
        return loudness < 5.0;
    }
    bool Active(const char* name) { return s_rts->IsActive(Object(name)); }
    void Activate(const char* name) { s_rts->Activate(Handle(), Object(name), true, true); }
    void Deactivate(const char* name) { s_rts->Deactivate(Handle(), Object(name), true); }
    // At the default of 20 a frame, 50 frames cover the FadeTime of 1000 given to Fader.
    void Frames(int count, DWORD delta = 20)
    {
        for (int i = 0; i < count; ++i)
            s_rts->Run(delta);
    }
    // The object's stored record.
    std::vector<BYTE> Record(const char* name)
    {
        // Writes through the object's own Serialize into empty memory, so a test can compare and
        // alter single bytes.
        RtsObject* object = Instance(name);
        MemoryStorage out;
        out.Open(nullptr, 0);
        EXPECT_EQ(object->Serialize(&out), 1) << name;
        s_rts->ReleaseInterface(object);
        return out.Bytes();
    }
    // Reads the bytes into the living object, not into a new one: 1 means accepted, 0 refused. A
    // refused record may still have replaced some values.
    int Load(const char* name, std::vector<BYTE> bytes)
    {
        RtsObject* object = Instance(name);
        MemoryStorage in(std::move(bytes));
        const int result = object->Serialize(&in);
        s_rts->ReleaseInterface(object);
        return result;
    }

    // Read through the row's getter to learn which name the object really kept. An object without
    // such a row gives an empty string.
    std::string Filename(const char* name)
    {
        char value[256] = {};
        RtsObject* object = Instance(name);
        Attribute row{};
        for (DWORD i = 0; object && object->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strcmp(row.name, "Filename") == 0)
                row.get(object, value);
        if (object)
            s_rts->ReleaseInterface(object);
        return value;
    }
    // The values of the sound object's own rows, read through their getters.
    std::vector<BYTE> Values(const char* name)
    {
        std::vector<BYTE> values;
        RtsObject* object = Instance(name);
        Attribute row{};
        char className[64] = {};
        for (DWORD i = 0; object && object->GetAttributeInfo(i, &row, className, true); ++i)
        {
            // Left out because a copy need not agree with its original in these rows, its name for
            // one.
            if (std::strcmp(className, "RtsObject") == 0)
                continue;
            // Room for 256 bytes per element, filled with zeros, so bytes a getter does not write
            // compare equal. A row with count 1 takes 256 bytes.
            std::vector<BYTE> value(256 * std::size_t(row.count));
            EXPECT_TRUE(row.get(object, value.data())) << row.name;
            values.insert(values.end(), value.begin(), value.end());
        }
        if (object)
            s_rts->ReleaseInterface(object);
        return values;
    }
    // The type has to be the one belonging to the id, since the cast from the untyped pointer
    // checks nothing. Null means the object lacks that interface; otherwise the caller releases it
    // through the interface itself.
    template <typename T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        return Object(name).QueryInterface(id, &part) ? static_cast<T*>(part) : nullptr;
    }

    static inline std::string s_work;
    static inline HMODULE s_runtime = nullptr;
    static inline IRTS* s_rts = nullptr;
    plat::ManualClock m_clock{5000};
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    std::string m_base;
};

TEST_F(SoundObjects, A2DSoundPlaysWhileActiveAndAOneShotDeactivatesItselfWhenItEnds)
{
    EXPECT_LT(Render(100).Loudness(), 1.0) << "nothing plays before activation";
    Activate("Hum");
    Frames(1);
    const Rendered playing = Render(200);
    EXPECT_GT(playing.Loudness(), 1000.0);
    // Hum has a pan of 1 and its file has one channel, so the difference can only come from the
    // pan.
    EXPECT_GT(playing.Rms(1), playing.Rms(0) * 1.5) << "panned to the right";
    Frames(30);
    EXPECT_TRUE(Active("Hum")) << "a looping sound keeps its object running";
    Deactivate("Hum");
    EXPECT_TRUE(Silent());

    Activate("Beep");
    Frames(1);
    EXPECT_GT(Render(60).Loudness(), 1000.0);
    // With the 60 ms above, 260 ms have been rendered, well past the 100 ms of the beep.
    Render(200);
    // The end of a sound is noticed only in Run, and no frame has passed since, so the object is
    // still active here.
    EXPECT_TRUE(Active("Beep"));
    Frames(1);
    EXPECT_FALSE(Active("Beep")) << "deactivated in the first frame after the sound ended";
    EXPECT_LT(Render(100).Loudness(), 1.0);
}

TEST_F(SoundObjects, AStreamPlaysOnItsChannelUntilDeactivated)
{
    Activate("Music");
    Frames(1);
    const double full = Render(200).Loudness();
    EXPECT_GT(full, 1000.0);
    // Halving channel 3 must change nothing yet, although the world gives Music that channel.
    ASSERT_TRUE(MixerSetVolume(3, 0.5f));
    // Thrown away, because it may still hold samples mixed before the change.
    Render(50);
    EXPECT_NEAR(Render(200).Loudness() / full, 1.0, 0.05) << "loaded on channel 0 until Channel is set";
    int channel = 3;
    // The attribute gets the value it already has; it is the setting that moves the playing sound
    // to channel 3, where the volume is 0.5.
    ASSERT_TRUE(SetAttribute("Music", "Channel", &channel));
    Render(50);
    EXPECT_NEAR(Render(200).Loudness() / full, 0.5, 0.05);
    Deactivate("Music");
    EXPECT_TRUE(Silent());
}

TEST_F(SoundObjects, A3DSoundIsHeardFromItsSideAndMutedBeyondItsMaximumDistance)
{
    Activate("Right");
    Frames(1);
    const Rendered right = Render(200);
    // A lower limit than for the 2D sounds, as this one is heard from a distance of 64.
    EXPECT_GT(right.Rms(0) + right.Rms(1), 500.0);
    EXPECT_GT(right.Rms(1), right.Rms(0) * 1.5) << "louder on the near side";
    Deactivate("Right");
    EXPECT_TRUE(Silent());

    // Looping and far: active, muted, silent; it plays once the listener comes near.
    Activate("Far");
    Frames(3);
    EXPECT_TRUE(Active("Far"));
    EXPECT_TRUE(Silent());
    CRETransform listener;
    // The shift of -900 brings Far from 1000 to 100 on the listener's right side.
    listener.matrix.Set(1, 0, 0, -900, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    listener.inverse.SetRigidInverse(listener.matrix);
    ASSERT_TRUE(SetSoundListenerPosition(&listener));
    Frames(2);
    const Rendered unmuted = Render(200);
    EXPECT_GT(unmuted.Loudness(), 100.0);
    EXPECT_GT(unmuted.Rms(1), unmuted.Rms(0)) << "the sound lies to the listener's right";

    // A one-shot far away is not played at all.
    Activate("FarBeep");
    // No frame has run: the object gave up within its own activation.
    EXPECT_FALSE(Active("FarBeep"));
}

TEST_F(SoundObjects, TheMixerSetsChannelsAtOnceOrFadesThemLinearly)
{
    Activate("Setter");
    // Setter has no fade time, so its first value stands on channel 1 straight away; channel 0 is
    // the master volume and not part of the list.
    EXPECT_FLOAT_EQ(MixerGetVolume(1), 0.25f);
    // Brings channel 1 back to 1, where Setter left channels 2 to 8, so that the fade starts from
    // the same value everywhere.
    ASSERT_TRUE(MixerSetVolume(1, 1.0f));
    Activate("Fader");
    // 25 frames of 20 make 500, half of the fade time: from 1 towards 0.5 that is 0.75. The
    // tolerance of 0.03 equals three frames.
    Frames(25);
    EXPECT_NEAR(MixerGetVolume(1), 0.75f, 0.03f);
    EXPECT_NEAR(MixerGetVolume(7), 0.75f, 0.03f);
    // 55 frames make 1100, past the end at 1000, so the target must now be met exactly and not
    // just nearly.
    Frames(30);
    EXPECT_FLOAT_EQ(MixerGetVolume(1), 0.5f);
    // Deactivation keeps where the mixer stands.
    Deactivate("Fader");
    EXPECT_FLOAT_EQ(MixerGetVolume(1), 0.5f);
}

TEST_F(SoundObjects, TheControlSetsTheMasterVolumeAndTheCategoryChannels)
{
    Activate("Control");
    // Mixer channel 0 holds the master volume.
    EXPECT_FLOAT_EQ(MixerGetVolume(0), 0.5f);
    // System 1 is the step category and system 5 the GUI.
    EXPECT_EQ(MixerGetSystemChannel(1), 8) << "a step channel of 12 is stored as 8";
    EXPECT_EQ(MixerGetSystemChannel(5), 4);
    // While active, a change applies at once.
    float master = 0.8f;
    ASSERT_TRUE(SetAttribute("Control", "MasterVolume", &master));
    EXPECT_FLOAT_EQ(MixerGetVolume(0), 0.8f);
}

TEST_F(SoundObjects, TheRoomEffectControlReplacesTheLevelsRoomTypes)
{
    DWORD primary = 0;
    // The room type is read back from the audio device itself, which needs the handle of the
    // primary provider.
    ASSERT_TRUE(GetProviderHandle(GetPrimaryProviderName(), primary));
    int environment = 5;
    // The object is still inactive, so this only stores the value; activation brings it into
    // effect.
    ASSERT_TRUE(SetAttribute("Room", "SoundEnvironment", &environment));
    Activate("Room");
    EXPECT_EQ(plat::audio::RoomType(primary), 5);
    EXPECT_FLOAT_EQ(MixerGetFXLevel(), 0.5f);
    // The camera's room type is ignored.
    SoundSetRoomType("camera", 7);
    // Still the fixed environment, although the call above asked for 7.
    EXPECT_EQ(plat::audio::RoomType(primary), 5);
    environment = 9;
    ASSERT_TRUE(SetAttribute("Room", "SoundEnvironment", &environment));
    EXPECT_EQ(plat::audio::RoomType(primary), 9);
    // Giving the rooms back to the level.
    bool disable = false;
    // Switching the attribute off while active lifts the block, and the same call with 7 now gets
    // through.
    ASSERT_TRUE(SetAttribute("Room", "DisableRoomFX", &disable));
    SoundSetRoomType("camera", 7);
    EXPECT_EQ(plat::audio::RoomType(primary), 7);
}

TEST_F(SoundObjects, StoredRecordsReadBackByteForByteAndNewerVersionsAreRefused)
{
    for (const char* name : {"Hum", "Music", "Right", "Fader", "Control", "Room"})
    {
        SCOPED_TRACE(name);
        const std::vector<BYTE> record = Record(name);
        // Loading an object's own record must leave it as it was, which the second recording
        // shows.
        ASSERT_EQ(Load(name, record), 1);
        EXPECT_EQ(Record(name), record);
        std::vector<BYTE> newer = record;
        // The first byte is the low end of the version word, so this turns the version into 9,
        // above those the classes write.
        newer[0] = 9;
        EXPECT_EQ(Load(name, newer), 0);
        // Ten bytes end inside the record. For Hum the version and the pan are complete and the
        // base's version is cut in two.
        std::vector<BYTE> cut(record.begin(), record.begin() + 10);
        EXPECT_EQ(Load(name, cut), 0) << "a cut record is refused";
        // Only the size is compared: the cut record may have replaced values before it was
        // refused.
        EXPECT_EQ(Record(name).size(), record.size());
    }
    // The 2D record: its version 2 and pan, then the base's version 4, the name and its values.
    const std::vector<BYTE> hum = Record("Hum");
    // The 15 counts the 14 characters of the file name and its closing zero. These 16 bytes come
    // before the name, which therefore starts at index 16.
    const BYTE head[] = {2, 0, 0, 0, 0, 0, 0x80, 0x3F, 4, 0, 0, 0, 15, 0, 0, 0};
    ASSERT_GT(hum.size(), sizeof(head) + 15);
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), hum.begin()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&hum[16])), "Sounds\\Hum.wav");
    std::vector<BYTE> version1 = hum;
    // Older records are refused as well, since SerializePanned asks for the exact version.
    version1[0] = 1;
    EXPECT_EQ(Load("Hum", version1), 0) << "a 2D record reads only its own version";
}

TEST_F(SoundObjects, TheFactoriesStoreTheirVersionsAsTheTableGivesThem)
{
    // The class name, the factory version, and what the factory stores: the version, then for
    // the first and the 3D sound one switch byte.
    const struct
    {
        const char* name;
        int version;
        // The sizes are the four bytes of the version plus the switch byte where there is one. The
        // three control classes have factory version 1 although their objects write 4.
        std::size_t stored;
    } cases[] = {{"Klangobj", 4, 5},        {"Klangobj2d", 2, 4},    {"KlangobjStream", 1, 4},   {"Klangobj3d", 3, 5},
                 {"KlangobjControl", 1, 4}, {"KlangobjMixer", 1, 4}, {"KlangobjFXControl", 1, 4}};
    for (const auto& c : cases)
    {
        RtsObjectFactory* factory = nullptr;
        // The factories are counted from 0 until the runtime returns null.
        for (int i = 0; RtsObjectFactory* f = s_rts->GetFactory(i); ++i)
            if (std::strcmp(f->GetClassName(), c.name) == 0)
                factory = f;
        ASSERT_NE(factory, nullptr) << c.name;
        EXPECT_EQ(factory->GetSCOVersion().GetVersion(), c.version) << c.name;
        MemoryStorage out;
        out.Open(nullptr, 0);
        ASSERT_EQ(factory->Serialize(&out), 1) << c.name;
        ASSERT_EQ(out.Bytes().size(), c.stored) << c.name;
        DWORD stored = 0;
        // The version is taken from the first four bytes, which come before any switch byte.
        std::memcpy(&stored, out.Bytes().data(), 4);
        EXPECT_EQ(stored, DWORD(c.version)) << c.name;
    }
}

TEST_F(SoundObjects, AMissingOrCorruptFileGivesTheClientsMessageAndDeactivatesTheObject)
{
    Activate("Missing");
    // The failed load deactivates the object inside Activate, before any frame.
    EXPECT_FALSE(Active("Missing"));
    EXPECT_TRUE(m_messages.Has("SoundManager", "Unable to open file Nothere.wav.")) << m_messages.All();
    Activate("Corrupt");
    EXPECT_FALSE(Active("Corrupt"));
    // The message begins with the name of the class, which the object hands to the client when
    // loading.
    EXPECT_TRUE(m_messages.Has("SoundManager", "Klangobj2d[SoundLoad: 'Sounds\\Corrupt.wav']: The WAVE file"))
        << m_messages.All();
    // A few frames show that nothing tries to play again afterwards.
    Frames(3);
    EXPECT_LT(Render(100).Loudness(), 1.0);
}
TEST_F(SoundObjects, SavedAndLoadedObjectsKeepTheirValuesAndActiveLoopsPlayOn)
{
    float volume = 0.5f;
    // Fully left, the opposite of what the world gives Hum, so a value that was not stored would
    // be heard on the wrong side.
    float pan = -1.0f;
    bool on = true;
    float maximum = 300.0f;
    float master = 0.7f;
    int fade = 250;
    int environment = 6;
    ASSERT_TRUE(SetAttribute("Hum", "Volume", &volume));
    ASSERT_TRUE(SetAttribute("Hum", "Panning", &pan));
    // The debug switches go on for Hum, whose message is looked for after loading.
    ASSERT_TRUE(SetAttribute("Hum", "LocalDebug", &on));
    ASSERT_TRUE(SetAttribute("Hum", "GlobalDebug", &on));
    ASSERT_TRUE(SetAttribute("Right", "MaxDistance", &maximum));
    ASSERT_TRUE(SetAttribute("Control", "MasterVolume", &master));
    ASSERT_TRUE(SetAttribute("Fader", "FadeTime", &fade));
    ASSERT_TRUE(SetAttribute("Room", "SoundEnvironment", &environment));
    Activate("Hum");
    Activate("Right");
    Activate("Beep");
    // Nothing is rendered after this frame, so Beep is still sounding and is stored as active.
    Frames(1);
    const char* const names[] = {"Hum", "Beep", "Music", "Right", "Far", "Fader", "Control", "Room"};
    std::vector<std::vector<BYTE>> before;
    for (const char* name : names)
        before.push_back(Record(name));

    // The world is stopped before it is stored, and the records taken above are what the loaded
    // world has to match.
    s_rts->Stop();
    ASSERT_EQ(s_rts->SaveDB((m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    s_rts->CloseDB();
    EXPECT_TRUE(Silent()) << "closing the world releases its sounds";
    ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    ASSERT_TRUE(s_rts->Start());

    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(Record(names[i]), before[i]) << names[i];
    EXPECT_TRUE(Active("Hum"));
    EXPECT_TRUE(Active("Right"));
    // Loaded as active; only its first Run decides that a one-shot is over.
    EXPECT_TRUE(Active("Beep"));
    // Emptied so that the message checked below can only come from the frame that follows.
    m_messages.list.clear();
    Frames(1);
    EXPECT_TRUE(Active("Hum")) << "an active loop plays on";
    EXPECT_TRUE(Active("Right"));
    EXPECT_FALSE(Active("Beep")) << "a one-shot counts as ended";
    // The text ending in Run proves that the loop was started by the frame after loading and not
    // by an activation.
    EXPECT_TRUE(m_messages.Has("Klangobj2d", "Playing Hum (Run)")) << m_messages.All();
    Render(30);
    EXPECT_GT(Render(200).Loudness(), 1000.0) << "both loops heard";
    // With Right silent, the rendered samples hold Hum alone and its pan can be measured.
    Deactivate("Right");
    Render(30);
    const Rendered hum = Render(200);
    EXPECT_GT(hum.Loudness(), 300.0);
    EXPECT_GT(hum.Rms(0), hum.Rms(1) * 1.5) << "panned to the left as stored";
    // Now the other way round, so the side of Right is measured without Hum.
    Deactivate("Hum");
    Activate("Right");
    Frames(1);
    Render(30);
    const Rendered right = Render(200);
    EXPECT_GT(right.Rms(1), right.Rms(0) * 1.5);
}
TEST_F(SoundObjects, WakingUpPlaysAnActiveSoundAndFallingAsleepWaitsWhileItPlays)
{
    // One call on an object in a given state, the answer it must give and whether it is heard
    // afterwards.
    struct Case
    {
        const char* name;
        bool active;
        bool wake; // else fall asleep
        DWORD result;
        bool heard;
    };
    // Waking answers 1000 for both classes: Klangobj2d returns it itself, while KlangobjStream
    // passes on what its base returns. For falling asleep, 1 means not yet and 0 means the object
    // may sleep.
    const Case cases[] = {
        {"Hum", false, true, 1000, false},                                    // nothing to play for an inactive object
        {"Music", false, true, 1000, false}, {"Hum", true, true, 1000, true}, // played again
        {"Music", true, true, 1000, true},   {"Hum", true, false, 1, true},   // asks again while active
        {"Right", true, false, 1, true},                                      // asks again while playing
        {"Hum", false, false, 0, false},                                      // stopped, may sleep
        {"Right", false, false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.active ? " active" : " inactive") + (c.wake ? " wake" : " sleep"));
        if (c.active)
        {
            Activate(c.name);
            // The frame lets the activated object run once, as in play, before the call under
            // test.
            Frames(1);
        }
        RtsObject* object = Instance(c.name);
        ASSERT_NE(object, nullptr);
        // An inactive object that sleeps was playing until it was deactivated.
        if (!c.active && !c.wake)
        {
            Activate(c.name);
            Frames(1);
            Deactivate(c.name);
        }
        // Called directly on the object, so the answer is seen unaltered and the moment is chosen
        // by the test.
        EXPECT_EQ(c.wake ? object->OnWakeUp() : object->OnFallAsleep(), c.result);
        s_rts->ReleaseInterface(object);
        Render(30);
        const double loudness = Render(100).Loudness();
        if (c.heard)
            EXPECT_GT(loudness, 300.0);
        else
            EXPECT_LT(loudness, 5.0);
        Deactivate(c.name);
        // Ends each case in silence, so that no remaining samples count for the next one.
        Silent();
    }
}

TEST_F(SoundObjects, PrecachingLoadsAheadAndKeepsTheSoundOfAFarLoop)
{
    struct Case
    {
        const char* name;
        float before;   // needed time with no sound loaded
        float loadPart; // LoadData's part
        float after;    // needed time after LoadData
    };
    // Far starts out needing 10. A load part of 0 leaves it there and one of 5 brings it down to
    // 0. Hum does not have Precache set and needs nothing from the start.
    const Case cases[] = {
        {"Far", 10.0f, 0.0f, 10.0f}, // nothing loaded for no time
        {"Far", 10.0f, 5.0f, 0.0f},
        {"Hum", 0.0f, 5.0f, 0.0f}, // not precached: nothing to do
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* data = Part<ISCO_PrecacheData>(c.name, ID_ISCO_PrecacheData);
        ASSERT_NE(data, nullptr);
        EXPECT_FLOAT_EQ(data->NeededTime(), c.before);
        data->LoadData(c.loadPart);
        EXPECT_FLOAT_EQ(data->NeededTime(), c.after);
        // Brings the object back to its starting state, so the second case for Far does not profit
        // from the first.
        data->UnloadData();
        EXPECT_FLOAT_EQ(data->NeededTime(), c.before);
        data->ReleaseInterface();
    }
    // A precached far loop keeps its sound while muted and after deactivation.
    auto* far = Part<ISCO_PrecacheData>("Far", ID_ISCO_PrecacheData);
    ASSERT_NE(far, nullptr);
    Activate("Far");
    Frames(2);
    EXPECT_TRUE(Active("Far"));
    // A needed time of 0 shows that the sound is loaded, though nothing can be heard of it.
    EXPECT_FLOAT_EQ(far->NeededTime(), 0.0f);
    Deactivate("Far");
    EXPECT_FLOAT_EQ(far->NeededTime(), 0.0f);
    far->UnloadData();
    // Only the explicit unloading lets go of the sound, and the needed time is back at 10.
    EXPECT_FLOAT_EQ(far->NeededTime(), 10.0f);
    far->ReleaseInterface();
}

TEST_F(SoundObjects, AnActiveObjectKeepsItsFileAndTheEditorIsToldSo)
{
    static RecordingFeedback feedback; // the world outlives the test body
    // It is static and so may still hold changes from an earlier run of this test in the same
    // process.
    feedback.changes.clear();
    s_rts->SetFeedback(&feedback);
    char beep[256] = "Sounds\\Beep.wav";
    Activate("Hum");
    // The setter reports success although the name stays, so the test has to read the name back.
    // The reported change is what lets the editor show the kept value again.
    ASSERT_TRUE(SetAttribute("Hum", "Filename", beep));
    EXPECT_EQ(Filename("Hum"), "Sounds\\Hum.wav");
    EXPECT_TRUE(std::any_of(feedback.changes.begin(), feedback.changes.end(),
                            [](const RecordingFeedback::Change& c)
                            { return c.object == "Hum" && c.attribute == "Filename"; }));
    Frames(1);
    // Looks at the sound as well as the stored name, since both must be unaffected.
    EXPECT_GT(Render(200).Loudness(), 1000.0) << "the old sound plays on";
    Deactivate("Hum");
    // The same call now takes effect because the object is inactive.
    ASSERT_TRUE(SetAttribute("Hum", "Filename", beep));
    EXPECT_EQ(Filename("Hum"), "Sounds\\Beep.wav");
    // The next activation loads the new file: the short beep, looping.
    Activate("Hum");
    Frames(1);
    EXPECT_GT(Render(300).Loudness(), 1000.0);
    // Loop is still set from the world, so the object stays active with the new file too.
    EXPECT_TRUE(Active("Hum"));
    s_rts->SetFeedback(nullptr);
}

TEST_F(SoundObjects, ACopyTakesTheValuesButPlaysASoundOfItsOwn)
{
    float volume = 0.5f;
    int channel = 5;
    // These differ from what the world file sets, so a copy that merely had the initial values
    // would be noticed.
    ASSERT_TRUE(SetAttribute("Hum", "Volume", &volume));
    ASSERT_TRUE(SetAttribute("Hum", "Channel", &channel));
    float minimum = 100.0f;
    ASSERT_TRUE(SetAttribute("Right", "MinDistance", &minimum));
    // Hum is copied while it plays, the case in which a copy could wrongly take over the active
    // state or the sound itself.
    Activate("Hum");
    Frames(1);
    for (const char* name : {"Hum", "Right", "Fader"})
    {
        SCOPED_TRACE(name);
        Handle copy;
        const std::string copyName = std::string(name) + "Copy";
        s_rts->CopyObject(&copy, Object(name), Object("RtsBaseObject"), copyName.c_str());
        ASSERT_FALSE(copy.IsNull());
        const std::vector<BYTE> original = Values(name);
        // More than one row's worth of bytes, so the comparison below cannot pass on two empty
        // lists.
        EXPECT_GT(original.size(), 256u);
        EXPECT_EQ(Values(copyName.c_str()), original);
    }
    EXPECT_FALSE(Active("HumCopy"));
    Activate("HumCopy");
    Frames(1);
    // The original stops while the copy plays. If they shared one sound, the copy would fall
    // silent here.
    Deactivate("Hum");
    Render(30);
    EXPECT_GT(Render(200).Loudness(), 300.0) << "the copy's sound is its own";
    Deactivate("HumCopy");
    EXPECT_TRUE(Silent());
}
} // namespace
