// Linsor: the camera through which every frame is drawn. It runs first in the run list, keeps
// itself the runtime's current camera and renders the whole frame in its Run: clear, the level
// seen from the eye, the GUI, the frame statistics, present, and the sound listener. Where it
// looks is decided by the master that holds it (the top of its slave stack): that master's eye,
// or its position, and its level; without a master its own position and level.
#pragma once

#include "CSlave.h"

#include <ISCO_Camera.h>
#include <ISCO_Pause.h>
#include <ISCO_SZDrawSelf.h>
#include <ObjectPos.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <cstdint>

class Linsor : public RtsObject, public ISCO_Camera, public CSlave, public ISCO_SZDrawSelf, public ISCO_Pause
{
public:
    static constexpr int Version = 1;

    // Milliseconds of the last frames, in the order the statistics lines show them.
    struct CFrameStats
    {
        std::int32_t countdown = 0;
        std::uint32_t R = 0, P = 0, F = 0, L = 0, C = 0;
        std::uint32_t minF = 0, maxF = 0, sumF = 0;
        std::uint32_t minR = 0, maxR = 0, sumR = 0;
        std::uint32_t minL = 0, maxL = 0, sumL = 0;
        std::uint32_t minC = 0, maxC = 0, sumC = 0;
        std::uint32_t minP = 0, maxP = 0, sumP = 0;
    };
    static_assert(sizeof(CFrameStats) == 21 * 4, "the statistics record is 21 words");

    Linsor(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    Linsor(const Linsor& other) = default;
    Linsor& operator=(const Linsor& other) = default;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD now) override;
    void Deactivate(Handle deactivator, DWORD now) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void BeforeSave() override {}
    void AfterSave() override {}
    bool IsPosValid() override { return true; }
    bool OnCopyObject(Handle& target) override;
    eRUNPRIORITY GetRunPriority() override { return RUNPRIORITY_CAMERA; }
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    // ISCO_Unknown, one answer for every part
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // The attribute accessors; each answers true (false for a null buffer). Heading, Pitch and
    // Yaw are in degrees; LastRenderPos is 3 translation floats then the 9 rotation floats.
    virtual bool GetFov(void* value);
    virtual bool SetFov(void* value);
    virtual bool GetZNear(void* value);
    virtual bool SetZNear(void* value);
    virtual bool GetZFar(void* value);
    virtual bool SetZFar(void* value);
    virtual bool GetGUI(void* value);
    virtual bool SetGUI(void* value);
    virtual bool GetMyMaster(void* value);
    virtual bool SetMyMaster(void* value);
    virtual bool GetShowFPSEachNthFrame(void* value);
    virtual bool SetShowFPSEachNthFrame(void* value);
    virtual bool GetLastRenderPos(void* value);
    virtual bool SetLastRenderPos(void* value);
    virtual bool GetHeading(void* value);
    virtual bool SetHeading(void* value);
    virtual bool GetPitch(void* value);
    virtual bool SetPitch(void* value);
    virtual bool GetYaw(void* value);
    virtual bool SetYaw(void* value);

    // ISCO_Camera
    void Render() override;
    void SetFov(float fov) override { m_fFov = fov; }
    float GetFov() const override { return m_fFov; }
    void SetClippingPlanes(float nearPlane, float farPlane) override;
    float GetNearPlane() const override { return m_fZNear; }
    float GetFarPlane() const override { return m_fZFar; }
    _Point3<float> GetDirectionFromScreen(int x, int y) const override;
    CRECamera GetRECamera() const override;
    _CCoordSystem<float> GetLastRenderPos() override { return m_LastRenderPos; }
    void LookAt(tagVector target) override;

    // ISCO_Slave2 (the rest comes from CSlave)
    Handle GetSlaveHandle() override { return m_hSelf; }

    // ISCO_SZDrawSelf: a grey box in front of the camera marks it in the editor.
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter*) override {}

    // ISCO_Pause: the picture stays alive while the game is paused.
    void Pause(DWORD now, DWORD gameTime) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    const CFrameStats& GetFrameStats() const { return m_Stats; }
    Handle GetGUIHandle() const { return m_hGUI; }

    // The runtime's frame-delta value, shared by every camera; a constant 50 ms until found.
    static const std::uint32_t* sm_pdwFrameTime;
    static void FindFrameTime(bool report);
    // The three statistics lines of the last report: Min, Max, Avg.
    static char sm_szStats[3][96];

private:
    // The render record from the current eye, with the level to draw and the eye's pose.
    CRECamera BuildRECamera(Handle* level, _CCoordSystem<float>* eye) const;
    void ShowFPS();
    void ReportCallstack(const char* what);
    const char* CameraName();

    float m_fFov = 0.7853982f;
    float m_fZNear = 4.0f;
    float m_fZFar = 3200.0f;
    Handle m_hGUI;
    Handle m_hMyMaster;
    std::int32_t m_iShowFPSEachNthFrame = 0;
    CObjectPos m_LastRenderPos;
    CFrameStats m_Stats;
    // Set between BeginScene and EndScene, so that a failed frame still closes its scene.
    bool m_bInScene = false;
};

class LinsorFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 1;

    LinsorFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    void OnAfterInit() override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {41C854A1-4621-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_Linsor = {0x41C854A1, 0x4621, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
