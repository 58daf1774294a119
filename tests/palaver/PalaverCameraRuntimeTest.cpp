// A modal dialog takes the game camera over in the running runtime: the real player, camera and
// GUI from a database that the world builder wrote. While the player is in first-person view it
// holds the camera; the dialog's first shot takes the player out of that view, locks the camera
// under the dialog, which then looks from the dialog's eye; when the conversation ends the camera
// goes back to the player and the player back to first-person view.
#include "ISCO_DialogProbe.h"

#include "DgivWriter.h"
#include "IRTS.h"
#include "ISCO_Camera.h"
#include "ISCO_Dialog.h"
#include "ISCO_GUI.h"
#include "ISCO_HasEye.h"
#include "ISCO_Player.h"
#include "ISCO_Slave2.h"
#include "RECamera.h"
#include "RuntimeWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
using namespace rtworld;

// "veyra" is the player's speaker: the GUI names the player.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Linsor cam RtsBaseObject\n"
                           "set cam ObjectPos 0 -300 50  1 0 0  0 1 0  0 0 1\n"
                           "activate cam\n"
                           "object Heldor hero RtsBaseObject\n"
                           "set hero ObjectPos 100 200 0  1 0 0  0 1 0  0 0 1\n"
                           "set hero GravityMass 0\n"
                           "activate hero\n"
                           "object Panelor gloGUI RtsBaseObject\n"
                           "set gloGUI Player hero\n"
                           "object DialogScriptProbe chatScript RtsBaseObject\n"
                           "object Palaver chat RtsBaseObject\n"
                           "set chat DialogBatch chatScript\n"
                           "set chat DialogFile Dialog\\chat.dlg\n"
                           "set chat StartNode Muse\n"
                           "set chat Modal true\n";

// Muse (the player's thought aloud, framed by shot 6) -> Done (a line without a shot).
Bytes DialogFile()
{
    dgivwriter::Dialog d;
    dgivwriter::Node muse;
    muse.name = "Muse";
    muse.id = 1;
    muse.type = 2;
    muse.camera = 6;
    muse.speaker = 1;
    muse.listener = 1;
    muse.successorSlots = 1;
    muse.textSlots = 1;
    dgivwriter::Node done = muse;
    done.name = "Done";
    done.id = 2;
    done.camera = 0;
    done.successorSlots = 0;
    d.nodes = {muse, done};
    d.speakers = {{1, "veyra"}};
    d.links = {{1, 2}};
    return dgivwriter::WriteDialog(d);
}

bool Same(const tagSCO& a, const Handle& b)
{
    return std::memcmp(&a, &b.Get(), sizeof(tagSCO)) == 0;
}

class ModalDialogInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "PALAVER_CAMERA_PLUGINS"); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    void AddData(packwriter::CPackWriter& pack) override
    {
        const Bytes dialog = DialogFile();
        const Bytes texts =
            dgivwriter::WriteTextFile(dgivwriter::TextLine(1, "Where am I?") + dgivwriter::TextLine(2, "Never mind."));
        pack.Add("Dialog\\chat.dlg", std::string(dialog.begin(), dialog.end()));
        pack.Add("Dialog\\chat.txt", std::string(texts.begin(), texts.end()));
    }

    // The interfaces; the references go back at once, the runtime keeps the objects.
    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part) || !part)
            return nullptr;
        auto* p = static_cast<T*>(part);
        p->ReleaseInterface();
        return p;
    }
    ISCO_Slave2* Camera() { return Part<ISCO_Slave2>("cam", ID_ISCO_Slave2); }
    ISCO_Player* Player() { return Part<ISCO_Player>("hero", ID_ISCO_Player); }
    std::string ActiveNode() { return Part<ISCO_Dialog>("chat", ID_ISCO_Dialog)->GetActiveNodeInfo().name; }

    // Frames until the dialog stands at the node or has ended; the count played.
    int RunUntil(const std::string& node, int most = 600)
    {
        int frames = 0;
        const Handle chat = Object("chat");
        while (frames < most && s_rts->IsActive(chat) && ActiveNode() != node)
        {
            s_rts->Run(20);
            ++frames;
        }
        return frames;
    }
};
} // namespace

TEST_F(ModalDialogInTheRuntime, TheDialogTakesTheCameraFromThePlayerAndGivesItBack)
{
    ASSERT_NE(Camera(), nullptr) << m_messages.All();
    ASSERT_NE(Player(), nullptr) << m_messages.All();
    s_rts->Run(20);
    EXPECT_EQ(*s_rts->GetCamera(), Object("cam"));
    EXPECT_TRUE(Player()->GetFirstPersonCamera());
    EXPECT_TRUE(Same(Camera()->GetCurrentMaster(), Object("hero"))) << "the player holds the camera";
    EXPECT_EQ(Part<ISCO_GUI>("gloGUI", ID_ISCO_GUI)->GetPlayer(), Object("hero")) << "the GUI names the player";

    const Handle chat = Object("chat");
    s_rts->Activate(chat, chat, true, true);
    EXPECT_LT(RunUntil("Muse"), 600) << m_messages.All();
    ASSERT_EQ(ActiveNode(), "Muse");
    EXPECT_FALSE(Player()->GetFirstPersonCamera()) << "out of first-person view for the dialog";
    EXPECT_TRUE(Same(Camera()->GetCurrentMaster(), chat)) << "the dialog holds the camera";
    EXPECT_FALSE(m_messages.Has("GetCameraPos failed")) << m_messages.All();

    // The camera looks from the dialog's eye: a shot of the player, not the camera's own place.
    s_rts->Run(20);
    float fov = 0;
    const _CCoordSystem<float> eye = Part<ISCO_HasEye>("chat", ID_ISCO_HasEye)->GetEyeCoordSystem(0, fov);
    const CRECamera view = Part<ISCO_Camera>("cam", ID_ISCO_Camera)->GetRECamera();
    const _Point3<float> from = view.modelView.inverse.TransformPoint(_Point3<float>(0, 0, 0));
    EXPECT_NEAR(from.x, eye.m_Translation.x, 1e-3f);
    EXPECT_NEAR(from.y, eye.m_Translation.y, 1e-3f);
    EXPECT_NEAR(from.z, eye.m_Translation.z, 1e-3f);
    EXPECT_GT(std::hypot(eye.m_Translation.x, eye.m_Translation.y + 300.0f), 100.0f);
    EXPECT_LT(std::hypot(eye.m_Translation.x - 100.0f, eye.m_Translation.y - 200.0f), 200.0f);

    // The conversation ends: the camera goes back to the player, the player to first person.
    RunUntil("-never-");
    EXPECT_FALSE(s_rts->IsActive(chat));
    EXPECT_TRUE(Same(Camera()->GetCurrentMaster(), Object("hero"))) << m_messages.All();
    EXPECT_TRUE(Player()->GetFirstPersonCamera());
}
