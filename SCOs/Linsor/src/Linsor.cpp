/*
 * Turns a pose, a level and a render target into one presented picture and measures what that
 * cost. BuildRECamera is the hub: Render, the sound listener in Activate and the picking in
 * GetDirectionFromScreen work from the record it builds. Run guards Render and the level's
 * precaching and fills m_Stats afterwards, so the figures ShowFPS draws from inside Render are
 * those of the previous Run. Attribute queries and object copying share the row table in
 * ClassAttributes. The frame-time pointer and the statistics text are static, hence common to the
 * cameras.
 */
#include "Linsor.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_GUI.h>
#include <ISCO_HasEye.h>
#include <ISCO_LevelGfx.h>
#include <ISystemValue.h>
#include <Pixelwerk.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <StoredField.h>
#include <Tonwart.h>

#include <plat/Clock.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
constexpr GUID kFrameDeltaValue = {0x3407E0E1, 0x4C3B, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
constexpr double kPi = 3.14159265358979323846;
// sm_pdwFrameTime points at this constant until the runtime's value is found, so it needs static
// storage and not just a value.
const std::uint32_t kDefaultFrameTime = 50;
const char* const s_Groups[] = {"Camera", nullptr};

DWORD Now()
{
    return plat::Clock::Milliseconds();
}

// A 4x4 matrix times a homogeneous point.
void Transform4(const CREMatrix& m, const float in[4], float out[4])
{
    // Matrices are row-major: element (row, column) is m[row * 4 + column], which puts a
    // translation in m[3], m[7] and m[11].
    for (int row = 0; row < 4; ++row)
        out[row] =
            m.m[row * 4 + 0] * in[0] + m.m[row * 4 + 1] * in[1] + m.m[row * 4 + 2] * in[2] + m.m[row * 4 + 3] * in[3];
}

// The eye's local +y in world space: the second column of the inverse model-view.
_Point3<float> ViewDirection(const CRECamera& r)
{
    const float* m = r.modelView.inverse.m;
    return _Point3<float>(m[1], m[5], m[9]).Normalized();
}

// The level's name for messages, or "<no RtsObject>" when nothing answers behind the handle.
const char* ObjectName(const Handle& object)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return "<no RtsObject>";
    // The cast must name the very interface that was asked for, since the pointer came back as
    // void*.
    auto* rts = static_cast<ISCO_RtsObject*>(part);
    const char* name = rts->GetName();
    rts->ReleaseInterface();
    return name ? name : "<no RtsObject>";
}

// On success the caller holds an interface reference and must call ReleaseInterface; null means an
// empty handle or an object without this interface, and then nothing is owed.
ISCO_LevelGfx* QueryLevel(const Handle& level)
{
    void* part = nullptr;
    if (level.IsNull() || !level.QueryInterface(ID_ISCO_LevelGfx, &part) || !part)
        return nullptr;
    return static_cast<ISCO_LevelGfx*>(part);
}

} // namespace

const std::uint32_t* Linsor::sm_pdwFrameTime = &kDefaultFrameTime;
char Linsor::sm_szStats[3][96] = {};

