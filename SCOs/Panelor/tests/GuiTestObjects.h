// Small objects for the GUI's tests: a runtime with a file manager and an input device, a
// message receiver and a batch script that log what reaches them, and a level, a camera and a
// clickable object for the roll-over ray.
#pragma once

#include "TestRts.h"

#include "FakeInput.h"
#include "MemFileManager.h"
#include "TestObjects.h"

#include <GUIMessage.h>
#include <ISCO_Camera.h>
#include <ISCO_GUIMsgCallBack.h>
#include <ISCO_Player.h>
#include <ISCO_RollOver.h>
#include <ISCO_Script.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// The feedback of an editor, which names its view window.
class EditorFeedback : public ConsoleFeedback
{
public:
    // Null until a test sets it, which stands for an editor that has no view window.
    HWND window = nullptr;
    HWND GetViewWindow() override { return window; }
};

// Replaces the runtime's services with members that a test can fill and change directly. The
// getters read the members at the time of the call, so a change takes effect at the next request.
class GuiRts : public TestRts
{
public:
    aktenhof_test::MemFileManager files;
    // Not owned. While it is null the runtime reports that there is no input device, as in tests
    // that feed keys and mouse positions by hand.
    FakeInput* input = nullptr;
    Handle camera;
    EditorFeedback editor;
    bool inEditor = false; // the feedback is the editor's
    ISCOFeedback* GetFeedback() override { return inEditor ? &editor : TestRts::GetFeedback(); }
    IAktenhof* GetFileManager() override { return &files; }
    IEingabor* GetInputDevice() override { return input; }
    // Gives the address of the member, so a holder of the pointer sees a camera that the test
    // assigns later.
    Handle* GetCamera() override { return &camera; }
};

// Logs "bits group id name extra object" of every message.
class MsgReceiver : public RtsObject, public ISCO_GUIMsgCallBack
{
public:
    // The name is copied into a string, so the log stays readable after the sender's message is
    // gone.
    struct Msg
    {
        DWORD bits, group, id;
        std::string name;
        tagSCO object;
        DWORD extra;
    };
    std::vector<Msg> got;
    bool throws = false; // each message is logged, then the receiver throws

    MsgReceiver() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast picks the address of the interface base, which differs from that of the object;
        // other ids go on to RtsObject.
        if (id == ID_ISCO_GUIMsgCallBack)
            return OfferInterface(static_cast<ISCO_GUIMsgCallBack*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    void OnGuiMsg(tagGUIMsg* m) override
    {
        // A null name is logged as an empty string, because building a std::string from a null
        // pointer is undefined.
        got.push_back({m->bits, m->objectGroup, m->objectID, m->name ? m->name : "", m->object, m->extra});
        // The message is logged before the exception, so a test can still see that a failing
        // receiver was reached.
        if (throws)
            throw std::runtime_error("receiver failed");
    }
    // Reduces the log to the message bits in order of arrival, for tests that compare only the
    // sequence.
    std::vector<DWORD> Bits() const
    {
        std::vector<DWORD> out;
        for (const Msg& m : got)
            out.push_back(m.bits);
        return out;
    }
};

// Logs each call as "Function p1 p2 ..." with the pushed values (names, bools and numbers).
class LogScript : public RtsObject, public ISCO_Script
{
public:
    std::vector<std::string> calls;
    // The functions this script claims to have. Taking a name out makes FindRezitation return null
    // for it, as for a script without that handler.
    std::vector<std::string> functions{"OnMouseButton", "OnEnterObject", "OnLeaveObject", "OnKey",
                                       "OnMouseMove",   "OnMouseDown",   "OnMouseUp"};
    // The result of OnMouseDown alone; calls of other functions return true.
    bool downResult = true;
    int pops = 0;

