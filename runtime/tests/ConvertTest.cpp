// Conversion of old databases: old records become descriptors, objects, the container tree,
// levels, active flags and attribute values that load again as a world of the current form.
#include "RuntimeFixture.h"

#include "CDB1Iterate.h"
#include "CDatatypeManager.h"
#include "CTypeTable.h"
#include "IGnarlDatabase1.h"
#include "OldDBDescription.h"
#include "OldDatabaseFile.h"

#include "Attribute.h"
#include "RtsObject.h"

#include <plat/Com.h>
#include <plat/Module.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
// Loads the library that serves old databases from the game folder, or from the current one when
// LUDEX_GAME_DIR is unset, and registers it. The static flag limits this to the first call in the
// process; it is set before the load, which is therefore tried once even if it fails.
void RegisterOldServer()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const char* dir = std::getenv("LUDEX_GAME_DIR");
    HMODULE server = plat::Module::Load((std::string(dir ? dir : ".") + "/OldObjectDB.so").c_str());
    ASSERT_NE(server, nullptr) << plat::Module::LastErrorText();
    auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(server, "DllRegisterServer");
    ASSERT_EQ(reg(), S_OK);
}

// A file that cannot be opened reads as an empty string, so equal contents prove nothing unless
// one side is known not to be empty.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each odd row sets up one outcome: Ghost's class has no factory, Stray is in no container,
// Missing is a child without an object, Nobody a reference without one, and Gone and Void do not
// become objects. RtsBaseObject, Hall, Lamp and Ghost are left after conversion. Ghost's ObjectPos
// has 2 values where Hall's has 12.
const char* const OldWorld = R"(
object RtsBaseObject SCORoot
object Hall TestLevel
object Lamp TestLinker
object Ghost NoSuchClass
object Stray RtsObject
deleted Gone
empty Void
children RtsBaseObject Hall Ghost
children Hall Lamp Missing
parent Hall
parent Lamp Hall
parent Ghost
nextrun Lamp 1234
nextrun Hall 0xFFFFFFFF
level Lamp Hall
ref Lamp Friend Hall
ref Lamp Buddy Nobody
ints Lamp Pair 7 -3
ints Lamp Unconverted 99
floats Hall ObjectPos 1 2 3 1 0 0 0 1 0 0 0 1
ints Ghost ObjectPos 1 2
)";
} // namespace

class ConvertTest : public RuntimeTest
{
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        RegisterOldServer();
        ASSERT_EQ(Init(std::getenv("RUNTIME_TEST_LINKER_PLUGINS")), S_OK);
        rts->SetDatatypeManager(&m_Types);
    }

    void WriteOld(const char* description, const char* name = "old")
    {
        std::string error;
        ASSERT_TRUE(OldDBDescription::Write(description, BaseFolder() + "/" + name, &error)) << error;
    }
    std::string Path(const std::string& file) const { return BaseFolder() + "/" + file; }

    // Gives a default Handle when the object cannot be reached. The pointer comes back as void*,
    // so it is cast to ISCO_RtsObject first and only then down to RtsObject; a direct cast would
    // skip any offset between the two. The level is copied out before ReleaseInterface, after
    // which the object is not touched.
    Handle Level(const Handle& object)
    {
        void* part = nullptr;
        if (!rts->QueryInterface(object, 0, &part))
            return Handle();
        auto* instance = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
        const Handle level = instance->GetLevel();
        instance->ReleaseInterface();
        return level;
    }

    // Runs after the conversion and again after the converted pair is loaded afresh, so it checks
    // just what has to survive in the files. The first four assertions end it early, because a
    // null handle would make the later checks meaningless.
    void ExpectConvertedWorld()
    {
        const Handle root = Named("RtsBaseObject"), hall = Named("Hall"), lamp = Named("Lamp"), ghost = Named("Ghost");
        ASSERT_FALSE(root.IsNull());
        ASSERT_FALSE(hall.IsNull());
        ASSERT_FALSE(lamp.IsNull());
        ASSERT_FALSE(ghost.IsNull());
        for (const char* gone : {"Stray", "Gone", "Void", "Missing"})
            EXPECT_TRUE(Named(gone).IsNull()) << gone;
        EXPECT_EQ(rts->GetDescriptorCount(), 4);

        EXPECT_STREQ(rts->GetClassName(root), "SCORoot");
        EXPECT_STREQ(rts->GetClassName(lamp), "TestLinker");
        EXPECT_EQ(AttributeBytes(hall, "ObjectArrayInitialized", 1), std::vector<BYTE>{1})
            << "a level is marked initialised after its objects";
        EXPECT_STREQ(rts->GetClassName(ghost), "RtsObject") << "a class without factory becomes RtsObject";

        EXPECT_EQ(Children(root), (std::vector<Handle>{hall, ghost}));
        EXPECT_EQ(Children(hall), (std::vector<Handle>{lamp}));
        Handle parent;
        EXPECT_EQ(*rts->GetParent(&parent, lamp), hall);
        EXPECT_EQ(*rts->GetParent(&parent, hall), root);
        EXPECT_EQ(*rts->GetParent(&parent, ghost), root) << "an empty parent name is the root";
        EXPECT_EQ(Level(lamp), hall);

        // The old next run time decides the active flag: 1234 makes Lamp active, while 0xFFFFFFFF
        // leaves Hall inactive. The time itself is not carried over, so the run list starts empty.
        EXPECT_TRUE(rts->IsActive(lamp));
        EXPECT_FALSE(rts->IsActive(hall));
        EXPECT_FALSE(rts->IsInRunList(lamp));
        EXPECT_TRUE(rts->GetRunList().empty());

        GUID hallId = hall.Get();
        const std::vector<BYTE> friendValue = AttributeBytes(lamp, "Friend", 16);
        EXPECT_EQ(0, std::memcmp(friendValue.data(), &hallId, 16)) << "a name becomes the object's GUID";
        Handle buddy(nullptr);
        const std::vector<BYTE> buddyValue = AttributeBytes(lamp, "Buddy", sizeof(Handle));
        std::memcpy(static_cast<void*>(&buddy), buddyValue.data(), sizeof(Handle));
        EXPECT_TRUE(buddy.IsNull()) << "an unknown name becomes the null GUID";
        const int pair[2] = {7, -3};
        EXPECT_EQ(AttributeBytes(lamp, "Pair", 8),
                  std::vector<BYTE>(reinterpret_cast<const BYTE*>(pair), reinterpret_cast<const BYTE*>(pair) + 8));
        const float pos[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        EXPECT_EQ(AttributeBytes(hall, "ObjectPos", 48),
                  std::vector<BYTE>(reinterpret_cast<const BYTE*>(pos), reinterpret_cast<const BYTE*>(pos) + 48));
    }

    // The manager below is built on this table, and members are constructed in order of
    // declaration, so the table has to stay first.
    CTypeTable m_TypeTable;
    CDatatypeManager m_Types{m_TypeTable};
};