Linsor::Linsor(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

// Keeps the address of the runtime's value rather than a copy, so Run reads the current figure
// each time without another lookup. A missing value, or one without data, leads back to the
// default constant; report only decides whether that is announced.
void Linsor::FindFrameTime(bool report)
{
    ISystemValue* value = g_pRTS ? g_pRTS->FindSystemValue(CGUID(kFrameDeltaValue)) : nullptr;
    if (value && value->GetDataPtr())
    {
        sm_pdwFrameTime = static_cast<const std::uint32_t*>(value->GetDataPtr());
        return;
    }
    if (report && g_pRTS)
        RtsMessage(2, "Linsor::AfterLoad", "Can't get frametime system value");
    sm_pdwFrameTime = &kDefaultFrameTime;
}

// Turns a missing name into an empty string, so the result can go straight to %s.
const char* Linsor::CameraName()
{
    const char* name = GetName();
    return name ? name : "";
}

// ---- lifecycle ---------------------------------------------------------------------------------

void Linsor::Activate(Handle, DWORD)
{
    Handle* current = g_pRTS->GetCamera();
    if (!current || !(*current == m_hSelf))
    {
        if (current && !current->IsNull())
        {
            // Copied because current points at the runtime's own handle, and deactivating another
            // Linsor can reset the current camera while the handle is still in use.
            const Handle previous = *current;
            g_pRTS->Deactivate(m_hSelf, previous, true);
        }
        g_pRTS->SetCamera(m_hSelf);
    }
    // Also reached when this camera was already current; the listener is placed at once instead of
    // waiting for the next Render.
    if (SoundManagerAvailable())
    {
        const CRECamera record = GetRECamera();
        SoundSetListenerPosition("Linsor::Activate", &record.modelView);
    }
}

void Linsor::Deactivate(Handle, DWORD)
{
    Handle* current = g_pRTS->GetCamera();
    // Clears the slot only while it still holds this camera; otherwise a late deactivation would
    // remove the camera that had taken over.
    if (current && *current == m_hSelf)
        g_pRTS->SetCamera(Handle());
}

void Linsor::ReportCallstack(const char* what)
{
    RtsMessage(2, "Linsor::Run", "%s", what);
    // The context path is built from object names: it is text, never a format.
    const char* context = g_pRTS->GetContext();
    RtsMessage(0, "Callstack:", "%s", context ? context : "");
}

// Takes the camera slot back if something else holds it, then renders, lets the level precache and
// works out the timings. The order matters: precaching is told what the frame has cost so far, and
// the remainder in L needs both R and P.
DWORD Linsor::Run(DWORD)
{
    Handle* current = g_pRTS->GetCamera();
    if (!current || !(*current == m_hSelf))
        g_pRTS->SetCamera(m_hSelf);

    const DWORD t0 = Now();
    Guarded([&] { Render(); },
            [&]
            {
                // Render contains failures of the level and the GUI itself; this handler is for
                // the rest. The flag tells whether BeginScene was left without its EndScene, so
                // the scene is closed just once, and then the camera deactivates itself.
                if (m_bInScene && RE)
                {
                    m_bInScene = false;
                    RE->EndScene();
                }
                ReportCallstack("Exception during Render");
                g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
            });
    // Unsigned subtraction stays correct when the millisecond counter wraps between the two
    // readings.
    m_Stats.R = Now() - t0;

    if (ISCO_LevelGfx* level = QueryLevel(GetLevel()))
    {
        const DWORD t2 = Now();
        // The argument is the time already used in milliseconds: rendering 12, collision 3 and
        // object run time 10 give 25.
        Guarded([&]
                { level->PrecacheAllData(float(m_Stats.R + g_pRTS->GetCollisionTime() + g_pRTS->GetObjectRunTime())); },
                [&] { ReportCallstack("Exception during Precache"); });
        m_Stats.P = Now() - t2;
        level->ReleaseInterface();
    }
    m_Stats.C = g_pRTS->GetCollisionTime();
    const DWORD run = g_pRTS->GetObjectRunTime();
    // What remains of the object run time after rendering and precaching. With run 30, P 5 and R
    // 12 it is 13; with run 10 the unsigned difference would wrap to a huge number, so it is held
    // at 0.
    m_Stats.L = run < m_Stats.P + m_Stats.R ? 0 : run - m_Stats.P - m_Stats.R;
    m_Stats.F = sm_pdwFrameTime ? *sm_pdwFrameTime : kDefaultFrameTime;
    return 0;
}

// Forwards to the complete Run, so precaching and statistics go on during a pause too.
void Linsor::Pause(DWORD now, DWORD)
{
    Run(now);
}

void Linsor::AfterLoad()
{
    RtsObject::AfterLoad();
    // A GUI handle that is already set, for instance by Serialize, is kept; the lookup by name is
    // only the fallback.
    if (m_hGUI.IsNull())
    {
        Handle found;
        g_pRTS->GetObjectByName(&found, "gloGUI");
        m_hGUI = found;
        if (m_hGUI.IsNull())
            RtsMessage(0, "Linsor::AfterLoad", "Can't find standard GUI (%s) for camera %s.", "gloGUI", CameraName());
        else
        {
            // This query only checks that the object offers ISCO_GUI, and its reference is given
            // back at once. The handle is kept even when the check fails, because Render asks
            // again each frame and simply skips a GUI that does not answer.
            void* part = nullptr;
            if (!m_hGUI.QueryInterface(ID_ISCO_GUI, &part) || !part)
                RtsMessage(0, "Linsor::AfterLoad", "GUI QueryInterfcae failed");
            else
                static_cast<ISCO_GUI*>(part)->ReleaseInterface();
        }
    }
    FindFrameTime(true);
}

// ---- drawing -----------------------------------------------------------------------------------

CRECamera Linsor::BuildRECamera(Handle* levelOut, _CCoordSystem<float>* eyeOut) const
{
    CRECamera record;
    std::uint32_t w = 0, h = 0;
    if (RE)
        RE->GetTargetSize(&w, &h);
    // The camera's own level, pose and field of view are the starting values; a master below may
    // replace them.
    Handle level = m_hLevel;
    _CCoordSystem<float> eye = m_Pos;
    float fov = m_fFov;

    const Handle master(GetCurrentMaster());
    void* part = nullptr;
    if (!master.IsNull() && master.QueryInterface(ID_ISCO_RtsObject, &part) && part)
    {
        auto* rts = static_cast<ISCO_RtsObject*>(part);
        void* eyePart = nullptr;
        // The master's eye comes first, then its position. If it has neither, the camera's own
        // pose stays, but the level is still taken from the master.
        if (master.QueryInterface(ID_ISCO_HasEye, &eyePart) && eyePart)
        {
            auto* hasEye = static_cast<ISCO_HasEye*>(eyePart);
            eye = hasEye->GetEyeCoordSystem(1, fov);
            hasEye->ReleaseInterface();
        }
        else if (const _CCoordSystem<float>* pos = rts->GetPos())
            eye = *pos;
        level = rts->GetLevel();
        rts->ReleaseInterface();
    }

    // A closed target has no size to map to: the record keeps its default viewport and
    // projection rather than dividing by zero.
    if (w > 0 && h > 0)
    {
        record.SetViewport(0, 0, w, h);
        // The aspect is height over width, so a 640 by 480 target gives 0.75. The w and h test
        // above keeps the divisor from being zero.
        record.SetPerspective(float(h) / float(w), fov, m_fZNear, m_fZFar);
    }
    // The frame maps eye space to world space, while a model-view matrix must go the other way, so
    // matrix and inverse change places. That is why modelView.inverse serves as camera-to-world in
    // the picking code.
    const CRETransform frame(eye);
    CRETransform view;
    view.matrix = frame.inverse;
    view.inverse = frame.matrix;
    record.SetTransform(view);
    // Both outputs are optional; GetRECamera passes null for each.
    if (levelOut)
        *levelOut = level;
    if (eyeOut)
        *eyeOut = eye;
    return record;
}

// Built afresh on each call, so it follows a change of master, pose or target size without
// anything to invalidate.
CRECamera Linsor::GetRECamera() const
{
    return BuildRECamera(nullptr, nullptr);
}

// Draws and presents one frame. Level and GUI are guarded separately, so if one of them throws,
// the other is still drawn and the frame is still presented.
void Linsor::Render()
{
    if (!RE)
        return;
    const float black[4] = {0, 0, 0, 1};
    RE->Clear(RECLEAR_TARGET | RECLEAR_ZBUFFER, black, 1.0f);
    RE->BeginScene();
    // Set only after BeginScene has returned, so that Run's failure handler never ends a scene
    // that was not begun.
    m_bInScene = true;

    Handle levelHandle;
    _CCoordSystem<float> eye;
    CRECamera record = BuildRECamera(&levelHandle, &eye);
    // Stored before anything is drawn, so GetLastRenderPos gives this frame's eye even if the
    // level then fails.
    m_LastRenderPos = eye;

    // Stays 0 when there is no level or its Render throws before the sound environment is read.
    int roomType = 0;
    ISCO_LevelGfx* level = QueryLevel(levelHandle);
    if (level)
    {
        Guarded(
            [&]
            {
                level->Render(record);
                roomType = int(level->GetSoundEnvironment());
            },
            [&]
            {
                RtsMessage(2, "Linsor::Render", "Camera '%s': Exception during render from level '%s'.", CameraName(),
                           ObjectName(m_hLevel));
            });
    }

    ISCO_GUI* gui = nullptr;
    void* part = nullptr;
    // The interface is fetched anew each frame and released at the end, so no GUI pointer outlives
    // the frame.
    if (!m_hGUI.IsNull() && m_hGUI.QueryInterface(ID_ISCO_GUI, &part) && part)
        gui = static_cast<ISCO_GUI*>(part);
    if (gui)
    {
        Guarded([&] { gui->DrawGUI(); }, [&]
                { RtsMessage(2, "Linsor::Render", "Camera '%s': Exception during render from GUI.", CameraName()); });
    }

    RE->EndScene();
    m_bInScene = false;
    // The statistics text has to be drawn before Present to appear in this picture.
    ShowFPS();
    RE->Present();

    if (SoundManagerAvailable())
    {
        // Uses the record the level was drawn with, so sound and picture share one viewpoint.
        SoundSetListenerPosition("Linsor", &record.modelView);
        SoundSetRoomType("Linsor", roomType);
    }
    if (gui)
        gui->ReleaseInterface();
    if (level)
        level->ReleaseInterface();
}

// Collects n samples, then spends one call on reporting them. With n = 3 the countdown restarts at
// 3, the next three calls bring it to 2, 1 and 0 and add samples, and the fourth reaches -1,
// formats the text and resets. The very first call finds countdown 0, so it reports zeros at once
// and puts the minima at their starting values.
void Linsor::ShowFPS()
{
    const int n = m_iShowFPSEachNthFrame;
    if (n < 1)
        return;
    CFrameStats& s = m_Stats;
    --s.countdown;
    if (s.countdown >= 0)
    {
        s.sumF += s.F;
        s.sumR += s.R;
        s.sumL += s.L;
        s.sumC += s.C;
        s.sumP += s.P;
        // The whole breakdown is copied from the frame with the smallest F, so the Min line
        // describes one real frame and not a mix of separate minima. The maximum works likewise,
        // and on a tie the earlier frame stays.
        if (s.F < s.minF)
        {
            s.minF = s.F;
            s.minR = s.R;
            s.minL = s.L;
            s.minC = s.C;
            s.minP = s.P;
        }
        if (s.F > s.maxF)
        {
            s.maxF = s.F;
            s.maxR = s.R;
            s.maxL = s.L;
            s.maxC = s.C;
            s.maxP = s.P;
        }
    }
    DWORD flags = 0;
    g_pRTS->GetFlags(&flags);
    // Bit 0 of the runtime flags selects the console output below.
    const bool editor = (flags & 1) != 0;
    if (s.countdown < 0)
    {
        const double f = 1.0 / n;
        // The format %5.3u pads to three digits in five columns, so 7 appears as 007 after two
        // blanks. The size argument keeps the text within its 96 bytes.
        std::snprintf(sm_szStats[0], sizeof(sm_szStats[0]), "Min: %5.3ums=R%5.3ums+L%5.3ums+C%5.3ums+P%5.3ums", s.minF,
                      s.minR, s.minL, s.minC, s.minP);
        std::snprintf(sm_szStats[1], sizeof(sm_szStats[1]), "Max: %5.3ums=R%5.3ums+L%5.3ums+C%5.3ums+P%5.3ums", s.maxF,
                      s.maxR, s.maxL, s.maxC, s.maxP);
        // Multiplying by f = 1/n turns sums into averages: a sumF of 100 over 4 frames prints as
        // 25.0.
        std::snprintf(sm_szStats[2], sizeof(sm_szStats[2]), "Avg: %5.1fms=R%5.1fms+L%5.1fms+C%5.1fms+P%5.1fms",
                      s.sumF * f, s.sumR * f, s.sumL * f, s.sumC * f, s.sumP * f);
        if (editor)
        {
            ISCOFeedback* feedback = g_pRTS->GetFeedback();
            const char* name = CameraName();
            // The console is addressed by the camera's name and opened ten columns wider than the
            // Min line.
            feedback->OpenConsole(name, int(std::strlen(sm_szStats[0])) + 10, 5);
            feedback->ClearConsole(name);
            for (int line = 0; line < 3; ++line)
            {
                feedback->SetCursor(name, 0, line);
                feedback->Print(name, sm_szStats[line]);
            }
        }
        s.countdown = n;
        s.sumF = s.sumR = s.sumL = s.sumC = s.sumP = 0;
        s.maxF = s.maxR = s.maxL = s.maxC = s.maxP = 0;
        // A high start lets the first ordinary sample become the minimum; zero here would never be
        // undercut.
        s.minF = s.minR = s.minL = s.minC = s.minP = 10000;
    }
    const float green[3] = {0, 1, 0};
    // Runs on each call, not only on a report, so the last formatted text stays visible between
    // reports. With the editor bit set, only the average is drawn, since the console already shows
    // all three lines.
    RE->DrawText(nullptr, green, sm_szStats[2], 10, 10);
    if (!editor)
    {
        RE->DrawText(nullptr, green, sm_szStats[0], 10, 22);
        RE->DrawText(nullptr, green, sm_szStats[1], 10, 34);
    }
}

// Draws the marker relative to the camera's own m_Pos, not to a master's eye.
void Linsor::Draw3D(ISZ_DrawSelfParameter* parameter)
{
    CRECamera* editor = parameter ? parameter->GetCamera() : nullptr;
    if (!editor || !RE || !REU)
        return;
    // The box is sized from the near plane: the default angle 0.7853982 and near distance 4 give s
    // of about 2.83, and a first extent of about 3.77.
    const float s = std::sin(m_fFov) * m_fZNear;
    _CCoordSystem<float> marker = m_Pos;
    // Local +y is the viewing axis, so this moves the marker forward to the near plane.
    marker.MoveLocal(_Point3<float>(0, m_fZNear, 0));
    CRECamera local = *editor;
    local.ApplyTransform(CRETransform(marker));
    RE->SetCameraTransform(local);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.6f};
    REU->DrawBox(_Point3<float>(0, 0, 0), _Point3<float>(s * 4 / 3, 0.32f, s), grey);
    // Puts the editor's own transform back; otherwise whatever is drawn next would be placed
    // relative to the marker.
    RE->SetCameraTransform(*editor);
}