    LogScript() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    bool RunScript(Handle) override { return false; }
    void* FindRezitation(const char* name) override
    {
        // The result is the address of the matching name, which serves as a non-null token and not
        // as something to run. Changing the list can make it invalid.
        for (const std::string& f : functions)
            if (f == name)
                return const_cast<char*>(f.c_str());
        return nullptr;
    }
    bool RunRezitation(const char* name, void*, Handle) override
    {
        // Builds the log line from the name and the parameters pushed so far, separated by spaces.
        // The parameters are not cleared here, so without a StackReset the next call would show
        // them again.
        std::string call = name;
        for (const std::string& p : m_Params)
            call += " " + p;
        calls.push_back(call);
        // strcmp gives 0 for a match, so a name other than OnMouseDown makes the left side true
        // and downResult is not looked at.
        return std::strcmp(name, "OnMouseDown") != 0 || downResult;
    }
    bool StackReset() override
    {
        m_Params.clear();
        return true;
    }
    bool StackPushParameter(DATATYPEID type, int, void* data, bool) override
    {
        if (type == DT_STRING64)
            m_Params.emplace_back(static_cast<const char*>(data));
        else if (type == DT_BOOL)
            m_Params.emplace_back(*static_cast<const bool*>(data) ? "true" : "false");
        else
        {
            // Other types are read as four raw bytes and printed as a signed number, with an "i"
            // before a DT_INT: 5 becomes "i5" as DT_INT and "5" otherwise, and an unsigned
            // 0xFFFFFFFF appears as "-1". The data must be at least four bytes long.
            int v = 0;
            std::memcpy(&v, data, 4);
            m_Params.push_back((type == DT_INT ? "i" : "") + std::to_string(v));
        }
        return true;
    }
    // Counts the pop and reports success, but leaves the three outputs and the logged parameters
    // as they were.
    bool StackPopParameter(DATATYPEID&, int&, void*&) override { return ++pops, true; }
    bool GetReturnValue(DATATYPEID&, int&, void*&) override { return false; }
    bool Compile(const char*) override { return false; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }

private:
    std::vector<std::string> m_Params;
};

class Clickable : public RtsObject, public ISCO_RollOver
{
public:
    std::string key;
    // The roll-over answer is fixed at true, so this flag alone separates an object that can be
    // clicked from one that merely reacts to the cursor.
    bool clickable = true;
    // Empty by default, so GetObjectToActivate names no other object unless a test sets one.
    Handle target;

    Clickable() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_RollOver)
            return OfferInterface(static_cast<ISCO_RollOver*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    const char* GetKeyName() override { return key.c_str(); }
    // The comma assigns first and then returns true. The name must not be null, since it is
    // assigned to a std::string.
    bool SetKeyName(const char* name) override { return key = name, true; }
    Handle GetObjectToActivate() override { return target; }
    bool ReactOnRollover() override { return true; }
    bool IsClickable() override { return clickable; }
};

// Objects along the ray with their distances, nearest first; it keeps the last ray asked for.
class RayLevel : public RecordingLevel
{
public:
    // The test supplies the order and the distances; nothing here sorts them or works them out
    // from the ray.
    std::vector<std::pair<Handle, float>> onLine;
    // Starts outside the screen, so a test can tell that no ray has been asked for yet.
    _Point2<float> asked{-1, -1};
    float reach = 0;
    // The index is not checked and must be below the count that GetNumObjectsOnLine returned.
    Handle GetObjectOnLine(int i) override { return onLine[size_t(i)].first; }
    float GetDistanceOfObjectOnLine(int i) override { return onLine[size_t(i)].second; }
    int GetNumObjectsOnLine(CRECamera&, const _Point2<float>& at, float range, bool) override
    {
        // The point and range are noted but filter nothing. With a range of 300 an object at 500
        // is still counted, so the caller has to compare the distances itself.
        asked = at;
        reach = range;
        return int(onLine.size());
    }
};

// A camera with constant answers. The direction is (0, 0, 1) for whatever screen point is asked,
// so the objects hit depend on the level's list and not on the view.
class RayCamera : public RtsObject, public ISCO_Camera
{
public:
    RayCamera() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Camera)
            return OfferInterface(static_cast<ISCO_Camera*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    void Render() override {}
    void SetFov(float) override {}
    float GetFov() const override { return 1; }
    void SetClippingPlanes(float, float) override {}
    float GetNearPlane() const override { return 1; }
    float GetFarPlane() const override { return 100; }
    _Point3<float> GetDirectionFromScreen(int, int) const override { return {0, 0, 1}; }
    CRECamera GetRECamera() const override { return CRECamera(); }
    _CCoordSystem<float> GetLastRenderPos() override { return _CCoordSystem<float>(); }
    void LookAt(tagVector) override {}
};

class RangePlayer : public RtsObject, public ISCO_Player
{
public:
    // The defaults differ so that the two ranges can be told apart: an object at distance 200 lies
    // within roll-over range but beyond click range.
    float click = 100, rollOver = 300;
    DWORD handed = 0;
    RangePlayer() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Player)
            return OfferInterface(static_cast<ISCO_Player*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    // Keeps the count of the latest hand-over, not a sum, and drops the pointer to the records.
    void SetInputData(tagCInputElement*, DWORD count) override { handed = count; }
    bool ThrowItem(Handle, float) override { return false; }
    Handle GetCharacter2() override { return Handle(); }
    bool LookAt(tagSCO) override { return false; }
    float GetClickRange() override { return click; }
    float GetRollOverRange() override { return rollOver; }
    void SetFirstPersonCamera(bool) override {}
    bool GetFirstPersonCamera() override { return false; }
    float GetMaxSpeed() override { return 0; }
};
