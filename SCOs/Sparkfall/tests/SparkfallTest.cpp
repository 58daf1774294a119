// Particle systems and modifiers against a fake runtime: births per frame, deaths and their
// hand-over to a recycler, each modifier's effect, the stored records, and what the drawing
// asks of the render device.
#include "ParticleEmitters.h"
#include "ParticleModifiers.h"
#include "SparkfallRandom.h"
#include "SparkfallRender.h"

#include "FakeDescriptor.h"
#include "FakeRts.h"
#include "MemFileManager.h"
#include "MemoryStorage.h"
#include "RecordingDevice.h"

#include <ISZ_DrawSelfParameter.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <REVertex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Checks particle systems and their modifiers by hand-fed times instead of a running loop. The
// fixture installs a fake runtime, an in-memory file store and a recording render device, and
// objects are built through their own Make functions and configured by attribute name. A test then
// calls Run, UpdateParticles, RefreshData, Serialize or one of the drawing methods and inspects
// what is left: particle records, activated handles, messages, stored bytes or recorded draw
// calls. The runtime and the device pointer RE are shared globals, so they must be in place before
// a texture name is set or anything is drawn.
class ParticleRts : public FakeRts
{
public:
    // RenderTransparent takes no time argument, so tests that draw set this clock first.
    DWORD now = 0;
    // Not owned. A test sets it to null to play a runtime without a file manager.
    IAktenhof* files = nullptr;
    std::vector<Handle> activated;
    DWORD GetTime() override { return now; }
    IAktenhof* GetFileManager() override { return files; }
    // Only the second handle, the target, is kept. Nothing is really activated, so an object can
    // name itself as its activator without setting off a further call.
    void Activate(Handle, Handle target, bool, bool) override { activated.push_back(target); }
};

// A 2 x 2 white 24-bit BMP.
std::vector<std::uint8_t> WhiteBmp()
{
    // 54 bytes of headers, then two rows. A row of two 24-bit pixels has 6 bytes and is padded to
    // a multiple of four, so it takes 8.
    std::vector<std::uint8_t> b(54 + 16, 0);
    // Copies the bytes because offsets such as 2 and 10 are not aligned for a 32-bit write. The
    // result is in host order, which has to be little-endian for a BMP.
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    // The pixels begin after the 14-byte file header and the 40-byte info header: 14 + 40 = 54.
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    b[26] = 1;
    b[28] = 24;
    // Fills the 6 colour bytes of each row and leaves its 2 padding bytes at zero.
    for (std::size_t row = 0; row < 2; ++row)
        std::memset(&b[54 + row * 8], 0xFF, 6);
    return b;
}

