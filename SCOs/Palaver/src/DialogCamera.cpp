// The dialog camera: a modal dialog holds the game camera as its slave and frames speaker and
// listener by the class-wide shot table.
#include "DialogManager.h"
#include "Guarded.h"

#include <IRTS.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_GUI.h>
#include <ISCO_HasEye.h>
#include <ISCO_Player.h>
#include <ISCO_Slave2.h>
#include <RtsMessage.h>

#include <cmath>

namespace
{
// Null for a null handle or a refused interface. A caller that gets a pointer must call
// ReleaseInterface on it once.
template <class T> T* Query(const Handle& object, DWORD id)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(id, &part))
        return nullptr;
    return static_cast<T*>(part);
}

using Vec = _Point3<float>;

// Squares are summed in double, so large coordinates lose less precision than they would in float.
double LengthOf(const Vec& v)
{
    return std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z);
}

// Unit length; false for a vector too short to have a direction.
bool Unit(Vec* v)
{
    // The test below is written in the negative so that a NaN length is refused as well, and the
    // vector is left as it was.
    const double length = LengthOf(*v);
    if (!(length > 1e-6))
        return false;
    *v = Vec(static_cast<float>(v->x / length), static_cast<float>(v->y / length), static_cast<float>(v->z / length));
    return true;
}

// Returns a reference, so the caller can write the component as well as read it. An axis other
// than 0 or 1 means z.
float& Component(Vec& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The GUI is released before the player is queried, so the caller has only the player to release.
ISCO_Player* PlayerOf(const Handle& guiHandle)
{
    auto* gui = Query<ISCO_GUI>(guiHandle, ID_ISCO_GUI);
    if (!gui)
        return nullptr;
    const Handle player = gui->GetPlayer();
    gui->ReleaseInterface();
    return Query<ISCO_Player>(player, ID_ISCO_Player);
}
} // namespace

// Takes the camera for a modal dialog; other dialogs leave it alone. FreeCamera is the counterpart
// and relies on the handle and the flag stored here.
void CDialogManager::LockCamera()
{
    Guarded("Palaver", "CDialogManager::LockCamera",
            [&]
            {
                if (!IsModal())
                    return;
                if (auto* player = PlayerOf(m_hGUI))
                {
                    // The flag is set only if first person was really on, so FreeCamera does not
                    // force it on a player who was not using it.
                    if (player->GetFirstPersonCamera())
                    {
                        player->SetFirstPersonCamera(false);
                        m_bRestoreFirstPerson = true;
                    }
                    player->ReleaseInterface();
                }
                if (!g_pRTS)
                    return;
                // The handle is kept, so FreeCamera unlocks this very camera even if the runtime
                // has another current one by then.
                m_hLockedCamera = *g_pRTS->GetCamera();
                if (auto* slave = Query<ISCO_Slave2>(m_hLockedCamera, ID_ISCO_Slave2))
                {
                    slave->Lock(m_hSelf.ToSCO());
                    slave->ReleaseInterface();
                }
            });
}

void CDialogManager::FreeCamera()
{
    Guarded("Palaver", "CDialogManager::FreeCamera",
            [&]
            {
                // With no camera stored, Query returns null and the unlocking is skipped, so
                // calling this without an earlier lock does no harm to the camera.
                if (auto* slave = Query<ISCO_Slave2>(m_hLockedCamera, ID_ISCO_Slave2))
                {
                    // Must name the same master as the Lock call did.
                    slave->Unlock(m_hSelf.ToSCO());
                    slave->ReleaseInterface();
                }
                m_hLockedCamera = Handle();
                if (m_bRestoreFirstPerson)
                    if (auto* player = PlayerOf(m_hGUI))
                    {
                        player->SetFirstPersonCamera(true);
                        player->ReleaseInterface();
                    }
            });
}

// On failure m_Eye and m_fFov keep the last good view, because GetCameraPos writes its results
// only at the very end.
bool CDialogManager::UpdateCamera(Handle speaker, Handle listener, int shot, bool flip)
{
    if (GetCameraPos(shot, speaker, listener, &m_Eye, &m_fFov, flip))
        return true;
    RtsMessage(2, "Palaver", "GetCameraPos failed");
    return false;
}

