// Test doubles around an item: a runtime that records activations, moves and feedback lines and
// can refuse moves, a character that records what is done to its hands, a script object whose
// functions answer as told and write their out parameters, a plain body with a velocity, and item
// sound functions that record what they are asked.
#pragma once

#include "Trovel.h"

#include <FakeRts.h>
#include <ISCO_Character2.h>
#include <ISCO_Script.h>
#include <Massoria.h>
#include <TestObjects.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace trovel_test
{
// The number goes into the first field and the last byte is fixed, so even Guid(0) differs from a
// null GUID. Equal numbers give equal GUIDs, so objects in one runtime need different ones.
inline CGUID Guid(DWORD n)
{
    _GUID g{};
    g.Data1 = n;
    g.Data4[7] = 0x7A;
    return CGUID(g);
}

class LineFeedback : public RecordingFeedback
{
public:
    // Only the text is kept, in the order of the calls; the first argument is dropped. Attribute
    // changes are not among these lines but in the base's own list.
    std::vector<std::string> lines;
    bool PrintLine(const char*, const char* text) override
    {
        lines.push_back(text);
        return true;
    }
};

// Calls that activate, deactivate or move are written to the log and also carried out, so a test
// can check both the order of the calls and the state they leave. Time stands still unless a test
// sets it.
class TRts : public FakeRts
{
public:
    LineFeedback lines;
    DWORD now = 0;
    std::vector<std::string> log;
    // Moves into these containers are refused.
    std::set<std::string> refuseMovesInto;

    ISCOFeedback* GetFeedback() override { return &lines; }
    DWORD GetTime() override { return now; }
    void Activate(Handle, Handle target, bool, bool) override
    {
        log.push_back("activate " + Name(target));
        SetActive(target, true);
    }
    void Deactivate(Handle, Handle target, bool) override
    {
        log.push_back("deactivate " + Name(target));
        SetActive(target, false);
    }
    bool MoveObject(Handle parent, Handle object) override
    {
        // The refusal comes first, so it also meets an object that is already in that container.
        // It leaves no entry in the log.
        if (refuseMovesInto.count(Name(parent)))
            return false;
        // Moving an object to where it already is succeeds without an entry, so the log holds only
        // moves that change the parent.
        Handle current;
        GetParent(&current, object);
        if (current == parent)
            return true;
        log.push_back("move " + Name(object) + " to " + Name(parent));
        return FakeRts::MoveObject(parent, object);
    }
    std::string Name(const Handle& h)
    {
        // A null handle reads as "-" and one the runtime has no name for as "?", so a log line can
        // be put together for either.
        if (h.IsNull())
            return "-";
        const char* n = GetName(h);
        return n ? n : "?";
    }
    std::string ParentName(const Handle& h)
    {
        Handle parent;
        GetParent(&parent, h);
        return Name(parent);
    }
    bool Said(const std::string& text) const
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
    int Count(const std::string& text) const
    {
        // Messages are counted, not occurrences: one that holds the text twice adds one.
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [&](const std::string& m) { return m.find(text) != std::string::npos; }));
    }
};

// A character: its right hand and what was done to it.
class Character : public PlainObject, public ISCO_Character2
{
public:
    // The hand and take functions use this pointer to name the item, so it has to be set before
    // they are called. The fixture's Make does that.
    TRts* rts = nullptr;
    Handle right;
    bool takeOk = true;
    std::vector<std::string> log;

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Character2)
            return OfferInterface(static_cast<ISCO_Character2*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    // RtsObject's version is named outright, so a call through either base class ends there.
    // ReleaseInterface below does the same.
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, a, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    tagSCO GetLeftHand() override { return tagSCO{}; }
    tagSCO GetRightHand() override { return right.ToSCO(); }
    bool SetLeftHand(tagSCO) override { return true; }
    bool SetRightHand(tagSCO item, bool) override { return SetRightHand(item); }
    bool SetRightHand(tagSCO item) override
    {
        right = Handle(item);
        log.push_back("hand " + rts->Name(right));
        return true;
    }
    bool Throw(const tagVector&) override { return false; }
    bool IsObjectVisible(tagSCO) override { return false; }
    bool IsObjectVisibleInCone(tagSCO, bool) override { return false; }
    bool DropItem(tagSCO) override { return false; }
    // The request is only noted and answered. The right hand keeps what it held, and the item is
    // not moved.
    bool TakeItem(tagSCO item, bool intoRightHand) override
    {
        log.push_back("take " + rts->Name(Handle(item)) + (intoRightHand ? " into hand" : ""));
        return takeOk;
    }
    bool GiveItemToTarget(tagSCO, tagSCO, bool) override { return false; }
    void OnNoiseEvent(tagSCO) override {}
    void OnUserEvent(tagSCO, int, tagSCO) override {}
};

