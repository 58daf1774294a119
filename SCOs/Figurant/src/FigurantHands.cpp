// The character's hands: the right-hand item is a deactivated child of the character with no
// level; an item that leaves the hand goes back into the character's level. Taking, dropping,
// handing over and throwing.
#include "Figurant.h"

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_ATT.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_Item.h>
#include <ISCO_PhysicalObject.h>
#include <ISCO_RtsObject.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>

#include <cmath>

namespace
{
} // namespace

tagSCO Figurant::GetLeftHand()
{
    return m_hLeftHand.ToSCO();
}

tagSCO Figurant::GetRightHand()
{
    return m_hRightHand.ToSCO();
}

bool Figurant::SetLeftHand(tagSCO item)
{
    m_hLeftHand = Handle(item);
    if (m_hLeftHand.IsNull() || (g_pRTS && g_pRTS->QueryInterface(m_hLeftHand, ID_ISCO_Item, nullptr)))
        return true;
    RtsMessage(2, "Figurant::SetLeftHand-Interface", "%s: Item-Interface failure", ObjectName());
    m_hLeftHand = Handle();
    return false;
}

void Figurant::MoveItemToCharacter(const Handle& item)
{
    const char* source = "Figurant::MoveItemToCharacter";
    CSCOInterfacePtr<ISCO_RtsObject> object(item);
    if (!object || !g_pRTS)
    {
        RtsMessage(2, source, "%s: RtsObject-Interface failure.", ObjectName());
        return;
    }
    g_pRTS->Deactivate(GetHandle(), item, true);
    object->SetLevel(Handle());
    if (!g_pRTS->MoveObject(GetHandle(), item))
        RtsMessage(2, source, "%s: Couldn't move Item '%s' into the Character2-Container.", ObjectName(),
                   ::GetObjectName(item));
}

void Figurant::MoveItemToLevelGfx(const Handle& item)
{
    const char* source = "Figurant::MoveItemToLevelGfx";
    const Handle level = GetLevel();
    if (level.IsNull())
    {
        RtsMessage(2, source, "%s: Current LevelGfx not found.", ObjectName());
        return;
    }
    CSCOInterfacePtr<ISCO_RtsObject> object(item);
    if (!object || !g_pRTS)
    {
        RtsMessage(2, source, "%s: RtsObject-Interface failure.", ObjectName());
        return;
    }
    object->SetLevel(level);
    if (!g_pRTS->MoveObject(level, item))
        RtsMessage(2, source, "%s: Couldn't move Item '%s' into the LevelGfx-Container.", ObjectName(),
                   ::GetObjectName(item));
}

bool Figurant::SetRightHand(tagSCO item, bool dropOld)
{
    const char* source = "Figurant::SetRightHand-Interface";
    const Handle wanted(item);
    if (!wanted.IsNull())
    {
        if (!(g_pRTS && g_pRTS->QueryInterface(wanted, ID_ISCO_Item, nullptr)))
        {
            RtsMessage(2, source, "%s - Item-Interface failure", ObjectName());
            return false;
        }
        if (!m_hRightHand.IsNull())
            MoveItemToLevelGfx(m_hRightHand);
        m_hRightHand = wanted;
    }
    if (!m_hRightHand.IsNull())
    {
        const Handle held = m_hRightHand;
        CSCOInterfacePtr<ISCO_ATT> att(held);
        if (!att)
        {
            RtsMessage(2, source, "%s - ATT-Interface failure", ObjectName());
            return false;
        }
        CSCOInterfacePtr<ISCO_Item> heldItem(held);
        if (wanted.IsNull() && dropOld)
            MoveItemToLevelGfx(held);
        m_hRightHand = wanted;
        if (heldItem && heldItem->UseParent())
            att->SetParent(m_hRightHand);
    }
    if (!m_hRightHand.IsNull())
        MoveItemToCharacter(m_hRightHand);
    return true;
}

bool Figurant::SetRightHand(tagSCO item)
{
    return SetRightHand(item, true);
}

bool Figurant::CheckItem(tagSCO item, const char* source)
{
    const Handle h(item);
    if (h.IsNull())
    {
        RtsMessage(1, source, "%s: in_Trovel is the NULLSCO", ObjectName());
        return false;
    }
    if (!(g_pRTS && g_pRTS->QueryInterface(h, ID_ISCO_Item, nullptr)))
    {
        RtsMessage(2, source, "%s - in_Trovel is not from type Trovel", ObjectName());
        return false;
    }
    return true;
}

bool Figurant::TakeItem(tagSCO item, bool intoRightHand)
{
    const char* source = "Figurant::TakeItem";
    if (!CheckItem(item, source))
        return false;
    const Handle h(item);
    if (intoRightHand)
    {
        if (!m_hRightHand.IsNull())
        {
            RtsMessage(2, source, "%s: Item is already in the RightHand", ObjectName());
            return false;
        }
        SetRightHand(item);
        return true;
    }
    CSCOInterfacePtr<ISCO_RtsObject> object(h);
    if (!object)
    {
        RtsMessage(2, source, "%s: RtsObject-Interface failure.", ObjectName());
        return false;
    }
    if (!g_pRTS->MoveObject(GetHandle(), h))
    {
        RtsMessage(2, source, "%s: Couldn't move Item '%s' into the Character2-Container.", ObjectName(),
                   ::GetObjectName(h));
        return false;
    }
    if (ISCOFeedback* feedback = g_pRTS->GetFeedback())
        feedback->OnChildrenChanged(ObjectName());
    object->SetLevel(Handle());
    g_pRTS->Deactivate(GetHandle(), h, true);
    return true;
}

