// Drawing an indoor level: the sections that hold the camera, visibility traced through the
// portals between sections with the view narrowed to each portal, the destinations of the outward
// portals in view nearest first, the rooms pass by pass, the opaque objects of visible sections
// and one pass of transparent polygons and objects, far to near.
#include "IndoorRoom.h"
#include "Kamvis.h"
#include "PortalView.h"
#include "Shader.h"

#include <Attribute.h>
#include <IRTS.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_DrawSelf3D.h>
#include <ISCO_DynamicShadow.h>
#include <ISCO_GfxPortal.h>
#include <ISCO_IGfxCtrlAnim.h>
#include <Pixelwerk.h>
#include <RenderEngine.h>
#include <RtsMessage.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
using P3 = _Point3<float>;
constexpr float LargestFloat = 3.4028235e38f;

// Views the portal's points in place, without a copy, so the pointer is good only as long as the
// scene keeps its vertex array.
const P3* PortalPoints(const CIndoorScene& scene, const tagIGPPortal& portal)
{
    return reinterpret_cast<const P3*>(scene.portalVertices + portal.firstVertex);
}

std::uint32_t CullMode(const CRECamera& camera)
{
    return camera.bCullClockwise ? 1 : 2;
}

// One entry of the transparent pass: a transparent polygon (reference: its place in the scene's
// transparent list) or an object.
struct CTransparentEntry
{
    // Camera-space y of the polygon's centroid or of the centre of the object's bounding sphere;
    // the pass is sorted by this value alone.
    float depth = 0.0f;
    std::uint32_t reference = 0;
    bool isPolygon = true;
    Stratovis::CObjectData* record = nullptr;
};
// Shared by every indoor level of the process; it only grows.
std::vector<CTransparentEntry> s_TransparentList;
} // namespace

// ---- rooms -----------------------------------------------------------------------------------

IIndoorRoom* Kamvis::RoomOf(std::uint32_t section) const
{
    // The cast also gives null for a null entry and for a room object without the IIndoorRoom
    // interface, so callers test the result and not the index.
    return section < m_Rooms.size() ? dynamic_cast<IIndoorRoom*>(m_Rooms[section]) : nullptr;
}

eSOUNDENVIRONMENT Kamvis::RoomSoundEnvironment(std::uint32_t section) const
{
    RtsObject* room = section < m_Rooms.size() ? m_Rooms[section] : nullptr;
    if (!room)
        return static_cast<eSOUNDENVIRONMENT>(0);
    Attribute row{};
    char className[128];
    // Walks the attribute rows by index until the room reports no more. A row of the right name
    // but without a getter is passed over, and the search goes on.
    for (DWORD i = 0; room->GetAttributeInfo(i, &row, className, true); ++i)
        if (std::strcmp(row.name, "eSoundEnvironment") == 0 && row.get)
        {
            // The getter writes through an untyped pointer and only the first of the four ints is
            // read. Zeroing them makes a getter that writes nothing yield 0.
            std::int32_t value[4] = {0, 0, 0, 0};
            row.get(room, value);
            return static_cast<eSOUNDENVIRONMENT>(value[0]);
        }
    return static_cast<eSOUNDENVIRONMENT>(0);
}

std::uint32_t Kamvis::ObjectShadowColour(const CRECamera& camera, const _Point3<float>& centre, float radius,
                                         std::uint32_t texture)
{
    return m_Scene.RenderObjectShadow(camera, centre, radius, static_cast<std::int32_t>(texture));
}

// ---- the frame -------------------------------------------------------------------------------

void Kamvis::Render(CRECamera& camera)
{
    // A negative index makes the pass find its start sections from the eye position instead of
    // from a portal.
    Render(camera, -1);
}

void Kamvis::RenderAfterLevel(CRECamera& camera)
{
    Render(camera, -1);
}