// Walks the attribute table until a row has the name and returns what that row's setter returns.
// The setter gets an untyped pointer, so T must be exactly the type the row stores: a DWORD row
// needs Set<DWORD>, not a plain int. An unknown name fails the test and returns false.
template <typename T> bool Set(RtsObject* object, const char* name, T value)
{
    Attribute row{};
    for (DWORD i = 0; object->GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
            return row.set(object, &value);
    ADD_FAILURE() << "no attribute " << name;
    return false;
}

// The counterpart of Set, with the same demand on T. The row's getter runs exactly once per call,
// which the accessor test relies on when it counts reads. An unknown name fails the test and gives
// a zero value.
template <typename T> T Get(RtsObject* object, const char* name)
{
    Attribute row{};
    T value{};
    for (DWORD i = 0; object->GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
        {
            row.get(object, &value);
            return value;
        }
    ADD_FAILURE() << "no attribute " << name;
    return value;
}

// Keeps the pixel format each texture was asked for, which the recording device drops.
class HintDevice : public CRecordingDevice
{
public:
    // A call without a hint is noted as -1, so it cannot pass for one of the expected formats 6
    // and 8.
    std::vector<std::int32_t> hints;
    int CreateTexture(const char* name, const CREImage& image, bool mipmaps, const CREPixelFormat* hint) override
    {
        hints.push_back(hint ? hint->code : -1);
        return CRecordingDevice::CreateTexture(name, image, mipmaps, hint);
    }
};

// Set<Vec> hands the address of this struct to a row's untyped setter, so the three floats must
// stay contiguous and in the order x, y, z.
struct Vec
{
    float x, y, z;
};

class Particles : public ::testing::Test
{
protected:
    // Runtime, file store and device are connected before any object exists, because setting a
    // texture name opens the file and creates the texture at once. The fixed seed gives each test
    // the same random sequence, whatever ran before it.
    void SetUp() override
    {
        rts.SetAsRuntime();
        rts.files = &files;
        files.Add("Fx\\spark.bmp", WhiteBmp());
        device.OpenForTest(640, 480);
        RE = &device;
        sparkfall::Srand(1);
    }
    // The device is a member of the fixture, so the global must let go of it before the fixture is
    // destroyed.
    void TearDown() override { RE = nullptr; }

    // Builds a T with a descriptor of its own and registers it under the name. The fixture owns
    // both; the returned pointer is borrowed and lasts until the end of the test. T::Make returns
    // a base pointer, so the downcast holds only if that Make really creates a T.
    template <typename T> T* Make(const char* name)
    {
        descriptors.push_back(std::make_unique<FakeDescriptor>());
        objects.emplace_back(T::Make(CGUID::Create(), CGUID(), descriptors.back().get()));
        rts.Add(objects.back().get(), name);
        return static_cast<T*>(objects.back().get());
    }
    // The parent must come from Make, since its descriptor is cast to the fake one. A system
    // consults a modifier only once it is linked here; tests that call RefreshData themselves need
    // no parent.
    void AddChild(RtsObject* parent, RtsObject* child)
    {
        SCOPOSITION pos = nullptr;
        static_cast<FakeDescriptor*>(parent->GetDescriptor())
            ->InsertChildAfter(&pos, nullptr, nullptr, child->GetHandle());
    }
    // Comes with a texture that loads, because a system without one neither draws nor ages its
    // particles when it is rendered.
    SCOParticleEmitterSpray* Spray(const char* name = "spray")
    {
        auto* spray = Make<SCOParticleEmitterSpray>(name);
        spray->SetFileName("Fx\\spark.bmp");
        return spray;
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return. A refused particle
    // therefore ends this helper and marks the test as failed, but the calling test goes on.
    static void Emit(_CParticleSystem_Array* system, Vec at, DWORD birth, std::uint16_t life, Vec v = {0, 0, 0})
    {
        ASSERT_TRUE(system->EmitParticle({at.x, at.y, at.z}, {v.x, v.y, v.z}, birth, life));
    }
    // Serialize works in both directions. A storage opened like this collects what is written,
    // while one constructed from bytes is read from; 1 means success in either case.
    static std::vector<BYTE> Store(RtsObject* object)
    {
        MemoryStorage out;
        out.Open(nullptr, 0);
        EXPECT_EQ(object->Serialize(&out), 1);
        return out.Bytes();
    }

    ParticleRts rts;
    aktenhof_test::MemFileManager files;
    HintDevice device;
    std::vector<std::unique_ptr<FakeDescriptor>> descriptors;
    // Declared last and therefore destroyed first, so the objects go while their descriptors, the
    // device, the files and the runtime still exist.
    std::vector<std::unique_ptr<RtsObject>> objects;
};

// ---- births -----------------------------------------------------------------------------------

struct EmissionCase
{
    const char* what;
    DWORD count;
    DWORD life;
    // Births per millisecond; 0 derives them from count divided by life.
    float rate;
    std::vector<DWORD> frames; // times of the Run calls after one at 1000
    std::vector<DWORD> births; // particles born at each of them
};

// Each case runs once at 1000 to get past the opening burst, then counts the growth of ActiveCount
// over the listed frames.
TEST_F(Particles, BirthsPerFrameFollowTheRateOrTheCountOverTheLifeWithTheCarry)
{
    // Count 100 over 1000 ms is 0.1 births per ms, so 20 ms give 2. A 15 ms frame is worth 1.5,
    // and carrying the half gives 1, 2, 1, 2. The pause of 60000 ms counts as 1000, which makes
    // 100 births. In the last case 20 ms at rate 1 ask for 20, the array takes 5 and stays full,
    // so the next frame adds 0.
    const EmissionCase cases[] = {
        {"Count 100 over 1000 ms, 20 ms frames", 100, 1000, 0, {1020, 1040, 1060}, {2, 2, 2}},
        {"half a birth carried: 15 ms frames", 100, 1000, 0, {1015, 1030, 1045, 1060}, {1, 2, 1, 2}},
        {"rate 0.5 per ms, 20 ms frames", 200, 1000, 0.5f, {1020, 1040}, {10, 10}},
        {"a minute's pause is cut to one life", 100, 1000, 0, {61000}, {100}},
        {"a full array emits no more and drops the carry", 5, 1000, 1.0f, {1020, 1040}, {5, 0}},
    };
    for (const EmissionCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* spray = Spray();
        ASSERT_TRUE(Set<DWORD>(spray, "Count", c.count));
        Set<DWORD>(spray, "ParticleLife", c.life);
        // Without variation each particle lives the full 1000 ms, so no death within the short
        // frames disturbs the count.
        Set<DWORD>(spray, "ParticleLifeVariation", 0);
        Set<float>(spray, "BirthRate", c.rate);
        // The first step measures from the constructor's stamp: one full life.
        spray->Run(1000);
        const DWORD first = spray->ActiveCount();
        // Rate 0 fills the array in one life. Otherwise it is rate times life, capped by the
        // array: 0.5 * 1000 = 500 is cut to 200, and 1.0 * 1000 to 5.
        EXPECT_EQ(first, std::min<DWORD>(c.count, c.rate == 0 ? c.count : DWORD(c.rate * c.life)));
        // Only the births of the frames below are counted: the first burst is cleared away.
        DWORD none = 0;
        spray->SetActiveCount(&none);
        std::vector<DWORD> births;
        for (DWORD t : c.frames)
        {
            const DWORD before = spray->ActiveCount();
            spray->Run(t);
            births.push_back(spray->ActiveCount() - before);
            // The larger arrays are emptied after each frame so that lack of room does not hold
            // back the next births. The array of 5 must stay full, as that is what its case is
            // about.
            if (c.count > 5)
            {
                DWORD zero = 0;
                spray->SetActiveCount(&zero);
            }
        }
        EXPECT_EQ(births, c.births);
    }
}

TEST_F(Particles, BirthsAreSpreadBackOverTheFrameAndNothingIsBornBeforeTheStartTime)
{
    auto* spray = Spray();
    Set<DWORD>(spray, "Count", 100);
    Set<float>(spray, "BirthRate", 0.5f);
    DWORD stamp = 1000;
    // Replaces the constructor's stamp, so that the step to 1020 is exactly 20 ms and not a whole
    // life.
    spray->SetLastTimeStamp(&stamp);
    spray->Run(1020);
    ASSERT_EQ(spray->ActiveCount(), 10u);
    // 20 ms at 0.5 per ms are 10 births, 2 ms apart, counted back from the current time: 1020,
    // 1018 and so on down to 1002. Without the spread they would all sit on the same spot as one
    // clump.
    for (DWORD i = 0; i < 10; ++i)
        EXPECT_EQ(spray->Particles()[i].birth, 1020 - 2 * i);
    EXPECT_EQ(rts.activated.size(), 0u) << "no start activator set";

    auto* late = Spray("late");
    Set<DWORD>(late, "StartTime", 5000);
    late->Run(4000);
    EXPECT_EQ(late->ActiveCount(), 0u);
    // The stamp advances while the emitter waits, so reaching the start time does not release
    // births for the time spent waiting.
    EXPECT_EQ(late->LastTimeStamp(), 4000u);
}

// Out-of-range values are not all treated alike: some go to the nearest limit, others fall back to
// one fixed value.
TEST_F(Particles, SettersClampAndCountReallocates)
{
    auto* spray = Spray();
    Emit(spray, {0, 0, 0}, 0, 100);
    // 100 is already the default count, so nothing is reallocated and the one particle survives.
    EXPECT_TRUE(Set<DWORD>(spray, "Count", 100));
    EXPECT_EQ(spray->ActiveCount(), 1u) << "the same count keeps the particles";
    // 20000 is cut to 8000. As the size changes, the array is made anew and the particle in it is
    // lost.
    EXPECT_TRUE(Set<DWORD>(spray, "Count", 20000));
    EXPECT_EQ(spray->GetCount(), 8000u);
    EXPECT_EQ(spray->ActiveCount(), 0u);
    // The value is a digit character, not a number, and is held between '1' and '3'.
    Set<char>(spray, "PhaseFac", '7');
    EXPECT_EQ(spray->PhaseFac(), '3');
    Set<char>(spray, "PhaseFac", '0');
    EXPECT_EQ(spray->PhaseFac(), '1');
    Set<float>(spray, "BoundingRadius", -5.0f);
    EXPECT_EQ(spray->GetBoundingRadius(), 0.0f);
    // An unlisted mode becomes 0 instead of moving to the nearest valid one.
    Set<DWORD>(spray, "BlendMode", 7);
    EXPECT_EQ(spray->BlendMode(), 0u);
    Set<char>(spray, "EmitterShape", '5');
    EXPECT_EQ(Get<char>(spray, "EmitterShape"), '1');
    Set<float>(spray, "BirthError", -0.5f);
    EXPECT_EQ(Get<float>(spray, "BirthError"), 0.0f);
    Set<float>(spray, "ParticleSize", 0.0f);
    EXPECT_FLOAT_EQ(Get<float>(spray, "ParticleSize"), 0.01f);
    // A name of 300 characters is refused, and the earlier name is gone too: the field reads as
    // empty afterwards.
    EXPECT_FALSE(spray->SetFileName(std::string(300, 'a').c_str()));
    EXPECT_STREQ(spray->GetFileName(), "");
    // Count, BlendMode, BoundingRadius and FileName tell the editor; the others do not.
    spray->EnableFeedback();
    // Feedback has to be on and loading off before the counted changes, and the list is emptied so
    // that earlier ones do not count.
    spray->SetLoading(false);
    rts.feedback.changes.clear();
    Set<DWORD>(spray, "Count", 50);
    Set<DWORD>(spray, "DeathMultiplier", 2);
    Set<DWORD>(spray, "BlendMode", 1);
    // Three attributes were set but only two are reported; DeathMultiplier changes silently.
    ASSERT_EQ(rts.feedback.changes.size(), 2u);
    EXPECT_EQ(rts.feedback.changes[1].attribute, "BlendMode");
}

// A mean of 1 with a variation of 32000 pushes lives below zero, and these must be stored as 0.
// The field has 16 unsigned bits, so a life of -1 would otherwise wrap to 65535 and break the
// upper bound.
TEST_F(Particles, LivesVaryAboutTheMeanAndStayWithinTheRecord)
{
    auto* spray = Spray();
    Set<DWORD>(spray, "Count", 2000);
    Set<DWORD>(spray, "ParticleLife", 1);
    Set<DWORD>(spray, "ParticleLifeVariation", 32000);
    // The first step is one life long, here 1 ms, and one life is worth the full count, so all
    // 2000 are born at once.
    spray->Run(1000);
    ASSERT_EQ(spray->ActiveCount(), 2000u);
    std::uint16_t low = 65535, high = 0;
    for (DWORD i = 0; i < spray->ActiveCount(); ++i)
    {
        low = std::min(low, spray->Particles()[i].life);
        high = std::max(high, spray->Particles()[i].life);
    }
    EXPECT_EQ(low, 0);
    EXPECT_LE(high, 31969);
    EXPECT_GT(high, 30000);
}

// Dividing each coordinate by its half extent turns the box into a cube reaching from -1 to 1 and
// the ellipsoid into a ball of radius 1, so one set of limits serves both shapes.
TEST_F(Particles, EllipsoidBirthsLieInsideTheRadiiAndBoxBirthsInsideTheHalfExtents)
{
    for (char shape : {'0', '1'})
    {
        auto* spray = Spray();
        Set<DWORD>(spray, "Count", 500);
        Set<char>(spray, "EmitterShape", shape);
        const Vec size{100, 50, 20};
        Set<Vec>(spray, "EmitterSize", size);
        spray->Run(1000);
        ASSERT_EQ(spray->ActiveCount(), 500u);
        bool corner = false;
        for (DWORD i = 0; i < 500; ++i)
        {
            const float* p = spray->Particles()[i].position;
            const float x = p[0] / 100, y = p[1] / 50, z = p[2] / 20;
            EXPECT_LE(std::max({std::fabs(x), std::fabs(y), std::fabs(z)}), 1.0f);
            if (shape == '1')
            {
                // The small excess over 1 allows for rounding on the surface.
                EXPECT_LE(x * x + y * y + z * z, 1.0001f);
            }
            corner = corner || x * x + y * y + z * z > 1.2f;
        }
        // A squared length above 1.2 is possible only in the corners of the box. Finding one among
        // 500 births for '0' and none for '1' shows that the two shapes really differ.
        EXPECT_EQ(corner, shape == '0') << shape;
    }
}

// ---- deaths -----------------------------------------------------------------------------------

TEST_F(Particles, DeathsByAgeAndDistanceFeedTheRecyclerAndActivateTheEndActivator)
{
    auto* spray = Spray();
    auto* recycler = Make<SCOParticleEmitterRecycler>("recycler");
    recycler->SetFileName("Fx\\spark.bmp");
    // Room for the six of the first pass and for only two of the three that the last death asks
    // for.
    Set<DWORD>(recycler, "Count", 8);
    _GUID target = recycler->GetHandle().Get();
    Set<_GUID>(spray, "Recycler", target);
    Set<DWORD>(spray, "DeathMultiplier", 3);
    Set<_GUID>(spray, "EndActivator", spray->GetHandle().Get());
    Emit(spray, {0, 0, 0}, 1000, 500);            // birth + life = now: alive
    Emit(spray, {0, 0, 0}, 999, 500);             // one millisecond past its life
    Emit(spray, {0, 0, 0}, 1500, 500, {1, 0, 0}); // born now, already 330 away? no: age 0
    Emit(spray, {400, 0, 0}, 1500, 500);          // outside the bounding radius 320
    spray->UpdateParticles(1500);
    EXPECT_EQ(spray->ActiveCount(), 2u);
    ASSERT_EQ(recycler->ActiveCount(), 6u) << "three per dying particle";
    const CParticleSingle& r = recycler->Particles()[0];
    // A recycled particle is born when the dead one's life ends, 999 + 500, and not at the time of
    // the pass.
    EXPECT_EQ(r.birth, 1499u);
    EXPECT_EQ(r.velocity[2], 1.0f) << "the recycler's own direction, no inherited one";
    EXPECT_EQ(recycler->Particles()[3].position[0], 400.0f);
    // Index 3 is the first of the three from the second death. That particle left the radius with
    // its whole life ahead, so its end, 1500 + 500, lies after the current time of 1500.
    EXPECT_EQ(recycler->Particles()[3].birth, 2000u);
    // One activation for the pass, although two particles died in it.
    ASSERT_EQ(rts.activated.size(), 1u);

    // A full recycler refuses the rest.
    Emit(spray, {0, 0, 0}, 0, 1);
    spray->UpdateParticles(1500);
    EXPECT_EQ(recycler->ActiveCount(), 8u);
}

// Age is an unsigned difference. 2000 - 2500 wraps to 4294966796, far more than a 16-bit life can
// hold, so the pass removes the particle; the other has age 500 and stays.
TEST_F(Particles, ARecycledParticleBornInTheFutureWrapsItsAgeAndDiesAtTheNextPass)
{
    auto* recycler = Make<SCOParticleEmitterRecycler>("recycler");
    recycler->SetFileName("Fx\\spark.bmp");
    // A slow direction keeps the survivor near its birthplace, so that age and not the bounding
    // radius decides.
    Set<Vec>(recycler, "Direction", Vec{0, 0, 0.1f});
    ASSERT_TRUE(recycler->EmitParticle({0, 0, 0}, {0, 0, 0}, 2500));
    ASSERT_TRUE(recycler->EmitParticle({0, 0, 0}, {0, 0, 0}, 1500));
    recycler->UpdateParticles(2000);
    ASSERT_EQ(recycler->ActiveCount(), 1u) << "only the one born in the past lives on";
    EXPECT_EQ(recycler->Particles()[0].birth, 1500u);
}

// The recycler answers true as long as it has a free slot, even if a modifier then rejects the
// birth, and each such call fires the activator. With two slots, the call inside the shape and the
// two outside make three activations; the fourth call finds no room, returns false and fires
// nothing.
TEST_F(Particles, TheRecyclersStartActivatorFiresOnEveryAcceptedCallEvenWhenAModifierRefuses)
{
    auto* recycler = Make<SCOParticleEmitterRecycler>("recycler");
    Set<DWORD>(recycler, "Count", 2);
    Set<_GUID>(recycler, "StartActivator", recycler->GetHandle().Get());
    auto* shape = Make<SCOParticleModifier_DeathShape>("shape");
    AddChild(recycler, shape);
    // The shape reaches 50 along each axis, so a particle at 0 is inside and one at 60 is outside.
    Set<Vec>(shape, "Size", Vec{50, 50, 50});
    Set<DWORD>(shape, "Method", 0);
    EXPECT_TRUE(recycler->EmitParticle({0, 0, 0}, {0, 0, 0}, 1000)) << "refused inside the shape, still accepted";
    EXPECT_EQ(recycler->ActiveCount(), 0u);
    EXPECT_EQ(rts.activated.size(), 1u);
    EXPECT_TRUE(recycler->EmitParticle({60, 0, 0}, {0, 0, 0}, 1000));
    EXPECT_TRUE(recycler->EmitParticle({60, 0, 0}, {0, 0, 0}, 1000));
    EXPECT_EQ(rts.activated.size(), 3u);
    EXPECT_FALSE(recycler->EmitParticle({60, 0, 0}, {0, 0, 0}, 1000)) << "full";
    EXPECT_EQ(rts.activated.size(), 3u) << "a refused call activates nothing";
    for (const Handle& h : rts.activated)
        EXPECT_TRUE(h == recycler->GetHandle());
}

// ---- modifiers --------------------------------------------------------------------------------

TEST_F(Particles, ModifiersChangeTheFrameRecordsAsWorkedByHand)
{
    // The stored records are what a system keeps; the others are the per-frame copies that
    // RefreshData alters. The blend mode is the last argument.
    CParticleSingle stored[4] = {};
    CParticleSingleProcessed seen[4] = {};
    // Birth stays 0 after a reset, so the time passed to RefreshData is also the age. The frame
    // record starts at the origin with size 15, opaque white and phase 0, which lets each result
    // be read as a difference from that.
    auto reset = [&](std::uint16_t life)
    {
        for (auto& s : stored)
        {
            s = CParticleSingle{};
            s.life = life;
        }
        for (auto& p : seen)
            p = CParticleSingleProcessed{{0, 0, 0}, 15.0f, 0xFFFFFFFFu, 0};
    };

    auto* wind = Make<SCOParticleModifier_Wind>("wind");
    reset(2000);
    wind->RefreshData(seen, 1000, stored, 1, 0);
    EXPECT_FLOAT_EQ(seen[0].position[1], 200.0f);

    auto* phase = Make<SCOParticleModifier_Phase>("phase");
    Set<DWORD>(phase, "PhaseCountBits", 4);
    Set<DWORD>(phase, "Method", 2);
    Set<float>(phase, "Time", 100.0f);
    Set<bool>(phase, "RelativeTime", false);
    // The phase steps every Time + 1 ms, here 101. Age 100 is still in cell 0, 101 is in cell 1
    // and 1515 / 101 = 15; 1616 / 101 = 16 wraps to 0, because 4 bits give 16 cells.
    const std::pair<DWORD, int> cells[] = {{0, 0}, {100, 0}, {101, 1}, {1515, 15}, {1616, 0}};
    for (auto [age, cell] : cells)
    {
        reset(60000);
        phase->RefreshData(seen, age, stored, 1, 0);
        EXPECT_EQ(seen[0].phase, cell) << age;
    }
    // Zero bits leave a single cell, so the phase stays 0 at any age.
    Set<DWORD>(phase, "PhaseCountBits", 0);
    reset(1000);
    phase->RefreshData(seen, 500, stored, 1, 0);
    EXPECT_EQ(seen[0].phase, 0);

    auto* size = Make<SCOParticleModifier_Size>("size");
    // Growth follows the age as a share of the life: about 5 at half the life and about 10 at its
    // end, on top of the starting 15.
    for (auto [age, grown] : {std::pair<DWORD, float>{500, 4.998f}, {1000, 9.995f}})
    {
        reset(1000);
        size->RefreshData(seen, age, stored, 1, 0);
        EXPECT_NEAR(seen[0].size - 15.0f, grown, 0.01f) << age;
    }

    auto* fade = Make<SCOParticleModifier_Fade>("fade");
    // A share of the life: fading begins at 500 of 1000 ms.
    Set<float>(fade, "FadingStartTime", 0.5f);
    // Alpha is still full at 500. At 750 half of the fading span has passed, and 255 * 0.5 = 127.5
    // is cut to 127.
    for (auto [age, alpha] : {std::pair<DWORD, std::uint32_t>{400, 255}, {500, 255}, {750, 127}})
    {
        reset(1000);
        fade->RefreshData(seen, age, stored, 1, 1);
        EXPECT_EQ(seen[0].colour >> 24, alpha) << age;
        EXPECT_EQ(seen[0].colour & 0xFFFFFF, 0xFFFFFFu);
    }
    reset(1000);
    // With blend mode 0 the fade works on the colour channels, as alpha has no say in additive
    // blending: 0x80 * 0.5 = 0x40 each.
    seen[0].colour = 0xFF808080u;
    fade->RefreshData(seen, 750, stored, 1, 0);
    EXPECT_EQ(seen[0].colour, 0x00404040u) << "additive: the colour halves, alpha 0";

    auto* colour = Make<SCOParticleModifier_Color>("colour");
    // Halfway from red to blue each channel is 255 * 0.5, cut to 0x7F. The alpha of 0x80 already
    // in the frame record is kept, and the zero alpha of both end colours is ignored.
    Set<DWORD>(colour, "Method", 2);
    Set<DWORD>(colour, "StartColor", 0x00FF0000u);
    Set<DWORD>(colour, "EndColor", 0x000000FFu);
    reset(1000);
    seen[0].colour = 0x80FFFFFFu;
    colour->RefreshData(seen, 500, stored, 1, 0);
    EXPECT_EQ(seen[0].colour, 0x807F007Fu);

    auto* orbit = Make<SCOParticleModifier_Orbit>("orbit");
    Set<float>(orbit, "CircleRadius", 10.0f);
    Set<float>(orbit, "Speed", 0.001f);
    reset(1000);
    // At age 0 the circle starts on the y axis, one radius from the particle.
    orbit->RefreshData(seen, 0, stored, 1, 0);
    EXPECT_FLOAT_EQ(seen[0].position[0], 0.0f);
    EXPECT_FLOAT_EQ(seen[0].position[1], 10.0f);

    // The wind modifier is used here only as an object that has a position.
    auto* reference = Make<SCOParticleModifier_Wind>("reference");
    auto* drag = Make<SCOParticleModifier_Drag>("drag");
    Set<_GUID>(drag, "ReferenceObject", reference->GetHandle().Get());
    reset(1000);
    // Has to run before the reference moves: the first refresh notes the position from which later
    // offsets are measured, so it shifts nothing itself.
    drag->RefreshData(seen, 0, stored, 1, 0);
    EXPECT_FLOAT_EQ(seen[0].position[0], 0.0f);
    reference->Move(5, 0, 0);
    drag->RefreshData(seen, 0, stored, 1, 0);
    EXPECT_FLOAT_EQ(seen[0].position[0], 5.0f) << "moved with the reference since it was first seen";
}

// Uses all three settings of the shape on one spray: switched off by a zero extent, forbidding
// births with method 0, and killing with method 1.
TEST_F(Particles, TheDeathShapeForbidsBirthsOrKillsByItsMethod)
{
    auto* spray = Spray();
    // Zero size and direction rule out scatter or drift from the emitter itself, so positions stay
    // as given.
    Set<Vec>(spray, "EmitterSize", Vec{0, 0, 0});
    Set<Vec>(spray, "Direction", Vec{0, 0, 0});
    auto* shape = Make<SCOParticleModifier_DeathShape>("shape");
    AddChild(spray, shape);
    Set<Vec>(shape, "Size", Vec{0, 50, 50});
    Set<DWORD>(shape, "Method", 2);
    EXPECT_TRUE(spray->EmitParticleAllowed({0, 0, 0})) << "a zero extent switches the shape off";
    Set<Vec>(shape, "Size", Vec{50, 50, 50});
    Set<DWORD>(shape, "Method", 0);
    // The spray reports a forbidden birth as false, whereas the recycler accepts the call and
    // drops the particle.
    EXPECT_FALSE(spray->EmitParticle({0, 0, 0}, {0, 0, 0}, 1000, 1000));
    EXPECT_TRUE(spray->EmitParticle({60, 0, 0}, {0, 0, 0}, 1000, 1000));
    Set<DWORD>(shape, "Method", 1);
    // Method 1 lets the birth through and acts in the next update. Age 1 of 1000 rules out death
    // by age, so only the shape can have removed this particle.
    EXPECT_TRUE(spray->EmitParticle({0, 0, 0}, {0, 0, 0}, 1000, 1000));
    spray->UpdateParticles(1001);
    EXPECT_EQ(spray->ActiveCount(), 1u) << "the particle inside dies at once";
    EXPECT_EQ(spray->Particles()[0].position[0], 60.0f);
}

// A class derived from a modifier changes what the table reads and writes by overriding the
// row's accessor.
class ClampedPhase : public SCOParticleModifier_Phase
{
public:
    using SCOParticleModifier_Phase::SCOParticleModifier_Phase;
    // Needed although the base class has a Make too: the inherited one would build a plain
    // SCOParticleModifier_Phase, and the overrides below would not exist.
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    {
        return new ClampedPhase(objectGUID, classGUID, descriptor);
    }
    // The base stores the value first and the clamp then works on the field, so -3 ends up as 0.
    // The base's result is passed on, which keeps its refusal of a null pointer visible.
    bool SetTime(void* value) override
    {
        const bool stored = SCOParticleModifier_Phase::SetTime(value);
        m_fTime = std::max(m_fTime, 0.0f);
        return stored;
    }
    bool GetMethod(void* value) override
    {
        ++methodReads;
        return SCOParticleModifier_Phase::GetMethod(value);
    }
    // Counts the reads that reach the override through the attribute table.
    int methodReads = 0;
};

// If the table reached into the fields directly, -3 would come back unchanged and the read counter
// would stay at 0.
TEST_F(Particles, TheRowsGoThroughTheModifiersVirtualAccessors)
{
    auto* phase = Make<ClampedPhase>("phase");
    EXPECT_TRUE(Set<float>(phase, "Time", -3.0f));
    EXPECT_EQ(Get<float>(phase, "Time"), 0.0f);
    EXPECT_TRUE(Set<DWORD>(phase, "Method", 7));
    EXPECT_EQ(Get<DWORD>(phase, "Method"), 0u) << "an unlisted value stores 0";
    // One Get makes one read; setting the method does not read it.
    EXPECT_EQ(phase->methodReads, 1);
    Attribute row{};
    ASSERT_TRUE(phase->GetAttributeInfo(0, &row, nullptr, true));
    // The accessors answer a null buffer with false in both directions and do not follow the
    // pointer.
    EXPECT_FALSE(row.get(phase, nullptr)) << "a null buffer";
    EXPECT_FALSE(row.set(phase, nullptr));
}

// ---- stored records ---------------------------------------------------------------------------

template <typename T> void RoundTrip(Particles* fixture, T* original, T* copy)
{
    // Computed in a lambda that is called at once, so that the reference bytes can be const. They
    // are taken before the copy is touched.
    const std::vector<BYTE> bytes = [&]
    {
        MemoryStorage out;
        out.Open(nullptr, 0);
        EXPECT_EQ(original->Serialize(&out), 1);
        return out.Bytes();
    }();
    MemoryStorage in(bytes);
    ASSERT_EQ(copy->Serialize(&in), 1);
    MemoryStorage again;
    again.Open(nullptr, 0);
    // Writing the copy out again and comparing whole records covers fields that no attribute
    // shows, and it catches a field that is read in the wrong order or not at all.
    ASSERT_EQ(copy->Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), bytes);
    (void)fixture;
}

// Besides the round trips, fixed offsets of one spray record are checked. A round trip alone would
// not notice a layout changed in reading and writing alike, which would make records stored
// earlier unreadable.
TEST_F(Particles, EveryClassReadsItsStoredRecordBackByteForByte)
{
    auto* spray = Spray();
    Set<float>(spray, "BirthRate", 0.25f);
    Set<DWORD>(spray, "Color", 0x11223344u);
    Set<Vec>(spray, "EmitterSize", Vec{1, 2, 3});
    Set<DWORD>(spray, "BlendMode", 2);
    RoundTrip(this, spray, Make<SCOParticleEmitterSpray>("copy"));

    const std::vector<BYTE> bytes = Store(spray);
    // The spray's own part (81 bytes) comes first, then the container's, which opens with its
    // version and the recycler handle.
    std::uint32_t word = 0;
    // Copied out because offsets such as 77 are not aligned for a 32-bit read.
    std::memcpy(&word, &bytes[0], 4);
    EXPECT_EQ(word, 1u);
    std::memcpy(&word, &bytes[76], 1);
    EXPECT_EQ(bytes[76], '0') << "EmitterShape";
    std::memcpy(&word, &bytes[77], 4);
    EXPECT_EQ(word, 0x11223344u);
    std::memcpy(&word, &bytes[81], 4);
    EXPECT_EQ(word, 1u) << "container version";
    std::memcpy(&word, &bytes[85], 4);
    EXPECT_EQ(word, 1u) << "the handle's leading 1";
    // The handle takes 20 bytes, a 4-byte 1 and a 16-byte GUID, so Count follows at 85 + 20 = 105.
    std::memcpy(&word, &bytes[105], 4);
    EXPECT_EQ(word, 100u) << "Count";
    std::memcpy(&word, &bytes[113], 4);
    EXPECT_EQ(word, 2u) << "BlendMode";

    auto* recycler = Make<SCOParticleEmitterRecycler>("recycler");
    Set<DWORD>(recycler, "ParticleLife", 1234);
    RoundTrip(this, recycler, Make<SCOParticleEmitterRecycler>("recycler copy"));
    RoundTrip(this, Make<SCOParticleModifier_Wind>("a"), Make<SCOParticleModifier_Wind>("b"));
    RoundTrip(this, Make<SCOParticleModifier_Phase>("a"), Make<SCOParticleModifier_Phase>("b"));
    RoundTrip(this, Make<SCOParticleModifier_Size>("a"), Make<SCOParticleModifier_Size>("b"));
    RoundTrip(this, Make<SCOParticleModifier_DeathShape>("a"), Make<SCOParticleModifier_DeathShape>("b"));
    RoundTrip(this, Make<SCOParticleModifier_Color>("a"), Make<SCOParticleModifier_Color>("b"));
    auto* drag = Make<SCOParticleModifier_Drag>("a");
    Set<bool>(drag, "InitDone", true);
    RoundTrip(this, drag, Make<SCOParticleModifier_Drag>("b"));
    RoundTrip(this, Make<SCOParticleModifier_Orbit>("a"), Make<SCOParticleModifier_Orbit>("b"));
    RoundTrip(this, Make<SCOParticleModifier_Fade>("a"), Make<SCOParticleModifier_Fade>("b"));
}

// Old records are put together by hand from an old head and the tail of a current record, as only
// the head differs. Newer and damaged ones are current records with a single number overwritten.
TEST_F(Particles, OlderModifierRecordsAreReadAndNewerOrDamagedOnesRefusedWithAMessage)
{
    // Phase version 1: method, bits, a whole time, no relative flag.
    auto* phase = Make<SCOParticleModifier_Phase>("phase");
    std::vector<BYTE> stored = Store(phase);
    // Four little-endian numbers: version 1, method 2, 4 bits and a time of 100 stored as an
    // integer.
    std::vector<BYTE> old = {1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 100, 0, 0, 0};
    // Skips the current head, which is version, method, bits, time and the one-byte relative flag,
    // 17 bytes in all. What follows is taken over unchanged.
    old.insert(old.end(), stored.begin() + 4 + 4 + 4 + 4 + 1, stored.end());
    MemoryStorage in(old);
    ASSERT_EQ(phase->Serialize(&in), 1);
    EXPECT_EQ(Get<DWORD>(phase, "Method"), 2u);
    EXPECT_EQ(Get<float>(phase, "Time"), 100.0f);
    // The old record has no such flag, and its time was absolute, so the flag must read as false.
    EXPECT_FALSE(Get<bool>(phase, "RelativeTime"));

    auto* fade = Make<SCOParticleModifier_Fade>("fade");
    stored = Store(fade);
    // Version 2 with a whole time of 250. The current head is 9 bytes long: version, start time
    // and a flag.
    old = {2, 0, 0, 0, 250, 0, 0, 0};
    old.insert(old.end(), stored.begin() + 4 + 4 + 1, stored.end());
    MemoryStorage fadeIn(old);
    ASSERT_EQ(fade->Serialize(&fadeIn), 1);
    EXPECT_EQ(Get<float>(fade, "FadingStartTime"), 250.0f);

    // Newer versions.
    auto* wind = Make<SCOParticleModifier_Wind>("wind");
    stored = Store(wind);
    // The low byte of the little-endian version, raised to a number the class does not know yet.
    stored[0] = 2;
    MemoryStorage newer(stored);
    EXPECT_EQ(wind->Serialize(&newer), 0);
    auto* spray = Spray();
    stored = Store(spray);
    // The spray's own 81 bytes stay valid, so the refusal has to come from the container's part.
    stored[81] = 2; // the container's version
    MemoryStorage newerContainer(stored);
    EXPECT_EQ(Make<SCOParticleEmitterSpray>("x")->Serialize(&newerContainer), 0);
    // A texture name longer than its field.
    stored = Store(spray);
    const std::uint32_t huge = 5000;
    // The length of the texture name, at offset 130. A reader must check it against the size of
    // its field before it copies that many bytes.
    std::memcpy(&stored[81 + 4 + 20 + 4 + 4 + 4 + 4 + 4 + 1 + 4], &huge, 4);
    MemoryStorage damaged(stored);
    EXPECT_EQ(Make<SCOParticleEmitterSpray>("y")->Serialize(&damaged), 0);
    // Counts the messages that begin with 0 and speak of a refusal: the newer wind, the newer
    // container and the overlong name. The two old records must not add any.
    int refusals = 0;
    for (const std::string& m : rts.messages)
        refusals += m.rfind("0 Sparkfall:", 0) == 0 && m.find("refused") != std::string::npos;
    EXPECT_EQ(refusals, 3);
}

// Loading takes two steps. Serialize takes over the stored count of 50 as it is, and AfterLoad
// then empties the array and creates the texture from the stored name, so it must follow each
// read.
TEST_F(Particles, AStreamWithLiveParticlesLoadsEmpty)
{
    auto* spray = Spray();
    // Sets the number alone; no particle is emitted. It stays below the default Count of 100.
    DWORD fifty = 50;
    spray->SetActiveCount(&fifty);
    auto* copy = Make<SCOParticleEmitterSpray>("copy");
    MemoryStorage in(Store(spray));
    ASSERT_EQ(copy->Serialize(&in), 1);
    EXPECT_EQ(copy->ActiveCount(), 50u);
    copy->AfterLoad();
    EXPECT_EQ(copy->ActiveCount(), 0u);
    EXPECT_TRUE(copy->TextureValid());
}

// ---- textures and drawing ---------------------------------------------------------------------

TEST_F(Particles, TheTextureLoadsThroughTheFileManagerAndIsReportedAsAnAsset)
{
    auto* spray = Make<SCOParticleEmitterSpray>("spray");
    // The name is accepted even though the file is missing. Only the texture stays invalid, and a
    // message tells of it.
    EXPECT_TRUE(spray->SetFileName("Fx\\missing.bmp"));
    EXPECT_FALSE(spray->TextureValid());
    ASSERT_FALSE(rts.messages.empty());
    EXPECT_EQ(rts.messages.back(), "1 Sparkfall: Texture 'Fx\\missing.bmp' not found in spray");
    EXPECT_TRUE(spray->SetFileName("Fx\\spark.bmp"));
    EXPECT_TRUE(spray->TextureValid());
    // The file must be closed again once the texture has been made from it.
    EXPECT_EQ(files.OpenFiles(), 0);
    // Static so that the lambda can reach it without a capture, which would keep it from
    // converting to a plain function pointer. It is reset because a static outlives the test.
    static int reported = 0;
    reported = 0;
    EXPECT_FALSE(spray->GetAssetInfo([](const tagASSETINFO& a) { reported += a.dwKind == 6; }));
    EXPECT_EQ(reported, 1);
    rts.files = nullptr;
    // Unlike a missing file, a missing file manager makes the call itself fail.
    EXPECT_FALSE(spray->SetFileName("Fx\\spark.bmp"));
    EXPECT_EQ(rts.messages.back(), "2 Sparkfall: FileManager not avaiable");
}

// After a good texture: a file that is there but makes no texture switches the drawing off, a
// missing file keeps the texture drawn so far.
TEST_F(Particles, ATextureThatCannotBeMadeSwitchesTheDrawingOff)
{
    // Opens and begins like a BMP but ends after five bytes, so the failure comes from making the
    // texture and not from finding the file.
    files.Add("Fx\\broken.bmp", std::vector<std::uint8_t>{'B', 'M', 1, 2, 3});
    const struct
    {
        const char* name;
        bool valid;
        const char* message;
    } cases[] = {{"Fx\\broken.bmp", false, "1 Sparkfall: Can't create texture 'Fx\\broken.bmp'"},
                 {"Fx\\missing.bmp", true, "1 Sparkfall: Texture 'Fx\\missing.bmp' not found in spray"}};
    for (const auto& c : cases)
    {
        auto* spray = Make<SCOParticleEmitterSpray>("spray");
        ASSERT_TRUE(spray->SetFileName("Fx\\spark.bmp"));
        ASSERT_TRUE(spray->TextureValid());
        // Only the message of the second, failing name may remain for the comparison below.
        rts.messages.clear();
        EXPECT_TRUE(spray->SetFileName(c.name));
        EXPECT_EQ(spray->TextureValid(), c.valid) << c.name;
        EXPECT_EQ(rts.messages, std::vector<std::string>{c.message});
    }
}

// Each name gets the same BMP bytes, so a difference in format can come only from the name. "tga"
// has the letters but no dot, and "a.b" is shorter than the extension looked for.
TEST_F(Particles, ATgaNameInAnyCaseAsksForTheAlphaFormatAndOtherNamesForTheOpaqueOne)
{
    const struct
    {
        const char* name;
        std::int32_t format;
    } cases[] = {{"Fx\\spark.bmp", 6}, {"Fx\\spark.TGA", 8}, {"Fx\\spark.tga", 8},
                 {"Fx\\spark.Tga", 8}, {"a.b", 6},           {"tga", 6}};
    auto* spray = Make<SCOParticleEmitterSpray>("spray");
    for (const auto& c : cases)
    {
        files.Add(c.name, WhiteBmp());
        device.hints.clear();
        EXPECT_TRUE(spray->SetFileName(c.name)) << c.name;
        // Without this check the loop below would pass if no texture had been created at all.
        ASSERT_FALSE(device.hints.empty()) << c.name;
        for (std::int32_t hint : device.hints)
            EXPECT_EQ(hint, c.format) << c.name;
    }
}

// Looks along y. At distance 1 the window is 2 wide on 640 pixels and 1.5 high on 480, which is
// 320 pixels per unit both ways, so squares stay square. At depth 100 that leaves 3.2 pixels per
// unit.
CRECamera TestCamera()
{
    CRECamera camera;
    camera.SetViewport(0, 0, 640, 480);
    camera.SetFrustum(-1, 1, -0.75f, 0.75f, 1, 1000);
    return camera;
}

// Recorded vertex bytes are read through this struct, so order and sizes must match what is drawn.
// Its eight 4-byte fields leave no padding, which allows the corners to be compared with memcmp.
struct ParticleVertex
{
    float x, y, z, rhw;
    std::uint32_t diffuse, specular;
    float u, v;
};

// The quads of a system come in one triangle list, each as the two triangles of the fan of its
// corners 0 1 2 3: 0 1 2, then 0 2 3. Corner k of quad q, after checking that the second
// triangle repeats corners 0 and 2 exactly.
const ParticleVertex& Corner(const CRecordingDevice::CDraw& draw, std::uint32_t q, std::uint32_t k)
{
    // Corner 3 is the last vertex of the second triangle and so stands at index 5; indices 3 and 4
    // repeat corners 0 and 2.
    const std::uint32_t at[4] = {0, 1, 2, 5};
    const ParticleVertex& first = draw.Vertex<ParticleVertex>(6 * q);
    const ParticleVertex& third = draw.Vertex<ParticleVertex>(6 * q + 2);
    EXPECT_EQ(std::memcmp(&draw.Vertex<ParticleVertex>(6 * q + 3), &first, sizeof first), 0) << "quad " << q;
    EXPECT_EQ(std::memcmp(&draw.Vertex<ParticleVertex>(6 * q + 4), &third, sizeof third), 0) << "quad " << q;
    return draw.Vertex<ParticleVertex>(6 * q + at[k]);
}

TEST_F(Particles, DrawingSetsTheBlendStatesAndProjectsEachParticleToAScreenQuad)
{
    auto* spray = Spray();
    Set<DWORD>(spray, "BlendMode", 3);
    Set<DWORD>(spray, "Color", 0x80FF8040u);
    rts.now = 5000;
    Emit(spray, {0, 100, 0}, 5000, 1000);
    // Making the texture was recorded too, and the comparison below covers the complete list of
    // calls.
    device.calls.clear();
    spray->RenderTransparent(TestCamera());
    const std::vector<std::string> expected = {"SetZBufferState",   "SetCullMode",         "SetAlphaTest",
                                               "SetAlphaBlend",     "SetStageTexCoordSet", "SetStageOperation",
                                               "SetStageOperation", "SetTexture",          "DrawPrimitive"};
    EXPECT_EQ(device.calls, expected);
    EXPECT_TRUE(device.states.zTest);
    // Depth is tested but not written: solid objects hide particles, while overlapping particles
    // do not cut holes into each other.
    EXPECT_FALSE(device.states.zWrite);
    EXPECT_EQ(device.states.zFunc, 1u);
    EXPECT_EQ(device.states.cull, 0u);
    EXPECT_EQ(device.states.blendSrc, 0u);
    EXPECT_EQ(device.states.blendDst, 2u);
    EXPECT_EQ(device.states.stageOp[0], 3u);
    EXPECT_EQ(device.states.stageOp[1], 0u);
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& draw = device.draws[0];
    EXPECT_EQ(draw.type, 2u);
    EXPECT_EQ(draw.fvf, 0x1C4u);
    ASSERT_EQ(draw.vertexCount, 6u);
    // Size 15 at depth 100 with near 1 and a window 2 wide over 640 pixels: 48 pixels.
    const float want[4][4] = {{368, 192, 1, 0}, {272, 192, 0, 0}, {272, 288, 0, 1}, {368, 288, 1, 1}};
    // The centre of the screen is (320, 240) and the quad reaches 48 pixels each way: 320 + 48 =
    // 368 and 240 - 48 = 192. The corners run from the upper right to the upper left, the lower
    // left and the lower right.
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        const auto& v = Corner(draw, 0, i);
        EXPECT_NEAR(v.x, want[i][0], 1e-3f) << i;
        EXPECT_NEAR(v.y, want[i][1], 1e-3f) << i;
        EXPECT_EQ(v.u, want[i][2]);
        EXPECT_EQ(v.v, want[i][3]);
        // The reciprocal of the depth, 1 / 100.
        EXPECT_NEAR(v.rhw, 0.01f, 1e-6f);
        EXPECT_EQ(v.diffuse, 0x80FF8040u);
        EXPECT_EQ(v.specular, 0u);
    }

    // Behind the viewer: nothing drawn; the first particle still is.
    device.draws.clear();
    Emit(spray, {0, -100, 0}, 5000, 1000);
    spray->RenderTransparent(TestCamera());
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertexCount, 6u);
    EXPECT_NEAR(Corner(device.draws[0], 0, 0).x, 368, 1e-3f);
}

