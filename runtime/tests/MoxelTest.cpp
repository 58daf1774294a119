// The runtime's classes in the module framework and the recording debug module.
#include "RuntimeFixture.h"

#include "CDatatypeManager.h"
#include "CMoxelRTS.h"
#include "CRTSDebug.h"
#include "CTypeTable.h"
#include "MoxelValues.h"

#include "Attribute.h"
#include "CMemStorage.h"
#include "RtsObject.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
// Drives the runtime's module classes through their factory and checks them against a small world
// in which Lamp is the target object. Objects come from TheMoxelRTSFactory and must go back to it,
// so smart pointers with this deleter own them until the debug module takes them over. Executable
// objects read their input from connected slots and then act on the world by object name; record
// objects capture the game time and texts, print them and serialize them. The debug module
// collects such records and hands them to a target when a recording ends.
struct Deleter
{
    void operator()(CMoxel* object) const { TheMoxelRTSFactory()->DeleteObject(object); }
};
using MoxelPtr = std::unique_ptr<CMoxel, Deleter>;

template <typename T> std::unique_ptr<T, Deleter> Make()
{
    // The cast is unchecked and relies on the factory making exactly the class that ClassGUID
    // names. A class the factory does not know gives an empty pointer.
    return std::unique_ptr<T, Deleter>(static_cast<T*>(TheMoxelRTSFactory()->CreateObject(T::ClassGUID)));
}

std::vector<BYTE> NameValue(const char* name)
{
    // The terminator is not copied but comes from the zero fill, so a name may have at most 255
    // characters; nothing here checks that.
    std::vector<BYTE> value(256, 0);
    std::memcpy(value.data(), name, std::strlen(name));
    return value;
}
} // namespace

class MoxelTest : public RuntimeTest
{
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        // getenv gives null when the variable is unset, and that null is passed on to Init.
        ASSERT_EQ(Init(std::getenv("RUNTIME_TEST_LINKER_PLUGINS")), S_OK);
        // The runtime gets a plain pointer to a fixture member, so the manager has to stay alive
        // as long as the runtime uses it.
        rts->SetDatatypeManager(&m_Types);
        ASSERT_EQ(NewWorld(), S_OK);
        root = Create("SCORoot", "RtsBaseObject");
        lamp = Create("TestLinker", "Lamp", root);
    }
    // Eight bytes are the row's two 4-byte integers.
    std::vector<BYTE> Pair() { return AttributeBytes(lamp, "Pair", 8); }

    CTypeTable m_TypeTable;
    // Members are built in declaration order, so the table has to stay above the manager that is
    // constructed from it.
    CDatatypeManager m_Types{m_TypeTable};
    Handle root, lamp;
};

TEST_F(MoxelTest, TheFactoryMakesTheFiveClassesAndCountsThem)
{
    CMoxelRTSFactory* factory = TheMoxelRTSFactory();
    const GUID classes[] = {CMoxelRTSCreateObject::ClassGUID, CMoxelRTSObjectAttribut::ClassGUID,
                            CMoxelRTSInfo::ClassGUID, CMoxelRTSInfoUser::ClassGUID, CMoxelRTSInfoActivation::ClassGUID};
    for (const GUID& id : classes)
    {
        // The count is read afresh for each class, since the object of the previous round is
        // already destroyed.
        const DWORD before = factory->GetObjectCount();
        MoxelPtr object(factory->CreateObject(id));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetOwnClassGUID(), id);
        EXPECT_EQ(object->IsStorable(), 1);
        EXPECT_EQ(factory->GetObjectCount(), before + 1);
    }
    const DWORD before = factory->GetObjectCount();
    // A class of the framework itself is not this factory's to make: the result is null and the
    // count stays put.
    EXPECT_EQ(factory->CreateObject(CMoxelText::ClassGUID), nullptr);
    EXPECT_EQ(factory->GetObjectCount(), before);

    auto user = Make<CMoxelRTSInfoUser>();
    CMoxelGUIDList chain;
    user->GetClassGUID(chain);
    // The chain runs from the object's own class up through its bases, so the order matters in
    // this comparison.
    EXPECT_EQ(chain,
              (CMoxelGUIDList{CMoxelRTSInfoUser::ClassGUID, CMoxelRTSInfo::ClassGUID, CMoxelModuleObject::ClassGUID}));

    MoxelReset();
    factory->RegisterClasses();
    for (const GUID& id : classes)
        EXPECT_TRUE(MoxelIsClassRegistered(id));
}

