// The instance object in the real runtime: a group of probe objects and a test object, with a
// link out of the group and references inside and out of it, instanced when a stored world is
// loaded; the copies placed and named after the instance, their references redirected inside the
// group, saved and loaded back with no second copy, the record kept byte for byte and a damaged
// one refused with the runtime's message.
#include "RuntimeFixture.h"

#include "Attribute.h"
#include "CDatatypeManager.h"
#include "CTypeTable.h"
#include "DBRecordKey.h"
#include "IGnarlDatabase.h"
#include "RtsObject.h"

#include <plat/Com.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const double Pi = std::acos(-1.0);
using Bytes = std::vector<BYTE>;

_CCoordSystem<float> At(float x, float y, float z, double turn = 0.0)
{
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(x, y, z);
    pos.RotateZ(turn);
    return pos;
}

bool Near(const _Point3<float>& a, const _Point3<float>& b)
{
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

class KlonariRuntime : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        rts->SetDatatypeManager(&m_Types);
    }
    CTypeTable m_TypeTable;
    CDatatypeManager m_Types{m_TypeTable};

    RtsObject* Instance(const Handle& object)
    {
        void* part = nullptr;
        if (!rts->QueryInterface(object, 0, &part))
            return nullptr;
        return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    }
    void SetRow(const Handle& object, const char* attribute, void* value)
    {
        RtsObject* instance = Instance(object);
        ASSERT_NE(instance, nullptr) << attribute;
        Attribute row{};
        bool set = false;
        for (DWORD i = 0; instance->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strcmp(row.name, attribute) == 0)
                set = row.set(instance, value);
        instance->ReleaseInterface();
        ASSERT_TRUE(set) << attribute;
    }
    void SetSco(const Handle& object, const char* attribute, const Handle& target)
    {
        _GUID guid = target.Get();
        SetRow(object, attribute, &guid);
    }
    void SetHandle(const Handle& object, const char* attribute, const Handle& target)
    {
        Handle value = target;
        SetRow(object, attribute, &value);
    }
    Handle Sco(const Handle& object, const char* attribute, int element = 0)
    {
        const Bytes bytes = AttributeBytes(object, attribute, 32);
        _GUID guid{};
        if (bytes.size() == 32)
            std::memcpy(&guid, bytes.data() + 16 * element, 16);
        return Handle(guid);
    }
    Handle HandleRow(const Handle& object, const char* attribute)
    {
        RtsObject* instance = Instance(object);
        Handle value;
        if (!instance)
            return value;
        Attribute row{};
        for (DWORD i = 0; instance->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strcmp(row.name, attribute) == 0)
                row.get(instance, &value);
        instance->ReleaseInterface();
        return value;
    }
    void Place(const Handle& object, const _CCoordSystem<float>& pos)
    {
        RtsObject* instance = Instance(object);
        ASSERT_NE(instance, nullptr);
        instance->SetPos(pos);
        instance->ReleaseInterface();
    }
    _CCoordSystem<float> Pose(const Handle& object)
    {
        RtsObject* instance = Instance(object);
        if (!instance)
            return {};
        const _CCoordSystem<float> pos = *instance->GetPos();
        instance->ReleaseInterface();
        return pos;
    }
    std::vector<std::string> NamesOf(const std::vector<Handle>& objects)
    {
        std::vector<std::string> names;
        for (const Handle& h : objects)
            names.push_back(rts->GetName(h) ? rts->GetName(h) : "?");
        return names;
    }
    // Loads the instance, which makes its copies on its first load.
    void Touch(const char* name)
    {
        RtsObject* instance = Instance(Named(name));
        ASSERT_NE(instance, nullptr) << name;
        instance->ReleaseInterface();
    }
    void Reload(const char* save)
    {
        rts->CloseDB();
        ASSERT_EQ(rts->LoadDB(nullptr, save), S_OK);
    }

    IGnarlDatabase* OpenSave(const char* save)
    {
        void* object = nullptr;
        EXPECT_EQ(plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &object), S_OK);
        auto* database = static_cast<IGnarlDatabase*>(object);
        if (database && database->Open((BaseFolder() + "/" + save).c_str(), nullptr) != S_OK)
        {
            database->Release();
            return nullptr;
        }
        return database;
    }
    Bytes Record(const char* save, const Handle& object)
    {
        Bytes record;
        IGnarlDatabase* database = OpenSave(save);
        if (!database)
            return record;
        const DBRecordKey key{0, object.Get()};
        DWORD size = 0;
        DBRecordPos position{};
        if (database->FindData(&key, &size, &position) == S_OK)
        {
            record.resize(size);
            EXPECT_EQ(database->GetData(&key, record.data(), size), S_OK);
        }
        database->Close();
        database->Release();
        return record;
    }
    void Replace(const char* save, const Handle& object, const Bytes& record)
    {
        IGnarlDatabase* database = OpenSave(save);
        ASSERT_NE(database, nullptr);
        const DBRecordKey key{0, object.Get()};
        EXPECT_EQ(database->SetData(&key, record.data(), static_cast<DWORD>(record.size())), S_OK);
        database->Close();
        database->Release();
    }

    // Room (a probe) owns Lamp (a probe) and Chair (a test object) and links Door, which stands
    // outside the group; Lamp links Chair. Room is turned a quarter at (100, 0, 0); Lamp stands
    // (4, 0, 2) from it in its own frame, Chair (0, 6, 0). Lamp is active, Chair is not.
    void BuildGroup()
    {
        room = Create("GroupProbe", "Room", root);
        lamp = Create("GroupProbe", "Lamp", room);
        chair = Create("TestObject", "Chair", room);
        door = Create("TestObject", "Door", root);
        ASSERT_FALSE(room.IsNull() || lamp.IsNull() || chair.IsNull() || door.IsNull());
        RtsObject* r = Instance(room);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->InsertAfter(SCOPOSITION{}, door));
        r->ReleaseInterface();
        RtsObject* l = Instance(lamp);
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->InsertAfter(SCOPOSITION{}, chair));
        l->ReleaseInterface();
        Place(room, At(100, 0, 0, Pi / 2));
        Place(lamp, At(100, 4, 2, Pi / 2)); // (4, 0, 2) turned a quarter: (0, 4, 2)
        Place(chair, At(94, 0, 0, Pi / 2)); // (0, 6, 0) turned a quarter: (-6, 0, 0)
        SetSco(lamp, "Buddy", chair);
        SetHandle(lamp, "Partner", door);
        SetHandle(room, "Partner", lamp);
        _GUID crew[2] = {lamp.Get(), door.Get()};
        SetRow(room, "Crew", crew);
        int value = 42;
        SetRow(lamp, "Value", &value);
        rts->Activate(root, lamp, false, false);
    }
    Handle room, lamp, chair, door;
};