// '2' divides the texture into 2 by 2 cells, numbered down each column first. Phase 1 is thus the
// lower left cell and phase 2 the upper right one; phase 6 lies beyond the four cells and wraps to
// 6 - 4 = 2.
TEST_F(Particles, AtlasCellsFollowThePhaseAndWrapWithinTheLayout)
{
    auto* spray = Spray();
    Set<char>(spray, "PhaseFac", '2');
    auto* phase = Make<SCOParticleModifier_Phase>("phase");
    AddChild(spray, phase);
    Set<DWORD>(phase, "Method", 2);
    // One step lasts Time + 1 = 10 ms, so the ages 20, 10 and 60 below give the phases 2, 1 and 6.
    Set<float>(phase, "Time", 9.0f);
    Set<bool>(phase, "RelativeTime", false);
    // 16 phases on four cells, so the wrap has to happen in the drawing and not in the modifier.
    Set<DWORD>(phase, "PhaseCountBits", 4);
    rts.now = 1000;
    Emit(spray, {0, 100, 0}, 1000 - 20, 1000); // phase 2
    Emit(spray, {0, 100, 0}, 1000 - 10, 1000); // phase 1
    Emit(spray, {0, 100, 0}, 1000 - 60, 1000); // phase 6 wraps to 2
    spray->RenderTransparent(TestCamera());
    ASSERT_EQ(device.draws.size(), 1u);
    ASSERT_EQ(device.draws[0].vertexCount, 18u);
    const auto& draw = device.draws[0];
    // Corner 1 is on the left and corner 0 on the right; in the next line corner 0 is at the top
    // and corner 2 at the bottom.
    auto uRange = [&](std::uint32_t q) { return std::pair<float, float>(Corner(draw, q, 1).u, Corner(draw, q, 0).u); };
    auto vRange = [&](std::uint32_t q) { return std::pair<float, float>(Corner(draw, q, 0).v, Corner(draw, q, 2).v); };
    EXPECT_EQ(uRange(0), (std::pair<float, float>(0.5f, 1.0f)));
    EXPECT_EQ(vRange(0), (std::pair<float, float>(0.0f, 0.5f)));
    EXPECT_EQ(uRange(1), (std::pair<float, float>(0.0f, 0.5f)));
    EXPECT_EQ(vRange(1), (std::pair<float, float>(0.5f, 1.0f)));
    EXPECT_EQ(uRange(2), uRange(0));
}