// ---- looking -----------------------------------------------------------------------------------

void Linsor::SetClippingPlanes(float nearPlane, float farPlane)
{
    // Stored unchecked; the planes take effect when BuildRECamera next sets the perspective.
    m_fZNear = nearPlane;
    m_fZFar = farPlane;
}

// Sends a pixel back through the inverse projection and the inverse model-view to a world point,
// and returns the unit vector from the eye to it.
_Point3<float> Linsor::GetDirectionFromScreen(int x, int y) const
{
    const CRECamera r = GetRECamera();
    const _Point3<float> eye = r.modelView.inverse.TransformPoint(_Point3<float>(0, 0, 0));
    // Without a target size there is no screen to pick on: the view direction serves.
    std::uint32_t w = 0, h = 0;
    if (RE)
        RE->GetTargetSize(&w, &h);
    if (w == 0 || h == 0)
        return ViewDirection(r);
    // Maps the viewport to -1..1 and turns y over, because pixels count downwards. In a 640 by 480
    // viewport at the origin, pixel (0, 0) becomes (-1, 1) and (320, 240) becomes (0, 0).
    const float clip[4] = {float(x - int(r.uiX)) * 2 / float(r.uiWidth) - 1,
                           float(int(r.uiHeight) - (y - int(r.uiY))) * 2 / float(r.uiHeight) - 1, 0, 1};
    float cam[4], world[4];
    Transform4(r.projection.inverse, clip, cam);
    Transform4(r.modelView.inverse, cam, world);
    // The division by w can wait until both matrices are applied, but a w of zero has no finite
    // point behind it.
    if (world[3] == 0)
        return ViewDirection(r);
    const _Point3<float> p(world[0] / world[3], world[1] / world[3], world[2] / world[3]);
    return (p - eye).Normalized();
}

