// Test doubles around a character: a runtime that records activations, moves and feedback lines,
// a level answering the range and sight queries from lists, script objects that record their
// calls, sensed objects, items over the real physical object, a step-sound table, and sound
// functions that record what they are asked.
#pragma once

#include "Figurant.h"

#include <FakeRts.h>
#include <ISCOFeedback.h>
#include <ISCO_ATT.h>
#include <ISCO_Item.h>
#include <ISCO_Script.h>
#include <ISCO_SoundConfig.h>
#include <Massoria.h>
#include <TestObjects.h>
#include <Tonwart.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace figurant_test
{
inline CGUID Guid(DWORD n)
{
    _GUID g{};
    g.Data1 = n;
    // Keeps the id from being all zero even for Guid(0), so a test may number its objects from 0
    // without producing a null handle.
    g.Data4[7] = 0x5A;
    return CGUID(g);
}

// Keeps the text of each printed line and drops the first argument, so a test compares the wording
// alone.
class LineFeedback : public RecordingFeedback
{
public:
    std::vector<std::string> lines;
    bool PrintLine(const char*, const char* text) override
    {
        lines.push_back(text);
        return true;
    }
};

// Runtime whose clock and flags stand still until the test changes them. Activations and moves go
// to log in call order, while printed feedback goes to the separate lines member. GetFeedback
// hands out the address of that member, so the feedback lives exactly as long as this runtime.
class FRts : public FakeRts
{
public:
    LineFeedback lines;
    DWORD now = 0;
    DWORD flags = 0;
    std::vector<std::string> log;
    ISCOFeedback* GetFeedback() override { return &lines; }
    DWORD GetTime() override { return now; }
    DWORD* GetFlags(DWORD* out) override
    {
        *out = flags;
        return out;
    }
    void Activate(Handle, Handle target, bool, bool) override
    {
        // The entry is written before the state changes, and without checking whether the target
        // was already active, so a repeated activation shows up as a second entry.
        log.push_back(std::string("activate ") + Name(target));
        SetActive(target, true);
    }
    void Deactivate(Handle, Handle target, bool) override
    {
        log.push_back(std::string("deactivate ") + Name(target));
        SetActive(target, false);
    }
    bool MoveObject(Handle parent, Handle object) override
    {
        // Logged before the base runtime does the move, so the entry proves that a move was asked
        // for and not that it succeeded. The result of the base call is the one returned.
        log.push_back(std::string("move ") + Name(object) + " to " + Name(parent));
        return FakeRts::MoveObject(parent, object);
    }
    std::string Name(const Handle& h)
    {
        // GetName may give null for a handle it has no name for, and building a std::string from
        // null is undefined, hence the question mark.
        const char* n = GetName(h);
        return n ? n : "?";
    }
    // Searches the inherited messages by substring. Lines printed through GetFeedback and entries
    // in log are kept elsewhere and are not looked at.
    bool Said(const std::string& text) const
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
    // Counts messages that contain the text, not occurrences: one message holding it twice still
    // adds 1.
    int Count(const std::string& text) const
    {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [&](const std::string& m) { return m.find(text) != std::string::npos; }));
    }
};

// The physical object's plug-in keeps its own runtime pointer; the runtime hands it over when it
// loads the plug-in, the tests do it here.
inline void ShareRuntime(IRTS* rts)
{
    // RTLD_NOLOAD yields a handle just for a library that is already in the process, so nothing is
    // loaded here and a test that does not use one of the two skips it without an error.
    for (const char* library : {"Massoria.so", "Folgling.so"})
        if (void* module = dlopen(library, RTLD_NOW | RTLD_NOLOAD))
        {
            if (auto set = reinterpret_cast<IRTS* (*)(IRTS*)>(dlsym(module, "SetIRTS")))
                set(rts);
            // dlopen added a reference even with RTLD_NOLOAD. Dropping it restores the count, and
            // the library stays loaded through whoever loaded it first.
            dlclose(module);
        }
}

// An object answering the interface ids it is given (probes only).
class Answering : public PlainObject
{
public:
    std::vector<DWORD> ids;
    bool QueryInterface(DWORD id, void** out) override
    {
        // The same object pointer is offered whatever id matched, so a caller may test it for
        // presence but must not call through it as the interface it asked for.
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            return OfferInterface(this, out);
        return RtsObject::QueryInterface(id, out);
    }
};