// The particle has outlived its 1 ms by far and would be removed by an update. That it is still
// there shows that rendering stops at the missing texture before it ages anything.
TEST_F(Particles, WithoutATextureNothingIsDrawnAndNoParticleDies)
{
    auto* spray = Make<SCOParticleEmitterSpray>("bare");
    Emit(spray, {0, 0, 0}, 0, 1);
    rts.now = 5000;
    spray->RenderTransparent(TestCamera());
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(spray->ActiveCount(), 1u);
}

TEST_F(Particles, AnOrientedQuadFacingTheCameraIsTiltedIntoView)
{
    auto* spray = Spray();
    Set<bool>(spray, "ParticleOriented", true);
    // This axis is parallel to the (0, 1, 0) from which the side vector is made, so their cross
    // product is zero. Without a tilt the quad would shrink to a line along the view.
    Set<Vec>(spray, "ParticleOrientation", Vec{0, 1, 0});
    rts.now = 1000;
    Emit(spray, {0, 100, 0}, 1000, 1000);
    spray->RenderTransparent(TestCamera());
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& draw = device.draws[0];
    ASSERT_EQ(draw.vertexCount, 6u);
    float minY = 1e9f, maxY = -1e9f, minX = 1e9f, maxX = -1e9f;
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        const auto& v = Corner(draw, 0, i);
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    // Only a minimum extent is asked for, as the point is that the quad has an area on screen and
    // not its exact shape.
    EXPECT_GT(maxX - minX, 10.0f);
    EXPECT_GT(maxY - minY, 10.0f);
}
TEST_F(Particles, AnOrientedQuadSpansTheAxisAndTheSideDCrossUp)
{
    // Size 15 at depth 100 (camera x right, y ahead, z up): 48 pixels a unit of e around
    // (320, 240), z up being screen y down. With s = d x (0, 1, 0) = (-d.z, 0, d.x) the corners
    // q - (s + d)e, q + (s - d)e, q + (s + d)e, q - (s - d)e are, worked by hand:
    struct Case
    {
        Vec axis;
        float want[4][2];
    } const cases[] = {
        // d = (1, 0, 0), s = (0, 0, 1): (-15, -15), (-15, 15), (15, 15), (15, -15) in x, z.
        {{1, 0, 0}, {{272, 288}, {272, 192}, {368, 192}, {368, 288}}},
        // d = (0, 0, 1), s = (-1, 0, 0): (15, -15), (-15, -15), (-15, 15), (15, 15).
        {{0, 0, 1}, {{368, 288}, {272, 288}, {272, 192}, {368, 192}}},
    };
    // Both axes are perpendicular to (0, 1, 0), so s has length 1 and all four corners stay at
    // depth 100, which the rhw of 0.01 confirms.
    for (const Case& c : cases)
    {
        auto* spray = Spray(c.axis.x != 0 ? "alongX" : "alongZ");
        Set<bool>(spray, "ParticleOriented", true);
        Set<Vec>(spray, "ParticleOrientation", c.axis);
        rts.now = 1000;
        Emit(spray, {0, 100, 0}, 1000, 1000);
        device.draws.clear();
        spray->RenderTransparent(TestCamera());
        ASSERT_EQ(device.draws.size(), 1u) << c.axis.x << c.axis.z;
        ASSERT_EQ(device.draws[0].vertexCount, 6u);
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            const auto& v = Corner(device.draws[0], 0, i);
            EXPECT_NEAR(v.x, c.want[i][0], 1e-3f) << "axis " << c.axis.x << "," << c.axis.z << " vertex " << i;
            EXPECT_NEAR(v.y, c.want[i][1], 1e-3f) << "axis " << c.axis.x << "," << c.axis.z << " vertex " << i;
            EXPECT_NEAR(v.rhw, 0.01f, 1e-6f);
        }
    }
}