// A script object whose functions answer as told. Parameters must be pushed by reference; the
// function writes `command` into an item-command parameter and `made` into the second object
// parameter, as item scripts do.
class Script : public PlainObject, public ISCO_Script
{
public:
    // The pointer leads to the caller's own variable. RunRezitation reads it and writes through
    // it, so the variable has to live until the run is over.
    struct Pushed
    {
        DATATYPEID type;
        void* data;
    };
    TRts* rts = nullptr;
    std::set<std::string> functions;
    std::vector<std::string> calls;
    bool failReset = false;
    bool failRun = false;
    bool failReturn = false;
    // Type and count can be changed to hand the caller an answer in a form it does not expect.
    DATATYPEID returnType = DT_BOOL;
    int returnCount = 1;
    BYTE answer[4] = {1, 0, 0, 0};
    std::int32_t command = 0;
    Handle made;
    Handle wroteObject; // what OnCombine-like hooks write into their only object parameter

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

    void Answer(bool value) { answer[0] = value ? 1 : 0; }

    bool RunScript(Handle) override { return true; }
    void* FindRezitation(const char* name) override
    {
        // The address of the name inside the set serves as the function's handle. It holds while
        // that entry stays in the set, even if others are added. Assigning a whole new set calls
        // for a new lookup.
        const auto it = functions.find(name ? name : "");
        return it == functions.end() ? nullptr : const_cast<std::string*>(&*it);
    }
    bool RunRezitation(const char* name, void* function, Handle caller) override
    {
        std::string call = name ? name : (function ? *static_cast<std::string*>(function) : "?");
        // A caller may pass the name, the handle or both. If both are given and disagree, the log
        // entry says so, and a comparison with the expected call fails.
        if (function && name && *static_cast<std::string*>(function) != name)
            call += "(mismatch)";
        if (!(caller == Handle()))
            call += " by " + rts->Name(caller);
        int objects = 0;
        for (const Pushed& p : m_Pushed)
        {
            if (p.type == DT_SCO)
            {
                GUID g;
                std::memcpy(&g, p.data, 16);
                // The name is noted before the parameter is overwritten, so the log shows what the
                // caller passed in and not the result.
                call += " " + rts->Name(Handle(g));
                // The second object parameter is the new item a combination makes.
                if (++objects == 2 || (m_Pushed.size() == 1 && !wroteObject.IsNull()))
                {
                    // With two objects, the second one receives `made`. A single object is
                    // overwritten only if it is the sole parameter and wroteObject is set, as when
                    // OnCombine passes just the other item.
                    const Handle out = objects == 2 ? made : wroteObject;
                    const _GUID w = out.Get();
                    std::memcpy(p.data, &w, 16);
                }
            }
            else if (p.type == Trovel::DT_ITEMCOMMAND)
            {
                std::int32_t c;
                // The incoming command goes into the log and is then replaced by `command`, so a
                // test sees both directions of the parameter.
                std::memcpy(&c, p.data, 4);
                call += " cmd" + std::to_string(c);
                std::memcpy(p.data, &command, 4);
            }
            else
                call += " type" + std::to_string(DWORD(p.type));
        }
        calls.push_back(call);
        // A failing run has still logged its call and written its parameters. Only the answer
        // tells the caller that it failed.
        return !failRun;
    }
    bool StackReset() override
    {
        // The parameters are dropped even if the call is told to report failure.
        m_Pushed.clear();
        return !failReset;
    }
    bool StackPushParameter(DATATYPEID type, int count, void* data, bool copy) override
    {
        // Only a single value passed by reference is accepted. A copy would keep the script's
        // result from reaching the caller's variable.
        if (count != 1 || copy || !data)
            return false;
        m_Pushed.push_back({type, data});
        return true;
    }
    bool StackPopParameter(DATATYPEID&, int&, void*&) override { return false; }
    bool GetReturnValue(DATATYPEID& type, int& count, void*& data) override
    {
        if (failReturn)
            return false;
        type = returnType;
        count = returnCount;
        // The caller gets a pointer into this object, not a copy, so the value must be read while
        // the script object lives.
        data = answer;
        return true;
    }
    bool Compile(const char*) override { return true; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }

private:
    std::vector<Pushed> m_Pushed;
};

