// The free-look item handler in the running runtime: a world from the database with a GUI
// object, the handler under it, its hook script and items in the level; items taken into the
// handler's child list through the script, rotated by the item messages, and the inventory saved
// and loaded back.
#include "SackProbe.h"

#include "RtsObject.h"
#include "RuntimeWorld.h"

#include <ISCO_GUIMsgCallBack.h>
#include <ISCO_ItemHandler.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace rtworld;

namespace
{
// Drives two item handlers, bag and slots, and reads the effects from probe objects that play the
// GUI and the script. Before each test the fixture loads and starts this world; bag is then driven
// by messages through Send, and slots through its own interface. The checks compare the child
// list, the GUI's slots and the script's log. Gui and Script fetch their pointers anew at each
// call, so none is held across a save and load.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object SackProbeGUI gui RtsBaseObject\n"
                           "object SackProbeScript script RtsBaseObject\n"
                           "object Sackblick bag gui\n"
                           "set bag Script script\n"
                           "activate bag\n"
                           "object SackProbeItem key RtsBaseObject\n"
                           "object SackProbeItem lamp RtsBaseObject\n"
                           "object SackProbeItem rope RtsBaseObject\n"
                           "object Sackwart slots gui\n"
                           "set slots Batch script\n"
                           "set slots IdentifyTime 700\n"
                           "set slots MaxThrowPower 7.5\n";

class FreeLookInventoryInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "SACK_TEST_PLUGINS"); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        // A fatal failure in the base SetUp only returns from it, so it must be checked before a
        // world is loaded.
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    template <class T, class I> T* Probe(const char* name, DWORD id)
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part) || !part)
            return nullptr;
        T* probe = static_cast<T*>(static_cast<I*>(part));
        probe->ReleaseInterface();
        return probe;
    }
    ProbeGUI* Gui() { return Probe<ProbeGUI, ISCO_GUI>("gui", ID_ISCO_GUI); }
    ProbeScript* Script() { return Probe<ProbeScript, ISCO_Script>("script", ID_ISCO_Script); }

    // The message starts zeroed, so without a name its object field stays that way. A failed
    // assertion here leaves only Send, and the calling test goes on.
    void Send(DWORD bits, const char* object = nullptr)
    {
        void* part = nullptr;
        ASSERT_TRUE(Object("bag").QueryInterface(ID_ISCO_GUIMsgCallBack, &part));
        auto* receiver = static_cast<ISCO_GUIMsgCallBack*>(part);
        tagGUIMsg message{};
        message.bits = bits;
        if (object)
            message.object = Object(object).ToSCO();
        receiver->OnGuiMsg(&message);
        receiver->ReleaseInterface();
    }

    // The handler's children, by name, in list order.
    std::string Children()
    {
        GUID children[8];
        const int count = s_rts->GetChildCount(Object("bag"));
        s_rts->GetChildren(Object("bag"), children, 8);
        std::string names;
        // The array holds eight ids, so a larger count must not carry the loop past its end.
        for (int i = 0; i < count && i < 8; ++i)
            names += std::string(names.empty() ? "" : " ") + ::GetObjectName(Handle(children[i]));
        return names;
    }
    // Joins the object name and the bitmap of slot 0, as in "rope rope.bmp". The tests expect this
    // slot to follow the head of the child list.
    std::string SelectedSlot()
    {
        return ::GetObjectName(Gui()->slots[0].script) + std::string(" ") + Gui()->slots[0].bitmap;
    }
};
} // namespace

TEST_F(FreeLookInventoryInTheRuntime, LoadingHooksTheHandlerToItsGUIAndScript)
{
    EXPECT_EQ(Gui()->registrations, (std::vector<std::string>{"260096/0 bag"})) << m_messages.All();
    // Calling front on an empty log would be undefined, so an empty one must end the test here.
    ASSERT_FALSE(Script()->log.empty());
    EXPECT_EQ(Script()->log.front(), "OnInitialize");
    EXPECT_EQ(Children(), "");
}