// Changes only the rotation; the position is kept.
void Linsor::LookAt(tagVector target)
{
    _Point3<float> d = ToPoint(target) - m_Pos.m_Translation;
    // A target at the camera's own position gives no direction, and normalizing a zero vector
    // would divide by zero, so world +y is used.
    if (d.Length() == 0)
        d = _Point3<float>(0, 1, 0);
    else
        d.Normalize();
    _Point3<float> side = _Point3<float>(0, 0, 1).Cross(d);
    // Looking straight up or down makes d parallel to the world's z axis and the cross product
    // zero; the x axis then stands in.
    if (side.Length() == 0)
        side = _Point3<float>(1, 0, 0);
    else
        side.Normalize();
    // side x d keeps the frame right-handed, so that it is a pose and not a mirror image.
    const _Point3<float> up = d.Cross(side);
    _CCoordSystem<float> pos = m_Pos;
    pos.m_Rotation.SetColumn(0, side);
    pos.m_Rotation.SetColumn(1, d);
    pos.m_Rotation.SetColumn(2, up);
    SetPos(pos);
}

// ---- persistence -------------------------------------------------------------------------------

int Linsor::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    // The stored number replaces the one in version on loading, and only an exact match is
    // accepted.
    if (loading && version.GetVersion() != Version)
        return 0;
    // The order of these calls is the storage layout for both loading and saving, so a field that
    // is added, removed or moved needs a new Version. The chain stops at the first failure, and on
    // loading the fields read before it keep their new values.
    if (!Transfer(storage, loading, &m_fFov, 4) || !Transfer(storage, loading, &m_fZNear, 4) ||
        !Transfer(storage, loading, &m_fZFar, 4) || !m_hGUI.Serialize(storage) || !m_hMyMaster.Serialize(storage) ||
        !Transfer(storage, loading, &m_iShowFPSEachNthFrame, 4) || !m_LastRenderPos.Serialize(storage) ||
        !SerializeMasterStack(storage))
        return 0;
    return RtsObject::Serialize(storage);
}