TEST_F(KlonariRuntime, AGroupIsInstancedFromAStoredWorldPlacedNamedAndRedirected)
{
    BuildGroup();
    // Lamp and Chair are owned by Room; Door is linked (its owner is the root).
    EXPECT_EQ(NamesOf(Children(room)), (std::vector<std::string>{"Lamp", "Chair", "Door"}));
    const Handle hall = Create("Klonari", "Hall", root);
    ASSERT_FALSE(hall.IsNull());
    SetSco(hall, "ReferencedObject", room);
    Place(hall, At(10, 20, 0));
    EXPECT_TRUE(Children(hall).empty());
    ASSERT_EQ(rts->SaveDB("group"), S_OK);
    Reload("group");
    Touch("Hall");

    // Depth first, each named after the instance.
    const Handle copyRoom = Named("Hall.Room");
    const Handle copyLamp = Named("Hall.Lamp");
    const Handle copyChair = Named("Hall.Chair");
    ASSERT_FALSE(copyRoom.IsNull() || copyLamp.IsNull() || copyChair.IsNull());
    EXPECT_EQ(Children(Named("Hall")), (std::vector<Handle>{copyRoom}));
    EXPECT_EQ(NamesOf(Children(copyRoom)), (std::vector<std::string>{"Hall.Lamp", "Hall.Chair", "Door"}));
    EXPECT_EQ(NamesOf(Children(copyLamp)), (std::vector<std::string>{"Hall.Chair"}));
    EXPECT_STREQ(rts->GetClassName(copyChair), "TestObject");

    // The top copy stands on the instance; the others keep their offsets in its frame.
    EXPECT_TRUE(Near(Pose(copyRoom).m_Translation, _Point3<float>(10, 20, 0)));
    EXPECT_TRUE(Near(Pose(copyRoom).GetForward(), _Point3<float>(0, 1, 0)));
    EXPECT_TRUE(Near(Pose(copyLamp).m_Translation, _Point3<float>(14, 20, 2)));
    EXPECT_TRUE(Near(Pose(copyChair).m_Translation, _Point3<float>(10, 26, 0)));
    // The sources stay where they were.
    EXPECT_TRUE(Near(Pose(Named("Lamp")).m_Translation, _Point3<float>(100, 4, 2)));

    // Inside the group the references name the copies; out of it they stay.
    EXPECT_EQ(Sco(copyLamp, "Buddy"), copyChair);
    EXPECT_EQ(HandleRow(copyLamp, "Partner"), Named("Door"));
    EXPECT_EQ(HandleRow(copyRoom, "Partner"), copyLamp);
    EXPECT_EQ(Sco(copyRoom, "Crew", 0), copyLamp);
    EXPECT_EQ(Sco(copyRoom, "Crew", 1), Named("Door"));
    EXPECT_EQ(Sco(Named("Lamp"), "Buddy"), Named("Chair"));
    const Bytes value = AttributeBytes(copyLamp, "Value", 4);
    EXPECT_EQ(value, (Bytes{42, 0, 0, 0}));
    // An active source gives an active copy, an inactive one an inactive copy.
    EXPECT_TRUE(rts->IsActive(copyLamp));
    EXPECT_FALSE(rts->IsActive(copyChair));

    // Activating the instance activates the top copy.
    rts->Activate(root, Named("Hall"), true, true);
    EXPECT_TRUE(rts->IsActive(copyRoom));

    // Moving the instance leaves the copies where they are.
    Place(Named("Hall"), At(-50, 0, 0));
    EXPECT_TRUE(Near(Pose(copyRoom).m_Translation, _Point3<float>(10, 20, 0)));
}