// The framework calls the factory's operations by their places: CreateObject, DeleteObject,
// RegisterClasses, and the destructor after them. (A pointer to a virtual member holds its
// slot's byte offset plus one.)
TEST(MoxelFactoryTest, TheDestructorComesAfterTheThreeOperations)
{
    auto offset = [](auto member)
    {
        std::uintptr_t raw = 0;
        static_assert(sizeof(member) >= sizeof(raw));
        // A pointer to a member function is wider than one word; the slot value sits in the first,
        // which is all that is copied.
        std::memcpy(&raw, &member, sizeof(raw));
        return raw;
    };
    // With 8-byte pointers the three values are 1, 9 and 17. C++ has no pointer to a destructor,
    // so its place is shown indirectly: these operations fill the first three slots, and a virtual
    // destructor declared above them would shift them all.
    EXPECT_EQ(offset(&CMoxelRTSFactory::CreateObject), 1 + 0 * sizeof(void*));
    EXPECT_EQ(offset(&CMoxelRTSFactory::DeleteObject), 1 + 1 * sizeof(void*));
    EXPECT_EQ(offset(&CMoxelRTSFactory::RegisterClasses), 1 + 2 * sizeof(void*));
}

TEST_F(MoxelTest, SlotClassesOfTheExecutableObjects)
{
    auto create = Make<CMoxelRTSCreateObject>();
    auto attribute = Make<CMoxelRTSObjectAttribut>();
    auto info = Make<CMoxelRTSInfo>();
    const struct
    {
        CMoxel* object;
        DWORD slot;
        BOOL allowed;
        // Read just for allowed slots; a refused slot is expected to leave the list empty.
        GUID classGUID;
    } cases[] = {
        {create.get(), 0, TRUE, CMoxelText::ClassGUID},
        {create.get(), 1, FALSE, {}},
        {attribute.get(), 1, TRUE, CMoxelText::ClassGUID},
        {attribute.get(), 2, TRUE, CMoxelBinary::ClassGUID},
        {attribute.get(), 3, FALSE, {}},
        {info.get(), 0, FALSE, {}},
    };
    for (const auto& c : cases)
    {
        CMoxelGUIDList list;
        EXPECT_EQ(c.object->GetAllowedSlotClasses(c.slot, list), c.allowed) << c.slot;
        EXPECT_EQ(list, c.allowed ? CMoxelGUIDList{c.classGUID} : CMoxelGUIDList{}) << c.slot;
    }
    EXPECT_EQ(info->Execute(), 0);
}

TEST_F(MoxelTest, CreateObjectNeedsAllThreeSlots)
{
    CMoxelText className("TestLinker"), name("Spark"), parent("Lamp");
    auto create = Make<CMoxelRTSCreateObject>();
    create->ConnectSlot(0, &className);
    create->ConnectSlot(1, &name);
    // Two of three slots are connected: the call fails before anything is made, as the lookup of
    // Spark confirms.
    EXPECT_EQ(create->Execute(), static_cast<HRESULT>(0x80070057u));
    EXPECT_TRUE(Named("Spark").IsNull());

    create->ConnectSlot(2, &parent);
    EXPECT_EQ(create->Execute(), 0);
    const Handle spark = Named("Spark");
    ASSERT_FALSE(spark.IsNull());
    Handle up;
    EXPECT_EQ(*rts->GetParent(&up, spark), lamp);
    EXPECT_STREQ(rts->GetClassName(spark), "TestLinker");

    // A binary value without data cannot execute, and connecting it replaces the class name that
    // slot 0 held.
    CMoxelBinary empty;
    create->ConnectSlot(0, &empty);
    EXPECT_EQ(create->Execute(), E_FAIL) << "a slot that fails to execute";
}

