/*
 * Walks slave objects across a navigation graph and keeps the object's life cycle: storage,
 * attributes, interfaces, graph loading, the per-frame pass and debug output. LoadWayGraph must
 * succeed before orders can be planned, because planning looks positions up in m_Graph, which
 * reads straight from the open file's image. Orders live in m_Entries, and Run goes through that
 * list: it tests each goal, releases finished slaves, re-plans orders with a moving target and
 * hands the rest to the movement code. Serialize stores the orders but not the graph. Draw3D shows
 * the graph and the planned arcs of the same entries.
 */
#include "Pfadnet.h"

#include <IAktenhof.h>
#include <IClassStorage.h>
#include <IMFile.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_MotionControl.h>
#include <Pixelwerk.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>
#include <SCOVersion.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
// A stored entry whose counts would index past its fixed arrays is refused.
bool IsSoundEntry(const tagWayGraphEntry_mt& e)
{
    // The step counter makes two steps per waypoint, so a record with 3 points accepts steps 0 to
    // 5, and step >> 1 stays within 0 to 2. With no points the step is not looked at.
    return e.pointCount <= tagWayGraphEntry_mt::MaxPoints && (e.pointCount == 0 || e.step < 2 * e.pointCount);
}
} // namespace

Pfadnet::Pfadnet(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor), m_bDebugMode(false), m_pFile(nullptr), m_dwCurStdPhase(NoPhase)
{
}

// The copy shares no file: the graph points into the image of the file this object holds, so
// a copy loads its own graph.
Pfadnet::Pfadnet(const Pfadnet& other)
    : RtsObject(other), ISCO_Master(other), ISCO_WayGraph(other), ISCO_MotionCallback(other), ISCO_SZDrawSelf(other),
      m_Entries(other.m_Entries), m_bDebugMode(other.m_bDebugMode), m_pFile(nullptr),
      m_dwCurStdPhase(other.m_dwCurStdPhase)
{
}

// Takes over the orders and settings but leaves m_Graph and m_pFile as they are, so the assigned
// object goes on using the file it opened itself.
Pfadnet& Pfadnet::operator=(const Pfadnet& other)
{
    if (this != &other)
    {
        RtsObject::operator=(other);
        m_Entries = other.m_Entries;
        m_bDebugMode = other.m_bDebugMode;
        m_dwCurStdPhase = other.m_dwCurStdPhase;
    }
    return *this;
}

Pfadnet::~Pfadnet()
{
    CloseFile();
}

// Brings the object back to the state without a graph. Calling it with no file open does no harm,
// which lets LoadWayGraph and the destructor call it unconditionally.
void Pfadnet::CloseFile()
{
    // The graph goes first, since its pointers lead into the image that Close gives up.
    m_Graph.Clear();
    if (m_pFile)
    {
        m_pFile->Close();
        m_pFile = nullptr;
    }
}

// The stored order is version, entry count, raw records, standard phase (from version 2), debug
// byte (from version 3) and then the base class data. Reading and writing must keep the same
// order. A failure returns 0, otherwise the base class decides the result.
int Pfadnet::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    if (storage->IsLoading())
    {
        // A newer version may have a layout this code cannot read, so it is refused before the
        // present entries are dropped.
        if (version.GetVersion() > Version)
            return 0;
        m_Entries.clear();
        std::uint32_t count = 0;
        if (FAILED(storage->Read(&count, sizeof(count))))
            return 0;
        // A memory storage reads past its end without failing, so a count is held against what the
        // whole storage could hold before any entry is read.
        if (count > storage->GetSize() / sizeof(Entry{}.record))
        {
            RtsMessage(2, "Pfadnet::Serialize", "'%s': %u order entries do not fit the record", GetName(), count);
            return 0;
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            Entry entry{};
            // The phase per slave is not stored, so a loaded entry starts as if no phase had been
            // set on its slave.
            entry.phase = NoPhase;
            if (FAILED(storage->Read(&entry.record, sizeof(entry.record))))
            {
                m_Entries.clear();
                return 0;
            }
            // Checked before the entry joins the list, because Draw3D and the movement code index
            // the waypoints by these counts without a further test.
            if (!IsSoundEntry(entry.record))
            {
                m_Entries.clear();
                RtsMessage(2, "Pfadnet::Serialize", "'%s': corrupt order entry %u", GetName(), i);
                return 0;
            }
            m_Entries.push_back(entry);
        }
        // Older data ends earlier: a version 1 store leaves both the phase and the debug flag at
        // their present values, a version 2 store just the debug flag.
        if (version.GetVersion() >= 2 && FAILED(storage->Read(&m_dwCurStdPhase, sizeof(m_dwCurStdPhase))))
            return 0;
        if (version.GetVersion() >= 3)
        {
            // Read as a byte and compared with zero, since a bool filled with a raw byte other
            // than 0 or 1 would be undefined.
            std::uint8_t debug = 0;
            if (FAILED(storage->Read(&debug, 1)))
                return 0;
            m_bDebugMode = debug != 0;
        }
    }
    else
    {
        const std::uint32_t count = static_cast<std::uint32_t>(m_Entries.size());
        if (FAILED(storage->Write(&count, sizeof(count))))
            return 0;
        for (const Entry& entry : m_Entries)
            if (FAILED(storage->Write(&entry.record, sizeof(entry.record))))
                return 0;
        const std::uint8_t debug = m_bDebugMode ? 1 : 0;
        if (FAILED(storage->Write(&m_dwCurStdPhase, sizeof(m_dwCurStdPhase))) || FAILED(storage->Write(&debug, 1)))
            return 0;
    }
    return RtsObject::Serialize(storage);
}