TEST_F(KlonariRuntime, ALaterLoadFindsTheCopiesAndTheRecordKeepsItsBytes)
{
    BuildGroup();
    const Handle hall = Create("Klonari", "Hall", root);
    SetSco(hall, "ReferencedObject", room);
    Place(hall, At(10, 20, 0));
    ASSERT_EQ(rts->SaveDB("first"), S_OK);
    Reload("first");
    Touch("Hall");
    ASSERT_FALSE(Named("Hall.Room").IsNull());
    ASSERT_EQ(rts->SaveDB("second"), S_OK);
    const Bytes stored = Record("second", hall);
    ASSERT_FALSE(stored.empty());
    // Version 1, then the reference as int 1 and its 16 bytes.
    Bytes head = {1, 0, 0, 0, 1, 0, 0, 0};
    const _GUID guid = room.Get();
    head.insert(head.end(), reinterpret_cast<const BYTE*>(&guid), reinterpret_cast<const BYTE*>(&guid) + 16);
    EXPECT_NE(std::search(stored.begin(), stored.end(), head.begin(), head.end()), stored.end());

    Reload("second");
    Touch("Hall");
    // No second copy: the one child is the copy of the first load.
    EXPECT_EQ(NamesOf(Children(Named("Hall"))), (std::vector<std::string>{"Hall.Room"}));
    EXPECT_EQ(NamesOf(Children(Named("Hall.Room"))), (std::vector<std::string>{"Hall.Lamp", "Hall.Chair", "Door"}));
    EXPECT_EQ(Sco(Named("Hall.Lamp"), "Buddy"), Named("Hall.Chair"));
    ASSERT_EQ(rts->SaveDB("third"), S_OK);
    EXPECT_EQ(Record("third", hall), stored);

    // A second instance of the same group makes copies of its own.
    const Handle annex = Create("Klonari", "Annex", root);
    SetSco(annex, "ReferencedObject", room);
    Place(annex, At(0, -40, 0));
    ASSERT_EQ(rts->SaveDB("fourth"), S_OK);
    Reload("fourth");
    Touch("Annex");
    EXPECT_EQ(Sco(Named("Annex.Lamp"), "Buddy"), Named("Annex.Chair"));
    EXPECT_TRUE(Near(Pose(Named("Annex.Room")).m_Translation, _Point3<float>(0, -40, 0)));
    EXPECT_EQ(NamesOf(Children(Named("Hall"))), (std::vector<std::string>{"Hall.Room"}));

    // Removing an instance takes only what it owns: its own copies go with it (the runtime
    // deletes owned children), the group and the other instance's copies stay.
    ASSERT_TRUE(rts->DeleteObject(Named("Annex"), true));
    EXPECT_FALSE(Named("Hall.Room").IsNull());
    EXPECT_FALSE(Named("Room").IsNull());
    EXPECT_EQ(Sco(Named("Hall.Lamp"), "Buddy"), Named("Hall.Chair"));
}

TEST_F(KlonariRuntime, ADamagedRecordIsRefusedWithAMessageAndCopiesNothing)
{
    BuildGroup();
    const Handle hall = Create("Klonari", "Hall", root);
    SetSco(hall, "ReferencedObject", room);
    ASSERT_EQ(rts->SaveDB("saved"), S_OK);
    rts->CloseDB();
    Bytes record = Record("saved", hall);
    ASSERT_GT(record.size(), 8u);
    // The first stream bytes after the record's count: a later version.
    const Bytes one = {1, 0, 0, 0, 1, 0, 0, 0};
    const auto at = std::search(record.begin(), record.end(), one.begin(), one.end());
    ASSERT_NE(at, record.end());
    *at = 2;
    Replace("saved", hall, record);
    log.Clear();
    ASSERT_EQ(rts->LoadDB(nullptr, "saved"), S_OK);
    EXPECT_EQ(Instance(Named("Hall")), nullptr);
    EXPECT_EQ(log.Count("Serialize (Loading) Object 'Hall' failed", 2), 1);
    EXPECT_TRUE(Named("Hall.Room").IsNull());
}

TEST_F(KlonariRuntime, AnInstanceInsideItsOwnGroupIsLeftOutOfTheCopy)
{
    BuildGroup();
    const Handle hall = Create("Klonari", "Hall", room);
    SetSco(hall, "ReferencedObject", room);
    ASSERT_EQ(rts->SaveDB("inside"), S_OK);
    Reload("inside");
    Touch("Hall");
    EXPECT_EQ(log.Count("Hall - The Instance container lies inside of its referenced object and is left out!", 2), 1);
    const Handle copyRoom = Named("Hall.Room");
    ASSERT_FALSE(copyRoom.IsNull());
    EXPECT_TRUE(Named("Hall.Hall").IsNull());
    EXPECT_EQ(NamesOf(Children(copyRoom)), (std::vector<std::string>{"Hall.Lamp", "Hall.Chair", "Door"}));
}
} // namespace