// Places camera and target from the table entry, corrects the field of view for their distance,
// then turns the view so that the target sits off centre by the entry's horizontal and vertical
// shares. False means there is no view for this shot.
bool CDialogManager::GetCameraPos(int shot, Handle speaker, Handle listener, _CCoordSystem<float>* eyeOut,
                                  float* fovOut, bool flip)
{
    return Guarded(
        "Palaver", "CDialogManager::GetCameraPos", false,
        [&]() -> bool
        {
            // Stored before the checks, so a refused shot number is remembered too.
            m_iShot = shot;
            // Shots outside the table are no shots.
            if (!m_pCameraTable || shot < 1 || shot > CameraShotCount)
                return false;
            auto* eye1 = Query<ISCO_HasEye>(speaker, ID_ISCO_HasEye);
            auto* eye2 = Query<ISCO_HasEye>(listener, ID_ISCO_HasEye);
            auto* box1 = Query<ISCO_BoundingBox>(speaker, ID_ISCO_BoundingBox);
            auto* box2 = Query<ISCO_BoundingBox>(listener, ID_ISCO_BoundingBox);
            // Used both when a part is missing and after the last use of the parts, so it has to
            // cope with null pointers.
            auto release = [&]
            {
                for (ISCO_Unknown* part : {static_cast<ISCO_Unknown*>(eye1), static_cast<ISCO_Unknown*>(eye2),
                                           static_cast<ISCO_Unknown*>(box1), static_cast<ISCO_Unknown*>(box2)})
                    if (part)
                        part->ReleaseInterface();
            };
            if (!eye1 || !eye2 || !box1 || !box2)
            {
                release();
                return false;
            }
            float unused = 0.0f;
            _CCoordSystem<float> e1 = eye1->GetEyeCoordSystem(1, unused);
            _CCoordSystem<float> e2 = eye2->GetEyeCoordSystem(1, unused);
            const tagCameraSettingDlg& entry = m_pCameraTable[shot - 1];
            float fov = entry.fov;
            Vec p(entry.camera[0], entry.camera[1], entry.camera[2]);
            Vec q(entry.target[0], entry.target[1], entry.target[2]);
            const float roll = entry.roll;
            float h = entry.horizontal;
            const float v = entry.vertical;
            const DWORD modes = entry.modes;
            // Each offset moves along with its eye: the camera is then placed by the entry's
            // target offset in the listener's frame.
            if (entry.exchange)
            {
                std::swap(e1, e2);
                std::swap(p, q);
            }
            const double d = LengthOf(e1.m_Translation - e2.m_Translation);
            Vec c1;
            Vec c2;
            float r1 = 0.0f, r2 = 0.0f;
            box1->GetBSphere(&c1, &r1);
            box2->GetBSphere(&c2, &r2);
            // The lowest point of the bounding sphere serves as the floor under a figure. A centre
            // at z 100 with radius 90 gives 10, and an eye at z 170 is then 160 high.
            const float b1 = c1.z - r1;
            const float b2 = c2.z - r2;
            const Vec f1(e1.m_Translation.x, e1.m_Translation.y, b1);
            const Vec f2(e2.m_Translation.x, e2.m_Translation.y, b2);
            const float h1 = e1.m_Translation.z - b1;
            const float h2 = e2.m_Translation.z - b2;
            // Mirrors the shot left to right. This has to come before the rotation, while x still
            // means sideways for the eye.
            if (flip)
            {
                p.x = -p.x;
                q.x = -q.x;
                h = -h;
            }
            p = e1.m_Rotation * p;
            q = e2.m_Rotation * q;
            // Field k: 0 target z, 1 target y, 2 target x, 3 camera z, 4 camera y, 5 camera x.
            Vec cam, target;
            // The low two bits of a field choose the unit of length, bit 2 the figure to measure
            // from. Field 0 means 32 units from the first figure, so an offset of -5 becomes -160;
            // field 7 means the second figure's eye height, from that figure. For k = 4 the axis
            // is 2 - 1 = 1, the camera's y.
            for (int k = 0; k < 6; ++k)
            {
                const DWORD field = (modes >> (4 * k)) & 0xF;
                const float scales[4] = {32.0f, static_cast<float>(d), h1, h2};
                const float scale = scales[field & 3];
                const Vec& base = (field & 4) ? f2 : f1;
                const int axis = 2 - (k % 3);
                Vec& out = k < 3 ? target : cam;
                const Vec& offset = k < 3 ? q : p;
                Component(out, axis) =
                    Component(const_cast<Vec&>(base), axis) + Component(const_cast<Vec&>(offset), axis) * scale;
            }
            release();

            Vec dir;
            // Someone talking to himself is no pair to frame, so the view follows his own eye,
            // whose forward axis is y. The parts were released above, hence the new query.
            if (speaker == listener)
            {
                auto* again = Query<ISCO_HasEye>(speaker, ID_ISCO_HasEye);
                const _CCoordSystem<float> own = again ? again->GetEyeCoordSystem(1, unused) : e1;
                if (again)
                    again->ReleaseInterface();
                dir = own.m_Rotation * Vec(0, 64, 0);
            }
            else
                dir = target - cam;
            // Narrows the field of view with distance. A length of 64 gives s = 2 and leaves the
            // table value as it is; 32 or less doubles it, 256 or more cuts it to a quarter.
            double s = LengthOf(dir) * 0.03125;
            s = s < 1.0 ? 1.0 : s > 8.0 ? 8.0 : s;
            fov = static_cast<float>(fov * 2.0 / s);
            // A camera on its target, or a view along the up axis, has no frame: the eye stays.
            if (!Unit(&dir))
                return false;
            const double half = fov * 0.5;
            const float ch = static_cast<float>(std::cos(half));
            const float sh = static_cast<float>(std::sin(half));
            // Tilts the view down by v times the tangent of the half angle, for a level view,
            // which lifts the target above the centre. The shared 4/3 only scales the vector and
            // goes away in Unit.
            const Vec up(0, 0, 1);
            Vec dir2 = dir * (ch * 4.0f / 3.0f) - up * (sh * v * 4.0f / 3.0f);
            if (!Unit(&dir2))
                return false;
            // The product vanishes when the tilted view is vertical, and Unit then refuses it.
            Vec right = up.Cross(dir2);
            if (!Unit(&right))
                return false;
            // The same idea sideways: h is the share of the half angle by which the view turns
            // away from the target.
            const Vec dir3 = dir2 * ch - right * (sh * h);
            const Vec up2 = dir3.Cross(right);
            const Vec up3 = up2 * static_cast<float>(std::cos(roll)) - right * static_cast<float>(std::sin(roll));
            const Vec right2 = up3.Cross(dir3);
            // Nothing is written to the caller before this point, so each earlier refusal leaves
            // the old values alone.
            eyeOut->m_Translation = cam;
            eyeOut->m_Rotation =
                _CMatrix3<float>(right2.x, dir3.x, up3.x, right2.y, dir3.y, up3.y, right2.z, dir3.z, up3.z);
            *fovOut = fov;
            return true;
        });
}