// The item-sound functions, recording; sounds are addresses in a small pool.
struct Sounds
{
    // The sound table holds plain functions without an object, so their settings and log are
    // static and shared. The fixture resets them for each test.
    static inline bool available = true;
    static inline bool loadOk = true;
    static inline bool playOk = true;
    static inline bool playing = false;
    static inline std::vector<std::string> log;
    // A sound is just an address in here and nothing is stored behind it. Sixteen sounds in a row
    // are distinct, and the seventeenth gets the first address again. Reset leaves the counter
    // running.
    static inline char pool[16];
    static inline int next = 0;

    static void Reset()
    {
        available = loadOk = playOk = true;
        playing = false;
        log.clear();
    }
    static CTrovelSound Table() { return {&Available, &Load, &Play, &IsPlaying, &Release}; }
    static bool Available() { return available; }
    static bool Load(tagFilename* f, CSoundHandle** s, float mn, float mx)
    {
        // The old sound goes first, so the log reads "release" and then "load". Release also
        // clears the handle, so a failed load leaves the caller with null and not with the old
        // sound.
        if (*s)
            Release(*s);
        // The distances are cut to whole numbers, so 250.7 is logged as 250.
        log.push_back("load " + std::string(f->name) + " " + std::to_string(int(mn)) + " " + std::to_string(int(mx)));
        if (!loadOk)
            return false;
        *s = reinterpret_cast<CSoundHandle*>(&pool[next++ % 16]);
        return true;
    }
    static bool Play(CSoundHandle* s, const _CCoordSystem<float>* pos)
    {
        log.push_back(s && pos ? "play" : "play without sound");
        return playOk;
    }
    static bool IsPlaying(CSoundHandle*) { return playing; }
    static void Release(CSoundHandle*& s)
    {
        log.push_back("release");
        // The handle comes in by reference, so the caller's own variable is cleared.
        s = nullptr;
    }
};

// The fixture the item tests share: the runtime, the frame time, the sound functions.
class ItemFixture
{
public:
    ItemFixture()
    {
        // The runtime is put in place before a test body can create an item. The type sizes are
        // those of the data types the item tests work with.
        rts.SetAsRuntime();
        rts.types.sizes[DT_FILENAME] = 256;
        rts.types.sizes[DT_STRING64] = 64;
        rts.types.sizes[Trovel::DT_ITEMCOMMAND] = 4;
        Tessaro::m_pdwFrameTime = &frame;
        // The real table is kept before the fake one replaces it, since s_Sound is static and
        // would otherwise stay changed for later tests.
        m_SavedSound = Trovel::s_Sound;
        Trovel::s_Sound = Sounds::Table();
        Sounds::Reset();
    }
    ~ItemFixture()
    {
        Trovel::s_Sound = m_SavedSound;
        // The static pointer led to this fixture's `frame`, which is about to end.
        Tessaro::m_pdwFrameTime = nullptr;
    }

    std::unique_ptr<Trovel> MakeItem(const char* name)
    {
        // Numbers run from 701 upwards, one for each item of a test. The caller owns the item, and
        // the runtime is only given its address.
        auto t = std::make_unique<Trovel>(Guid(++serial), CGUID(CLSID_Trovel), nullptr);
        rts.Add(t.get(), name);
        // Loading is ended here because AfterLoad is not called for these items. A test that reads
        // a record calls it itself.
        t->SetLoading(false);
        return t;
    }
    template <class T> std::unique_ptr<T> Make(const char* name)
    {
        auto o = std::make_unique<T>();
        rts.Add(o.get(), name);
        // T needs a member named rts, as Character and Script have. Objects without one are made
        // by MakePlain.
        o->rts = &rts;
        return o;
    }
    std::unique_ptr<PlainObject> MakePlain(const char* name)
    {
        auto o = std::make_unique<PlainObject>();
        rts.Add(o.get(), name);
        return o;
    }

    TRts rts;
    DWORD frame = 20;
    DWORD serial = 700;

private:
    CTrovelSound m_SavedSound{};
};
} // namespace trovel_test