TEST_F(ConvertTest, OldWorldConvertsAndLoadsAgainInTheNewForm)
{
    WriteOld(OldWorld);
    const std::string oldBytes = ReadFile(Path("old.oi"));
    ASSERT_EQ(rts->LoadDB(nullptr, "old"), S_OK);
    ExpectConvertedWorld();

    EXPECT_EQ(log.Count("A deleted SCO 'Gone' was found", 0), 1);
    EXPECT_EQ(log.Count("Object-Class 'NoSuchClass' doesn't exists, Object will be replaced by an RtsObject", 2), 1);
    EXPECT_EQ(log.Count("Object 'Missing' not found", 2), 1);
    EXPECT_EQ(log.Count("Object 'Stray' is not in at least one container, it will be deleted", 2), 1);
    // The first pass drops Missing and deletes Stray, so one more pass is needed; it finds nothing
    // to fix, and so completion is logged once.
    EXPECT_EQ(log.Count("Start consistency check again, because errors were found and fixed", 0), 1);
    EXPECT_EQ(log.Count("Checking consistency - completed", 0), 1);
    EXPECT_EQ(log.Count("Object 'Nobody' of Attribut is unknown in new DB", 1), 1);
    EXPECT_EQ(log.Count("Attribut 'ObjectPos' of Object 'Lamp' not found in old DB", 2), 1);
    EXPECT_EQ(log.Count("Attribut 'ObjectPos' of Object 'Ghost' has different size in new object", 2), 1)
        << "an old value cut short is not set";
    EXPECT_EQ(log.Count("Old Version of the DB 'old.oi' found, an converted succesfully to 'old.oi2'", 0), 1);
    EXPECT_EQ(ReadFile(Path("old.oi")), oldBytes) << "the old database is only read";
    EXPECT_EQ(AttributeBytes(Named("Lamp"), "Unconverted", 4), std::vector<BYTE>(4, 0)) << "rows without the flag stay";

    // The converted pair is a world of the current form: it loads without converting again.
    rts->CloseDB();
    log.Clear();
    ASSERT_EQ(rts->LoadDB(nullptr, "old"), S_OK);
    EXPECT_EQ(log.Count("Beginning conversion of old DB 'old'"), 0);
    ExpectConvertedWorld();
}

