// The camera path tests' plug-in: a camera the path iterator can take and the objects it wakes.
#include "CamProbe.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCO_HasEye.h>
#include <PlugIn.h>
#include <RtsGlobals.h>
#include <RtsObjectFactory.h>

#include <new>

namespace
{
// The two class ids differ only in their last byte, 0x41 and 0x42; each factory returns its own,
// so they must stay distinct.
constexpr _GUID CLSID_CamProbe = {0x7E570101, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x41}};
constexpr _GUID CLSID_WakeProbe = {0x7E570101, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x42}};

class WakeProbe : public RtsObject
{
public:
    using RtsObject::RtsObject;
};

class CamProbeFactory : public RtsObjectFactory
{
public:
    CamProbeFactory() : RtsObjectFactory("CamProbe") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        // Out of memory gives the caller a null pointer instead of an exception.
        return new (std::nothrow) CamProbe(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return CLSID_CamProbe; }
};

class WakeProbeFactory : public RtsObjectFactory
{
public:
    WakeProbeFactory() : RtsObjectFactory("WakeProbe") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        return new (std::nothrow) WakeProbe(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return CLSID_WakeProbe; }
};

CamProbeFactory s_Camera;
WakeProbeFactory s_Wake;
// The null entry marks the end, as PlugInFactories hands the array out without a count.
RtsObjectFactory* s_Factories[] = {&s_Camera, &s_Wake, nullptr};
} // namespace

CamProbe::CamProbe(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(object, classGUID, descriptor)
{
}

int CamProbe::Serialize(IClassStorage* storage)
{
    // If the master stack fails, 0 is returned and the object part is not touched.
    return SerializeMasterStack(storage) ? RtsObject::Serialize(storage) : 0;
}

void CamProbe::Activate(Handle, DWORD)
{
    g_pRTS->SetCamera(m_hSelf);
}

void CamProbe::Deactivate(Handle, DWORD)
{
    Handle* current = g_pRTS->GetCamera();
    // Clears the runtime's camera only while it is still this one, so a camera set in the meantime
    // stays.
    if (current && *current == m_hSelf)
        g_pRTS->SetCamera(Handle());
}

DWORD CamProbe::Run(DWORD)
{
    Handle* current = g_pRTS->GetCamera();
    // Checked each frame: a camera set by someone else lasts only until this one runs again.
    if (!current || !(*current == m_hSelf))
        g_pRTS->SetCamera(m_hSelf);
    Render();
    return 0;
}

void CamProbe::Render()
{
    ++frames;
    // The camera's own pose and field of view go in first, so the early return below leaves a
    // complete result.
    fromMaster = false;
    lastRender = m_Pos;
    lastFov = fov_;
    const tagSCO master = GetCurrentMaster();
    const Handle eye(master);
    void* part = nullptr;
    if (eye.IsNull() || !eye.QueryInterface(ID_ISCO_HasEye, &part) || !part)
        return;
    auto* hasEye = static_cast<ISCO_HasEye*>(part);
    float fov = 1.0f;
    lastRender = hasEye->GetEyeCoordSystem(0, fov);
    // The eye's value is a factor: 1.0 keeps the camera's own 0.7853982, 0.5 would halve it.
    lastFov = fov_ * fov;
    fromMaster = true;
    hasEye->ReleaseInterface();
}

bool CamProbe::QueryInterface(DWORD id, void** out)
{
    // The cast comes before the conversion to void*, because each base has its own address within
    // the object and callers cast straight back to the interface.
    if (id == ID_ISCO_Camera)
        return OfferInterface(static_cast<ISCO_Camera*>(this), out);
    if (id == ID_ISCO_Slave2)
        return OfferInterface(static_cast<ISCO_Slave2*>(this), out);
    return RtsObject::QueryInterface(id, out);
}

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