// An object the level can list as found. Its position doubles as its one sight point, which is
// what the level's view volume test reads, so moving the object moves it in or out of view.
class Sensed : public PlainObject, public ISCO_PassiveContact
{
public:
    bool QueryInterface(DWORD id, void** out) override
    {
        // The contact part lies at another address than the object itself. The cast picks that
        // part, since a void pointer carries no type that could correct the address later.
        if (id == ID_ISCO_PassiveContact)
            return OfferInterface(static_cast<ISCO_PassiveContact*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, a, c, b);
    }
    // Both bases declare this call, so a release through either part ends in the same RtsObject
    // release.
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    eSR_OBJECT_TYPE GetSROType() override { return eSR_ITEM; }
    bool IsBlockingLine(const _Point3<float>&, const _Point3<float>&) const override { return false; }
    unsigned int GetNumSightSamplePoints() const override { return 1; }
    _Point3<float> GetSightSamplePoint(unsigned int) override { return m_Pos.m_Translation; }
};

// Script object that records hook calls with their parameters as text. The caller resets the
// stack, pushes parameters one at a time and runs the hook by name; the run then stores a copy of
// what is pending.
class Script : public PlainObject, public ISCO_Script
{
public:
    struct Call
    {
        std::string hook;
        std::vector<std::string> params;
    };
    std::vector<Call> calls;
    // Parameters pushed since the last StackReset. Running a hook does not clear them, so a caller
    // that leaves out the reset carries the old ones into its next call, where the test can see
    // them.
    std::vector<std::string> pending;
    bool failRun = false;
    FRts* rts = nullptr;

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, a, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    bool RunScript(Handle) override { return true; }
    void* FindRezitation(const char*) override { return nullptr; }
    bool RunRezitation(const char* name, void*, Handle) override
    {
        // Recorded before failRun is looked at, so a run that reports failure still appears in
        // calls. The hook is identified by its name; the pointer from FindRezitation, null here,
        // is ignored.
        calls.push_back({name, pending});
        return !failRun;
    }
    bool StackReset() override
    {
        pending.clear();
        return true;
    }
    // Objects by name ("-" for null), integers and booleans by value.
    bool StackPushParameter(DATATYPEID type, int count, void* data, bool copy) override
    {
        // Accepts single values passed by copy and refuses arrays and borrowed data, so a caller
        // using another form gets false and the parameter is missing from the record.
        if (count != 1 || !copy)
            return false;
        if (type == DT_SCO)
        {
            GUID g;
            // Copies the 16 bytes out instead of casting the pointer, since untyped data need not
            // be aligned for a GUID.
            std::memcpy(&g, data, 16);
            const Handle h(g);
            pending.push_back(h.IsNull() ? "-" : (rts ? rts->Name(h) : "?"));
        }
        else if (type == DT_INT)
        {
            int v;
            std::memcpy(&v, data, 4);
            pending.push_back(std::to_string(v));
        }
        else if (type == DT_BOOL)
            pending.push_back(*static_cast<BYTE*>(data) ? "true" : "false");
        else
            return false;
        return true;
    }
    bool StackPopParameter(DATATYPEID&, int&, void*&) override { return false; }
    bool GetReturnValue(DATATYPEID&, int&, void*&) override { return false; }
    bool Compile(const char*) override { return true; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }

    // Joins the latest call into one line for comparing: a hook OnHit with a null object and the
    // number 3 gives "OnHit - 3". Without any call it is empty.
    std::string Last() const
    {
        if (calls.empty())
            return "";
        std::string s = calls.back().hook;
        for (const std::string& p : calls.back().params)
            s += " " + p;
        return s;
    }
};