// ---- editing markers --------------------------------------------------------------------------

class EditorParameter : public ISZ_DrawSelfParameter
{
public:
    // Lives inside the parameter, so the pointer given out by GetCamera is good as long as the
    // parameter is.
    CRECamera camera = TestCamera();
    CRECamera* GetCamera() override { return &camera; }
    bool IsDrawTest() override { return false; }
    DWORD GetColor() override { return 0xFFFFFFFFu; }
    float GetAlpha() override { return 1.0f; }
};

// What one marker piece drew: the box around its vertices and its colour's hue and alpha.
struct Piece
{
    // The limits start inverted, so that the first vertex sets both of them.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    char hue = '?'; // 'r' red, 'b' blue, 'y' yellow
    std::uint32_t alpha = 0;
    std::size_t draws = 0;
};

// Looks only at which channels are nonzero and not at how bright they are, so differently shaded
// vertices of one piece keep the same hue. White or any other mix gives '?'.
char Hue(std::uint32_t c)
{
    const std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    if (r && !g && !b)
        return 'r';
    if (!r && !g && b)
        return 'b';
    if (r && g && !b)
        return 'y';
    return '?';
}

// Groups the draws into pieces in call order: a run of one hue and alpha is one piece (the shaft
// and the variation box share theirs). first limits the grouping to the draws from there on.
std::vector<Piece> Pieces(const CRecordingDevice& device, std::size_t from = 0)
{
    std::vector<Piece> pieces;
    for (std::size_t d = from; d < device.draws.size(); ++d)
    {
        const auto& draw = device.draws[d];
        // Checked before the vertices are read as CLVertex, since another format would give
        // meaningless numbers.
        EXPECT_EQ(draw.fvf, CLVertex::FVF);
        const std::uint32_t first = draw.Vertex<CLVertex>(0).diffuse;
        // Alpha takes part in the split because the arrow head and the shaft are both yellow and
        // differ only in 255 against 153.
        if (pieces.empty() || pieces.back().hue != Hue(first) || pieces.back().alpha != first >> 24)
        {
            pieces.emplace_back();
            pieces.back().hue = Hue(first);
            pieces.back().alpha = first >> 24;
        }
        Piece& p = pieces.back();
        ++p.draws;
        for (std::uint32_t i = 0; i < draw.vertexCount; ++i)
        {
            const CLVertex& v = draw.Vertex<CLVertex>(i);
            EXPECT_EQ(Hue(v.diffuse), p.hue);
            const float at[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k)
            {
                p.lo[k] = std::min(p.lo[k], at[k]);
                p.hi[k] = std::max(p.hi[k], at[k]);
            }
        }
    }
    return pieces;
}