TEST_F(MoxelTest, AttributeObjectLearnsTheCountThenWritesTheValue)
{
    CMoxelText object("Lamp"), pair("Pair"), missing("NoSuchRow"), friendRow("Friend");
    CMoxelBinary value;
    const int numbers[2] = {11, -4};
    value.SetData(DT_INT, 2, numbers, sizeof(numbers));
    auto attribute = Make<CMoxelRTSObjectAttribut>();
    attribute->ConnectSlot(0, &object);
    attribute->ConnectSlot(1, &pair);
    attribute->ConnectSlot(2, &value);

    // No mode was set, so a new object starts in mode 1. It takes the count 2 from the row and
    // returns a failure code even though the count was learned.
    EXPECT_EQ(attribute->Execute(), static_cast<HRESULT>(0x80070032u)) << "mode 1 only learns the count";
    EXPECT_EQ(attribute->GetElementCount(), 2u);
    EXPECT_EQ(Pair(), std::vector<BYTE>(8, 0));

    attribute->SetMode(0);
    EXPECT_EQ(attribute->Execute(), 0);
    EXPECT_EQ(Pair(),
              std::vector<BYTE>(reinterpret_cast<const BYTE*>(numbers), reinterpret_cast<const BYTE*>(numbers) + 8));

    // The slot keeps the pointer it was given, so refilling value changes the next Execute without
    // connecting again. Here 4 bytes meet a row of 8.
    value.SetData(DT_INT, 1, numbers, 4);
    EXPECT_EQ(attribute->Execute(), E_FAIL) << "a value shorter than the row is not written";
    attribute->SetElementCount(3);
    // The value is whole again, so the count of 3 against the row's 2 is the one mismatch left.
    value.SetData(DT_INT, 2, numbers, sizeof(numbers));
    EXPECT_EQ(attribute->Execute(), E_FAIL) << "a count that no longer matches";

    attribute->ConnectSlot(1, &missing);
    // An unknown row gives 1, which is not negative, so a check for negative results does not
    // catch it. The stale count of 3 plays no part, as the row is not found at all.
    EXPECT_EQ(attribute->Execute(), 1);

    // A reference comes as a name and is stored as the object's GUID.
    attribute->ConnectSlot(1, &friendRow);
    // The row holds one reference, and the 3 left from above would be refused.
    attribute->SetElementCount(1);
    const std::vector<BYTE> name = NameValue("RtsBaseObject");
    value.SetData(DT_SCO, 1, name.data(), static_cast<DWORD>(name.size()));
    EXPECT_EQ(attribute->Execute(), 0);

    CMoxelText nobody("Nobody");
    attribute->ConnectSlot(0, &nobody);
    // An unknown object is a failure, unlike the unknown row above.
    EXPECT_EQ(attribute->Execute(), E_FAIL);
}

