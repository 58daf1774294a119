// Collision scenes that move: the scene of a piece of animated indoor geometry carries a query
// object, which is that geometry object's ISCO_IGfxCtrlAnim; a scene without one lies in world
// space. World points are brought into a moving scene's space with one of the geometry's poses.
#pragma once

#include <CCollScn.h>
#include <ISCO_IGfxCtrlAnim.h>

inline ISCO_IGfxCtrlAnim* MovingGeometry(const CollSys::CCollScn* scene)
{
    CollSys::IQueryCollScn* query = scene ? scene->GetQueryScn() : nullptr;
    return query ? static_cast<ISCO_IGfxCtrlAnim*>(query) : nullptr;
}

inline _Point3<float> WorldToScene(const _CCoordSystem<float>& pose, const _Point3<float>& p)
{
    return pose.m_Rotation.Transposed() * (p - pose.m_Translation);
}