// The tolerance is left to the caller: flat boxes match to 1e-4, while rounded volumes built from
// facets need far more room.
void ExpectBox(const Piece& p, Vec centre, Vec half, float tolerance, const char* what)
{
    const float c[3] = {centre.x, centre.y, centre.z}, h[3] = {half.x, half.y, half.z};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(p.lo[k], c[k] - h[k], tolerance) << what << " axis " << k;
        EXPECT_NEAR(p.hi[k], c[k] + h[k], tolerance) << what << " axis " << k;
    }
}

// Reads the marker from the recorded vertices, first with a box emitter and a direction variation,
// then with an ellipsoid and none.
TEST_F(Particles, TheSprayMarkerShowsItsVolumesAndItsMeanVelocityInItsOwnFrame)
{
    auto* spray = Spray();
    _CCoordSystem<float> pos;
    // A position far from the origin shows whether the vertices stay in the object's own frame:
    // the boxes checked below do not contain it, as it belongs in the world transform.
    pos.m_Translation = _Point3<float>(10, 200, -5);
    spray->SetPos(pos);
    Set<Vec>(spray, "BoundingMidPoint", Vec{1, 2, 3});
    Set<float>(spray, "BoundingRadius", 50.0f);
    Set<Vec>(spray, "EmitterSize", Vec{4, 5, 6});
    Set<char>(spray, "EmitterShape", '0');
    Set<Vec>(spray, "Direction", Vec{0, 0, 0.1f});
    Set<Vec>(spray, "DirectionVariation", Vec{0.01f, 0, 0});
    EditorParameter parameter;
    device.calls.clear();
    spray->Draw3D(&parameter);

    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ(device.calls[0], "SetWorldTransform");
    // Repeats the placing of the object step by step, including the inverse, because the result is
    // compared byte for byte and not within a tolerance.
    CRECamera expected = parameter.camera;
    CRETransform placed;
    placed.matrix = CREMatrix(pos);
    placed.inverse.SetRigidInverse(placed.matrix);
    expected.ApplyTransform(placed);
    EXPECT_EQ(std::memcmp(&device.world.matrix, &expected.modelView.matrix, sizeof(CREMatrix)), 0)
        << "the marker is drawn in the object's frame";

    const std::vector<Piece> pieces = Pieces(device);
    ASSERT_EQ(pieces.size(), 4u) << "particle volume, emitter box, arrow head, shaft and variation box";
    EXPECT_EQ(pieces[0].hue, 'r');
    EXPECT_EQ(pieces[0].alpha, 153u);
    ExpectBox(pieces[0], {1, 2, 3}, {50, 50, 50}, 5.0f, "particle volume");
    EXPECT_EQ(pieces[1].hue, 'b');
    EXPECT_EQ(pieces[1].draws, 6u) << "a box: six faces";
    // Each half extent is EmitterSize plus a margin of 0.32.
    ExpectBox(pieces[1], {0, 0, 0}, {4.32f, 5.32f, 6.32f}, 1e-4f, "emitter box");
    EXPECT_EQ(pieces[2].hue, 'y');
    EXPECT_EQ(pieces[2].alpha, 255u) << "the arrow head";
    EXPECT_NEAR(pieces[2].hi[2], 10.0f, 1e-4f) << "Direction times 100";
    EXPECT_EQ(pieces[3].hue, 'y');
    EXPECT_EQ(pieces[3].alpha, 153u) << "the shaft";
    EXPECT_NEAR(pieces[3].lo[2], 0.0f, 1e-4f);
    // The variation box has the shaft's colour and so falls into the same piece. Its six faces are
    // the last draws, which allows it to be measured on its own.
    const std::size_t boxFrom = device.draws.size() - 6;
    for (std::size_t d = boxFrom; d < device.draws.size(); ++d)
        EXPECT_EQ(device.draws[d].vertexCount, 4u) << "the variation box's faces come last";
    const std::vector<Piece> variation = Pieces(device, boxFrom);
    ASSERT_EQ(variation.size(), 1u);
    // Centred on the arrow's tip, 0.1 * 100 = 10. The variation is scaled by the same 100 and gets
    // a margin of 0.032: 0.01 * 100 + 0.032 = 1.032, and the two zero axes keep just the margin.
    ExpectBox(variation[0], {0, 0, 10}, {1.032f, 0.032f, 0.032f}, 1e-4f, "direction variation");
    const std::size_t withVariation = pieces[3].draws;

    // An ellipsoid emitter and no variation.
    Set<char>(spray, "EmitterShape", '1');
    Set<Vec>(spray, "DirectionVariation", Vec{0, 0, 0});
    device.draws.clear();
    spray->Draw3D(&parameter);
    const std::vector<Piece> round = Pieces(device);
    ASSERT_EQ(round.size(), 4u);
    // With zero variation the box is left out altogether, not drawn with its margin alone.
    EXPECT_EQ(round[3].draws, withVariation - 6) << "no variation box";
    EXPECT_EQ(round[1].hue, 'b');
    // The number of draws in the first piece is also the index of the first draw of the second,
    // the emitter volume.
    EXPECT_EQ(device.draws[round[0].draws].op, "DrawIndexedPrimitive");
    ExpectBox(round[1], {0, 0, 0}, {4.32f, 5.32f, 6.32f}, 1.0f, "emitter ellipsoid");
}

