// The level tests' plug-in: "BoxProbe", an object that stands in a level with a bounding sphere
// of the radius it stores around its position, draws, is seen and counts the frames it runs and
// is drawn in; "EyeProbe", a camera that draws its level each frame from its own pose; and
// "ArenaLevel", a level of the base class that carries a collision scene, so that its range
// searches find the physical objects standing in it.
#pragma once

#include <ISCO_DrawSelf3D.h>
#include <ISCO_PassiveContact.h>
#include <RECamera.h>
#include <RtsObject.h>
#include <Stratovis.h>

// The camera every EyeProbe draws with: a 640 x 480 view along the pose's y axis, z up, from 1
// to 1000 units.
inline CRECamera ProbeCamera(const _CCoordSystem<float>& pose)
{
    CRECamera camera;
    camera.SetViewport(0, 0, 640, 480);
    camera.SetPerspective(0.75f, 1.5f, 1.0f, 1000.0f);
    CRETransform view;
    view.SetViewFromFrame(pose.m_Translation, pose.GetForward(), pose.GetUp());
    camera.SetTransform(view);
    return camera;
}

class BoxProbe : public RtsObject, public ISCO_DrawSelf3D, public ISCO_PassiveContact
{
public:
    BoxProbe(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor);

    // Stored: the radius, then the object part.
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD now) override;
    bool QueryInterface(DWORD id, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override { ++seen; }
    void Render(const CRECamera&) override { ++drawn; }
    void RenderTransparent(const CRECamera&) override {}
    bool IsTransparent() override { return false; }

    eSR_OBJECT_TYPE GetSROType() override { return eSR_ITEM; }
    bool IsBlockingLine(const _Point3<float>&, const _Point3<float>&) const override { return false; }
    unsigned int GetNumSightSamplePoints() const override { return 1; }
    _Point3<float> GetSightSamplePoint(unsigned int) override { return m_Pos.m_Translation; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    float radius = 1.0f;
    int runs = 0, drawn = 0, seen = 0;
};

class EyeProbe : public RtsObject
{
public:
    EyeProbe(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor);
    DWORD Run(DWORD now) override;
    eRUNPRIORITY GetRunPriority() override { return RUNPRIORITY_CAMERA; }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    int frames = 0;
};

class ArenaLevel : public Stratovis
{
public:
    ArenaLevel(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor);
    ~ArenaLevel() override;
    void AfterLoad() override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    CollSys::CCollScn* GetCollScn() const override { return m_pScene; }

private:
    CollSys::CCollScn* m_pScene = nullptr;
    int m_iSceneHandle = -1;
};