// Answers queries from its lists and records what it was asked. With viewVolume set, the sight
// queries keep only the candidates whose sight point (a sensed object's position) lies in the view
// volume that the level tests in the eye frame: 0 <= y <= depth, |x| <= y tanH + width and
// |z| <= (y + width / tanH) tanV.
class Level : public RecordingLevel
{
public:
    std::vector<ISCO_PassiveContact*> range, sight;
    bool viewVolume = false;
    // The queries are const in the interface, so what they record has to be mutable. The last
    // values are shared by the range, sight and cone queries, each overwriting what the one before
    // it left.
    mutable int rangeQueries = 0, sightQueries = 0;
    mutable float lastRadius = 0, lastTanH = 0, lastTanV = 0, lastWidth = 0, lastDepth = 0;
    mutable DWORD lastMask = 0;
    mutable bool lastLineTest = false;
    mutable _CCoordSystem<float> lastEye;
    mutable _Point3<float> lastFrom;
    // Added to the count that the range query reports, to imitate a level that found more objects
    // than the caller's array could take. The sight query passes 0 instead.
    mutable int extra = 0;
    bool visible = true;

    // On entry count is the size of the caller's array, on return the number found, which may be
    // larger. With room for 2, three listed objects and extra 1, two pointers are written and
    // count becomes 4, so a caller must limit its loop to its own array size.
    static void Fill(const std::vector<ISCO_PassiveContact*>& from, int* count, ISCO_PassiveContact** found, int extra)
    {
        // A level that finds more than it may hand out says how many it found.
        const int capacity = *count;
        int n = 0;
        for (ISCO_PassiveContact* c : from)
            if (n < capacity)
                found[n++] = c;
        *count = static_cast<int>(from.size()) + extra;
    }
    void GetObjectsInRange(const _Point3<float>&, float radius, DWORD mask, int* count,
                           ISCO_PassiveContact** found) const override
    {
        ++rangeQueries;
        lastRadius = radius;
        // The mask is recorded but not applied: the test itself decides what the range list holds.
        lastMask = mask;
        Fill(range, count, found, extra);
    }
    void GetObjectsInSight(const _CCoordSystem<float>& eye, float tanH, float tanV, float width, float depth,
                           DWORD mask, bool lineTest, int* count, ISCO_PassiveContact** found) const override
    {
        ++sightQueries;
        lastEye = eye;
        lastTanH = tanH;
        lastTanV = tanV;
        lastWidth = width;
        lastDepth = depth;
        lastMask = mask;
        lastLineTest = lineTest;
        // A shape without opening or depth finds nothing. Written as a negated condition, it also
        // turns away NaN values, and it guards the division by tanH in InVolume.
        if (!(tanH > 0 && tanV > 0 && width >= 0 && depth > 0))
        {
            *count = 0;
            return;
        }
        std::vector<ISCO_PassiveContact*> seen;
        for (ISCO_PassiveContact* c : sight)
            if (!viewVolume || InVolume(eye, tanH, tanV, width, depth, c->GetSightSamplePoint(0)))
                seen.push_back(c);
        Fill(seen, count, found, 0);
    }
    static bool InVolume(const _CCoordSystem<float>& eye, float tanH, float tanV, float width, float depth,
                         const _Point3<float>& point)
    {
        // Moves the point into the eye frame, where y runs forward, x sideways and z up and down.
        // With tanH 1, tanV 0.5, width 10 and depth 100, a point 20 ahead passes if |x| is at most
        // 30 and |z| at most (20 + 10) * 0.5 = 15.
        const _Point3<float> p = eye.InverseTransform(point);
        return p.y >= 0 && p.y <= depth && std::fabs(p.x) <= p.y * tanH + width &&
               std::fabs(p.z) <= (p.y + width / tanH) * tanV;
    }
    bool IsObjectInConeAndVisible(const _CCoordSystem<float>& eye, float tanH, float tanV, float width, float depth,
                                  bool lineTest, tagSCO object) const override
    {
        lastEye = eye;
        lastTanH = tanH;
        lastTanV = tanV;
        lastWidth = width;
        lastDepth = depth;
        lastLineTest = lineTest;
        // Without the view volume the test's own answer is returned at once, before the object is
        // even looked up. With it, both visible and the geometry must agree.
        if (!viewVolume)
            return visible;
        if (!(tanH > 0 && tanV > 0 && width >= 0 && depth > 0))
            return false;
        void* part = nullptr;
        // The handle is resolved through the runtime, so an object that cannot be found or has no
        // contact part counts as not seen.
        if (!Handle(static_cast<const _GUID&>(object)).QueryInterface(ID_ISCO_PassiveContact, &part) || !part)
            return false;
        auto* contact = static_cast<ISCO_PassiveContact*>(part);
        const bool inside = InVolume(eye, tanH, tanV, width, depth, contact->GetSightSamplePoint(0));
        // Pairs with the query above and comes after the sight point has been read, as the part
        // must not be used once it is released.
        contact->ReleaseInterface();
        return visible && inside;
    }
    bool IsObjectVisible(const _Point3<float>& from, tagSCO) const override
    {
        lastFrom = from;
        return visible;
    }
};