// A recycler's particles start where others died, so its marker has no blue emitter piece. The
// variation in y gives 0.02 * 100 + 0.032 = 2.032 around the arrow's tip.
TEST_F(Particles, TheRecyclerMarkerHasNoEmitterVolumeAndNothingIsDrawnWithoutACamera)
{
    auto* recycler = Make<SCOParticleEmitterRecycler>("recycler");
    Set<Vec>(recycler, "DirectionVariation", Vec{0, 0.02f, 0});
    EditorParameter parameter;
    recycler->Draw3D(&parameter);
    const std::vector<Piece> pieces = Pieces(device);
    ASSERT_EQ(pieces.size(), 3u) << "particle volume, arrow head, shaft and variation box";
    EXPECT_EQ(pieces[0].hue, 'r');
    EXPECT_EQ(pieces[1].hue, 'y');
    EXPECT_EQ(pieces[2].hue, 'y');
    EXPECT_NEAR(pieces[1].hi[2], 100.0f, 1e-3f) << "the default direction (0, 0, 1) times 100";
    const std::vector<Piece> variation = Pieces(device, device.draws.size() - 6);
    ASSERT_EQ(variation.size(), 1u);
    ExpectBox(variation[0], {0, 0, 100}, {0.032f, 2.032f, 0.032f}, 1e-4f, "direction variation");

    // Differs from the parameter above only in its missing camera, so nothing else can explain the
    // empty lists.
    struct NoCamera : EditorParameter
    {
        CRECamera* GetCamera() override { return nullptr; }
    } none;
    device.draws.clear();
    device.calls.clear();
    recycler->Draw3D(&none);
    // Has a camera and still draws nothing: the marker exists only in the 3D view.
    recycler->Draw2D(&parameter);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_TRUE(device.calls.empty());
}
} // namespace