// Every converted save keeps its old file beside it. A load whose working copy fails then
// fails and converts nothing, and a conversion asked for by name leaves a pair of the current
// form as it is: the save is never replaced by the old world, nor removed.
TEST_F(ConvertTest, ASaveWithItsOldFileBesideItIsNeverConvertedOver)
{
    WriteOld(OldWorld);
    ASSERT_EQ(rts->LoadDB(nullptr, "old"), S_OK);
    rts->CloseDB();
    const std::string index = ReadFile(Path("old.oi2")), data = ReadFile(Path("old.od2"));
    ASSERT_FALSE(index.empty());
    ASSERT_FALSE(data.empty());

    // The working copy cannot be made: a folder with something in it stands where its data
    // file's copy goes.
    std::filesystem::create_directories(Path("work.od2.copy"));
    std::ofstream(Path("work.od2.copy/keep")) << "x";
    log.Clear();
    EXPECT_NE(rts->LoadDB(nullptr, "old"), S_OK);
    EXPECT_FALSE(rts->IsDBLoaded());
    EXPECT_EQ(log.Count("Beginning conversion of old DB 'old'"), 0);
    EXPECT_EQ(ReadFile(Path("old.oi2")), index);
    EXPECT_EQ(ReadFile(Path("old.od2")), data);
    // With the obstacle gone, the refusals below can come from the existing files alone.
    std::filesystem::remove_all(Path("work.od2.copy"));

    // Asked by name, with the whole pair there and with only one of its files.
    for (const char* kept : {"", "old.od2"})
    {
        // The removal is not undone, so the round with both files has to come first. In the second
        // round old.od2 alone is enough to block the conversion.
        if (*kept)
            std::filesystem::remove(Path("old.oi2"));
        log.Clear();
        EXPECT_EQ(rts->ConvertDB("old"), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) << kept;
        EXPECT_EQ(log.Count("DB 'old.oi2' exists already, the old DB 'old.oi' is not converted", 2), 1) << kept;
        EXPECT_EQ(log.Count("Beginning conversion of old DB 'old'"), 0) << kept;
        EXPECT_EQ(ReadFile(Path("old.od2")), data) << kept;
        if (!*kept)
        {
            EXPECT_EQ(ReadFile(Path("old.oi2")), index);
        }
    }
}

TEST_F(ConvertTest, AConversionThatCannotBeSavedFailsOnceAndKeepsTheOldDatabase)
{
    WriteOld(OldWorld);
    const std::string oldBytes = ReadFile(Path("old.oi"));
    // The converted pair's data file cannot be written: a folder with something in it stands there.
    std::filesystem::create_directories(Path("old.od2"));
    std::ofstream(Path("old.od2/keep")) << "x";

    // Without a base the empty working pair is no world: the load fails.
    EXPECT_EQ(rts->LoadDB(nullptr, "old"), E_FAIL);
    EXPECT_EQ(log.Count("Beginning conversion of old DB 'old'"), 1) << "no conversion inside the conversion";
    EXPECT_EQ(log.Count("Saving of converted DB 'old' failed!", 2), 1);
    // After the failed save the load falls back to an empty working pair, as if there had been no
    // old database, instead of trying the conversion again.
    EXPECT_EQ(log.Count("No old Version of the DB 'old.oi' found, creating an empty new DB", 0), 1);
    EXPECT_FALSE(rts->IsDBLoaded());
    EXPECT_EQ(rts->GetDescriptorCount(), 0);
    EXPECT_FALSE(FileExists(Path("old.oi2"))) << "nothing half-converted stays behind";
    EXPECT_EQ(ReadFile(Path("old.oi")), oldBytes);
}

TEST_F(ConvertTest, ADamagedOldDatabaseIsReportedAndLeavesNothingBehind)
{
    WriteOld(OldWorld);
    std::string bytes = ReadFile(Path("old.oi"));
    // XOR with 0x5A flips four bits of one byte in the middle, so the file keeps its length and
    // has to be recognised as damaged by its content.
    bytes[bytes.size() / 2] ^= 0x5A;
    std::ofstream(Path("old.oi"), std::ios::binary | std::ios::trunc) << bytes;

    EXPECT_EQ(rts->LoadDB(nullptr, "old"), E_FAIL);
    bool reported = false;
    for (const LoggedMessage& m : log.All())
        reported |= m.level == 2 && m.text.rfind("Old DB 'old.oi' could not be opened", 0) == 0;
    EXPECT_TRUE(reported);
    EXPECT_EQ(log.Count("Beginning conversion of old DB 'old'"), 0);
    EXPECT_EQ(rts->GetDescriptorCount(), 0);
    EXPECT_FALSE(FileExists(Path("old.oi2")));
    EXPECT_FALSE(FileExists(Path("old.od2")));
    EXPECT_EQ(ReadFile(Path("old.oi")), bytes);
}

