// The level tests' plug-in (see LevelProbes.h).
#include "LevelProbes.h"

#include <Attribute.h>
#include <CollSys.h>
#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCO_LevelGfx.h>
#include <PlugIn.h>
#include <RtsGlobals.h>
#include <RtsObjectFactory.h>

#include <iterator>
#include <new>
#include <vector>

namespace
{
// Supplies three classes a test world can name, each made by an instance of one factory template.
// A box derives its box and sphere from a single stored radius and joins a level through its Level
// attribute. The eye looks up its level on each run and has it render from the eye's current pose.
// The arena builds a collision scene before the base level's AfterLoad, takes in objects through
// its Place attribute, and removes the scene again in its destructor.
constexpr _GUID CLSID_BoxProbe = {0x7E570202, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x51}};
constexpr _GUID CLSID_EyeProbe = {0x7E570202, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x52}};
constexpr _GUID CLSID_ArenaLevel = {0x7E570202, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x53}};

// The GUID is a reference parameter, so it must name a constant with static storage, and each
// instantiation is tied to one class. T needs the three-argument constructor that New calls; when
// memory runs out, New returns null instead of throwing.
template <class T, const _GUID& Class> class ProbeFactory : public RtsObjectFactory
{
public:
    explicit ProbeFactory(const char* name) : RtsObjectFactory(name) {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        return new (std::nothrow) T(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return Class; }
};

ProbeFactory<BoxProbe, CLSID_BoxProbe> s_Box("BoxProbe");
ProbeFactory<EyeProbe, CLSID_EyeProbe> s_Eye("EyeProbe");
ProbeFactory<ArenaLevel, CLSID_ArenaLevel> s_Arena("ArenaLevel");
RtsObjectFactory* s_Factories[] = {&s_Box, &s_Eye, &s_Arena, nullptr};

// Placing an object in a level: the level registers it from then on.
bool GetLevelX(RtsObject* o, void* v)
{
    // The handle stays in a local so that the address of its GUID remains valid during the copy.
    const Handle level = o->GetLevel();
    return CopyAttributeOut(v, &level.Get(), 16);
}
bool SetLevelX(RtsObject* o, void* v)
{
    // Read into a local first: if the copy fails, the object keeps the level it had.
    _GUID level{};
    if (!CopyAttributeIn(&level, v, 16))
        return false;
    o->SetLevel(Handle(level));
    return true;
}
// Objects of other plug-ins are placed in the arena through the arena ("Place <object>").
bool GetPlaceX(RtsObject*, void* v)
{
    // The arena keeps no record of what was placed, so reading gives a zeroed GUID even after a
    // successful write.
    const _GUID none{};
    return CopyAttributeOut(v, &none, 16);
}
// The roles are the reverse of SetLevelX: o is the level and the value names the object to move.
// "set arena Place ball1" thus ends in SetLevel on ball1 with the arena's handle. Going through
// ISCO_RtsObject spares this plug-in from knowing the object's class.
bool SetPlaceX(RtsObject* o, void* v)
{
    _GUID guid{};
    if (!CopyAttributeIn(&guid, v, 16))
        return false;
    void* part = nullptr;
    if (!Handle(guid).QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    auto* object = static_cast<ISCO_RtsObject*>(part);
    object->SetLevel(o->GetHandle());
    object->ReleaseInterface();
    return true;
}
} // namespace

// ---- BoxProbe --------------------------------------------------------------------------------

BoxProbe::BoxProbe(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(object, classGUID, descriptor)
{
}

int BoxProbe::Serialize(IClassStorage* storage)
{
    // A failed transfer returns 0 before the base part is touched. Any new field must take the
    // same place in both directions, or existing records shift.
    const HRESULT hr = storage->IsLoading() ? storage->Read(&radius, 4) : storage->Write(&radius, 4);
    return SUCCEEDED(hr) ? RtsObject::Serialize(storage) : 0;
}

DWORD BoxProbe::Run(DWORD)
{
    ++runs;
    return 0;
}

bool BoxProbe::QueryInterface(DWORD id, void** out)
{
    switch (id)
    {
    // Both ids get the ISCO_DrawSelf3D part. The test's Box helper casts that pointer back to
    // BoxProbe, so handing out another part here would break it.
    case ID_ISCO_BoundingBox:
    case ID_ISCO_DrawSelf3D:
        return OfferInterface(static_cast<ISCO_DrawSelf3D*>(this), out);
    case ID_ISCO_PassiveContact:
        return OfferInterface(static_cast<ISCO_PassiveContact*>(this), out);
    default:
        return RtsObject::QueryInterface(id, out);
    }
}

bool BoxProbe::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The radius is a member and uses the accessor templates; the level is reached through
    // GetLevel and SetLevel, so its row needs the two functions above.
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "Radius", true, true, true, GetRow<&BoxProbe::radius>, SetRow<&BoxProbe::radius>},
        {DT_SCO, 1, "Level", true, true, true, GetLevelX, SetLevelX},
    };
    return WalkAttributes(rows, std::size(rows), "BoxProbe", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool BoxProbe::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

void BoxProbe::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    // The box is the axis-aligned cube around the sphere, whatever the object's orientation:
    // radius 5 at (0, 50, 0) gives (-5, 45, -5) to (5, 55, 5).
    const _Point3<float> r(radius, radius, radius);
    *min = m_Pos.m_Translation - r;
    *max = m_Pos.m_Translation + r;
}

