// The character against the object model's fakes: its interfaces and attribute table, the
// record byte for byte, the frame skeleton, the contact lists, hands, reactions, step sounds and
// the editor services.
#include "FigurantWorld.h"

#include <ISZ_DrawSelfParameter.h>
#include <MemoryStorage.h>
#include <Pixelwerk.h>
#include <REVertex.h>
#include <RecordingDevice.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace figurant_test;

namespace
{
// Drives the character through its attributes, AfterLoad, Run and notifications, then compares the
// fakes' logs, messages and bytes with expected values. FigurantTest builds a runtime and a level
// for each test, swaps in a recording sound table and owns the objects its Make methods create.
// FigurantDrawTest adds a recording device and a camera, and helpers turn the recorded draws back
// into world shapes. The sound table, foot toggle and sound distances are static members shared by
// the characters, so SetUp must reset them or one test would influence the next.
class FigurantTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        ShareRuntime(&rts);
        rts.types.sizes[DT_STRING64] = 64;
        rts.types.sizes[DT_FILENAME] = 256;
        // 28 is the type that the two object-mask rows carry in the attribute table; their value
        // takes four bytes.
        rts.types.sizes[28] = 4;
        // Kept so that TearDown can put the real table back.
        saved = Figurant::s_Sound;
        Figurant::s_Sound = Sounds::Table();
        Sounds::Reset();
        // Zero means the left foot comes first, which the step-sound expectations build on.
        Figurant::sm_iFootToggle = 0;
        Figurant::sm_fMinDistance3DS = 300.0f;
        Figurant::sm_fMaxDistance3DS = 3000.0f;
        rts.Add(&level, "Level");
    }
    void TearDown() override
    {
        // Restores the table alone; the toggle and the distances are set afresh by the next SetUp.
        Figurant::s_Sound = saved;
        ShareRuntime(nullptr);
    }

    TestFigurant& Make(const char* name = "Bob", bool active = true)
    {
        // Incremented before use, so characters and items draw distinct serials from one counter,
        // the first being 101.
        auto f = std::make_unique<TestFigurant>(++serial);
        rts.Add(f.get(), name, level.GetHandle());
        f->SetLevel(level.GetHandle());
        rts.SetActive(f->GetHandle(), active);
        // The fixture takes ownership. The returned reference survives later growth of the vector,
        // because only the pointers move and not the characters.
        characters.push_back(std::move(f));
        return *characters.back();
    }
    Script& MakeScript(const char* name)
    {
        scripts.push_back(std::make_unique<Script>());
        scripts.back()->rts = &rts;
        rts.Add(scripts.back().get(), name);
        return *scripts.back();
    }
    // The default radius of 4 enters the throw arithmetic: 16 for the character plus 4 gives 20.
    Item& MakeItem(const char* name, float radius = 4.0f)
    {
        items.push_back(std::make_unique<Item>(++serial, radius));
        items.back()->rts = &rts;
        rts.Add(items.back().get(), name, level.GetHandle());
        items.back()->SetLevel(level.GetHandle());
        return *items.back();
    }
    // Takes the setter as a member pointer, so one helper serves the reference rows. Setters
    // receive the address of a GUID; this one is a local, valid for the duration of the call.
    static void SetHandle(Figurant& f, bool (Figurant::*set)(void*), const RtsObject* o)
    {
        GUID g = o ? const_cast<RtsObject*>(o)->GetHandle().Get() : GUID{};
        (f.*set)(&g);
    }
    // Answers with a name, so expectations can be written as "Bob" or "Level" instead of handles.
    std::string Parent(RtsObject& o)
    {
        Handle p;
        rts.GetParent(&p, o.GetHandle());
        return rts.Name(p);
    }

    // Members are destroyed in reverse order of declaration, so the runtime and the level outlive
    // the objects in the lists below.
    FRts rts;
    Level level;
    CFigurantSound saved{};
    DWORD serial = 100;
    // The characters go first: they give back what they hold of the others.
    std::vector<std::unique_ptr<Script>> scripts;
    std::vector<std::unique_ptr<Item>> items;
    std::vector<std::unique_ptr<TestFigurant>> characters;
    std::vector<std::unique_ptr<Sensed>> sensed;
};

// ---- class, interfaces, attributes -----------------------------------------------------------