bool Figurant::DropItem(tagSCO item)
{
    const char* source = "Figurant::DropItem";
    if (!CheckItem(item, source))
        return false;
    const Handle h(item);
    const Handle level = GetLevel();
    {
        CSCOInterfacePtr<ISCO_RtsObject> object(h);
        if (object)
            object->SetLevel(level);
    }
    if (level.IsNull())
    {
        RtsMessage(2, source, "%s: Current LevelGfx not found.", ObjectName());
        return false;
    }
    if (h == m_hRightHand)
        SetRightHand(tagSCO{});
    if (ISCOFeedback* feedback = g_pRTS->GetFeedback())
        feedback->OnChildrenChanged(ObjectName());
    g_pRTS->Activate(GetHandle(), h, true, true);
    return true;
}

bool Figurant::GiveItemToTarget(tagSCO item, tagSCO target, bool intoTargetsRightHand)
{
    const char* source = "Figurant::GiveItemToTarget";
    if (!CheckItem(item, source))
        return false;
    const Handle h(item);
    const Handle to(target);
    CSCOInterfacePtr<ISCO_Character2> receiver(to);
    if (!receiver)
    {
        RtsMessage(2, source, "%s: Character2-Interface failure.", ObjectName());
        return false;
    }
    if (h == m_hRightHand)
        SetRightHand(tagSCO{});
    else if (!IsChild(h))
    {
        RtsMessage(2, source, "%s: Item is not in his container", ObjectName());
        return false;
    }
    if (intoTargetsRightHand)
    {
        if (!Handle(receiver->GetRightHand()).IsNull())
        {
            RtsMessage(2, source, "%s: One Item is already in the RightHand", ObjectName());
            return false;
        }
        return receiver->SetRightHand(item);
    }
    {
        CSCOInterfacePtr<ISCO_RtsObject> object(h);
        if (!object)
        {
            RtsMessage(2, source, "%s: RtsObject-Interface failure.", ObjectName());
            return false;
        }
    }
    if (!g_pRTS->MoveObject(to, h))
    {
        RtsMessage(2, source, "%s: Couldn't move Item into Target-Container.", ObjectName());
        return false;
    }
    if (ISCOFeedback* feedback = g_pRTS->GetFeedback())
        feedback->OnChildrenChanged(ObjectName());
    return true;
}

bool Figurant::Throw(const tagVector& target)
{
    const char* source = "Figurant::Throw";
    if (m_hRightHand.IsNull())
    {
        RtsMessage(0, source, "%s: There is none item to throw in the hand.", ObjectName());
        return false;
    }
    const Handle item = m_hRightHand;
    {
        CSCOInterfacePtr<ISCO_Item> asItem(item);
        if (!asItem)
        {
            RtsMessage(2, source, "%s: Item-Interface failure", ObjectName());
            return false;
        }
        if (!asItem->OnDrop())
            return true;
    }
    CSCOInterfacePtr<ISCO_PhysicalObject> physics(item);
    if (!physics)
    {
        RtsMessage(0, source, "%s: There is none item to throw in the hand.", ObjectName());
        return false;
    }
    float mass = physics->GetCollisionMass();
    if (!(mass > 0.0f))
        mass = 1.0f;
    const float speed = m_fThrowPower / mass;

    _Point3<float> itemCentre;
    float ri = 0.0f;
    {
        CSCOInterfacePtr<ISCO_BoundingBox> box(item);
        if (!box)
        {
            RtsMessage(2, source, "%s: BoundingBox-Interface failure from RightHand-Handle", ObjectName());
            return false;
        }
        box->GetBSphere(&itemCentre, &ri);
    }
    _Point3<float> centre;
    float rc = 0.0f;
    Kinetra::GetBSphere(&centre, &rc);

    const _Point3<float> end = ToPoint(target);
    _Point3<float> start = centre + m_ThrowPosition;
    _Point3<float> dir = end - start;
    if (dir.LengthSquared() == 0.0f)
        dir = _Point3<float>(0.0f, 0.0f, 1.0f);
    else
        dir.Normalize();

    const float R = (rc + ri) * 1.01f;
    const _Point3<float> v = start - centre;
    if (IsObjectCollisionOn(item.ToSCO()) && v.LengthSquared() < R * R)
    {
        const float across = v.Cross(dir).LengthSquared();
        start += dir * (std::sqrt(R * R - across) - v.Dot(dir));
    }

    CSCOInterfacePtr<ISCO_RtsObject> object(item);
    if (!object)
    {
        RtsMessage(2, source, "%s: RtsObject-Interface failure.", ObjectName());
        return false;
    }
    _CCoordSystem<float> pose = m_Pos;
    pose.m_Translation = start;
    object->SetPos(pose);

    _Point3<float> velocity;
    if (!physics->GetFlyVelocityFromEndPosition(start, end, speed, &velocity))
        RtsMessage(1, source, "%s: Can't reach target.", ObjectName());
    physics->SetVelocity(velocity);

    const Handle level = GetLevel();
    object->SetLevel(level);
    if (!g_pRTS->MoveObject(level, item))
    {
        RtsMessage(2, source, "%s: Couldn't move Item into LevelGfx-Container.", ObjectName());
        return false;
    }
    g_pRTS->Activate(GetHandle(), item, true, true);
    return SetRightHand(tagSCO{});
}
