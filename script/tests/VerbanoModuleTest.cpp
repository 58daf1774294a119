// The script plug-in as the runtime loads it: the plug-in protocol and the grammar resource.
#include "RecordingDevice.h"
#include "ScriptTestSupport.h"

#include <CByteStorage.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_RezitaCallback.h>
#include <ISCO_SZDrawSelf.h>
#include <Pixelwerk.h>
#include <REVertex.h>
#include <RtsObject.h>

#include <Guid.h>
#include <PlugIn.h>
#include <RtsObjectFactory.h>
#include <plat/Module.h>
#include <plat/Resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

TEST(VerbanoModule, OffersTheTwoScriptClassesAndCarriesTheGrammar)
{
    const char* game = std::getenv("LUDEX_GAME_DIR");
    ASSERT_NE(game, nullptr);
    HMODULE module = plat::Module::Load((std::string(game) + "/SCOs/Verbano.so").c_str());
    ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
    auto factories = plat::Module::Function<GetObjectFactoriesFn>(module, "GetObjectFactories");
    ASSERT_NE(factories, nullptr);
    RtsObjectFactory** list = factories();
    ASSERT_NE(list, nullptr);
    struct Expected
    {
        const char* name;
        const char* guid;
        int version;
    };
    const Expected expected[] = {
        {"Verbano", "a832c041-4b67-11d4-a1-e9-00-80-48-db-37-9b", 3},
        {"VerbanoIntervall", "b8fead81-4b67-11d4-a1-e9-00-80-48-db-37-9b", 1},
    };
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_NE(list[i], nullptr);
        EXPECT_STREQ(list[i]->m_pszClassName, expected[i].name);
        EXPECT_EQ(CGUID(list[i]->GetClassGUID()).ToString(), expected[i].guid);
        EXPECT_EQ(list[i]->GetSCOVersion().GetVersion(), expected[i].version);
        EXPECT_STREQ(list[i]->GetSCOGroup(0), "Scripting");
        EXPECT_EQ(list[i]->GetSCOGroup(1), nullptr);
    }
    EXPECT_EQ(list[2], nullptr);
    EXPECT_NE(plat::Module::Symbol(module, "SetIRTS"), nullptr);
    EXPECT_NE(plat::Module::Symbol(module, "RegisterScriptInterface"), nullptr);

    const plat::Resource::Block block = plat::Resource::Find(module, "ResourceStorage", plat::MakeIntResource(101));
    ASSERT_NE(block.data, nullptr);
    const plat::Resource::Block own = plat::Resource::Find(nullptr, "ResourceStorage", plat::MakeIntResource(101));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data), block.size),
              std::string(reinterpret_cast<const char*>(own.data), own.size));
    plat::Module::Free(module);
}

namespace
{
// One script object of each class, made by the plug-in's own factories with no runtime.
class ScriptRecords : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_module = plat::Module::Load((std::string(std::getenv("LUDEX_GAME_DIR")) + "/SCOs/Verbano.so").c_str());
        ASSERT_NE(m_module, nullptr) << plat::Module::LastErrorText();
        m_factories = plat::Module::Function<GetObjectFactoriesFn>(m_module, "GetObjectFactories")();
    }
    void TearDown() override { plat::Module::Free(m_module); }

    std::vector<BYTE> Written(ISerialize& object)
    {
        CByteStorage storage;
        storage.OpenWrite();
        EXPECT_NE(object.Serialize(&storage), 0);
        return storage.GetBytes();
    }
    int Read(ISerialize& object, const std::vector<BYTE>& bytes)
    {
        CByteStorage storage;
        storage.OpenRead(bytes.data(), DWORD(bytes.size()));
        return object.Serialize(&storage);
    }
    RtsObject* Make(int factory)
    {
        return m_factories[factory]->New(CGUID(), m_factories[factory]->GetClassGUID(), nullptr);
    }

    HMODULE m_module = nullptr;
    RtsObjectFactory** m_factories = nullptr;
};