TEST_F(MoxelTest, RecordsPrintAndStoreTheirMembers)
{
    // A record takes the game time when it is made, so the clock is set before the first Make.
    // Later clock changes leave these records at 42.
    rts->SetGameTime(42);
    auto info = Make<CMoxelRTSInfo>();
    info->SetTexts("Lamp", "Run");
    auto user = Make<CMoxelRTSInfoUser>();
    user->SetTexts("Lamp", "Say");
    user->SetUserText("hello");
    auto activation = Make<CMoxelRTSInfoActivation>();
    activation->SetTexts("Lamp", "Switch");
    activation->SetTarget(root.Get(), lamp.Get(), "Door", "Open", false);

    char text[512];
    EXPECT_STREQ(info->GetAsText(text), "000042 Lamp:Run");
    EXPECT_STREQ(user->GetAsText(text), "000042 Lamp:Say hello");
    EXPECT_STREQ(activation->GetAsText(text), "000042 Lamp:Switch deactivates Door:Open");
    activation->SetTarget(root.Get(), lamp.Get(), "Door", "Open", true);
    EXPECT_STREQ(activation->GetAsText(text), "000042 Lamp:Switch activates Door:Open");
    EXPECT_EQ(info->GetAsText(nullptr), nullptr);
    // The time prints as a signed six-digit number.
    rts->SetGameTime(0x80000000u);
    // Read as a signed 32-bit number, 0x80000000 is -2147483648. Six digits are a minimum width,
    // so it prints whole, and the two unset texts leave just the colon.
    EXPECT_STREQ(Make<CMoxelRTSInfo>()->GetAsText(text), "-2147483648 :");

    // A text longer than the record's buffer is cut, not written past it.
    const std::string longText(600, 'x');
    info->SetTexts(longText.c_str(), "B");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info->DumpText(reinterpret_cast<HANDLE>(file)), 0);
    // Uncut, the line would be 7 + 600 + 2 = 609 characters; 255 are written, as a 256-byte buffer
    // with its terminator allows.
    EXPECT_EQ(std::ftell(file), 255);
    std::fclose(file);

    CMemStorage out;
    ASSERT_GE(out.Open(nullptr, 0), 0);
    ASSERT_EQ(activation->Serialize(&out), 1);
    std::vector<char> block(reinterpret_cast<const char*>(out.GetBuffer()),
                            reinterpret_cast<const char*>(out.GetBuffer()) + out.GetSize() + 4);
    CMemStorage in;
    ASSERT_GE(in.Open(block.data(), 1), 0);
    // The clock now stands at 0x80000000, so a time of 42 in this new record can only have come
    // from the stored data.
    auto back = Make<CMoxelRTSInfoActivation>();
    ASSERT_EQ(back->Serialize(&in), 1);
    EXPECT_STREQ(back->GetAsText(text), "000042 Lamp:Switch activates Door:Open");
    EXPECT_EQ(back->GetTime(), 42u);
}

TEST_F(MoxelTest, TheDebugModuleRecordsAndHandsOver)
{
    EXPECT_FALSE(rts->HasDebug());
    // Without a debug module GetDebug still gives a usable object, so callers need no null check;
    // HasDebug tells the two cases apart.
    IRTSDebug* dummy = rts->GetDebug();
    ASSERT_NE(dummy, nullptr);
    EXPECT_FALSE(dummy->IsRecording());

    rts->CreateDebug();
    ASSERT_TRUE(rts->HasDebug());
    // The cast is valid only after CreateDebug, because before it GetDebug returns the dummy.
    auto* debug = static_cast<CRTSDebug*>(rts->GetDebug());
    ASSERT_NE(debug, dummy);
    ASSERT_NE(debug->GetModule(), nullptr);
    MoxelReset();

    auto entry = Make<CMoxelRTSInfo>();
    entry->SetTexts("Lamp", "Run");
    // release gives up ownership: the entry now belongs to the debug module, and the deleter must
    // not run on it too.
    debug->AddEntry(entry.release());
    debug->EndRecording();
    EXPECT_EQ(MoxelRecordingCount(), 0u) << "no target: nothing handed over";
    EXPECT_EQ(debug->GetModule()->GetCount(), 0u) << "but the module is emptied";

    // The target given here is what lets EndRecording hand the entries over; without it they were
    // dropped above.
    debug->BeginRecording(7, "Session");
    EXPECT_TRUE(debug->IsRecording());
    EXPECT_EQ(debug->GetModule()->GetModuleName(), "Session");
    EXPECT_EQ(debug->GetModule()->GetModuleGeneratorProc(), "Corvane.DLL");
    EXPECT_EQ(debug->GetModule()->GetModuleDescription(), "RTS-Debug Informations");
    entry = Make<CMoxelRTSInfo>();
    entry->SetTexts("Lamp", "Run");
    debug->AddEntry(entry.release());
    debug->EndRecording();
    EXPECT_FALSE(debug->IsRecording());
    DWORD target = 0;
    EXPECT_EQ(MoxelRecordingCount(), 1u);
    // The clock was not set in this test, so the record carries time 0.
    EXPECT_EQ(MoxelLastRecording(&target), (std::vector<std::string>{"000000 Lamp:Run"}));
    EXPECT_EQ(target, 7u);

    // The debug pointer must not be used after this call; GetDebug goes back to the same dummy as
    // at the start.
    rts->DeleteDebug();
    EXPECT_FALSE(rts->HasDebug());
    EXPECT_EQ(rts->GetDebug(), dummy);
}