// Copies this class's attributes through their get and set rows, then leaves the rest to the base
// class. The rows call Linsor setters, so the target has to be a Linsor.
bool Linsor::OnCopyObject(Handle& target)
{
    void* part = nullptr;
    if (!target.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // Two steps, because void* must first return to the interface type it was made from before the
    // compiler can adjust it to RtsObject.
    auto* other = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row;
    // Passing false for withBases ends the walk after Linsor's own rows. Without a datatype
    // manager the loop does not run at all.
    for (DWORD index = 0; types && ClassAttributes(this, index, &row, nullptr, false); ++index)
    {
        DWORD size = 0;
        if (!row.get || !row.set || !types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || size == 0)
            continue;
        const std::size_t bytes = std::size_t(row.count) * size;
        unsigned char buffer[64];
        // A row that does not fit the buffer is skipped, not cut off. The largest accessor here,
        // LastRenderPos, moves 12 floats, or 48 bytes.
        if (bytes == 0 || bytes > sizeof(buffer))
            continue;
        if (row.get(this, buffer))
            row.set(other, buffer);
    }
    other->ReleaseInterface();
    return RtsObject::OnCopyObject(target);
}

// ---- attributes --------------------------------------------------------------------------------

bool Linsor::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // A row's place in the table is its index for callers. Names such as GetFov are overloaded,
    // and the rows use the void* forms.
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "Fov", true, true, true, GetRow<Linsor, &Linsor::GetFov>, SetRow<Linsor, &Linsor::SetFov>},
        {DT_FLOAT, 1, "ZNear", true, true, true, GetRow<Linsor, &Linsor::GetZNear>, SetRow<Linsor, &Linsor::SetZNear>},
        {DT_FLOAT, 1, "ZFar", true, true, true, GetRow<Linsor, &Linsor::GetZFar>, SetRow<Linsor, &Linsor::SetZFar>},
        {DT_SCO, 1, "GUI", false, false, true, GetRow<Linsor, &Linsor::GetGUI>, SetRow<Linsor, &Linsor::SetGUI>},
        {DT_SCO, 1, "MyMaster", false, false, true, GetRow<Linsor, &Linsor::GetMyMaster>,
         SetRow<Linsor, &Linsor::SetMyMaster>},
        {DT_INT, 1, "ShowFPSEachNthFrame", false, false, true, GetRow<Linsor, &Linsor::GetShowFPSEachNthFrame>,
         SetRow<Linsor, &Linsor::SetShowFPSEachNthFrame>},
        {DT_COORDSYSTEM, 1, "LastRenderPos", true, true, true, GetRow<Linsor, &Linsor::GetLastRenderPos>,
         SetRow<Linsor, &Linsor::SetLastRenderPos>},
        {DT_FLOAT, 1, "Heading", true, true, true, GetRow<Linsor, &Linsor::GetHeading>,
         SetRow<Linsor, &Linsor::SetHeading>},
        {DT_FLOAT, 1, "Pitch", true, true, true, GetRow<Linsor, &Linsor::GetPitch>, SetRow<Linsor, &Linsor::SetPitch>},
        {DT_FLOAT, 1, "Yaw", true, true, true, GetRow<Linsor, &Linsor::GetYaw>, SetRow<Linsor, &Linsor::SetYaw>},
    };
    return WalkAttributes(rows, std::size(rows), "Linsor", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Linsor::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Linsor::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at the base class, so index 0 is its first attribute and Linsor's rows do not appear.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Linsor::GetFov(void* v)
{
    return CopyAttributeOut(v, &m_fFov, 4);
}
// The angle is stored in radians, as std::sin in Draw3D expects, unlike Heading, Pitch and Yaw,
// which are converted from degrees.
bool Linsor::SetFov(void* v)
{
    return CopyAttributeIn(&m_fFov, v, 4);
}
bool Linsor::GetZNear(void* v)
{
    return CopyAttributeOut(v, &m_fZNear, 4);
}
bool Linsor::SetZNear(void* v)
{
    return CopyAttributeIn(&m_fZNear, v, 4);
}
bool Linsor::GetZFar(void* v)
{
    return CopyAttributeOut(v, &m_fZFar, 4);
}
bool Linsor::SetZFar(void* v)
{
    return CopyAttributeIn(&m_fZFar, v, 4);
}
bool Linsor::GetGUI(void* v)
{
    return HandleOut(v, m_hGUI);
}
bool Linsor::SetGUI(void* v)
{
    return HandleIn(m_hGUI, v);
}
bool Linsor::GetMyMaster(void* v)
{
    return HandleOut(v, m_hMyMaster);
}
// Only stored, copied and serialized here; the eye and level for drawing come from
// GetCurrentMaster().
bool Linsor::SetMyMaster(void* v)
{
    return HandleIn(m_hMyMaster, v);
}
bool Linsor::GetShowFPSEachNthFrame(void* v)
{
    return CopyAttributeOut(v, &m_iShowFPSEachNthFrame, 4);
}
// Any value below 1 turns the statistics off, as ShowFPS then returns at once.
bool Linsor::SetShowFPSEachNthFrame(void* v)
{
    return CopyAttributeIn(&m_iShowFPSEachNthFrame, v, 4);
}

bool Linsor::GetLastRenderPos(void* v)
{
    if (!v)
        return false;
    float f[12];
    f[0] = m_LastRenderPos.m_Translation.x;
    f[1] = m_LastRenderPos.m_Translation.y;
    f[2] = m_LastRenderPos.m_Translation.z;
    // Writes the rotation row by row after the translation: i = 5 is m[1][2] and lands in f[8].
    // The caller's buffer must hold 48 bytes.
    for (int i = 0; i < 9; ++i)
        f[3 + i] = m_LastRenderPos.m_Rotation.m[i / 3][i % 3];
    std::memcpy(v, f, sizeof(f));
    return true;
}

bool Linsor::SetLastRenderPos(void* v)
{
    if (!v)
        return false;
    float f[12];
    // The exact reverse of GetLastRenderPos; the two layouts have to change together.
    std::memcpy(f, v, sizeof(f));
    m_LastRenderPos.m_Translation = _Point3<float>(f[0], f[1], f[2]);
    for (int i = 0; i < 9; ++i)
        m_LastRenderPos.m_Rotation.m[i / 3][i % 3] = f[3 + i];
    return true;
}

namespace
{
// Converts before copying, so a quarter of pi leaves as 45.
bool AngleOut(void* v, double radians)
{
    const float degrees = float(radians * 180.0 / kPi);
    return CopyAttributeOut(v, &degrees, 4);
}

// Leaves *radians untouched when the copy fails; 90 comes in as about 1.5708.
bool AngleIn(const void* v, double* radians)
{
    float degrees = 0;
    if (!CopyAttributeIn(&degrees, v, 4))
        return false;
    *radians = double(degrees) * kPi / 180.0;
    return true;
}
} // namespace

// Reads the camera's own pose, even while a master supplies the eye that is drawn.
bool Linsor::GetHeading(void* v)
{
    return AngleOut(v, m_Pos.GetHeading());
}
bool Linsor::GetPitch(void* v)
{
    return AngleOut(v, m_Pos.GetPitch());
}
bool Linsor::GetYaw(void* v)
{
    return AngleOut(v, m_Pos.GetYaw());
}

// Changes one angle in a copy and hands the whole pose to SetPos; the feedback is notified
// afterwards, when the new pose is in place. SetPitch and SetYaw follow the same steps.
bool Linsor::SetHeading(void* v)
{
    double a = 0;
    if (!AngleIn(v, &a))
        return false;
    _CCoordSystem<float> pos = m_Pos;
    pos.SetHeading(a);
    SetPos(pos);
    g_pRTS->GetFeedback()->OnObjectChanged(CameraName());
    return true;
}
bool Linsor::SetPitch(void* v)
{
    double a = 0;
    if (!AngleIn(v, &a))
        return false;
    _CCoordSystem<float> pos = m_Pos;
    pos.SetPitch(a);
    SetPos(pos);
    g_pRTS->GetFeedback()->OnObjectChanged(CameraName());
    return true;
}
bool Linsor::SetYaw(void* v)
{
    double a = 0;
    if (!AngleIn(v, &a))
        return false;
    _CCoordSystem<float> pos = m_Pos;
    pos.SetYaw(a);
    SetPos(pos);
    g_pRTS->GetFeedback()->OnObjectChanged(CameraName());
    return true;
}

// ---- interfaces --------------------------------------------------------------------------------

bool Linsor::QueryInterface(DWORD interfaceId, void** out)
{
    // Each interface base has its own address inside the object, so the cast must match the id;
    // the caller turns the void* back into exactly that type.
    switch (interfaceId)
    {
    case ID_ISCO_Camera:
        return OfferInterface(static_cast<ISCO_Camera*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_Slave2:
        return OfferInterface(static_cast<ISCO_Slave2*>(this), out);
    case ID_ISCO_Pause:
        return OfferInterface(static_cast<ISCO_Pause*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Linsor::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- factory -----------------------------------------------------------------------------------

LinsorFactory::LinsorFactory() : RtsObjectFactory("Linsor") {}

// Only the version number is transferred; unlike Linsor::Serialize, it is not compared after
// loading.
int LinsorFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* LinsorFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // A failed allocation gives a null pointer instead of an exception, so the caller has to check
    // the result.
    return new (std::nothrow) Linsor(objectGUID, classGUID, descriptor);
}

void LinsorFactory::OnAfterInit()
{
    // A silent first attempt; AfterLoad repeats the lookup for each camera and reports a failure.
    Linsor::FindFrameTime(false);
}

_GUID LinsorFactory::GetClassGUID()
{
    return CLSID_Linsor;
}

CSCOVersion LinsorFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* LinsorFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