void Pfadnet::Activate(Handle, DWORD)
{
    // The typed null selects the motion control overload, which prints 'unknown' in place of a
    // slave's name.
    DebugMsg(static_cast<ISCO_MotionControl*>(nullptr), "Activated.");
}

void Pfadnet::Deactivate(Handle, DWORD)
{
    DebugMsg(static_cast<ISCO_MotionControl*>(nullptr), "Deactivated.");
}

void Pfadnet::AfterLoad()
{
    // The console is opened whether or not debug mode is on. DebugMsg opens it again by the same
    // name before each line.
    if (g_pRTS && g_pRTS->GetFeedback())
        g_pRTS->GetFeedback()->OpenConsole(GetName(), 80, 40);
}

bool Pfadnet::IsPosValid()
{
    return false;
}

// The one row of its own binds DebugMode to its getter and setter. The function is static so that
// it has the same form as RtsObject::ClassAttributes, which is passed along as the next link for
// the base attributes.
bool Pfadnet::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    const Attribute rows[] = {
        {DT_BOOL, 1, "DebugMode", true, true, true, GetRow<&Pfadnet::GetDebugMode>,
         NotifyRow<&Pfadnet::SetDebugMode, "DebugMode">},
    };
    return WalkAttributes(rows, std::size(rows), "Pfadnet", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Pfadnet::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts at the base class table, so DebugMode does not appear in the answer.
bool Pfadnet::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Pfadnet::GetDebugMode(void* value)
{
    return CopyAttributeOut(value, &m_bDebugMode, 1);
}

// Null is refused. One byte is read and any value but zero switches the mode on, so a caller's 2
// is stored as true.
bool Pfadnet::SetDebugMode(void* value)
{
    if (!value)
        return false;
    std::uint8_t byte = 0;
    std::memcpy(&byte, value, 1);
    m_bDebugMode = byte != 0;
    return true;
}

bool Pfadnet::QueryInterface(DWORD interfaceId, void** out)
{
    // Each cast matters: with several base classes, every interface part lies at its own address,
    // and passing this unconverted would hand out the wrong function table.
    switch (interfaceId)
    {
    case ID_ISCO_MotionCallback:
        return OfferInterface(static_cast<ISCO_MotionCallback*>(this), out);
    case ID_ISCO_Master:
        return OfferInterface(static_cast<ISCO_Master*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_WayGraph:
        return OfferInterface(static_cast<ISCO_WayGraph*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Pfadnet::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// Cuts at the last dot, so "world.v2.zen" gives "world.v2.grd". A name without a dot just gets the
// ending added, and null gives ".grd".
std::string Pfadnet::GraphPath(const char* name)
{
    std::string path = name ? name : "";
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos)
        path.resize(dot);
    return path + ".grd";
}

// The old graph is dropped before the new file is looked for, so after a failed load the object
// has no graph rather than the former level's.
bool Pfadnet::LoadWayGraph(const char* name)
{
    CloseFile();
    const std::string path = GraphPath(name);
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    if (!files)
    {
        RtsMessage(1, "Pfadnet::LoadWayGraph", "Access to CompoundFile failed");
        return false;
    }
    IMFile* file = nullptr;
    if (FAILED(files->Open(path.c_str(), 0, 0, &file)) || !file)
        return false;
    const char* image = nullptr;
    DWORD length = 0;
    // A result of 1 has to be tested by itself, because FAILED is true for negative results alone.
    // The length is asked for last, once there is an image.
    if ((file->GetBaseMemPointer(&image) == 1 || !image || FAILED(file->GetLength(&length))))
    {
        RtsMessage(1, "Pfadnet::LoadWayGraph", "GetBaseMemPointer failed");
        file->Close();
        return false;
    }
    // The file is kept before the graph is parsed and stays open afterwards, since the graph reads
    // from its image. If parsing fails, the next CloseFile still closes it.
    m_pFile = file;
    return m_Graph.LoadFromMemMapped(image, length);
}

// Picks one triangle of the named area at random and then a random point inside it. Each triangle
// has about the same chance whatever its size, so small ones are hit more densely.
bool Pfadnet::FindFreePosition(const char* areaName, float, tagVector& out)
{
    std::uint32_t count = 0;
    const std::uint16_t* triangles = m_Graph.FindArea(areaName, count);
    if (!triangles || count == 0)
        return false;
    // The cast to unsigned keeps the remainder within 0 to count - 1; with 5 triangles k is 0 to
    // 4. The test for count 0 above also prevents a division by zero.
    const std::uint32_t k = static_cast<std::uint32_t>(WGRand()) % count;
    std::uint16_t node = 0;
    // The 16-bit number is copied from byte offset 2 * k, so the table in the file image needs no
    // alignment.
    std::memcpy(&node, reinterpret_cast<const char*>(triangles) + 2 * k, 2);
    out = ToVector(m_Graph.GetRandomPointInNode(node));
    return true;
}

// An entry takes one of three ways: a solved goal is wound up, a GoTo order just moves on, and any
// other order is re-planned when due and then walks or stops.
DWORD Pfadnet::Run(DWORD now)
{
    for (auto it = m_Entries.begin(); it != m_Entries.end();)
    {
        // The iterator moves on before the entry is worked on, because the entry may be erased
        // below. A list keeps its other iterators valid when one element goes.
        Entry& entry = *it++;
        if (GoalSolved(entry))
        {
            // Copied out because RemoveEntry_AndFree destroys the entry, and these values are
            // still needed after it.
            const tagSCO slave = entry.record.slave;
            const tagSCO activator = entry.record.activator;
            const DWORD mode = entry.record.mode;
            DebugMsg(Handle(slave), "GoalIsSolved");
            // A GoTo order ends with its goal. Other orders end when they carry the Release bit;
            // without it the entry stays and its goal is tested again on the next pass.
            if ((mode & tagWayGraphEntry_mt::OrderMask) == tagWayGraphEntry_mt::OrderGoTo ||
                (mode & tagWayGraphEntry_mt::Release))
                RemoveEntry_AndFree(slave);
            if (!Handle(activator).IsNull())
            {
                DebugMsg(Handle(slave), "ActivateAfterSolved: '%s'", ::GetObjectName(Handle(activator)));
                g_pRTS->Activate(Handle(slave), Handle(activator), true, true);
            }
            continue;
        }
        if (entry.record.Order() == tagWayGraphEntry_mt::OrderGoTo)
        {
            PlanNextMovement(entry);
            continue;
        }
        // The unsigned difference stays right when the clock wraps: with replanTime 0xFFFFFFF0 and
        // now 0x100 it is 0x110, that is 272, and a new look is due.
        if (static_cast<DWORD>(now - entry.record.replanTime) > 200)
        {
            entry.record.replanTime = now;
            const tagSCO slave = entry.record.slave;
            RecalcWayIfDestMoved(entry);
            // RecalcWayIfDestMoved releases the slave if its order has no target. The entry
            // reference is then dead, so the entry is looked up again by the copied slave.
            if (!GetEntry(slave))
                continue;
        }
        CSCOInterfacePtr<ISCO_MotionControl> control{Handle(entry.record.slave)};
        if (control)
        {
            // No points means no planned walk, as when an order was given to a slave already
            // within its distance, so the slave stands still.
            if (entry.record.pointCount != 0)
                StartWalking(entry, control, entry.record.mode);
            else
                Stop(entry, control);
        }
        PlanNextMovement(entry);
    }
    return 0;
}

void Pfadnet::Draw3D(ISZ_DrawSelfParameter*)
{
    if (!REU)
        return;
    m_Graph.DrawGraph(REU);
    static const float positive[4] = {0.8f, 0, 0, 0.8f};
    static const float negative[4] = {0, 0.8f, 0, 0.8f};
    static const float tangent[4] = {0, 1, 0, 0.5f};
    static const float marker[4] = {1, 1, 0.5f, 0.6f};
    for (const Entry& entry : m_Entries)
    {
        const tagWayGraphEntry_mt& e = entry.record;
        // Written as k + 1 < pointCount because the count is unsigned: pointCount - 1 would wrap
        // to a huge number for an entry without points.
        for (std::uint32_t k = 0; k + 1 < e.pointCount; ++k)
        {
            _Point3<float> c1, c2, t1, t2;
            float r1 = 0, r2 = 0;
            CalcMidPoints(e, k, c1, c2, r1, r2);
            // Without a common tangent the two circle centres are joined instead, so the leg stays
            // visible.
            if (!CalcTangentCircleCircle(c1, -r1, c2, -r2, t1, t2))
            {
                t1 = c1;
                t2 = c2;
            }
            // The radius is signed: its size gives the disc and its sign the colour, so the two
            // turning directions can be told apart.
            REU->DrawColoredCylinder(c1, c1 + _Point3<float>(0, 0, 16), std::fabs(r1), std::fabs(r1),
                                     r1 > 0 ? positive : negative, 8);
            REU->DrawColoredCylinder(t1, t2, 5, 5, tangent, 8);
            // Two steps make one leg, so at step 5 the marker sits at the end of the tangent of
            // leg 2.
            if (k == (e.step >> 1))
                REU->DrawEllipsoid(t2, _Point3<float>(15, 15, 15), marker, 8);
        }
    }
}

void Pfadnet::Draw2D(ISZ_DrawSelfParameter*) {}

void Pfadnet::DebugMsg(ISCO_MotionControl* control, const char* format, ...) const
{
    if (!m_bDebugMode || !g_pRTS || !g_pRTS->GetFeedback())
        return;
    // The motion control's object is named by the caller's other overload; here there is none.
    (void)control;
    char text[1024];
    int used = std::snprintf(text, sizeof(text), "'%s':", "unknown");
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, sizeof(text) - used, format, args);
    va_end(args);
    ISCOFeedback* feedback = g_pRTS->GetFeedback();
    feedback->OpenConsole(const_cast<Pfadnet*>(this)->GetName(), 80, 40);
    feedback->PrintLine(const_cast<Pfadnet*>(this)->GetName(), text);
}

// Prefixes the text with the slave's name. Callers' arguments are evaluated even when debug mode
// is off, so they should stay cheap and free of side effects.
void Pfadnet::DebugMsg(Handle slave, const char* format, ...) const
{
    if (!m_bDebugMode || !g_pRTS || !g_pRTS->GetFeedback())
        return;
    char text[1024];
    int used = std::snprintf(text, sizeof(text), "'%s':", slave.IsNull() ? "unknown" : ::GetObjectName(slave));
    // snprintf returns the length it would have needed. A name of 1100 characters gives 1103; held
    // to 1023, it leaves one byte for the terminator and keeps the remaining size from going below
    // zero.
    if (used < 0 || used >= static_cast<int>(sizeof(text)))
        used = static_cast<int>(sizeof(text)) - 1;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, sizeof(text) - used, format, args);
    va_end(args);
    ISCOFeedback* feedback = g_pRTS->GetFeedback();
    feedback->OpenConsole(const_cast<Pfadnet*>(this)->GetName(), 80, 40);
    feedback->PrintLine(const_cast<Pfadnet*>(this)->GetName(), text);
}

PfadnetFactory::PfadnetFactory() : RtsObjectFactory("Pfadnet") {}

int PfadnetFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    return storage->IsLoading() && version.GetVersion() > Version ? 0 : 1;
}

RtsObject* PfadnetFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Without memory this gives null instead of an exception, so the caller has to test the
    // result.
    return new (std::nothrow) Pfadnet(objectGUID, classGUID, descriptor);
}

_GUID PfadnetFactory::GetClassGUID()
{
    return CLSID_Pfadnet;
}

CSCOVersion PfadnetFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* PfadnetFactory::GetSCOGroup(DWORD)
{
    return nullptr;
}