void SetVersion(std::vector<BYTE>& bytes, std::size_t at, int version)
{
    std::memcpy(bytes.data() + at, &version, sizeof(version));
}
} // namespace

TEST_F(ScriptRecords, AScriptObjectsRecordHoldsItsFileCallerEmbeddedBlockAndVariables)
{
    std::unique_ptr<RtsObject> script(Make(0));
    ASSERT_NE(script, nullptr);
    auto* store = static_cast<ISCO_RezitaCallback*>(nullptr);
    ASSERT_TRUE(script->QueryInterface(ID_ISCO_RezitaCallback, reinterpret_cast<void**>(&store)));
    const int value = 5;
    EXPECT_FALSE(store->SetVar("a", &value, sizeof(value)));
    EXPECT_TRUE(store->SetVar("a", &value, sizeof(value)));
    const std::vector<BYTE> record = Written(*script);
    // Version 3, the empty file name (length 1 with its NUL), the null caller (its version and
    // GUID), no embedded block, then the variables (version 1, one entry "a" of 4 bytes).
    const std::size_t vars = 4 + 5 + 20 + 4;
    const std::size_t varBytes = 4 + 4 + 4 + 1 + 4 + 4;
    ASSERT_GE(record.size(), vars + varBytes);
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(record[4], 1);
    EXPECT_EQ(record[8], 0);
    EXPECT_EQ(record[vars], 1);
    EXPECT_EQ(record[vars + 4], 1);
    EXPECT_EQ(record[vars + 12], 'a');

    std::unique_ptr<RtsObject> back(Make(0));
    EXPECT_NE(Read(*back, record), 0);
    void* data = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(back->QueryInterface(ID_ISCO_RezitaCallback, reinterpret_cast<void**>(&store)));
    EXPECT_TRUE(store->GetVar("a", &data, &size));
    EXPECT_EQ(size, 4u);

    // A version 4 record is refused; one of version 2 carries no variables.
    std::vector<BYTE> newer = record;
    SetVersion(newer, 0, 4);
    EXPECT_EQ(Read(*back, newer), 0);
    std::vector<BYTE> older(record.begin(), record.begin() + vars);
    older.insert(older.end(), record.begin() + vars + varBytes, record.end());
    SetVersion(older, 0, 2);
    std::unique_ptr<RtsObject> old(Make(0));
    EXPECT_NE(Read(*old, older), 0);
    ASSERT_TRUE(old->QueryInterface(ID_ISCO_RezitaCallback, reinterpret_cast<void**>(&store)));
    EXPECT_FALSE(store->GetVar("a", &data, &size));
}

TEST_F(ScriptRecords, AnIntervalScriptsRecordIsVersionOneWithItsTwoValuesFirst)
{
    std::unique_ptr<RtsObject> script(Make(1));
    ASSERT_NE(script, nullptr);
    const std::vector<BYTE> record = Written(*script);
    // Version 1, RunIntervall 100, DeactivateAfterRun false, then the script object's record.
    ASSERT_GE(record.size(), 9u);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[4], 100);
    EXPECT_EQ(record[8], 0);
    EXPECT_EQ(record[9], 3);
    std::unique_ptr<RtsObject> back(Make(1));
    EXPECT_NE(Read(*back, record), 0);
    for (int version : {0, 2})
    {
        std::vector<BYTE> other = record;
        SetVersion(other, 0, version);
        EXPECT_EQ(Read(*back, other), 0) << version;
    }

    // Its box is a point at its position, its sphere has the radius 10 also without a centre.
    void* part = nullptr;
    ASSERT_TRUE(script->QueryInterface(ID_ISCO_BoundingBox, &part));
    float radius = 0;
    static_cast<ISCO_BoundingBox*>(part)->GetBSphere(nullptr, &radius);
    EXPECT_FLOAT_EQ(radius, 10.0f);
    // A plain script object has no place in the world.
    std::unique_ptr<RtsObject> plain(Make(0));
    EXPECT_FALSE(plain->QueryInterface(ID_ISCO_BoundingBox, &part));
    EXPECT_TRUE(script->IsPosValid());
    EXPECT_FALSE(plain->IsPosValid());
}