void Kamvis::Render(CRECamera& camera, int portalIndex)
{
    if (!m_bLevelInitialized)
        return;
    // Has to run before the trace results are used: it refreshes the section lists that
    // RenderObjects tests and resets the distances that UpdateObjectPriorities lowers.
    AssignObjects();
    CIndoorScene& s = m_Scene;
    VisSectionList visible;
    VisPortalList outward;

    // Only this branch sets the sound environment; a view that starts at a portal leaves the value
    // of the last eye-based view in place.
    if (portalIndex < 0)
    {
        // The inverse view matrix takes the camera's origin back into level space, where the
        // section planes are defined.
        const P3 eye = camera.modelView.inverse.TransformPoint(P3(0, 0, 0));
        const float d = camera.fNear;
        // The eye and the eight corners of a cube around it, with the near distance as half its
        // edge. The bits of k choose the signs: k = 5 gives +d, -d, +d. An eye close to a section
        // border thus starts in the sections on both sides of it.
        P3 samples[9] = {eye};
        for (int k = 0; k < 8; ++k)
            samples[k + 1] = eye + P3(k & 1 ? d : -d, k & 2 ? d : -d, k & 4 ? d : -d);
        SectionList found;
        // The return value is not needed here: a single sample inside a section is enough to make
        // it a start section, even if the eye itself lies outside.
        GetSectionsFromSamples(samples, 9, s.sectionList + s.firstRootSection, s.rootSectionCount, found);
        for (std::uint32_t section : found)
            visible.push_back(CVisSection{section, -1, camera});
        if (visible.empty())
        {
            // Outside every section the camera sees every root section whole.
            for (std::uint32_t i = 0; i < s.rootSectionCount; ++i)
                visible.push_back(CVisSection{s.sectionList[s.firstRootSection + i], -1, camera});
            m_SoundEnvironment = static_cast<eSOUNDENVIRONMENT>(0);
        }
        else
            m_SoundEnvironment = RoomSoundEnvironment(visible[0].section);
    }
    else if (std::uint32_t(portalIndex) < s.portalCount)
        visible.push_back(CVisSection{s.portals[portalIndex].section, -1, camera});
    // The list is empty when the level has no root sections or the portal index is not below
    // portalCount. The steps below read visible[0], so they need at least one entry.
    if (visible.empty())
        return;

    bool result = false;
    // Taken before the loop because the trace appends the sections it reaches to the same list;
    // those have been traced already and must not be used as starts.
    const std::uint32_t starts = visible.size();
    for (std::uint32_t i = 0; i < starts; ++i)
        result = TraceVisibility(camera, visible[i].section, -1, visible, outward);

    // RenderTransparent draws only polygons marked as drawn, so marks left by an earlier view
    // would bring in polygons this view does not show.
    for (tagPolygonState& state : s.polygonStates)
        state.drawn = false;
    // RenderObjects reads these flags to decide which objects to draw; they must describe this
    // view alone.
    for (tagSectionPaths& paths : s.sectionPaths)
        paths.visible = false;
    for (const CVisSection& entry : visible)
    {
        if (IIndoorRoom* room = RoomOf(entry.section))
        {
            if (result)
                room->UpdateVisibility(entry.camera);
            else
                room->UpdateVisibility_NoPortal(entry.camera);
        }
        s.sectionPaths[entry.section].visible = true;
    }
    // The first start section stands for the camera's place in the path tables. The distances are
    // written before PrecacheData runs.
    UpdateObjectPriorities(visible[0].section);
    PrecacheData();

    // Start sections come first in the list and sections reached through portals after them, so
    // going backwards ends with the start sections. The test before the decrement keeps the
    // unsigned index from wrapping: three entries give 2, 1, 0.
    for (std::uint32_t i = visible.size(); i-- > 0;)
        if (IIndoorRoom* room = RoomOf(visible[i].section))
            room->RenderBeforeIndoor(visible[i].camera);

    std::sort(outward.begin(), outward.end(),
              [](const CVisPortal& a, const CVisPortal& b) { return a.minDepth < b.minDepth; });
    for (CVisPortal& entry : outward)
    {
        const std::int32_t animation = s.portals[entry.portal].animation;
        // A portal that hangs on an animation moves with it, so its view is transformed by the
        // same coordinate system the trace used for its side test. Only the entry's own camera
        // copy changes; the level's camera stays as it was.
        if (animation >= 0 && std::uint32_t(animation) < s.animationCount &&
            std::uint32_t(animation) < m_CtrlAnims.size() && m_CtrlAnims[animation])
            entry.camera.ApplyTransform(CRETransform(m_CtrlAnims[animation]->GetNextUsedCoordsystem()));
        if (entry.portal < m_Portals.size() && m_Portals[entry.portal])
            m_Portals[entry.portal]->RenderDestination(entry.camera);
    }

    // Set after the outward destinations, whose drawing may change the fog state, and before the
    // rooms of this level.
    SetFogRenderState(camera);
    for (const CVisSection& entry : visible)
        if (IIndoorRoom* room = RoomOf(entry.section))
            room->Render(entry.camera, m_bUseMesh);
    // Must come before RenderTransparent, which relies on the visible flags and the object count
    // written here.
    RenderObjects(camera);
    RenderTransparent(camera, m_bUseMesh);

    // Default coordinate system for start sections, whose enteredPortal is -1; the others get the
    // frame of the portal they were entered by.
    const _CCoordSystem<float> none;
    for (std::uint32_t i = visible.size(); i-- > 0;)
        if (IIndoorRoom* room = RoomOf(visible[i].section))
        {
            const std::int32_t entered = visible[i].enteredPortal;
            room->RenderAfterIndoor(visible[i].camera, entered >= 0 && std::uint32_t(entered) < s.portalFrames.size()
                                                           ? s.portalFrames[entered]
                                                           : none);
        }
}