void BoxProbe::GetBSphere(_Point3<float>* centre, float* r)
{
    *centre = m_Pos.m_Translation;
    *r = radius;
}

// ---- EyeProbe --------------------------------------------------------------------------------

EyeProbe::EyeProbe(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(object, classGUID, descriptor)
{
}

DWORD EyeProbe::Run(DWORD)
{
    ++frames;
    // Looked up anew on every run, so no level pointer outlives a frame. Without a level, or with
    // one that does not offer the interface, the frame is still counted but nothing is drawn.
    const Handle level = FindLevel();
    void* part = nullptr;
    if (level.IsNull() || !level.QueryInterface(ID_ISCO_LevelGfx, &part) || !part)
        return 0;
    auto* gfx = static_cast<ISCO_LevelGfx*>(part);
    CRECamera camera = ProbeCamera(m_Pos);
    gfx->Render(camera);
    gfx->ReleaseInterface();
    return 0;
}

// ---- ArenaLevel ------------------------------------------------------------------------------

ArenaLevel::ArenaLevel(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor)
    : Stratovis(object, classGUID, descriptor)
{
}

ArenaLevel::~ArenaLevel()
{
    if (!m_pScene)
        return;
    // The scene leaves the collision system before it is deleted, so the system is not left
    // holding a freed scene. A handle of -1 means it never joined, and then only the deletion
    // remains.
    CollSys::CCollSys* system = g_pRTS ? g_pRTS->GetCollSys() : nullptr;
    if (system && m_iSceneHandle >= 0)
        CollSysRemoveScn(system, m_iSceneHandle);
    DeleteCollScn(m_pScene);
}

// The scene exists before the base class enters the objects that waited for the level, so that
// they join it. As an indoor level does with its own, the scene joins the runtime's collision
// system: only a scene of the system takes collision objects in.
void ArenaLevel::AfterLoad()
{
    // The scene receives these arrays by address and stride; being static, they outlive this call
    // and are shared by all arenas. They form a square floor 10000 units wide at z = -1000, split
    // along the diagonal from corner 0 to corner 2.
    static std::vector<CollSys::CVertex3d> vertices = {
        {-5000, -5000, -1000}, {5000, -5000, -1000}, {5000, 5000, -1000}, {-5000, 5000, -1000}};
    static std::vector<CollSys::CTriangle> triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
    // A repeated call keeps the existing scene instead of building and entering a second one.
    if (!m_pScene)
    {
        m_pScene = NewCollScn(4, vertices.data(), sizeof(CollSys::CVertex3d), 2, triangles.data(),
                              sizeof(CollSys::CTriangle), 1, nullptr, 128);
        if (m_pScene)
        {
            // The numbers passed to CollScnAddTriangle are indices into the triangle array, so a
            // larger floor needs more calls here as well as new counts in NewCollScn.
            CollScnOpen(m_pScene);
            CollScnAddSection(m_pScene, 2);
            CollScnAddTriangle(m_pScene, 0);
            CollScnAddTriangle(m_pScene, 1);
            CollScnClose(m_pScene);
            CollSys::CCollSys* system = g_pRTS ? g_pRTS->GetCollSys() : nullptr;
            m_iSceneHandle = system ? CollSysAddScn(system, m_pScene) : -1;
        }
    }
    Stratovis::AfterLoad();
}

bool ArenaLevel::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    // Only the arena's own row is listed; the walk continues into Stratovis::ClassAttributes for
    // those of the base level.
    static const Attribute rows[] = {{DT_SCO, 1, "Place", false, true, true, GetPlaceX, SetPlaceX}};
    return WalkAttributes(rows, std::size(rows), "ArenaLevel", this, index, out, className, withBases,
                          &Stratovis::ClassAttributes);
}

// Hands out the static array itself: the caller reads up to the null entry and must not free it.
RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