TEST_F(FigurantTest, InterfacesAreItsParts)
{
    Figurant& f = Make();
    // A null out pointer turns the query into a plain yes-or-no question.
    for (DWORD id : {38u, 44u, 48u, 49u, 43u, 30u, 18u, 0u})
        EXPECT_TRUE(f.QueryInterface(id, nullptr)) << id;
    // Such a question must leave the reference count alone; if it added a reference, each support
    // check would leak one.
    const DWORD before = f.GetRefCount();
    EXPECT_TRUE(f.QueryInterface(ID_ISCO_Character2, nullptr));
    EXPECT_EQ(f.GetRefCount(), before);
    void* part = nullptr;
    ASSERT_TRUE(f.QueryInterface(ID_ISCO_Character2, &part));
    // The character has several base classes, so the pointer must be that of the ISCO_Character2
    // part: callers cast the void pointer back without further adjustment.
    EXPECT_EQ(part, static_cast<ISCO_Character2*>(&f));
    // A delivered interface carries one reference, which the next line gives back.
    EXPECT_EQ(f.GetRefCount(), before + 1);
    static_cast<ISCO_Character2*>(part)->ReleaseInterface();

    // Used through the base reference, the way the level sees its contacts.
    ISCO_PassiveContact& contact = f;
    EXPECT_EQ(contact.GetSROType(), eSR_CHARACTER);
    EXPECT_TRUE(contact.IsBlockingLine({0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(contact.GetNumSightSamplePoints(), 1u);
    _CCoordSystem<float> pos;
    pos.m_Translation = {10, 20, 30};
    f.SetPos(pos);
    // One sample point is announced, yet index 3 answers too: the result is the position whatever
    // the index.
    EXPECT_EQ(contact.GetSightSamplePoint(3), _Point3<float>(10, 20, 30));

    // The eye: the frame applied to EyePosition, with a field of view of 1.
    tagVector eye{1, 2, 3};
    f.SetEyePosition(&eye);
    float fov = 0;
    // The frame is not rotated, so the eye lies at the plain sum: 10+1, 20+2, 30+3.
    const _CCoordSystem<float> e = f.GetEyeCoordSystem(0, fov);
    EXPECT_EQ(fov, 1.0f);
    EXPECT_EQ(e.m_Translation, _Point3<float>(11, 22, 33));
    EXPECT_EQ(f.GetEyeCount(), 1);
}

TEST_F(FigurantTest, AttributeTableRowsAndBases)
{
    // The three booleans are compared below with flag1, copy and convert, in this order. The type
    // is the stored number, such as 3 for the float rows and 32 for the rows that hold a handle.
    struct Row
    {
        const char* name;
        DWORD type;
        bool a, b, c;
    };
    const Row rows[] = {
        {"LeftHand", 32, 0, 0, 1},           {"RightHand", 32, 1, 1, 1},       {"eObjectsForRangeTest", 28, 1, 1, 1},
        {"ContactRange", 3, 1, 1, 1},        {"RangeScript", 32, 1, 1, 1},     {"eObjectsForSightTest", 28, 1, 1, 1},
        {"SightRange", 3, 1, 1, 1},          {"HViewAngle", 3, 1, 1, 1},       {"VViewAngle", 3, 1, 1, 1},
        {"ViewWidth", 3, 0, 0, 1},           {"LineTest", 8, 1, 1, 1},         {"SightScript", 32, 1, 1, 1},
        {"FrameTimeForSRTest", 12, 1, 1, 1}, {"HearRange", 3, 1, 1, 1},        {"NoiseScript", 32, 1, 1, 1},
        {"EventScript", 32, 1, 1, 1},        {"SoundConfig", 32, 1, 1, 1},     {"CollisionAlwayser", 32, 1, 1, 1},
        {"CollisionSound", 11, 1, 1, 1},     {"CollisionScript", 32, 1, 1, 1}, {"EyePosition", 5, 0, 0, 1},
        {"ThrowPosition", 5, 0, 0, 1},       {"ThrowPower", 3, 1, 1, 1},       {"OnClickObject", 32, 1, 1, 1},
        {"ReactOnRollOver", 8, 1, 1, 1},     {"KeyName", 6, 1, 1, 1},          {"VelocityOfFall", 3, 1, 1, 1},
        {"ObjectSpeed", 3, 1, 1, 1},         {"DebugMode", 8, 1, 1, 1},        {"MinDistance3DS", 3, 1, 0, 0},
        {"MaxDistance3DS", 3, 1, 0, 0},
    };
    // Ties the table to the literal 31 used as loop bound and as first index past the class's own
    // rows.
    static_assert(std::size(rows) == 31);
    Figurant& f = Make();
    for (DWORD i = 0; i < 31; ++i)
    {
        Attribute a{};
        char cls[64] = {};
        // The last argument false confines the lookup to the class's own rows, so the index is
        // also the position in the table.
        ASSERT_TRUE(f.GetAttributeInfo(i, &a, cls, false)) << i;
        EXPECT_STREQ(cls, "Figurant");
        EXPECT_STREQ(a.name, rows[i].name);
        EXPECT_EQ(DWORD(a.type), rows[i].type) << rows[i].name;
        EXPECT_EQ(a.count, 1u);
        EXPECT_EQ(a.flag1, rows[i].a) << rows[i].name;
        EXPECT_EQ(a.copy, rows[i].b) << rows[i].name;
        EXPECT_EQ(a.convert, rows[i].c) << rows[i].name;
    }
    Attribute a{};
    char cls[64] = {};
    // Index 31 is one past the own rows: refused without the bases, and the first row of Kinetra
    // with them.
    EXPECT_FALSE(f.GetAttributeInfo(31, &a, cls, false));
    ASSERT_TRUE(f.GetAttributeInfo(31, &a, cls, true));
    EXPECT_STREQ(cls, "Kinetra");
    EXPECT_STREQ(a.name, "StartPhase");
    Attribute b{};
    // The same base row, here counted from 0 within the parent's part.
    ASSERT_TRUE(f.GetParentAttr(0, &b, cls));
    EXPECT_STREQ(b.name, "StartPhase");
}

TEST_F(FigurantTest, SettersClampRefuseAndDeriveTangents)
{
    Figurant& f = Make();
    // View angles: outside 0..360 ignored with success; tan(half) in double precision.
    struct Angle
    {
        float set;
        float kept;
        float tangent;
    };
    // A known start, so that the refused values 400 and -1 visibly leave 90 and its tangent in
    // place.
    float h = 90;
    ASSERT_TRUE(f.SetHViewAngle(&h));
    // The rows build on each other, since one character runs through them. The tangent is of the
    // half angle: 90 gives tan 45 = 1, 120 gives tan 60 = 1.732, 0 gives 0.
    for (const Angle& c : {Angle{400, 90, 1.0f}, Angle{-1, 90, 1.0f}, Angle{90, 90, 1.0f}, Angle{120, 120, 1.7320508f},
                           Angle{0, 0, 0.0f}})
    {
        float v = c.set;
        EXPECT_TRUE(f.SetHViewAngle(&v));
        float got = 0;
        f.GetHViewAngle(&got);
        EXPECT_EQ(got, c.kept) << c.set;
        EXPECT_NEAR(f.GetTanHalfH(), c.tangent, 1e-5) << c.set;
    }
    // 270 is within the accepted range. Its half, 135 degrees, has a tangent of -1, and the setter
    // stores that negative value without correcting it.
    float v180 = 270;
    f.SetVViewAngle(&v180);
    EXPECT_LT(f.GetTanHalfV(), 0.0f);
    float v360 = 360;
    f.SetVViewAngle(&v360);
    // Half of 360 is 180 degrees, where the tangent is zero but for rounding. The two checks pin
    // the rounding to the positive side.
    EXPECT_GT(f.GetTanHalfV(), 0.0f);
    EXPECT_LT(f.GetTanHalfV(), 1e-5f);

    // Speeds clamp to 0..500.
    for (auto [in, out] : {std::pair{-3.0f, 0.0f}, std::pair{800.0f, 500.0f}, std::pair{7.5f, 7.5f}})
    {
        // The results start at -1, which no clamped speed can be, so a getter that writes nothing
        // would be noticed.
        float a = in, b = in, r1 = -1, r2 = -1;
        EXPECT_TRUE(f.SetVelocityOfFall(&a));
        EXPECT_TRUE(f.SetObjectSpeed(&b));
        f.GetVelocityOfFall(&r1);
        f.GetObjectSpeed(&r2);
        EXPECT_EQ(r1, out);
        EXPECT_EQ(r2, out);
    }

    // Key names: the roll-over operation refuses 64 characters, the attribute cuts to 63.
    const std::string k64(64, 'k'), k100(100, 'x');
    EXPECT_FALSE(f.SetKeyName(k64.c_str()));
    // The cast picks the overload for strings; a bare nullptr would fit the attribute's void
    // pointer as well.
    EXPECT_FALSE(f.SetKeyName(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(f.SetKeyName(k64.substr(0, 63).c_str()));
    EXPECT_EQ(std::string(f.GetKeyName()), k64.substr(0, 63));
    char buffer[200];
    std::strcpy(buffer, k100.c_str());
    // The cast to void* selects the attribute setter, which shortens 100 characters to 63 and
    // still succeeds, unlike the string overload above.
    EXPECT_TRUE(f.SetKeyName(static_cast<void*>(buffer)));
    char out[64];
    EXPECT_TRUE(f.GetKeyName(static_cast<void*>(out)));
    EXPECT_EQ(std::string(out), std::string(63, 'x'));

    // Class-wide distances refuse a null buffer.
    EXPECT_FALSE(f.GetFigurantMinDistance3DS(nullptr));
    EXPECT_FALSE(f.SetFigurantMaxDistance3DS(nullptr));
    float d = 0;
    EXPECT_TRUE(f.GetFigurantMaxDistance3DS(&d));
    EXPECT_EQ(d, 3000.0f);
}

TEST_F(FigurantTest, ReferenceRowsRefuseTheWrongKind)
{
    Figurant& f = Make();
    PlainObject plain;
    rts.Add(&plain, "Plain");
    // These objects claim just the interface ids listed for them, which is what the reference
    // setters ask about.
    Answering dialog, config;
    dialog.ids = {ID_ISCO_Dialog};
    config.ids = {ID_ISCO_SoundConfig};
    rts.Add(&dialog, "Dialog");
    rts.Add(&config, "Config");
    Item& item = MakeItem("Key");
    Script& script = MakeScript("Brain");

    // kept tells whether the getter returns the object afterwards; a null message means that the
    // setter must stay silent.
    struct Case
    {
        bool (Figurant::*set)(void*);
        bool (Figurant::*get)(void*);
        RtsObject* object;
        bool kept;
        const char* message;
    };
    // The rows share one character. For the rows that refuse, the plain object comes first, while
    // the row is still empty, and the fitting one follows.
    const Case cases[] = {
        {&Figurant::SetLeftHand, &Figurant::GetLeftHand, &plain, false,
         "2 Figurant::SetLeftHand: Bob - Item-Interface failure"},
        {&Figurant::SetLeftHand, &Figurant::GetLeftHand, &item, true, nullptr},
        {&Figurant::SetSoundConfig, &Figurant::GetSoundConfig, &plain, false,
         "1 Figurant::SetSoundConfig: Bob - SoundConfig-Interface failure"},
        {&Figurant::SetSoundConfig, &Figurant::GetSoundConfig, &config, true, nullptr},
        {&Figurant::SetCollisionAlwayser, &Figurant::GetCollisionAlwayser, &plain, false,
         "2 Figurant::SetCollisionAlwayser: Bob - Dialog-Interface failure"},
        {&Figurant::SetCollisionAlwayser, &Figurant::GetCollisionAlwayser, &dialog, true, nullptr},
        // Script rows keep the handle; three of them report a missing script interface.
        {&Figurant::SetNoiseScript, &Figurant::GetNoiseScript, &plain, true,
         "2 Figurant::SetNoiseScript: Bob - Script-Interface failure"},
        {&Figurant::SetEventScript, &Figurant::GetEventScript, &plain, true,
         "2 Figurant::SetEventScript: Bob - Script-Interface failure"},
        {&Figurant::SetCollisionScript, &Figurant::GetCollisionScript, &plain, true,
         "2 Figurant::SetCollisionScript: Bob - Script-Interface failure"},
        {&Figurant::SetRangeScript, &Figurant::GetRangeScript, &plain, true, nullptr},
        {&Figurant::SetSightScript, &Figurant::GetSightScript, &script, true, nullptr},
    };
    for (const Case& c : cases)
    {
        // Emptied for each row, so the count of one below belongs to this setter alone.
        rts.messages.clear();
        GUID g = c.object->GetHandle().Get();
        // The setters return true even for a refused object. The refusal shows in the stored
        // handle and the message, which is why both are checked.
        EXPECT_TRUE((f.*c.set)(&g));
        GUID got{};
        (f.*c.get)(&got);
        EXPECT_EQ(Handle(got) == c.object->GetHandle(), c.kept) << rts.Name(c.object->GetHandle());
        if (c.message)
        {
            ASSERT_EQ(rts.messages.size(), 1u);
            EXPECT_EQ(rts.messages[0], c.message);
        }
        else
            EXPECT_TRUE(rts.messages.empty()) << rts.messages[0];
    }
    // The physics base's row and the character's act on one handle.
    Attribute base{};
    char cls[32];
    DWORD i = 0;
    // Walks through the own and the inherited rows. Comparing the class as well is needed because
    // the name CollisionScript occurs first in Figurant's own rows, and stopping there would test
    // the wrong setter.
    while (f.GetAttributeInfo(i, &base, cls, true) &&
           !(std::strcmp(base.name, "CollisionScript") == 0 && std::strcmp(cls, "Massoria") == 0))
        ++i;
    // The search also ends when the table does; this check tells that case from a hit.
    ASSERT_STREQ(cls, "Massoria");
    GUID g = script.GetHandle().Get();
    // Sets through the base row and reads through the character's getter: a second copy of the
    // handle in either class would show here.
    EXPECT_TRUE(base.set(&f, &g));
    GUID got{};
    f.GetCollisionScript(&got);
    EXPECT_EQ(Handle(got), script.GetHandle());
}

TEST_F(FigurantTest, CollisionSoundSetterLoadsReleasesAndRefusesLongNames)
{
    Figurant& f = Make();
    // Larger than the 256 bytes of a file name, so that the long name below fits with its zero.
    char name[300] = "Bang.wav";
    EXPECT_TRUE(f.SetCollisionSound(name));
    // The distances 300 and 3000 are the class-wide values that SetUp assigned.
    EXPECT_EQ(Sounds::log, std::vector<std::string>{"load Bang.wav 300 3000"});
    EXPECT_NE(f.GetCollisionSoundHandle(), nullptr);
    // 255 characters are already refused. The setter still returns true, so the unchanged old name
    // is the sign of the refusal.
    const std::string longName(255, 'n');
    std::strcpy(name, longName.c_str());
    EXPECT_TRUE(f.SetCollisionSound(name));
    EXPECT_STREQ(f.GetCollisionSoundName(), "Bang.wav");
    // An empty name is valid: it removes the sound and releases the handle.
    name[0] = 0;
    EXPECT_TRUE(f.SetCollisionSound(name));
    EXPECT_EQ(f.GetCollisionSoundHandle(), nullptr);
    EXPECT_EQ(Sounds::log.back(), "release");

    Sounds::loadOk = false;
    std::strcpy(name, "Gone.wav");
    f.SetCollisionSound(name);
    EXPECT_TRUE(rts.Said("1 Figurant::SetCollisionSound: Bob - Couldn't load collision-sound: Gone.wav"));
    // With the sound system unavailable the message differs from that of a failed load, so the two
    // causes can be told apart.
    Sounds::available = false;
    f.SetCollisionSound(name);
    EXPECT_TRUE(rts.Said("1 Figurant::SetCollisionSound: Bob - Tonwart not available"));
}

// ---- record ----------------------------------------------------------------------------------

class Bytes
{
public:
    std::vector<BYTE> b;
    // The low byte comes first: 500, which is 0x1F4, becomes F4 01 00 00.
    void U32(DWORD v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(BYTE(v >> (8 * i)));
    }
    void F32(float f)
    {
        // Copies the bit pattern; a conversion would store the rounded number instead.
        DWORD v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // A handle takes 20 bytes: the int 1, then the 16 bytes of the GUID.
    void H(const Handle& h)
    {
        U32(1);
        const GUID g = h.Get();
        const BYTE* p = reinterpret_cast<const BYTE*>(&g);
        b.insert(b.end(), p, p + 16);
    }
    void B(BYTE v) { b.push_back(v); }
    // The length counts what follows. "Bang.wav" without its zero is 8 and eight bytes, "Door"
    // with it is 5 and five bytes.
    void S(const char* s, bool withZero)
    {
        const DWORD n = DWORD(std::strlen(s)) + (withZero ? 1 : 0);
        U32(n);
        b.insert(b.end(), s, s + n);
    }
};

TEST_F(FigurantTest, RecordStoresByteForByteAndReadsOldVersions)
{
    Figurant& f = Make();
    Item& key = MakeItem("Key");
    Script& brain = MakeScript("Brain");
    // A few rows get values of their own here; the others show up in the record with their
    // defaults, so both kinds are covered.
    SetHandle(f, &Figurant::SetLeftHand, &key);
    SetHandle(f, &Figurant::SetRangeScript, &brain);
    DWORD mask = 5;
    f.SeteObjectsForRangeTest(&mask);
    float angle = 90;
    f.SetHViewAngle(&angle);
    char sound[256] = "Bang.wav";
    f.SetCollisionSound(sound);
    char keyName[64] = "Door";
    f.SetKeyName(static_cast<void*>(keyName));
    tagVector throwAt{1, 2, 3};
    f.SetThrowPosition(&throwAt);
    bool debug = true;
    f.SetDebugMode(&debug);

    MemoryStorage out;
    ASSERT_EQ(f.Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();

    Bytes e;
    // The version comes first, then the rows at fixed offsets up to the sound name: the handles at
    // 4 and 24, the range mask at 44, the contact range at 48. Inserting a field would shift the
    // offsets used further down.
    e.U32(3);
    e.H(key.GetHandle());
    e.H(Handle());
    e.U32(5);
    e.F32(20.0f);
    e.H(brain.GetHandle());
    e.U32(0);
    e.F32(100.0f);
    e.F32(90.0f);
    e.F32(120.0f);
    e.F32(0.2f);
    e.B(1);
    e.H(Handle());
    e.U32(500);
    e.F32(50.0f);
    // Four unset handles, 80 bytes in a row, which end at offset 201.
    for (int i = 0; i < 4; ++i)
        e.H(Handle());
    // The length sits at 201 to 204 and the text at 205 to 212. The corrupt-record test patches
    // these length bytes.
    e.S("Bang.wav", false);
    e.H(Handle());
    e.U32(1);
    // The eye was not set, so its three components still hold their initial -1.
    e.F32(-1);
    e.F32(-1);
    e.F32(-1);
    e.F32(15.0f);
    e.H(Handle());
    e.B(0);
    // Unlike the sound name, the key name is stored with its terminating zero.
    e.S("Door", true);
    e.F32(5.0f);
    e.F32(5.0f);
    e.F32(1);
    e.F32(2);
    e.F32(3);
    e.B(1);
    const std::size_t own = e.b.size();
    // Pins the length before the content is compared. The cut positions 291 and 303 below are
    // counted within these 304 bytes.
    ASSERT_EQ(own, 304u);
    // At least a version number must follow; without this check the read of bytes[own] could go
    // past the end.
    ASSERT_GT(bytes.size(), own + 4);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + own), e.b);
    EXPECT_EQ(bytes[own], Kinetra::Version); // the motion class's part follows

    Figurant& loaded = Make("Loaded");
    MemoryStorage in(bytes);
    ASSERT_EQ(loaded.Serialize(&in), 1);
    // What is left after a complete load serves as the measure for the old versions: they must
    // stop at the same place.
    const std::size_t fullRemaining = in.Remaining();
    EXPECT_STREQ(loaded.GetCollisionSoundName(), "Bang.wav");
    MemoryStorage again;
    ASSERT_EQ(loaded.Serialize(&again), 1);
    // Storing what was loaded must give the same bytes, the inherited parts included. A field that
    // is read wrongly or forgotten shows up here.
    EXPECT_EQ(again.Bytes(), bytes);

    // Version 1 has neither ThrowPosition nor DebugMode, version 2 no DebugMode.
    struct Old
    {
        // from and to bound the bytes cut out to imitate an older record. 291 to 304 are the
        // twelve bytes of ThrowPosition and the one of DebugMode; 303 to 304 is DebugMode alone.
        int version;
        std::size_t from, to;
        tagVector throwAt;
        BYTE debug;
    };
    for (const Old& o : {Old{1, 291, 304, {0, 0, 0}, 0}, Old{2, 303, 304, {1, 2, 3}, 0}})
    {
        std::vector<BYTE> old = bytes;
        // The version is stored low byte first, so replacing byte 0 is enough for small numbers.
        old[0] = BYTE(o.version);
        old.erase(old.begin() + std::ptrdiff_t(o.from), old.begin() + std::ptrdiff_t(o.to));
        Figurant& g = Make("Old");
        MemoryStorage s(old);
        ASSERT_EQ(g.Serialize(&s), 1) << o.version;
        // The 9s here and the 7 below differ from the expected values, so a getter that writes
        // nothing fails the test.
        tagVector t{9, 9, 9};
        g.GetThrowPosition(&t);
        EXPECT_EQ(t.x, o.throwAt.x);
        EXPECT_EQ(t.z, o.throwAt.z);
        BYTE d = 7;
        g.GetDebugMode(&d);
        EXPECT_EQ(d, o.debug);
        // A reader that expected a field the old version lacks would have eaten into the base
        // class's part and left fewer bytes.
        EXPECT_EQ(s.Remaining(), fullRemaining);
    }
}

TEST_F(FigurantTest, CorruptRecordsAreRefused)
{
    Figurant& f = Make();
    char sound[256] = "Bang.wav";
    f.SetCollisionSound(sound);
    MemoryStorage out;
    ASSERT_EQ(f.Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();

    // A refusal can take two forms, a result of 0 or a fault thrown by the storage when the bytes
    // run out. Both are folded into 0, and the starting value 1 makes sure that one of them really
    // happened.
    auto refuse = [&](std::vector<BYTE> record, const char* what)
    {
        Figurant& g = Make("Refused");
        MemoryStorage s(std::move(record));
        int result = 1;
        try
        {
            result = g.Serialize(&s);
        }
        catch (const TestStorageFault&)
        {
            result = 0;
        }
        EXPECT_EQ(result, 0) << what;
    };
    std::vector<BYTE> newer = bytes;
    // One above the current version 3.
    newer[0] = 4;
    refuse(newer, "version 4");
    std::vector<BYTE> longName = bytes;
    // The second and lowest byte of the name's length: 00 01 reads as 0x0100, that is 256, one
    // more than fits in the buffer with a zero. The offset 201 holds because the fields before the
    // name have fixed sizes.
    longName[201] = 0x00;
    longName[202] = 0x01; // 256 bytes
    refuse(longName, "a name of 256 bytes");
    std::vector<BYTE> badHandle = bytes;
    // Byte 4 follows the version and is the low byte of the left hand's leading int.
    badHandle[4] = 2; // a handle whose leading int is not 1
    refuse(badHandle, "a bad handle");
    // The cuts hit different kinds of field: 3 lies within the version, 100 within a handle that
    // spans 93 to 112, and 208 within the sound name at 205 to 212. The later cuts test the rest
    // of the record.
    for (std::size_t cut : {std::size_t(3), std::size_t(100), std::size_t(208), std::size_t(300), std::size_t(310)})
        refuse(std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)), "cut short");
}

TEST_F(FigurantTest, FactoryNamesTheClassAndStoresTheDistances)
{
    FigurantFactory factory;
    const _GUID clsid = factory.GetClassGUID();
    EXPECT_EQ(std::memcmp(&clsid, &CLSID_Figurant, 16), 0);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 3);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Objects");
    // The null after the single group ends the list for a caller that counts upwards.
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    // Two different values, neither of them the default, so swapped or unsaved distances would be
    // noticed.
    Figurant::sm_fMinDistance3DS = 10.0f;
    Figurant::sm_fMaxDistance3DS = 20.0f;
    MemoryStorage out;
    ASSERT_EQ(factory.Serialize(&out), 1);
    // The factory's record is 12 bytes: its version and the two distances.
    Bytes e;
    e.U32(3);
    e.F32(10.0f);
    e.F32(20.0f);
    EXPECT_EQ(out.Bytes(), e.b);
    // Overwritten so that the value read back below can only come from the record.
    Figurant::sm_fMinDistance3DS = 0;
    std::vector<BYTE> old = e.b;
    old[0] = 7; // the version is not checked
    MemoryStorage in(old);
    ASSERT_EQ(factory.Serialize(&in), 1);
    EXPECT_EQ(Figurant::sm_fMinDistance3DS, 10.0f);
    // The result belongs to the caller, hence the delete at the end.
    RtsObject* made = factory.New(Guid(9), CGUID(CLSID_Figurant), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->QueryInterface(ID_ISCO_Character2, nullptr));
    delete made;
}

TEST_F(FigurantTest, CopyGivesTheOwnRowsToTheCopy)
{
    Figurant& f = Make();
    Figurant& copy = Make("Copy");
    float range = 42;
    f.SetContactRange(&range);
    char keyName[64] = "Gate";
    f.SetKeyName(static_cast<void*>(keyName));
    // The copy receives its values through its handle, so it must be registered with the runtime,
    // as Make has done.
    Handle target = copy.GetHandle();
    EXPECT_TRUE(f.OnCopyObject(target));
    float got = 0;
    copy.GetContactRange(&got);
    EXPECT_EQ(got, 42.0f);
    EXPECT_STREQ(copy.GetKeyName(), "Gate");
    // A handle that is not registered resolves to no object, and the copy reports failure.
    Handle nobody(Guid(999999));
    EXPECT_FALSE(f.OnCopyObject(nobody));
}

// ---- frame skeleton and lifecycle ------------------------------------------------------------

TEST_F(FigurantTest, ContactTestsRunOnlyAfterTheTimeIsExceeded)
{
    TestFigurant& f = Make();
    Script& brain = MakeScript("Brain");
    SetHandle(f, &Figurant::SetRangeScript, &brain);
    DWORD mask = 4;
    f.SeteObjectsForRangeTest(&mask);
    f.AfterLoad();
    f.Activate(Handle(), 1000);
    DWORD firstTest = 0;
    // The test interval is left at its default of 500 ms and counts from the activation at 1000.
    // The run at 1500 has reached exactly 500 and does not test; the one at 1520 is the first to
    // exceed it.
    for (DWORD t = 1020; t <= 1600 && !firstTest; t += 20)
    {
        f.Run(t);
        if (level.rangeQueries)
            firstTest = t;
    }
    EXPECT_EQ(firstTest, 1520u);
    // The default contact range of 20 m at 32 units per metre makes 640.
    EXPECT_FLOAT_EQ(level.lastRadius, 20.0f * 32.0f);
    EXPECT_EQ(level.lastMask, 4u);
}

TEST_F(FigurantTest, WithoutItsLevelInterfaceTheCharacterStopsItself)
{
    TestFigurant& f = Make();
    // The empty handle makes AfterLoad fail to find the level interface, the state that the rest
    // of the test examines.
    f.SetLevel(Handle());
    f.AfterLoad();
    EXPECT_TRUE(rts.Said("2 Figurant::AfterLoad: Bob - QueryInterface-Failure from LevelGfx"));
    f.Activate(Handle(), 0);
    // 300 ms are still below the interval of 500, so the missing level is not yet acted on; at 600
    // it is.
    EXPECT_NE(f.Run(300), Figurant::MissingLevelDelay);
    EXPECT_EQ(f.Run(600), Figurant::MissingLevelDelay);
    // Counted rather than searched for, so a message repeated on the earlier run would fail.
    EXPECT_EQ(rts.Count("Bob: ISCO_LevelGfx-Failure! This SCO will be deactivated!"), 1);
    EXPECT_EQ(rts.log.back(), "deactivate Bob");
    // The query copes with the missing level on its own: it returns false and reports.
    EXPECT_FALSE(f.IsObjectVisible(level.GetHandle().ToSCO()));
    EXPECT_TRUE(rts.Said("2 Figurant::IsObjectVisible: Bob: LevelGfx-Interface failure."));
}

TEST_F(FigurantTest, AfterLoadDerivesTangentsBindsScriptsAndTakesBackTheRightHandItem)
{
    TestFigurant& f = Make();
    Item& sword = MakeItem("Sword");
    Script& brain = MakeScript("Brain");
    PlainObject plain;
    rts.Add(&plain, "Plain");
    // Loading writes the fields directly, as the record does.
    f.m_hRightHand = sword.GetHandle();
    // An accepted script for one row and a plain object for the other: the message must name the
    // event row and leave the noise row out.
    f.m_hNoiseScript = brain.GetHandle();
    f.m_hEventScript = plain.GetHandle();
    f.m_fHViewAngle = 90.0f;
    // Just the name is there, as after loading a record; AfterLoad has to fetch the sound itself.
    std::strcpy(f.m_szCollisionSound, "Bang.wav");
    f.AfterLoad();
    EXPECT_NEAR(f.GetTanHalfH(), 1.0f, 1e-6);
    // The vertical angle was not touched, so its default of 120 applies and the tangent is that of
    // 60 degrees.
    EXPECT_NEAR(f.GetTanHalfV(), std::tan(60.0 * 3.14159265358979 / 180.0), 1e-5);
    // The item starts in the level although the hand refers to it. AfterLoad makes it a child of
    // the character and clears its level, so it is not present in both places.
    EXPECT_EQ(Parent(sword), "Bob");
    EXPECT_TRUE(sword.GetLevel().IsNull());
    EXPECT_TRUE(rts.Said("0 Figurant::AfterLoad: Bob: Item 'Sword' moved into the Character2-Container."));
    EXPECT_TRUE(rts.Said("2 Figurant::AfterLoad: Bob - QueryInterface-Failure from EventScript"));
    EXPECT_FALSE(rts.Said("NoiseScript"));
    EXPECT_EQ(Sounds::log, std::vector<std::string>{"load Bang.wav 300 3000"});
    EXPECT_EQ(rts.lines.lines.back(), "[AfterLoad] Loading Collision-Sound");
}

TEST_F(FigurantTest, TheEyeDefaultsFromTheModelOnlyWhenUnset)
{
    TestFigurant& f = Make();
    float factor = 0.5f; // a sphere of radius 16 without a model
    f.SetCollSphereCorrectionFactor(&factor);
    f.OnLoadedATT("Bob.anp");
    // The default scales with the sphere radius of 16: -0.1 times 16 gives -1.6, and 0.8 times 16
    // gives 12.8.
    EXPECT_EQ(f.GetEyePositionValue(), _Point3<float>(0, -1.6f, 12.8f));
    tagVector eye{1, 2, 3};
    f.SetEyePosition(&eye);
    // Loading the same model a second time must not overwrite the eye that was set.
    f.OnLoadedATT("Bob.anp");
    EXPECT_EQ(f.GetEyePositionValue(), _Point3<float>(1, 2, 3));
}

// ---- sight and range contacts ----------------------------------------------------------------

TEST_F(FigurantTest, ContactListsReportEntriesAndExitsOnce)
{
    // Ten objects named A to J, so that finds and reports can be written as letters.
    std::vector<std::unique_ptr<Sensed>> objects;
    ISCO_PassiveContact* c[10];
    for (int i = 0; i < 10; ++i)
    {
        objects.push_back(std::make_unique<Sensed>());
        rts.Add(objects.back().get(), std::string(1, char('A' + i)).c_str());
        c[i] = objects.back().get();
    }
    // Turns "AC" into the contacts of A and C; the letter's distance from 'A' is the index.
    auto list = [&](const std::string& letters)
    {
        std::vector<ISCO_PassiveContact*> v;
        for (char l : letters)
            v.push_back(c[l - 'A']);
        return v;
    };
    // Each step: what the level finds, then what the script hears, then the used slots.
    struct Step
    {
        const char* found;
        const char* heard;
        const char* slots;
    };
    const std::vector<std::vector<Step>> scenarios = {
        // in, quiet, out, removed
        {{"A", "A+", "A"}, {"A", "", "A"}, {"", "A-", "A"}, {"", "", ""}},
        // out and back in the same slot
        {{"AB", "A+ B+", "AB"}, {"B", "A-", "AB"}, {"AB", "A+", "AB"}},
        // a slot removed while the ones behind it are looked at in the same pass
        {{"ABC", "A+ B+ C+", "ABC"}, {"BC", "A-", "ABC"}, {"BC", "", "BC"}},
        // nine found: the ninth waits for a free slot
        {{"ABCDEFGHI", "A+ B+ C+ D+ E+ F+ G+ H+", "ABCDEFGH"},
         {"BCDEFGHI", "A-", "ABCDEFGH"},
         {"BCDEFGHI", "I+", "BCDEFGHI"}},
    };
    for (std::size_t s = 0; s < scenarios.size(); ++s)
    {
        // A fresh character and script per scenario, so each begins with an empty slot list.
        TestFigurant& f = Make("Watcher");
        Script& brain = MakeScript("Brain");
        SetHandle(f, &Figurant::SetRangeScript, &brain);
        DWORD mask = 4;
        f.SeteObjectsForRangeTest(&mask);
        f.AfterLoad();
        for (std::size_t k = 0; k < scenarios[s].size(); ++k)
        {
            const Step& step = scenarios[s][k];
            level.range = list(step.found);
            level.range.push_back(&f); // never its own contact
            // Cleared per step: the quiet steps are proven by an empty list of calls.
            brain.calls.clear();
            f.ContactTests();
            std::string heard;
            for (const Script::Call& call : brain.calls)
            {
                EXPECT_EQ(call.hook, "OnRangeContact");
                ASSERT_EQ(call.params.size(), 3u);
                EXPECT_EQ(call.params[0], "Watcher");
                // Builds text such as "A+ B-" from the hook's parameters: the second names the
                // object, the third tells entry from exit. The order of the calls is thereby
                // checked too.
                heard += (heard.empty() ? "" : " ") + call.params[1] + (call.params[2] == "true" ? "+" : "-");
            }
            // Read after the reports, so an object that has just left still appears: its slot goes
            // at the following test.
            std::string slots;
            for (int i = 0; i < f.GetRangeCount(); ++i)
                slots += rts.Name(f.GetRangeInfo()[i].handle);
            EXPECT_EQ(heard, step.heard) << "scenario " << s << " step " << k;
            EXPECT_EQ(slots, step.slots) << "scenario " << s << " step " << k;
        }
    }
}

TEST_F(FigurantTest, SightTestAsksTheViewVolumeAndAgreesWithTheConeQuery)
{
    TestFigurant& f = Make();
    Script& eyes = MakeScript("Eyes");
    Sensed thing;
    rts.Add(&thing, "Thing");
    level.sight = {&thing};
    float h = 90, range = 100, width = 0.2f;
    f.SetHViewAngle(&h);
    f.SetSightRange(&range);
    f.SetViewWidth(&width);
    tagVector eye{0, 0, 10};
    f.SetEyePosition(&eye);
    f.AfterLoad();
    // No mask: no query.
    SetHandle(f, &Figurant::SetSightScript, &eyes);
    // A script alone does not start the test; the object mask must be non-zero as well.
    f.ContactTests();
    EXPECT_EQ(level.sightQueries, 0);
    DWORD mask = 4;
    f.SeteObjectsForSightTest(&mask);
    f.ContactTests();
    ASSERT_EQ(level.sightQueries, 1);
    EXPECT_NEAR(level.lastTanH, 1.0f, 1e-6);
    // Widths and ranges reach the level in units: 0.2 m becomes 6.4 and 100 m becomes 3200.
    EXPECT_FLOAT_EQ(level.lastWidth, 0.2f * 32.0f);
    EXPECT_FLOAT_EQ(level.lastDepth, 100.0f * 32.0f);
    EXPECT_TRUE(level.lastLineTest);
    // The character stands at the origin, so the eye frame lies at the eye position itself.
    EXPECT_EQ(level.lastEye.m_Translation, _Point3<float>(0, 0, 10));
    EXPECT_EQ(eyes.Last(), "OnSightContact Bob Thing true");
    // Remembered from the periodic test to be compared with what the cone query hands over next.
    const float seenTanH = level.lastTanH, seenWidth = level.lastWidth, seenDepth = level.lastDepth;
    EXPECT_TRUE(f.IsObjectVisibleInCone(thing.GetHandle().ToSCO(), true));
    EXPECT_EQ(level.lastTanH, seenTanH);
    EXPECT_EQ(level.lastWidth, seenWidth);
    EXPECT_EQ(level.lastDepth, seenDepth);
    EXPECT_EQ(level.lastEye.m_Translation, _Point3<float>(0, 0, 10));
    // IsObjectVisible looks from the position, not the eye.
    f.IsObjectVisible(thing.GetHandle().ToSCO());
    EXPECT_EQ(level.lastFrom, _Point3<float>(0, 0, 0));
    // A refused view volume counts as nothing found: the list empties.
    float wide = 200;
    // 200 degrees is accepted by the setter, but its half of 100 degrees has a negative tangent,
    // which the level refuses.
    f.SetHViewAngle(&wide);
    f.ContactTests();
    EXPECT_EQ(eyes.Last(), "OnSightContact Bob Thing false");
    // The first empty answer brought the exit report; the second removes the slot, so the count
    // reaches 0 here.
    f.ContactTests();
    EXPECT_EQ(f.GetSightCount(), 0);
    // Four calls of ContactTests, two lines: the test without a mask and the one that removes the
    // slot say nothing.
    EXPECT_EQ(rts.lines.lines, (std::vector<std::string>{"ST: Objekt tritt ein", "ST: Objekt tritt aus"}));
}

TEST_F(FigurantTest, ANonScriptIsActivatedForEachEntryAndTooManyAreReported)
{
    TestFigurant& f = Make();
    PlainObject timer;
    rts.Add(&timer, "Timer");
    // A target without script interface, so there is no hook to call and activation takes its
    // place.
    SetHandle(f, &Figurant::SetRangeScript, &timer);
    DWORD mask = 4;
    f.SeteObjectsForRangeTest(&mask);
    f.AfterLoad();
    Sensed a, b;
    rts.Add(&a, "A");
    rts.Add(&b, "B");
    level.range = {&a, &b};
    f.ContactTests();
    level.range = {};
    f.ContactTests();
    // Two entries, two activations; the two exits in the second test add none.
    EXPECT_EQ(rts.log, (std::vector<std::string>{"activate Timer", "activate Timer"}));
    // Nine finds against eight slots. The level's true number appears in the message before the
    // count is cut.
    level.range = std::vector<ISCO_PassiveContact*>(9, &a);
    f.ContactTests();
    EXPECT_TRUE(rts.Said("1 Figurant::Run: Bob: Only 8 Objects for Range-Test allowed, current count is 9"));
}

// ---- hands -----------------------------------------------------------------------------------

TEST_F(FigurantTest, RightHandMovesItemsBetweenLevelAndCharacter)
{
    TestFigurant& f = Make();
    Item& x = MakeItem("X");
    Item& y = MakeItem("Y");
    // Marks an item that takes part in its carrier's collision; x stays without this, so both
    // kinds pass through the hand.
    y.useParent = true;
    EXPECT_TRUE(f.SetRightHand(x.GetHandle().ToSCO()));
    EXPECT_EQ(Parent(x), "Bob");
    EXPECT_TRUE(x.GetLevel().IsNull());
    EXPECT_TRUE(x.parents.empty()); // it does not use its parent
    rts.log.clear();
    EXPECT_TRUE(f.SetRightHand(y.GetHandle().ToSCO()));
    EXPECT_EQ(Parent(x), "Level");
    EXPECT_EQ(x.GetLevel(), level.GetHandle());
    EXPECT_EQ(Parent(y), "Bob");
    EXPECT_EQ(y.parents, std::vector<std::string>{"Y"});
    // The order matters: the old item is back in the level before the new one is deactivated and
    // moved into the character.
    EXPECT_EQ(rts.log, (std::vector<std::string>{"move X to Level", "deactivate Y", "move Y to Bob"}));
    // The same item again: out to the level and back.
    rts.log.clear();
    EXPECT_TRUE(f.SetRightHand(y.GetHandle().ToSCO()));
    EXPECT_EQ(rts.log, (std::vector<std::string>{"move Y to Level", "deactivate Y", "move Y to Bob"}));
    // Emptied without dropping: the item stays a child, its collision comes back.
    EXPECT_TRUE(f.SetRightHand(tagSCO{}, false));
    EXPECT_TRUE(Handle(f.GetRightHand()).IsNull());
    EXPECT_EQ(Parent(y), "Bob");
    EXPECT_EQ(y.parents.back(), "-");
    // Not an item.
    PlainObject plain;
    rts.Add(&plain, "Plain");
    // A refusal returns false here, while the attribute setter for the left hand returns true for
    // the same mistake.
    EXPECT_FALSE(f.SetRightHand(plain.GetHandle().ToSCO()));
    EXPECT_TRUE(rts.Said("2 Figurant::SetRightHand-Interface: Bob - Item-Interface failure"));
    EXPECT_FALSE(f.SetLeftHand(plain.GetHandle().ToSCO()));
    EXPECT_TRUE(rts.Said("2 Figurant::SetLeftHand-Interface: Bob: Item-Interface failure"));
}

TEST_F(FigurantTest, TakeDropAndGive)
{
    TestFigurant& f = Make();
    TestFigurant& g = Make("Gil");
    Item& x = MakeItem("X");
    Item& y = MakeItem("Y");
    struct Refusal
    {
        tagSCO item;
        const char* message;
    };
    EXPECT_FALSE(f.TakeItem(tagSCO{}, true));
    EXPECT_TRUE(rts.Said("1 Figurant::TakeItem: Bob: in_Trovel is the NULLSCO"));
    // The level is a registered object but no item, so the kind is checked and not just the
    // existence.
    EXPECT_FALSE(f.DropItem(level.GetHandle().ToSCO()));
    EXPECT_TRUE(rts.Said("2 Figurant::DropItem: Bob - in_Trovel is not from type Trovel"));

    EXPECT_TRUE(f.TakeItem(x.GetHandle().ToSCO(), true));
    // Taking into an occupied hand is refused; the item is not exchanged as SetRightHand would do.
    EXPECT_FALSE(f.TakeItem(y.GetHandle().ToSCO(), true));
    EXPECT_TRUE(rts.Said("2 Figurant::TakeItem: Bob: Item is already in the RightHand"));
    // Without the hand flag the item goes into the container, as a deactivated child of the
    // character.
    EXPECT_TRUE(f.TakeItem(y.GetHandle().ToSCO(), false));
    EXPECT_EQ(Parent(y), "Bob");
    EXPECT_FALSE(rts.IsActive(y.GetHandle()));

    // Dropping the right-hand item: in the level, activated, hand empty.
    EXPECT_TRUE(f.DropItem(x.GetHandle().ToSCO()));
    EXPECT_EQ(Parent(x), "Level");
    EXPECT_EQ(x.GetLevel(), level.GetHandle());
    EXPECT_TRUE(rts.IsActive(x.GetHandle()));
    EXPECT_TRUE(Handle(f.GetRightHand()).IsNull());

    // Giving: to a non-character refused; into a full right hand refused after the giver let go.
    EXPECT_FALSE(f.GiveItemToTarget(y.GetHandle().ToSCO(), level.GetHandle().ToSCO(), false));
    EXPECT_TRUE(rts.Said("2 Figurant::GiveItemToTarget: Bob: Character2-Interface failure."));
    // x was dropped into the level above, so the character no longer has it to give.
    EXPECT_FALSE(f.GiveItemToTarget(x.GetHandle().ToSCO(), g.GetHandle().ToSCO(), false));
    EXPECT_TRUE(rts.Said("2 Figurant::GiveItemToTarget: Bob: Item is not in his container"));
    EXPECT_TRUE(f.GiveItemToTarget(y.GetHandle().ToSCO(), g.GetHandle().ToSCO(), false));
    EXPECT_EQ(Parent(y), "Gil");
    // Both right hands are filled now: x with the giver, y with the receiver.
    EXPECT_TRUE(f.TakeItem(x.GetHandle().ToSCO(), true));
    EXPECT_TRUE(g.TakeItem(y.GetHandle().ToSCO(), true));
    EXPECT_FALSE(f.GiveItemToTarget(x.GetHandle().ToSCO(), g.GetHandle().ToSCO(), true));
    EXPECT_TRUE(rts.Said("2 Figurant::GiveItemToTarget: Bob: One Item is already in the RightHand"));
    EXPECT_TRUE(Handle(f.GetRightHand()).IsNull());
    // The item was let go before the receiver refused it, so it ends in the level and not back
    // with the giver.
    EXPECT_EQ(Parent(x), "Level");
}

TEST_F(FigurantTest, ThrowSpeedStartAndDirection)
{
    struct Case
    {
        float mass;
        tagVector throwPosition;
        tagVector target;
        float speed;
        _Point3<float> start;
    };
    // The character's sphere: radius 16 at the origin; the item's radius 4. R = 20 x 1.01 = 20.2.
    const Case cases[] = {
        {3.0f, {0, 0, 0}, {0, 1000, 0}, 5.0f, {0, 20.2f, 0}},
        {0.0f, {0, 0.5f, 0}, {0, 1000, 0}, 15.0f, {0, 20.2f, 0}},
        {1.0f, {0, 50, 0}, {0, 1000, 0}, 15.0f, {0, 50, 0}},
        // The target at the start: straight up.
        {1.0f, {0, 0, 50}, {0, 0, 50}, 15.0f, {0, 0, 50}},
    };
    for (const Case& c : cases)
    {
        TestFigurant& f = Make();
        // Without a model this factor yields the sphere of radius 16 that the expected starts are
        // based on.
        float factor = 0.5f;
        f.SetCollSphereCorrectionFactor(&factor);
        Item& rock = MakeItem("Rock", 4.0f);
        rock.SetCollisionMass(c.mass);
        f.SetThrowPosition(const_cast<tagVector*>(&c.throwPosition));
        ASSERT_TRUE(f.SetRightHand(rock.GetHandle().ToSCO()));
        ASSERT_TRUE(f.Throw(c.target));
        EXPECT_FLOAT_EQ(rock.askedSpeed, c.speed);
        EXPECT_NEAR(rock.askedStart.x, c.start.x, 1e-4);
        EXPECT_NEAR(rock.askedStart.y, c.start.y, 1e-4);
        EXPECT_NEAR(rock.askedStart.z, c.start.z, 1e-4);
        // The item is placed exactly where its path was calculated from; another place would make
        // it miss the target.
        EXPECT_EQ(rock.GetPos()->m_Translation, rock.askedStart);
        EXPECT_EQ(Parent(rock), "Level");
        EXPECT_TRUE(rts.IsActive(rock.GetHandle()));
        EXPECT_TRUE(Handle(f.GetRightHand()).IsNull());
    }
    TestFigurant& f = Make();
    // An empty hand is the case here in which Throw returns false.
    EXPECT_FALSE(f.Throw({0, 0, 0}));
    EXPECT_TRUE(rts.Said("0 Figurant::Throw: Bob: There is none item to throw in the hand."));
    Item& stuck = MakeItem("Stuck");
    // The item declines to be dropped. Throw still returns true, and the item stays in the hand.
    stuck.drop = false;
    f.SetRightHand(stuck.GetHandle().ToSCO());
    EXPECT_TRUE(f.Throw({0, 0, 0}));
    EXPECT_EQ(Handle(f.GetRightHand()), stuck.GetHandle());
    stuck.drop = true;
    // The item can be dropped now, but it finds no path to the target; the caller learns this from
    // the message, as the result is true again.
    stuck.reachable = false;
    EXPECT_TRUE(f.Throw({0, 0, 0}));
    EXPECT_TRUE(rts.Said("1 Figurant::Throw: Bob: Can't reach target."));
}

// ---- collision, noise and event reactions ----------------------------------------------------

TEST_F(FigurantTest, CollisionsAboveTheThresholdsReactInTheNextRun)
{
    TestFigurant& f = Make();
    Script& hurt = MakeScript("Hurt");
    Answering dialog;
    dialog.ids = {ID_ISCO_Dialog};
    rts.Add(&dialog, "Dialog");
    SetHandle(f, &Figurant::SetCollisionScript, &hurt);
    SetHandle(f, &Figurant::SetCollisionAlwayser, &dialog);
    char sound[256] = "Bang.wav";
    f.SetCollisionSound(sound);
    f.AfterLoad();
    // The setter's load is logged too; after this the log holds what the collisions cause.
    Sounds::log.clear();

    struct Case
    {
        float ownSpeed;
        float otherSpeed; // < 0: the level
        bool reacts;
        const char* heard;
    };
    Item rock(555, 4);
    rts.Add(&rock, "Rock");
    PlainObject wall;
    rts.Add(&wall, "Wall");
    // Both limits have their default of 5. 4 against the level stays quiet and 6 reacts without a
    // partner. With the rock, 1 and 8 react because of the rock's speed, and 1 and 2 do not.
    for (const Case& c : {Case{4, -1, false, ""}, Case{6, -1, true, "OnCollision Bob -"},
                          Case{1, 8, true, "OnCollision Bob Rock"}, Case{1, 2, false, ""}})
    {
        hurt.calls.clear();
        rts.log.clear();
        f.SetVelocity(_Point3<float>(c.ownSpeed, 0, 0));
        if (c.otherSpeed < 0)
            f.CollisionWithScene();
        else
        {
            rock.SetVelocity(_Point3<float>(0, c.otherSpeed, 0));
            f.CollisionWithObject(rock.GetHandle());
        }
        EXPECT_EQ(f.IsCollisionPending(), c.reacts);
        // The notification just leaves a flag; a script called from within collision handling
        // would already show here.
        EXPECT_TRUE(hurt.calls.empty());
        rts.now += 20;
        f.Run(rts.now);
        EXPECT_EQ(hurt.Last(), c.heard);
        // The dialog must be the first entry of the log, so it is activated before other things
        // happen to the runtime.
        EXPECT_EQ(!rts.log.empty() && rts.log[0] == "activate Dialog", c.reacts);
    }
    // An object without physics: nothing.
    f.SetVelocity(_Point3<float>(100, 0, 0));
    // Even at speed 100 the wall raises no flag, because it has no velocity to ask for.
    f.CollisionWithObject(wall.GetHandle());
    EXPECT_FALSE(f.IsCollisionPending());
    // One play for each of the two reacting cases and no second load, since the sound is still
    // held.
    EXPECT_EQ(Sounds::log, (std::vector<std::string>{"play", "play"}));
}

TEST_F(FigurantTest, CollisionSoundIsReleasedAfterSilenceAndLoadedAgain)
{
    TestFigurant& f = Make();
    char sound[256] = "Bang.wav";
    f.SetCollisionSound(sound);
    f.AfterLoad();
    rts.now = 1000;
    f.SetVelocity(_Point3<float>(0, 0, -10));
    f.CollisionWithScene();
    // Sets the clock and the run's time to the same value. The reaction stamps the sound with the
    // runtime's clock, so the two must agree.
    auto run = [&](DWORD t) { f.Run(rts.now = t); };
    run(1000);
    // The sound was played at 1000, so 14999 ms have passed, not yet enough for a release.
    run(15999);
    EXPECT_NE(f.GetCollisionSoundHandle(), nullptr);
    // 16000 ms have passed by 17000, but a sound that is still playing is not taken away.
    Sounds::playing = true;
    run(17000);
    EXPECT_NE(f.GetCollisionSoundHandle(), nullptr);
    Sounds::playing = false;
    run(17020);
    EXPECT_EQ(f.GetCollisionSoundHandle(), nullptr);
    EXPECT_EQ(rts.lines.lines.back(), "[Run] Releasing Collision-Sound");
    f.SetVelocity(_Point3<float>(0, 0, -10));
    f.CollisionWithScene();
    // The name outlived the release, so the reaction loads the sound again before it plays it.
    run(17040);
    EXPECT_NE(f.GetCollisionSoundHandle(), nullptr);
    EXPECT_EQ(Sounds::log.back(), "play");
    // Deactivation releases the sound at once, though it was played only 20 ms earlier.
    f.Deactivate(Handle(), 17060);
    EXPECT_EQ(f.GetCollisionSoundHandle(), nullptr);
    EXPECT_EQ(rts.lines.lines.back(), "[Deactivate] Releasing Collision-Sound");
}

TEST_F(FigurantTest, NoisesAreHeardWithinHearRange)
{
    TestFigurant& f = Make();
    Script& ears = MakeScript("Ears");
    SetHandle(f, &Figurant::SetNoiseScript, &ears);
    struct Case
    {
        float metres;
        bool heard;
    };
    // The default hearing range is 50 m, or 1600 units. 60 m is 1920 and too far, while exactly 50
    // m is heard because the comparison leaves the limit in.
    for (const Case& c : {Case{60, false}, Case{50, true}, Case{10, true}})
    {
        PlacedObject source;
        rts.Add(&source, "Bell");
        _CCoordSystem<float> at;
        at.m_Translation = {c.metres * 32.0f, 0, 0};
        source.SetPos(at);
        ears.calls.clear();
        f.OnNoiseEvent(source.GetHandle().ToSCO());
        // Called directly instead of through Run, which isolates the distance check from the
        // frame.
        f.ReactOnNoiseEvent();
        EXPECT_EQ(ears.Last(), c.heard ? "OnNoise Bob Bell" : "") << c.metres;
        // The source is a local of this pass and must leave the runtime before it is destroyed.
        rts.Remove(source.GetHandle());
    }
    // The text in the Windows code page: "\xDF" and "\xF6" are one byte each.
    EXPECT_EQ(rts.lines.lines.front(), "NoiseEvent erhalten, Objekt liegt aber au\xDF"
                                       "erhalb des H\xF6rradius");
    // Two noises in one frame: the later source once.
    PlacedObject first, second;
    rts.Add(&first, "First");
    rts.Add(&second, "Second");
    ears.calls.clear();
    f.OnNoiseEvent(first.GetHandle().ToSCO());
    f.OnNoiseEvent(second.GetHandle().ToSCO());
    // Sets the clock forward and runs once, with both noises already received.
    f.Run(rts.now += 20);
    ASSERT_EQ(ears.calls.size(), 1u);
    EXPECT_EQ(ears.Last(), "OnNoise Bob Second");
    // Inactive: ignored.
    rts.SetActive(f.GetHandle(), false);
    f.OnNoiseEvent(first.GetHandle().ToSCO());
    f.OnUserEvent(first.GetHandle().ToSCO(), 1, first.GetHandle().ToSCO());
    EXPECT_FALSE(f.IsNoisePending());
    EXPECT_FALSE(f.IsEventPending());
}

TEST_F(FigurantTest, UserEventsReachTheEventScript)
{
    TestFigurant& f = Make();
    PlainObject trigger, thing;
    rts.Add(&trigger, "Trigger");
    rts.Add(&thing, "Thing");
    // Without an event script the event is still consumed, with a feedback line as its trace.
    f.OnUserEvent(trigger.GetHandle().ToSCO(), 7, thing.GetHandle().ToSCO());
    f.Run(20);
    EXPECT_EQ(rts.lines.lines.back(), "UserEvent erhalten, EventScript==NULL");
    // Without a model the animated object stops itself in its run; it is woken again here.
    rts.SetActive(f.GetHandle(), true);
    Script& events = MakeScript("Events");
    SetHandle(f, &Figurant::SetEventScript, &events);
    f.OnUserEvent(trigger.GetHandle().ToSCO(), -3, tagSCO{});
    // Nothing is called during the notification itself; the script hears of it in the run that
    // follows.
    EXPECT_TRUE(events.calls.empty());
    f.Run(40);
    // The empty object arrives as "-", and the negative number is passed through unchanged.
    EXPECT_EQ(events.Last(), "OnEvent Bob Trigger -3 -");
    rts.SetActive(f.GetHandle(), true);
    // Makes the script's run fail, to see that the hook's error is reported under the event's own
    // source name.
    events.failRun = true;
    f.OnUserEvent(trigger.GetHandle().ToSCO(), 1, tagSCO{});
    f.Run(60);
    EXPECT_TRUE(rts.Said("2 Figurant::scoFunction_OnEvent: Bob - Error calling Script-Function 'OnEvent'"));
}

// ---- step sounds -----------------------------------------------------------------------------

TEST_F(FigurantTest, StepSoundsFollowTheMotionState)
{
    TestFigurant& f = Make();
    // Without a sound configuration the step ends before a sound is chosen, and the foot does not
    // change.
    f.OnStepSound();
    EXPECT_TRUE(Sounds::log.empty());
    EXPECT_EQ(Figurant::sm_iFootToggle, 0);

    StepConfig config;
    rts.Add(&config, "Steps");
    SetHandle(f, &Figurant::SetSoundConfig, &config);
    // log joins the sound calls with "|"; toggleAfter is the foot due next, 1 for right.
    struct Step
    {
        int state;
        int askedIndex; // -2: not asked
        const char* log;
        int toggleAfter;
    };
    // A new state asks the table once and loads both feet; repeating it plays from the loaded
    // pair. Turning left has no entry and asks for -1. The negative state returns early, so
    // neither log nor toggle moves.
    const Step steps[] = {
        {ePT_RUN, 1, "step load Steps\\GravelL.wav 300 3000|step load Steps\\GravelR.wav 300 3000|step play sound", 1},
        {ePT_RUN, -2, "step play sound", 0},
        {ePT_WALK, 0, "step load Steps\\GravelL.wav 300 3000|step load Steps\\GravelR.wav 300 3000|step play sound", 1},
        {ePT_WALK, -2, "step play sound", 0},
        {ePT_TURNLEFT, -1,
         "step load Steps\\GravelL.wav 300 3000|step load Steps\\GravelR.wav 300 3000|step play sound", 1},
        {-2, -2, "", 1},
    };
    for (const Step& s : steps)
    {
        // Replaces the motion state that OnStepSound asks for, so no animation is needed.
        f.state = s.state;
        config.asked.clear();
        Sounds::log.clear();
        f.OnStepSound();
        std::string log;
        for (const std::string& l : Sounds::log)
            log += (log.empty() ? "" : "|") + l;
        EXPECT_EQ(log, s.log) << s.state;
        if (s.askedIndex == -2)
            EXPECT_TRUE(config.asked.empty());
        else
            EXPECT_EQ(config.asked, std::vector<int>{s.askedIndex});
        EXPECT_EQ(Figurant::sm_iFootToggle, s.toggleAfter);
    }
    // A left sound that does not load: reported, nothing played, the foot stays.
    Sounds::loadOk = false;
    // A state other than the last remembered one, as otherwise no load would be tried and none
    // could fail.
    f.state = ePT_SNEAK;
    f.OnStepSound();
    EXPECT_TRUE(rts.Said("2 Figurant::OnStepSound: Bob: Error loading sound for left step: Steps\\GravelL.wav"));
    EXPECT_EQ(Figurant::sm_iFootToggle, 1);
}

TEST_F(FigurantTest, RightStepFileNames)
{
    // The last dot counts, so "a.b\StepL.ogg" keeps its folder and gets the ending .wav. Without a
    // dot no foot letter is removed, and ".wav" has none to remove.
    const std::pair<const char*, const char*> cases[] = {
        {"StepL.wav", "StepR.wav"},
        {"Steps\\GravelL.wav", "Steps\\GravelR.wav"},
        {"a.b\\StepL.ogg", "a.b\\StepR.wav"},
        {"NoDot", "NoDotR.wav"},
        {".wav", "R.wav"},
    };
    for (const auto& [left, right] : cases)
    {
        char out[256];
        Figurant::RightStepFile(left, out);
        EXPECT_STREQ(out, right) << left;
    }
}

// ---- editor support --------------------------------------------------------------------------

TEST_F(FigurantTest, TemplatesAndAssets)
{
    TestFigurant& f = Make();
    const std::pair<const char*, const char*> names[] = {
        {"SightScript", "Character: OnSightContact"},  {"RangeScript", "Character: OnRangeContact"},
        {"NoiseScript", "Character: OnNoise"},         {"EventScript", "Character: OnEvent"},
        {"CollisionScript", "Character: OnCollision"},
    };
    for (const auto& [attribute, name] : names)
    {
        // The method takes a writable char pointer, so the literal is copied first.
        char a[32];
        std::strcpy(a, attribute);
        EXPECT_STREQ(f.GetDefaultScriptName(0, a), name);
        const std::string code = f.GetDefaultScriptCode(0, a);
        EXPECT_EQ(code.back(), '\n');
        // Each template must define a hook; its exact text is checked for the noise script below.
        EXPECT_NE(code.find("function void On"), std::string::npos);
    }
    char sight[] = "SightScript", lower[] = "sightscript";
    // A second index or a different spelling must not find the character's template.
    EXPECT_STRNE(f.GetDefaultScriptName(1, sight), "Character: OnSightContact");
    const char* other = f.GetDefaultScriptName(0, lower);
    // The request may be answered by a base class, so null and another name are both accepted.
    EXPECT_TRUE(other == nullptr || std::strcmp(other, "Character: OnSightContact") != 0);
    char noise[] = "NoiseScript";
    EXPECT_STREQ(f.GetDefaultScriptCode(0, noise), "rem Figurant-Script for Noise-Events\n"
                                                   "function void OnNoise(SCO inOwner,SCO inSource)\n"
                                                   "begin\n"
                                                   "   Dump(\"Noise-Source:\",inSource)\n"
                                                   "end\n");

    // Static because a lambda without captures can reach it, and a plain callback leaves no room
    // for captured state. It lasts between runs of the test, hence the clear.
    static std::vector<std::string> files;
    files.clear();
    char sound[256] = "Bang.wav";
    f.SetCollisionSound(sound);
    f.GetAssetInfo([](const tagASSETINFO& info) { files.push_back(info.szName); });
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files[0], "Bang.wav");
}

TEST_F(FigurantTest, DebugDrawingOnlyInTheRunningEditor)
{
    TestFigurant& f = Make();
    bool on = true;
    f.SetDebugMode(&on);
    // Debug mode is on throughout, so the flags decide: 0 and 1 are not enough, 3 is.
    for (auto [flags, transparent] : {std::pair{0u, false}, std::pair{1u, false}, std::pair{3u, true}})
    {
        rts.flags = flags;
        EXPECT_EQ(f.IsTransparent(), transparent) << flags;
    }
}

// ---- the view volume, straight ahead and to the side ------------------------------------------

// A character standing at (320, 64, 0) turned a quarter about the vertical, its eye 10 units up:
// the level, which computes the view volume here, gets the eye frame the character hands it.
TEST_F(FigurantTest, TheSightTestSeesWhatIsAheadAndNotWhatIsToTheSide)
{
    // From here on the level computes the volume for its listed objects instead of returning them
    // unchecked.
    level.viewVolume = true;
    Script& eyes = MakeScript("Eyes");
    _CCoordSystem<float> pose;
    pose.m_Rotation = _CMatrix3<float>::RotationZ(1.5707963267948966);
    pose.m_Translation = _Point3<float>(320, 64, 0);
    const _Point3<float> eyePoint = pose.m_Translation + _Point3<float>(0, 0, 10);
    // The axes are taken from the turned frame, so the cases can be written as side, ahead and up,
    // whatever way the character faces.
    const _Point3<float> side = pose.m_Rotation.Column(0), ahead = pose.m_Rotation.Column(1), up(0, 0, 1);
    // SightRange 100 m, HViewAngle 90 (tan 1), VViewAngle 60 (tan 0.577), ViewWidth 0.2 m = 6.4:
    // at 1 m (32 units) ahead the volume is 38.4 units to each side and 22.17 up and down.
    struct Case
    {
        const char* what;
        float x, y, z;
        bool seen;
    };
    // The distances sit close to the edges at 1 m: 38 and 39 on both sides of 6.4 + 32 = 38.4, and
    // 22 and 23 on both sides of 6.4 x 0.577 + 32 x 0.577 = 22.17. In depth, 3190 and 3210 enclose
    // 3200.
    const Case cases[] = {
        {"straight ahead at 1 m", 0, 32, 0, true},
        {"10 m to the left at 1 m", -320, 32, 0, false},
        {"10 m to the right at 1 m", 320, 32, 0, false},
        {"1 m behind", 0, -32, 0, false},
        {"just inside the side at 1 m", 38, 32, 0, true},
        {"just outside the side at 1 m", -39, 32, 0, false},
        {"the width reaches to the side at the eye", 6, 0, 0, true},
        {"just below the top at 1 m", 0, 32, 22, true},
        {"just above the top at 1 m", 0, 32, 23, false},
        {"within the sight range", 0, 3190, 0, true},
        {"beyond the sight range", 0, 3210, 0, false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new name and a new character per case, so no slot is left over from the case before.
        const std::string name = "Seer" + std::to_string(++n);
        TestFigurant& f = Make(name.c_str());
        float h = 90, v = 60, range = 100, width = 0.2f;
        f.SetHViewAngle(&h);
        f.SetVViewAngle(&v);
        f.SetSightRange(&range);
        f.SetViewWidth(&width);
        tagVector eye{0, 0, 10};
        f.SetEyePosition(&eye);
        DWORD mask = 4;
        f.SeteObjectsForSightTest(&mask);
        SetHandle(f, &Figurant::SetSightScript, &eyes);
        f.AfterLoad();
        f.SetPos(pose);

        auto thing = std::make_unique<Sensed>();
        rts.Add(thing.get(), ("Thing" + std::to_string(n)).c_str());
        _CCoordSystem<float> at;
        // Offsets start at the eye, 10 units above the character's position; measured from the
        // feet, the narrow vertical cases would come out differently.
        at.m_Translation = eyePoint + side * c.x + ahead * c.y + up * c.z;
        thing->SetPos(at);
        level.sight = {thing.get()};
        f.ContactTests();
        EXPECT_EQ(f.GetSightCount(), c.seen ? 1 : 0);
        // The cone query of scripts agrees with the periodic test.
        EXPECT_EQ(f.IsObjectVisibleInCone(thing->GetHandle().ToSCO(), false), c.seen);
        level.sight.clear();
        // Handed to the fixture to stay alive: the character's slot list still points to this
        // contact after the pass ends.
        sensed.push_back(std::move(thing));
    }
}

// ---- debug drawing --------------------------------------------------------------------------

namespace
{
// Gives Draw3D a camera the fixture can set up; the remaining answers are constants.
class DrawParameter : public ISZ_DrawSelfParameter
{
public:
    CRECamera camera;
    CRECamera* GetCamera() override { return &camera; }
    bool IsDrawTest() override { return false; }
    DWORD GetColor() override { return 0xFFFFFFFF; }
    float GetAlpha() override { return 1.0f; }
};

// A shape the device was handed, in world coordinates.
struct Shape
{
    std::string kind; // "ellipsoid" or "frustum"
    std::vector<_Point3<float>> points;
    std::uint32_t colour = 0; // the last vertex's
};

// Takes each vertex through the recorded world matrix and then back through the camera's inverse,
// because that matrix already contains the view. The results can be compared with positions in the
// level.
std::vector<Shape> Shapes(const CRecordingDevice& device, const CRECamera& camera)
{
    std::vector<Shape> shapes;
    for (const CRecordingDevice::CDraw& d : device.draws)
    {
        Shape s;
        // The kind is told by the primitive type: triangle lists come from the spheres, other
        // types from the view volume.
        s.kind = d.type == REPT_TRIANGLELIST ? "ellipsoid" : "frustum";
        for (std::uint32_t i = 0; i < d.vertexCount; ++i)
        {
            const CLVertex& v = d.Vertex<CLVertex>(i);
            s.points.push_back(
                camera.modelView.inverse.TransformPoint(d.world.matrix.TransformPoint(_Point3<float>(v.x, v.y, v.z))));
            s.colour = v.diffuse;
        }
        shapes.push_back(s);
    }
    return shapes;
}

// from + count must not exceed the number of points, and count must not be 0, as it divides.
_Point3<float> Mean(const std::vector<_Point3<float>>& points, std::size_t from, std::size_t count)
{
    _Point3<float> sum(0, 0, 0);
    for (std::size_t i = from; i < from + count; ++i)
        sum += points[i];
    return sum * (1.0f / float(count));
}

// The centre and the radius along x of an ellipsoid's vertices.
std::pair<_Point3<float>, float> Ball(const Shape& s)
{
    // Begins with the first vertex, so the shape must not be empty. The box around the vertices
    // gives the centre, and half its extent along x the radius.
    _Point3<float> lo = s.points[0], hi = s.points[0];
    for (const _Point3<float>& p : s.points)
    {
        lo = _Point3<float>(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = _Point3<float>(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    return {(lo + hi) * 0.5f, (hi.x - lo.x) * 0.5f};
}

// A shift of 24 selects alpha, 16 red, 8 green and 0 blue.
std::uint32_t Channel(std::uint32_t argb, int shift)
{
    return (argb >> shift) & 0xFF;
}
} // namespace

// Adds what drawing needs to the base fixture: a recording device behind the global RE pointer and
// a camera 500 units back that looks along +y. Seer creates characters within its view, and the
// drawing tests read the device's calls and draws afterwards.
class FigurantDrawTest : public FigurantTest
{
protected:
    void SetUp() override
    {
        // The base comes first here and last in TearDown, so the device is in place just while the
        // runtime is.
        FigurantTest::SetUp();
        device.OpenForTest(64, 64);
        ::RE = &device;
        parameter.camera.SetViewport(0, 0, 64, 64);
        parameter.camera.SetPerspective(0.75f, 1.0f, 1.0f, 5000.0f);
        CRETransform view;
        view.SetViewFromFrame(_Point3<float>(0, -500, 100), _Point3<float>(0, 1, 0), _Point3<float>(0, 0, 1));
        parameter.camera.SetTransform(view);
    }
    void TearDown() override
    {
        ::RE = nullptr;
        FigurantTest::TearDown();
    }

    // A character at (100, 200, 0) facing +y with the eye 10 units up, seeing items and the
    // player, with a range test, a noise script and the given view attributes.
    TestFigurant& Seer(float sightRange, float viewWidth, float hAngle, float vAngle)
    {
        // The counter keeps the names of characters and their noise scripts distinct when one test
        // creates several.
        TestFigurant& f = Make(("Seer" + std::to_string(++seers)).c_str());
        f.SetSightRange(&sightRange);
        f.SetViewWidth(&viewWidth);
        f.SetHViewAngle(&hAngle);
        f.SetVViewAngle(&vAngle);
        // In units the contact range is 96 and the hearing range 160, the radii expected of the
        // last two spheres.
        float contact = 3, hear = 5;
        f.SetContactRange(&contact);
        f.SetHearRange(&hear);
        tagVector eye{0, 0, 10};
        f.SetEyePosition(&eye);
        DWORD sight = 5, range = 2;
        f.SeteObjectsForSightTest(&sight);
        f.SeteObjectsForRangeTest(&range);
        SetHandle(f, &Figurant::SetNoiseScript, &MakeScript(("Ears" + std::to_string(seers)).c_str()));
        f.AfterLoad();
        _CCoordSystem<float> pose;
        pose.m_Translation = _Point3<float>(100, 200, 0);
        f.SetPos(pose);
        return f;
    }

    CRecordingDevice device;
    DrawParameter parameter;
    int seers = 0;
};

TEST_F(FigurantDrawTest, DrawMeSetsItsStatesAndDrawsTheSensesWithTheCamera)
{
    TestFigurant& f = Seer(10, 0.5f, 90, 60);
    f.Draw3D(&parameter);

    // The states, then the camera, before the first shape.
    const std::vector<std::string> expected = {"SetCullMode",       "SetZBufferState", "SetStageOperation",
                                               "SetStageOperation", "SetAlphaBlend",   "SetAlphaTest",
                                               "SetWorldTransform"};
    // Guards the comparison below, which reads the first seven calls.
    ASSERT_GE(device.calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(device.calls.begin(), device.calls.begin() + 7), expected);
    EXPECT_EQ(device.states.cull, 0u);
    // Depth is tested but not written: solid things hide the shapes, while the transparent shapes
    // do not cut each other off.
    EXPECT_TRUE(device.states.zTest);
    EXPECT_FALSE(device.states.zWrite);
    EXPECT_EQ(device.states.zFunc, 1u);
    EXPECT_EQ(device.states.stageOp[0], 0u);
    EXPECT_EQ(device.states.stageOp[1], 0u);
    EXPECT_TRUE(device.states.blend);
    EXPECT_EQ(device.states.blendSrc, 4u);
    EXPECT_EQ(device.states.blendDst, 5u);
    EXPECT_FALSE(device.states.alphaTest);
    EXPECT_EQ(device.states.alphaFunc, 7u);

    // The bounding sphere in red, the view volume's six faces, the contact range in green and the
    // hearing range in yellow, each half transparent but the volume.
    const std::vector<Shape> shapes = Shapes(device, parameter.camera);
    // One bounding sphere, six faces of the view volume and two range spheres, in this order; the
    // indices 0, 1 to 6, 7 and 8 below depend on it.
    ASSERT_EQ(shapes.size(), 9u);
    _Point3<float> centre;
    float radius = 0;
    // The three spheres share this centre, while the radius applies to the first alone.
    f.GetBSphere(&centre, &radius);
    struct Sphere
    {
        std::size_t index;
        float radius;
        bool red, green;
    };
    // Red alone is the bounding sphere, green alone the contact range, and both together give the
    // yellow of the hearing range.
    for (const Sphere& b :
         {Sphere{0, radius, true, false}, Sphere{7, 3 * 32.0f, false, true}, Sphere{8, 5 * 32.0f, true, true}})
    {
        SCOPED_TRACE(b.index);
        ASSERT_EQ(shapes[b.index].kind, "ellipsoid");
        const auto [c, r] = Ball(shapes[b.index]);
        EXPECT_NEAR((c - centre).Length(), 0.0f, 0.01f);
        EXPECT_NEAR(r, b.radius, 0.01f);
        // Half of 255 is 127.5, cut down to 127.
        EXPECT_EQ(Channel(shapes[b.index].colour, 24), 127u) << "alpha 0.5";
        EXPECT_EQ(Channel(shapes[b.index].colour, 16) > 0, b.red);
        EXPECT_EQ(Channel(shapes[b.index].colour, 8) > 0, b.green);
        EXPECT_EQ(Channel(shapes[b.index].colour, 0), 0u);
    }
    for (std::size_t i = 1; i < 7; ++i)
        EXPECT_EQ(shapes[i].kind, "frustum") << i;
}

// The view volume starts at the eye with the half width of the sight test and reaches the sight
// range ahead; corrected values are drawn in the warning colour.
TEST_F(FigurantDrawTest, DrawMyViewConeDrawsTheVolumeOfTheSightTest)
{
    // The first four numbers are what the character is given, the drawn ones what the picture must
    // show. warning asks for the colour that marks an unusual value.
    struct Case
    {
        const char* what;
        float sightRange, viewWidth, hAngle, vAngle;
        float drawnDepth, drawnH, drawnV;
        bool warning;
    };
    // The limits apply to the picture: 100 m shrinks to 30, 0 grows to 0.01 so the volume keeps a
    // depth, and the angles 0.5 and 200 become 1 and 179. The width of 6 m is drawn unchanged but
    // still brings the warning.
    const Case cases[] = {
        {"as set", 10, 0.5f, 90, 60, 10, 90, 60, false},
        {"a sight range of 100 m is drawn 30 m deep", 100, 0.5f, 90, 60, 30, 90, 60, true},
        {"no depth", 0, 0.5f, 90, 60, 0.01f, 90, 60, true},
        {"a wide view is drawn as wide as set", 10, 6, 90, 60, 10, 90, 60, true},
        {"angles held within 1 and 179 degrees", 10, 0.5f, 0.5f, 200, 10, 1, 179, true},
    };
    const _Point3<float> eye(100, 200, 10);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The device collects draws across the cases; without this the count of six would be
        // exceeded from the second case on.
        device.draws.clear();
        TestFigurant& f = Seer(c.sightRange, c.viewWidth, c.hAngle, c.vAngle);
        // As DrawMe does, with the camera loaded first.
        device.SetCameraTransform(parameter.camera);
        f.DrawMyViewCone();
        const std::vector<Shape> shapes = Shapes(device, parameter.camera);
        ASSERT_EQ(shapes.size(), 6u);
        const Shape& cone = shapes.back(); // a far end, drawn in the full colour
        const float w = c.viewWidth * 32.0f;
        // The full angle in degrees times pi / 360 is the half angle in radians: 90 gives 0.785
        // and a tangent of 1.
        const float tanH = std::tan(c.drawnH * 3.14159265f / 360.0f);
        const float tanV = std::tan(c.drawnV * 3.14159265f / 360.0f);
        // The first four vertices are the near end and the next four the far end, so their means
        // are the centres of the two faces.
        EXPECT_NEAR((Mean(cone.points, 0, 4) - eye).Length(), 0.0f, 0.05f) << "the near end is at the eye";
        const _Point3<float> far = Mean(cone.points, 4, 4);
        EXPECT_NEAR((far - (eye + _Point3<float>(0, c.drawnDepth * 32.0f, 0))).Length(), 0.0f, 0.05f);
        // Near corners: half width w to the side, w tanV / tanH up and down; far corners grow by
        // the tangents over the depth.
        const _Point3<float> nearCorner = cone.points[2] - eye;
        // For the first case w is 0.5 x 32 = 16, so the near corner lies 16 to the side and 16 x
        // 0.577 = 9.24 up or down.
        EXPECT_NEAR(std::fabs(nearCorner.x), w, 0.02f);
        EXPECT_NEAR(std::fabs(nearCorner.z), w * tanV / tanH, 0.02f);
        const _Point3<float> farCorner = cone.points[6] - far;
        // First case: 16 + 320 x 1 = 336 to the side. The tolerance grows with the tangent,
        // because rounding errors of the angle do as well.
        EXPECT_NEAR(std::fabs(farCorner.x), w + c.drawnDepth * 32.0f * tanH, 0.05f * (1 + tanH));
        // The colours differ in red alone: 1.0 warns, 0.2 is normal.
        const std::uint32_t colour = REPackColor(c.warning ? 1.0f : 0.2f, 0.0f, 1.0f, 0.2f);
        EXPECT_EQ(cone.colour, colour);
    }
}

// In the game the level's transparent pass draws nothing extra; in the running editor it draws
// the shapes with the pass's camera.
TEST_F(FigurantDrawTest, RenderTransparentDrawsOnlyInTheRunningEditorInDebugMode)
{
    TestFigurant& f = Seer(10, 0.5f, 90, 60);
    struct Case
    {
        DWORD flags;
        bool debug;
        std::size_t shapes;
    };
    // Leaves out one condition at a time: the flags 0 and 1 with debug mode on, then the flags 3
    // with it off. With both fulfilled the nine shapes of the direct draw appear.
    for (const Case& c : {Case{0, true, 0}, Case{1, true, 0}, Case{3, false, 0}, Case{3, true, 9}})
    {
        SCOPED_TRACE(std::to_string(c.flags) + (c.debug ? " debug" : ""));
        rts.flags = c.flags;
        bool debug = c.debug;
        f.SetDebugMode(&debug);
        // Emptied so that the count belongs to this pass alone.
        device.draws.clear();
        f.RenderTransparent(parameter.camera);
        EXPECT_EQ(device.draws.size(), c.shapes);
    }
}
} // namespace