bool Kamvis::TraceVisibility(const CRECamera& camera, std::uint32_t section, std::int32_t enteredPortal,
                             VisSectionList& sections, VisPortalList& portals, std::uint32_t depth)
{
    // Every section is added once and traced again only when its view grows, so the trace ends;
    // the limit keeps a level of many small growing views from exhausting the stack.
    if (depth >= MaxTraceDepth)
        return false;
    const CIndoorScene& s = m_Scene;
    const tagIGPSection& owner = s.sections[section];
    bool result = false;
    // The portals of a section lie in one run: firstPortal 10 and portalCount 3 give portals 10,
    // 11 and 12. The same number indexes m_Portals.
    for (std::uint32_t p = owner.firstPortal; p < owner.firstPortal + owner.portalCount; ++p)
    {
        const tagIGPPortal& portal = s.portals[p];
        const P3* points = PortalPoints(s, portal);
        if (p < m_Portals.size() && m_Portals[p])
        {
            // A portal out of the level: drawn when the eye is on the side its normal points to.
            result = true;
            // The portal's points are stored without the animation's movement, so the eye is taken
            // into the animated frame instead of moving every point.
            P3 eye = camera.modelView.inverse.TransformPoint(P3(0, 0, 0));
            const std::int32_t animation = portal.animation;
            if (animation >= 0 && std::uint32_t(animation) < m_CtrlAnims.size() && m_CtrlAnims[animation])
                eye = m_CtrlAnims[animation]->GetNextUsedCoordsystem().InverseTransform(eye);
            // Normal from the first three points. With (0,0,0), (1,0,0) and (1,1,0) it is
            // (0,0,-1): an eye at z = -5 gives 5 and passes the test, one at z = 5 gives -5 and
            // does not. An eye exactly in the plane fails too.
            const P3 n = (points[2] - points[0]).Cross(points[1] - points[0]);
            if (std::int32_t(p) != enteredPortal && n.Dot(eye - points[0]) > 0)
            {
                // Camera-space y is the depth axis; the nearest point decides the portal's place
                // in the drawing order.
                float minDepth = LargestFloat;
                for (std::uint32_t k = 0; k < portal.vertexCount; ++k)
                    minDepth = std::min(minDepth, camera.modelView.matrix.TransformPoint(points[k]).y);
                portals.push_back(CVisPortal{p, minDepth, camera});
            }
            continue;
        }
        CRECamera narrowed;
        // Failure means that nothing of the portal is left in the current view, so the section
        // behind it is not reached this way.
        if (!NarrowCameraToPolygon(camera, &narrowed, points, portal.vertexCount, false))
            continue;
        // A negative destination leads to no section; the check must precede the conversion to
        // unsigned, which would turn it into a huge index.
        if (portal.destination < 0)
            continue;
        const std::uint32_t dest = std::uint32_t(portal.destination);
        CVisSection* known = nullptr;
        // Each section has one entry, so a second way into it must widen that entry's view instead
        // of adding another.
        for (CVisSection& entry : sections)
            if (entry.section == dest)
            {
                known = &entry;
                break;
            }
        if (!known)
        {
            // A full list takes no more sections: what lies behind them is not drawn.
            if (sections.push_back(CVisSection{dest, std::int32_t(p), narrowed}))
                result = TraceVisibility(narrowed, dest, std::int32_t(p), sections, portals, depth + 1);
        }
        else if (ExtendPortalView(known->camera, narrowed))
        {
            // The section is traced again with its grown view.
            const CRECamera grown = known->camera;
            // The copy matters: deeper steps may widen known->camera again, while this call holds
            // its camera by reference. The entry keeps the portal by which it was first entered,
            // even if p is another one.
            result = TraceVisibility(grown, dest, std::int32_t(p), sections, portals, depth + 1);
        }
    }
    return result;
}