TEST_F(ScriptRecords, TheClassRecordCarriesTheGlobalVariablesFromVersionThree)
{
    std::unique_ptr<RtsObject> script(Make(0));
    auto* store = static_cast<ISCO_RezitaCallback*>(nullptr);
    ASSERT_TRUE(script->QueryInterface(ID_ISCO_RezitaCallback, reinterpret_cast<void**>(&store)));
    const int value = 9;
    store->SetGlobalVar("g", &value, sizeof(value));
    const std::vector<BYTE> record = Written(*m_factories[0]);
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(record[4], 1);
    EXPECT_EQ(record[8], 1);
    store->DelGlobalVar("g");
    void* data = nullptr;
    DWORD size = 0;
    // An older record has none, and reads.
    std::vector<BYTE> older(record.begin(), record.begin() + 4);
    SetVersion(older, 0, 2);
    EXPECT_NE(Read(*m_factories[0], older), 0);
    EXPECT_FALSE(store->GetGlobalVar("g", &data, &size));
    EXPECT_NE(Read(*m_factories[0], record), 0);
    EXPECT_TRUE(store->GetGlobalVar("g", &data, &size));
    store->DelGlobalVar("g");
    // The interval class's record is its version alone.
    EXPECT_EQ(Written(*m_factories[1]).size(), 4u);
}

// The interval script's editor marker, a cone seen from both sides around its position, goes
// through the render library's one device pointer; with no device it draws nothing.
TEST_F(ScriptRecords, TheIntervalMarkerDrawsOnTheRenderLibrarysDevice)
{
    std::unique_ptr<RtsObject> interval(Make(1));
    ASSERT_NE(interval, nullptr);
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(40.0f, 10.0f, -5.0f);
    interval->SetPos(pos);
    ISCO_SZDrawSelf* draw = nullptr;
    ASSERT_TRUE(interval->QueryInterface(ID_ISCO_SZDrawSelf, reinterpret_cast<void**>(&draw)));

    CRecordingDevice device;
    device.OpenForTest(64, 64);
    RE = &device;
    draw->Draw3D(nullptr);
    RE = nullptr;

    // Two cylinders of two caps and a side each, first culled one way, then the other.
    ASSERT_EQ(device.draws.size(), 6u);
    for (const CRecordingDevice::CDraw& d : device.draws)
    {
        EXPECT_EQ(d.fvf, CLVertex::FVF);
        // Shaded by the solids' fixed light: alpha and hue are those of the marker's colour.
        const std::uint32_t c = d.Vertex<CLVertex>(0).diffuse;
        EXPECT_TRUE(c >> 24 == 0x38 && ((c >> 16) & 0xFF) > 0 && ((c >> 16) & 0xFF) == (c & 0xFF) &&
                    ((c >> 8) & 0xFF) == 0)
            << std::hex << c;
    }
    float low = 1e9f, high = -1e9f;
    for (std::uint32_t i = 0; i < device.draws[2].vertexCount; ++i)
    {
        const CLVertex& v = device.draws[2].Vertex<CLVertex>(i);
        EXPECT_NEAR(v.x, 40.0f, 16.01f);
        EXPECT_NEAR(v.y, 10.0f, 16.01f);
        low = std::min(low, v.z);
        high = std::max(high, v.z);
    }
    EXPECT_NEAR(low, -13.0f, 0.01f);
    EXPECT_NEAR(high, 19.0f, 0.01f);
    EXPECT_EQ(device.states.cull, 1u);
    EXPECT_TRUE(device.states.blend);
    EXPECT_EQ(device.states.blendSrc, 4u);
    EXPECT_EQ(device.states.blendDst, 5u);

    device.draws.clear();
    draw->Draw3D(nullptr);
    EXPECT_TRUE(device.draws.empty());
}