// An item over the real physical object: ISCO_Item and the parent operation of ISCO_ATT.
class Item : public Massoria, public ISCO_Item, public ISCO_ATT
{
public:
    // The answer UseParent gives; drop below is likewise the answer OnDrop gives, so a test can
    // have the item refuse being dropped.
    bool useParent = false;
    bool drop = true;
    bool reachable = true;
    std::vector<std::string> parents;
    // Stays at -1 until a throw asks for a velocity, which lets a test tell "not asked" from a
    // speed of 0.
    float askedSpeed = -1.0f;
    _Point3<float> askedStart, askedEnd;
    FRts* rts = nullptr;

    Item(DWORD id, float radius) : Massoria(Guid(id), NewGuid(), nullptr) { m_fPhysicalObjectRadius = radius; }

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Item)
            return OfferInterface(static_cast<ISCO_Item*>(this), out);
        if (id == ID_ISCO_ATT)
            return OfferInterface(static_cast<ISCO_ATT*>(this), out);
        return Massoria::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override
    {
        return Massoria::GetAttributeInfo(i, a, c, b);
    }
    void ReleaseInterface() override { Massoria::ReleaseInterface(); }
    bool GetFlyVelocityFromEndPosition(const _Point3<float>& start, const _Point3<float>& end, float speed,
                                       _Point3<float>* velocity) const override
    {
        // The query is const in the interface, yet the item has to note what it was asked. The
        // velocity is set straight up at the asked speed even when reachable is false, so a caller
        // has to look at the result.
        auto* self = const_cast<Item*>(this);
        self->askedSpeed = speed;
        self->askedStart = start;
        self->askedEnd = end;
        *velocity = _Point3<float>(0, 0, speed);
        return reachable;
    }

    const char* GetSlotBitmap() override { return ""; }
    const char* GetIdentifyBitmap() override { return ""; }
    char GetSlotBitmapIndex() override { return 0; }
    int GetSlotItemWidth() override { return 1; }
    int GetSlotItemHeight() override { return 1; }
    int GetSlotBitmapWidth() override { return 1; }
    int GetSlotBitmapHeight() override { return 1; }
    float GetUseRange() override { return 0; }
    bool IsWeapon() override { return false; }
    bool TooBigForInventory() override { return false; }
    bool UseParent() override { return useParent; }
    bool OnTake() override { return true; }
    bool OnDrop() override { return drop; }
    bool OnCombine(tagSCO*) override { return false; }

    bool SetPhase(DWORD, DWORD, DWORD&) override { return false; }
    DWORD GetPhaseLength(const char*, const char*) override { return 0; }
    DWORD GetPhaseLength(DWORD) override { return 0; }
    float GetPhaseMovement(const char*, const char*) override { return 0; }
    float GetPhaseMovement(DWORD) override { return 0; }
    DWORD GetPhaseID(const char*, const char*) override { return 0; }
    void SetHeading(float, int) override {}
    DWORD SetCategoryAndPhase(const char*, const char*) override { return 0; }
    void SetParent(const Handle& parent) override
    {
        // Each change of parent adds an entry, with "-" for being detached, so a test can check
        // the order of attaching and letting go.
        parents.push_back(parent.IsNull() ? "-" : (rts ? rts->Name(parent) : "?"));
    }
    DWORD GetActCell() override { return 0; }
    bool GetData(_CCoordSystem<float>&, int&, int&, float&) override { return false; }
    const char* GetActPhaseName() override { return nullptr; }
    const char* GetNextPhaseName() override { return nullptr; }
    const char* EnumeratePhasenames(int, DWORD&) override { return nullptr; }
    // The const and the non-const form are separate virtual functions, so both are overridden to
    // give the same radius.
    float GetRadius() const override { return m_fPhysicalObjectRadius; }
    float GetRadius() override { return m_fPhysicalObjectRadius; }
    DWORD GetNumPhases() override { return 0; }
    void GetRenderPos(CRECamera&) override {}
    void SetMovementToUseFactor(float) override {}
};