TEST_F(FreeLookInventoryInTheRuntime, ItemsTakenAndRotatedAreSavedAndLoadedBackAsTheHandlersChildren)
{
    // Drops what loading logged, such as OnInitialize, so the exact comparison below starts at the
    // first TakeItem.
    Script()->log.clear();
    Send(eGUIMSG_USE, "key");
    Send(eGUIMSG_USE, "lamp");
    Send(eGUIMSG_USE, "rope");
    for (int i = 0; i < 3; ++i)
        s_rts->Run(20);
    // Each item the script takes it also selects, which rotates it to the head.
    EXPECT_EQ(Children(), "rope lamp key") << m_messages.All();
    EXPECT_EQ(SelectedSlot(), "rope rope.bmp");
    EXPECT_EQ(Script()->log,
              (std::vector<std::string>{"TakeItem key", "ChangeSelectedItem key", "TakeItem lamp",
                                        "ChangeSelectedItem lamp", "TakeItem rope", "ChangeSelectedItem rope"}));
    // The next item comes to the head and the old head goes to the tail: "rope lamp key" becomes
    // "lamp key rope", then "key rope lamp". No frame is run between the message and the check.
    Send(eGUIMSG_NEXTITEM);
    EXPECT_EQ(Children(), "lamp key rope");
    EXPECT_EQ(SelectedSlot(), "lamp lamp.bmp");
    Send(eGUIMSG_NEXTITEM);
    EXPECT_EQ(Children(), "key rope lamp");

    SaveAndClose("Saved");
    LoadAndStart("Saved");
    s_rts->Run(20);
    EXPECT_EQ(Children(), "key rope lamp") << m_messages.All();
    EXPECT_EQ(SelectedSlot(), "key key.bmp");
    // Three items are in the list, but only slot 0 is filled.
    EXPECT_TRUE(Gui()->slots[1].script.IsNull());
    EXPECT_EQ(Script()->log.front(), "OnInitialize");
    // The opposite turn: the tail comes to the head, so "key rope lamp" becomes "lamp key rope".
    Send(eGUIMSG_PREVITEM);
    EXPECT_EQ(Children(), "lamp key rope");
}

TEST_F(FreeLookInventoryInTheRuntime, TheSlotHandlerJoinsItsGUIRunsAndKeepsItsAttributesAcrossASave)
{
    // Reads by row index, so the numbers below depend on the order of the class's attribute table.
    // If the lookup fails the bytes stay zero, and it shows only as a wrong value. Sixteen bytes
    // are enough for a GUID, the largest value read here.
    auto attribute = [this](DWORD row)
    {
        unsigned char value[16] = {};
        void* part = nullptr;
        if (Object("slots").QueryInterface(ID_ISCO_RtsObject, &part) && part)
        {
            RtsObject* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
            Attribute info{};
            if (object->GetAttributeInfo(row, &info, nullptr, false) && info.get)
                info.get(object, value);
            s_rts->ReleaseInterface(object);
        }
        return std::vector<unsigned char>(value, value + 16);
    };
    auto dword = [&](DWORD row)
    {
        DWORD v;
        // The vector is a temporary that lives until the end of this statement, long enough for
        // the copy.
        std::memcpy(&v, attribute(row).data(), 4);
        return v;
    };
    auto real = [&](DWORD row)
    {
        float v;
        std::memcpy(&v, attribute(row).data(), 4);
        return v;
    };
    void* part = nullptr;
    ASSERT_TRUE(Object("slots").QueryInterface(ID_ISCO_ItemHandler, &part));
    auto* handler = static_cast<ISCO_ItemHandler*>(part);
    // The world text has no activate line for slots, so the run list check below does not rest on
    // one.
    handler->InitItemHandler(Object("gui"));
    handler->ReleaseInterface();
    // The bag has already registered during loading, so the newest entry is the one to check.
    EXPECT_EQ(Gui()->registrations.back(), "1/0 slots");
    EXPECT_TRUE(s_rts->IsInRunList(Object("slots")));
    for (int i = 0; i < 3; ++i)
        s_rts->Run(20);
    EXPECT_EQ(dword(3), 700u);
    EXPECT_EQ(real(11), 7.5f);

    SaveAndClose("Saved");
    LoadAndStart("Saved");
    EXPECT_EQ(dword(3), 700u);
    // The lambdas look up "slots" by name at each call, so they now read the loaded object. 7.5 is
    // exact as a float and can be compared directly.
    EXPECT_EQ(real(11), 7.5f);
    // The world text sets no such value, so this is one the object has by itself.
    EXPECT_EQ(dword(4), 1000u);
    const std::vector<unsigned char> batch = attribute(0);
    // Batch was set by name but is held as the script object's GUID, which fills all sixteen
    // bytes.
    EXPECT_EQ(std::memcmp(batch.data(), &Object("script").Get(), 16), 0);
}