TEST_F(ConvertTest, WithoutAnOldDatabaseAnEmptyWorkingPairOpensAndWithoutABaseFails)
{
    EXPECT_EQ(rts->LoadDB(nullptr, "nothing"), E_FAIL);
    EXPECT_EQ(log.Count("No old Version of the DB 'nothing.oi' found, creating an empty new DB", 0), 1);
    // ConvertDB names the cause, where LoadDB reports the same absence with the general E_FAIL
    // after trying an empty pair.
    EXPECT_EQ(rts->ConvertDB("nothing"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(OldDBDescriptionTest, BadDescriptionsNameTheirLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"object A\n", "line 1: 'object' needs 2 arguments"},
        {"\n# note\nfrobnicate\n", "line 3: expected"},
        {"raw K 0g\n", "line 1: bad hex bytes"},
        {"guid nonsense\n", "line 1: bad GUID"},
    };
    for (const auto& [description, expected] : cases)
    {
        std::string error;
        EXPECT_FALSE(OldDBDescription::Write(description, "never", &error));
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
        EXPECT_FALSE(std::filesystem::exists("never.oi"));
    }
}

TEST_F(ConvertTest, ValuesConvertMemberByMemberWithinTheirRecords)
{
    TypeEntry& link = m_TypeTable.AddType("Link", 20, ScriptTypeKind::Record);
    // The new form is 20 bytes: a 16-byte reference and a 4-byte number. LinkMembers is called
    // once both members are in place.
    link.members = {{"who", DT_SCO, 1, nullptr, 0}, {"n", DT_INT, 1, nullptr, 0}};
    CTypeTable::LinkMembers(link);
    const DATATYPEID linkType = link.id;
    ASSERT_EQ(NewWorld(), S_OK);
    // This object must exist before the conversion, since the reference in the record below is
    // resolved by its name.
    const Handle root = Create("SCORoot", "RtsBaseObject");
    CDB1Iterate converter(rts.get(), nullptr);

    struct Case
    {
        const char* what;
        DATATYPEID type;
        DWORD count;
        std::vector<BYTE> old;
        DWORD written;
        DWORD read;
    };
    // In the old form a reference is a name in a field of 64 bytes, padded with zeros. The number
    // follows at 64, so the record reads 68 bytes and writes 16 + 4 = 20.
    std::vector<BYTE> record(64, 0);
    std::memcpy(record.data(), "RtsBaseObject", 13);
    const int five = 5;
    record.insert(record.end(), reinterpret_cast<const BYTE*>(&five), reinterpret_cast<const BYTE*>(&five) + 4);
    // Written and read are counted apart because the two forms differ in size. The record of 30
    // bytes ends inside the 64-byte name, so neither pointer moves. A text pointer took 4 bytes in
    // the old form and takes sizeof(char*) now; its old value means nothing here and is replaced
    // by null.
    const Case cases[] = {
        {"a record: reference and number", linkType, 1, record, 20, 68},
        {"a record cut short stops at the end", linkType, 1, std::vector<BYTE>(record.begin(), record.begin() + 30), 0,
         0},
        {"a stored text pointer becomes null", DT_STRING, 1, {1, 2, 3, 4}, sizeof(char*), 4},
        {"plain values keep their bytes", DT_INT, 2, {1, 0, 0, 0, 2, 0, 0, 0}, 8, 8},
        {"an unknown type writes nothing", static_cast<DATATYPEID>(999), 1, {1, 2, 3, 4}, 0, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<BYTE> old = c.old;
        // The fill of 0xEE is not zero, so the null pointer checked below must really have been
        // written.
        std::vector<BYTE> out(64, 0xEE);
        BYTE* src = old.data();
        BYTE* dst = out.data();
        // Both buffers are new in each round, so the bounds have to be set again; ends left from
        // the previous case would point into vectors that are gone.
        converter.SetBounds(old.data() + old.size(), out.data() + out.size());
        EXPECT_EQ(converter.ConvertValue(&dst, &src, c.count, c.type), c.written) << c.what;
        EXPECT_EQ(static_cast<DWORD>(src - old.data()), c.read) << c.what;
        if (c.type == linkType && c.written == 20)
        {
            GUID rootId = root.Get();
            EXPECT_EQ(0, std::memcmp(out.data(), &rootId, 16));
            EXPECT_EQ(0, std::memcmp(out.data() + 16, &five, 4));
        }
        if (c.type == DT_STRING)
        {
            EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + sizeof(char*)), std::vector<BYTE>(sizeof(char*), 0));
        }
    }
    EXPECT_EQ(log.Count("DatatypeID: 999 is unknown", 2), 1);
}