class StepConfig : public PlainObject, public ISCO_SoundConfig
{
public:
    std::vector<int> asked;
    std::string file = "Steps\\GravelL.wav";
    bool answer = true;
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_SoundConfig)
            return OfferInterface(static_cast<ISCO_SoundConfig*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, a, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    bool GetStepSound(int set, int index, char* out) override
    {
        // The index is noted before any refusal, so a test sees which step was asked for even when
        // no sound comes back.
        asked.push_back(index);
        if (set != 0 || !answer)
            return false;
        // Copies the name with its terminator, so the caller's buffer must be large enough for
        // both.
        std::strcpy(out, file.c_str());
        return true;
    }
};

// The sound functions, recording; sounds are addresses in a small pool.
struct Sounds
{
    // The character receives these as plain function pointers, which carry no object, so all state
    // has to be static and is shared by every test in the process.
    static inline bool available = true;
    static inline bool loadOk = true;
    static inline bool playing = false;
    static inline std::vector<std::string> log;
    static inline char pool[64];
    static inline int next = 0;

    // Hands out addresses that serve as distinct non-null values and are never dereferenced here.
    // They repeat after 64 sounds, the 65th being equal to the first.
    static CSoundHandle* Make() { return reinterpret_cast<CSoundHandle*>(&pool[next++ % 64]); }
    static bool Available() { return available; }
    static bool Load(tagFilename* f, CSoundHandle** s, float mn, float mx)
    {
        // Distances are cut to whole numbers to keep the text stable, so 2.9 is logged as 2. The
        // entry comes before the loadOk check, so failed loads are logged too and leave the
        // caller's pointer untouched.
        log.push_back("load " + std::string(f->name) + " " + std::to_string(int(mn)) + " " + std::to_string(int(mx)));
        if (!loadOk)
            return false;
        *s = Make();
        return true;
    }
    static bool Play(CSoundHandle* s, const _CCoordSystem<float>*)
    {
        log.push_back(s ? "play" : "play null");
        return s != nullptr;
    }
    static bool IsPlaying(CSoundHandle*) { return playing; }
    static void Release(CSoundHandle*& s)
    {
        // Clears the caller's own pointer through the reference, so a second release or a later
        // play with it shows up as null.
        log.push_back("release");
        s = nullptr;
    }
    static bool StepLoad(tagFilename* f, CSoundHandle** s, float mn, float mx)
    {
        log.push_back("step load " + std::string(f->name) + " " + std::to_string(int(mn)) + " " +
                      std::to_string(int(mx)));
        if (!loadOk)
            return false;
        *s = Make();
        return true;
    }
    static bool StepPlay(CSoundHandle* s, const _CCoordSystem<float>*)
    {
        log.push_back(std::string("step play ") + (s ? "sound" : "null"));
        return s != nullptr;
    }
    static void StepRelease(CSoundHandle*& s)
    {
        log.push_back("step release");
        s = nullptr;
    }
    static CFigurantSound Table()
    {
        // The entries are matched to the members of CFigurantSound by position, so their order
        // must follow the order of that struct.
        return {&Available, &Load, &Play, &IsPlaying, &Release, &StepLoad, &StepPlay, &StepRelease};
    }
    // Restores the answers and empties the log. The pool counter runs on, so sounds made after a
    // reset differ from those made shortly before it.
    static void Reset()
    {
        available = true;
        loadOk = true;
        playing = false;
        log.clear();
    }
};

// A character whose motion state at a step the test chooses.
class TestFigurant : public Figurant
{
public:
    // Returned by StepState in place of the character's own answer, so step sounds can be tested
    // without running an animation.
    int state = ePT_WALK;
    TestFigurant(DWORD id) : Figurant(Guid(id), CGUID(CLSID_Figurant), nullptr) {}
    int StepState() override { return state; }
};
} // namespace figurant_test
