// The player's camera lock, its body in third-person view, looking and throwing.
#include "Heldor.h"

#include <cstring>

#include <IRTS.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_Motion.h>
#include <ISCO_Slave2.h>
#include <RtsMessage.h>

#include <cmath>

namespace
{
using P3 = _Point3<float>;

RtsObject* AsObject(void* part)
{
    return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
}

// The current camera's slave part; null when there is no camera or it has none.
ISCO_Slave2* CameraSlave()
{
    const Handle* camera = g_pRTS ? g_pRTS->GetCamera() : nullptr;
    void* part = nullptr;
    if (!camera || camera->IsNull() || !camera->QueryInterface(ID_ISCO_Slave2, &part))
        return nullptr;
    return static_cast<ISCO_Slave2*>(part);
}

RtsObject* ObjectOf(const Handle& handle)
{
    void* part = nullptr;
    if (handle.IsNull() || !handle.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return nullptr;
    return AsObject(part);
}
} // namespace

void Heldor::LockCamera()
{
    ISCO_Slave2* slave = CameraSlave();
    if (!slave)
        return;
    if (!slave->Lock(Self()))
    {
        const char* cameraName = "?";
        RtsObject* camera = ObjectOf(*g_pRTS->GetCamera());
        if (camera && camera->GetName())
            cameraName = camera->GetName();
        const char* own = GetName();
        RtsMessage(2, "Heldor::Activate", "%s: Can't lock camera '%s'.", own ? own : "", cameraName);
        if (camera)
            camera->ReleaseInterface();
    }
    slave->ReleaseInterface();
}

void Heldor::UnlockCamera()
{
    // The player gives the camera up only while it commands it. Below another master (a dialog
    // that took the camera for its shots) it keeps its place, so that the camera comes back to
    // it when that master lets go.
    if (ISCO_Slave2* slave = CameraSlave())
    {
        const tagSCO master = slave->GetCurrentMaster();
        if (std::memcmp(&master, &m_hSelf.Get(), 16) == 0)
            slave->Unlock(Self());
        slave->ReleaseInterface();
    }
}

void Heldor::SetCharacterPos()
{
    RtsObject* body = ObjectOf(m_hCharacter2);
    void* part = nullptr;
    if (body && m_hCharacter2.QueryInterface(ID_ISCO_BoundingBox, &part) && part)
    {
        auto* box = static_cast<ISCO_BoundingBox*>(part);
        P3 centre;
        float rc = 0.0f, rp = 0.0f;
        box->GetBSphere(&centre, &rc);
        GetBSphere(&centre, &rp);
        _CCoordSystem<float> pos = m_Pos;
        pos.m_Translation.z += rc - rp;
        body->SetPos(pos);
        body->SetLevel(GetLevel());
        box->ReleaseInterface();
    }
    if (body)
        body->ReleaseInterface();
}

bool Heldor::SwitchView(bool firstPerson)
{
    RtsObject* self = ObjectOf(m_hSelf);
    RtsObject* body = ObjectOf(m_hCharacter2);
    auto release = [&]
    {
        if (self)
            self->ReleaseInterface();
        if (body)
            body->ReleaseInterface();
    };
    if (!self || !body)
    {
        release();
        return false;
    }
    const Handle* camera = g_pRTS->GetCamera();
    if (camera && !camera->IsNull())
    {
        ISCO_Slave2* slave = CameraSlave();
        if (!slave)
        {
            release();
            return false;
        }
        // Out of first person the player gives the camera up only while it commands it: below
        // another master (a dialog's shot) it keeps its place, to have the camera back after.
        const tagSCO master = slave->GetCurrentMaster();
        if (firstPerson)
            slave->Lock(Self());
        else if (std::memcmp(&master, &m_hSelf.Get(), 16) == 0)
            slave->Unlock(Self());
        slave->ReleaseInterface();
    }

    if (!firstPerson)
    {
        m_vSavedVelocity = GetVelocity();
        m_vSavedAngularVelocity = GetAngularVelocity();
        SetVelocity(P3());
        SetAngularVelocity(P3());
        Massoria::Deactivate(m_hSelf, g_pRTS->GetTime());
        body->SetLevel(GetLevel());
        g_pRTS->Activate(m_hSelf, m_hCharacter2, true, true);
    }
    else
    {
        SetVelocity(m_vSavedVelocity);
        SetAngularVelocity(m_vSavedAngularVelocity);
        Massoria::Activate(m_hSelf, g_pRTS->GetTime());
        g_pRTS->Deactivate(m_hSelf, m_hCharacter2, true);
    }

    // The two stand on the same floor: their origins differ by the difference of their radii.
    void* part = nullptr;
    bool placed = false;
    if (m_hCharacter2.QueryInterface(ID_ISCO_CollObj, &part) && part)
    {
        auto* bodyColl = static_cast<ISCO_CollObj*>(part);
        const float difference = GetRadius() - bodyColl->GetRadius();
        if (!firstPerson)
        {
            _CCoordSystem<float> pos = m_Pos;
            pos.m_Translation.z -= difference;
            body->SetPos(pos);
        }
        else
        {
            _CCoordSystem<float> pos = *body->GetPos();
            pos.m_Translation.z += difference;
            SetPos(pos);
        }
        bodyColl->ReleaseInterface();
        placed = true;
    }
    release();
    return placed;
}

bool Heldor::LookAt(tagSCO target)
{
    void* part = nullptr;
    if (!m_hCharacter2.IsNull() && m_hCharacter2.QueryInterface(ID_ISCO_Motion, &part) && part)
    {
        auto* motion = static_cast<ISCO_Motion*>(part);
        motion->LookAt(target);
        motion->ReleaseInterface();
    }
    return true;
}

bool Heldor::ThrowItem(Handle item, float power)
{
    void* boxPart = nullptr;
    if (!item.QueryInterface(ID_ISCO_BoundingBox, &boxPart) || !boxPart)
        return false;
    auto* box = static_cast<ISCO_BoundingBox*>(boxPart);
    void* physPart = nullptr;
    void* objectPart = nullptr;
    box->QueryInterface(ID_ISCO_PhysicalObject, &physPart);
    box->QueryInterface(ID_ISCO_RtsObject, &objectPart);
    auto* phys = static_cast<ISCO_PhysicalObject*>(physPart);
    RtsObject* object = objectPart ? AsObject(objectPart) : nullptr;
    if (!phys || !object)
    {
        if (phys)
            phys->ReleaseInterface();
        if (object)
            object->ReleaseInterface();
        box->ReleaseInterface();
        return false;
    }

    float fov = 0.0f;
    const _CCoordSystem<float> eye = GetEyeCoordSystem(1, fov);
    const P3 d = eye.m_Rotation * P3(0.0f, 1.0f, 0.0f);
    P3 centre;
    float ri = 0.0f;
    box->GetBSphere(&centre, &ri);
    // The item starts outside the player's sphere, on the view ray when the eye is inside it.
    const float D = 1.1f * GetRadius() + ri;
    const P3 w = eye.m_Translation - m_Pos.m_Translation;
    P3 start = eye.m_Translation;
    if (w.LengthSquared() < D * D)
    {
        const float t = std::sqrt(D * D - d.Cross(w).LengthSquared()) - w.Dot(d);
        start = eye.m_Translation + d * t;
    }
    _CCoordSystem<float> pos = m_Pos;
    pos.m_Translation = start;
    object->SetPos(pos);
    float m = phys->GetCollisionMass();
    if (m <= 0.0f)
        m = 1.0f;
    phys->SetVelocity(d * (power / m));

    phys->ReleaseInterface();
    object->ReleaseInterface();
    box->ReleaseInterface();
    return true;
}