bool Kamvis::GetSectionsFromSamples(const _Point3<float>* samples, std::uint32_t sampleCount,
                                    const std::uint32_t* candidates, std::uint32_t count, SectionList& result,
                                    std::uint32_t depth) const
{
    const CIndoorScene& s = m_Scene;
    // A section tree is never deeper than its section count; a damaged one that loops is cut there.
    if (depth > s.sectionCount)
        return false;
    // Notes for each sample whether some candidate holds it; the caller one level up uses the
    // answer to decide whether the children cover all the samples.
    std::vector<bool> found(sampleCount, false);
    for (std::uint32_t c = 0; c < count; ++c)
    {
        const std::uint32_t index = candidates[c];
        const tagIGPSection& section = s.sections[index];
        bool allInside = true, anyInside = false;
        for (std::uint32_t k = 0; k < sampleCount; ++k)
        {
            bool inside = true;
            // Stops at the first plane that has the point outside. A section without planes holds
            // every point.
            for (std::uint32_t pl = section.firstPlane; inside && pl < section.firstPlane + section.planeCount; ++pl)
            {
                const tagIGPPlane& plane = s.planes[pl];
                // A point is inside when it lies on or behind the plane. For normal (0,0,1) and d
                // = 3, z = 2 gives -1 and z = 3 gives 0, both inside, while z = 4 gives 1,
                // outside.
                inside = plane.nx * samples[k].x + plane.ny * samples[k].y + plane.nz * samples[k].z - plane.d <= 0;
            }
            allInside = allInside && inside;
            anyInside = anyInside || inside;
            if (inside)
                found[k] = true;
        }
        // A section that holds every sample gives way to its children if they cover all samples
        // together. If they cover only some, both the children found and the section itself are
        // listed. A leaf has no children to cover anything and is listed itself.
        if (allInside)
        {
            if (!GetSectionsFromSamples(samples, sampleCount, s.sectionList + section.firstChild, section.childCount,
                                        result, depth + 1))
                result.push_back(index);
        }
        else if (anyInside)
            result.push_back(index);
    }
    return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

// ---- the registered objects ------------------------------------------------------------------

void Kamvis::AssignObjects()
{
    const DWORD now = g_pRTS->GetTime();
    DWORD flags = 0;
    g_pRTS->GetFlags(&flags);
    // Several views can be drawn at one time value, and resetting the distances in between would
    // lose what the earlier views found. Bit 0 of the flags forces a new assignment even if the
    // time stands still.
    if (now == m_uiLastAssignTime && !(flags & 1))
        return;
    m_uiLastAssignTime = now;
    for (auto& [key, base] : m_Registry)
    {
        auto* record = static_cast<CIGfxObjectData*>(base);
        record->SetDistance(LargestFloat);
        // A room knows its section by its index and needs no search; only its distance is reset.
        if (record->kind == CIGfxObjectData::Room)
            continue;
        Guarded(
            [&]
            {
                P3 centre;
                float radius = 0;
                if (!record->GetBoundingSphere(&centre, &radius))
                    return;
                // An object that has not moved keeps its sections, which saves the tree search.
                // The huge initial lastCentre makes sure that a new object is searched for once.
                if ((centre - record->lastCentre).Length() < 1.1920929e-7f)
                    return;
                record->lastCentre = centre;
                // The search only appends, so the sections of the old position have to go first.
                record->sections.clear();
                GetSectionsFromSamples(&centre, 1, m_Scene.sectionList + m_Scene.firstRootSection,
                                       m_Scene.rootSectionCount, record->sections);
            },
            [&]
            {
                const char* name = g_pRTS->GetName(record->GetHandle());
                RtsMessage(2, "Kamvis::AssignObjects", "Exception during assigning object '%s' to a section",
                           name ? name : "unknown");
            });
    }
}

void Kamvis::UpdateObjectPriorities(std::uint32_t cameraSection)
{
    if (cameraSection >= m_Scene.sectionPaths.size())
        return;
    const std::vector<tagVisEntry>& paths = m_Scene.sectionPaths[cameraSection].toSection;
    // Sections beyond the table count as infinitely far, which leaves the minimum below unchanged.
    auto distance = [&paths](std::uint32_t section)
    { return section < paths.size() ? paths[section].distance : LargestFloat; };
    for (auto& [key, base] : m_Registry)
    {
        auto* record = static_cast<CIGfxObjectData*>(base);
        // Starts from the stored distance so that the nearest of several views wins. An object in
        // sections at 4 and 9 gets 4; a later view at the same time that finds 7 leaves it at 4.
        float d = record->GetDistance();
        if (record->kind == CIGfxObjectData::Room)
        {
            if (record->index >= 0)
                d = std::min(d, distance(std::uint32_t(record->index)));
        }
        else
            for (std::uint32_t section : record->sections)
                d = std::min(d, distance(section));
        record->SetDistance(d);
    }
}

void Kamvis::RenderObjects(CRECamera& camera)
{
    if (RE)
    {
        // Rooms are drawn with views narrowed to portals; objects get the whole view again, so one
        // that spans two sections is not cut at the portal.
        RE->SetViewport(camera);
        RE->SetCameraProjection(camera, 0.0f);
        RE->SetCameraTransform(camera);
        RE->SetCullMode(CullMode(camera));
    }
    m_uiObjectCount = 0;
    for (auto& [key, base] : m_Registry)
    {
        auto* record = static_cast<CIGfxObjectData*>(base);
        // Counts every registered object, rooms and hidden ones included; RenderTransparent uses
        // it as an upper bound for its list.
        ++m_uiObjectCount;
        // Cleared before any skip, so rooms stay false and the transparent pass leaves them out.
        record->visible = false;
        if (record->kind == CIGfxObjectData::Room)
            continue;
        // One visible section is enough, and an object standing in two visible sections is still
        // drawn only once.
        for (std::uint32_t section : record->sections)
            if (section < m_Scene.sectionPaths.size() && m_Scene.sectionPaths[section].visible)
                record->visible = true;
        if (!record->visible)
            continue;
        ISCO_BoundingBox* box = record->GetBoundingBox();
        if (!box)
            continue;
        P3 centre;
        float radius = 0;
        box->GetBSphere(&centre, &radius);
        box->PotentiallyVisible();
        if (ISCO_DynamicShadow* shadow = record->GetDynamicShadow())
        {
            // The colour is set before the object is drawn below. Without a shadow texture no
            // lightmap lookup is made and the object gets full white.
            const unsigned int texture = shadow->GetShadowTexture();
            shadow->SetObjectColor(texture != ISCO_DynamicShadow::NoShadowTexture
                                       ? ObjectShadowColour(camera, centre, radius, texture)
                                       : 0xFFFFFFFFu);
        }
        if (ISCO_DrawSelf3D* draw = record->GetDrawSelf3D())
            draw->Render(camera);
    }
}

void Kamvis::RenderTransparent(CRECamera& camera, bool useMesh)
{
    if (!RE)
        return;
    RE->SetViewport(camera);
    RE->SetCameraProjection(camera, 0.0f);
    const CIndoorScene& s = m_Scene;
    // Room for all transparent polygons and all registered objects, usually more than are drawn.
    // The list keeps its size between passes, so n and not size() tells how many entries are
    // current.
    const std::size_t needed = s.transparentPolygons.size() + m_uiObjectCount;
    if (s_TransparentList.size() < needed)
        s_TransparentList.resize(needed, CTransparentEntry{});
    std::size_t n = 0;
    auto add = [&n](const CTransparentEntry& entry)
    {
        if (n < s_TransparentList.size())
            s_TransparentList[n] = entry;
        else
            s_TransparentList.push_back(entry);
        ++n;
    };
    for (std::uint32_t i = 0; i < s.transparentPolygons.size(); ++i)
    {
        const tagTransparentPolygon& t = s.transparentPolygons[i];
        if (t.polygon >= s.polygonStates.size() || !s.polygonStates[t.polygon].drawn)
            continue;
        const P3 centroid(t.centroid[0], t.centroid[1], t.centroid[2]);
        // Stores the place in the transparent list, not the polygon number, because drawing needs
        // the shader kept there as well.
        add(CTransparentEntry{camera.modelView.matrix.TransformPoint(centroid).y, i, true, nullptr});
    }
    for (auto& [key, base] : m_Registry)
    {
        auto* record = static_cast<CIGfxObjectData*>(base);
        if (!record->visible)
            continue;
        ISCO_BoundingBox* box = record->GetBoundingBox();
        ISCO_DrawSelf3D* draw = box ? record->GetDrawSelf3D() : nullptr;
        if (!draw || !draw->IsTransparent())
            continue;
        P3 centre;
        float radius = 0;
        box->GetBSphere(&centre, &radius);
        add(CTransparentEntry{camera.modelView.matrix.TransformPoint(centre).y, 0, false, record});
    }
    if (n == 0)
        return;
    // Sorts only the first n entries; those behind are left over from larger passes. Depths 1, 9
    // and 4 are drawn as 9, 4, 1, so nearer surfaces blend over farther ones.
    std::sort(s_TransparentList.begin(), s_TransparentList.begin() + std::ptrdiff_t(n),
              [](const CTransparentEntry& a, const CTransparentEntry& b) { return a.depth > b.depth; });
    for (std::size_t i = 0; i < n; ++i)
    {
        const CTransparentEntry& entry = s_TransparentList[i];
        if (entry.isPolygon)
        {
            const tagTransparentPolygon& t = s.transparentPolygons[entry.reference];
            // Set anew for each polygon, since an object drawn just before it may have changed the
            // transform, the culling or the blending.
            RE->SetCameraTransform(camera);
            RE->SetCullMode(CullMode(camera));
            RE->SetAlphaTest(false, 0, 7);
            RE->SetAlphaBlend(false, 1, 1);
            // Polygons go to their shader one at a time; batching those of one shader would break
            // the depth order with the entries between them.
            if (t.shader < s.shaders.size())
                s.shaders[t.shader]->Render(&t.polygon, nullptr, 1, useMesh);
        }
        else if (ISCO_DrawSelf3D* draw = entry.record->GetDrawSelf3D())
            draw->RenderTransparent(camera);
    }
}
