// Takter: the motion command master. It locks one slave object, replays the motion commands of
// its Data text on the slave's ISCO_Motion one after another (the next one whenever the slave
// reports that its motion stopped or looped), and activates an end activator once when the text
// is done. In record mode its Run turns the user's key releases, through the Keybind text, into
// commands appended to Data, so that a sequence can be recorded and replayed later.
#pragma once

#include <ISCO_Master.h>
#include <ISCO_MotionCallback.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <cstdint>

struct CRECamera;
class ISCO_Motion;

class Takter : public RtsObject, public ISCO_Master, public ISCO_MotionCallback
{
public:
    static constexpr int Version = 1;
    // Data and Keybind are fixed texts of 256 bytes with their zero.
    static constexpr int TextSize = 256;
    // The buffer one command is scanned into while replaying.
    static constexpr int CommandSize = 30;
    // The longest command a key may be bound to.
    static constexpr int MaxBoundCommand = 20;
    static const char* const DefaultKeybind;

    Takter(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    Takter(const Takter& other) = default;
    Takter& operator=(const Takter& other) = default;
    ~Takter() override = default;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD value) override;
    void Deactivate(Handle deactivator, DWORD value) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    bool IsPosValid() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Member accessors in the attribute form (value points to the row's datatype).
    virtual bool SetSlaveCharacter(void* value);
    virtual bool GetSlaveCharacter(void* value);
    virtual bool GetReplayPos(void* value);
    virtual bool SetReplayPos(void* value);
    virtual bool GetKeybind(void* value);
    virtual bool SetKeybind(void* value);
    virtual bool GetRecordMode(void* value);
    virtual bool SetRecordMode(void* value);
    virtual bool GetLastMaster(void* value);
    virtual bool SetLastMaster(void* value);
    virtual bool GetEndActivator(void* value);
    virtual bool SetEndActivator(void* value);
    virtual bool GetEndActivatorCalled(void* value);
    virtual bool SetEndActivatorCalled(void* value);
    virtual void Render(CRECamera& camera);
    virtual Handle GetCharacter2();

    // The whole Data text out (at least TextSize bytes), and a new one in: the replay starts
    // over, at once while the master is active.
    bool GetData(char* out);
    bool SetData(const char* text);

    // ISCO_Master
    bool AquireControl(Handle requester, Handle slave) override;

    // ISCO_MotionCallback
    void OnMotionStopped(Handle slave) override;
    bool OnMotionLooped(Handle slave) override;
    void OnMotionCollision(Handle slave, Handle other) override;
    void OnMotionError(Handle slave, int error) override;

    // True when the command is known; with checkOnly nothing is sent and looping stays false.
    bool SendCommand(char* command, bool checkOnly, bool& looping);
    // The next token of Data at ReplayPos into out (size bytes); false, with ReplayPos kept,
    // for a malformed token.
    bool ScanCommand(ISCO_Motion* motion, char* out, int size);
    void CallNextCommand();
    void EndOfBufferArrived();
    // The command bound to the key into out (at least MaxBoundCommand + 1 bytes).
    bool GetCommandFromDIKName(const char* keyName, char* out);
    void DebugOut();

    // The key name of a DirectInput key code; "(?)" for a code without one.
    static const char* GetDIKName(std::uint8_t code);

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static bool GetDataX(RtsObject* object, void* value);
    static bool SetDataX(RtsObject* object, void* value);

    // Plain views for the object's own code and tests.
    const char* Data() const { return m_szData; }
    const char* Keybind() const { return m_szKeybind; }
    int ReplayPos() const { return m_iReplayPos; }
    bool RecordMode() const { return m_bRecordMode; }
    bool EndActivatorCalled() const { return m_bEndActivatorCalled; }
    const Handle& SlaveCharacter() const { return m_hSlaveCharacter; }
    const Handle& EndActivator() const { return m_hEndActivator; }
    const Handle& LastMaster() const { return m_hLastMaster; }

private:
    // What a sent command asks of the replay loop besides waiting for the slave's callback.
    enum class Next
    {
        Wait,
        Continue, // a turn: the following command goes out at once
        Restart,  // "R_START": the first command goes out at once
        Runaway,  // a second restart in one go: nothing of the text waits for the slave
    };

    // 1 with the bound command in out, 0 when no entry names the key, -1 for a damaged entry
    // (reported).
    int FindBinding(const char* keyName, char* out);
    // False when the master is inactive or the slave has no motion interface (reported).
    bool OnMotionCallback(Handle slave, const char* source);
    // The slave's heading in radians: the angle of its rotated local (0, 1, 0) from the x axis.
    double SlaveHeading();
    bool Message(int level, const char* source, const char* format, ...);

    Handle m_hSlaveCharacter;
    char m_szData[TextSize];
    int m_iReplayPos;
    char m_szKeybind[TextSize];
    bool m_bRecordMode;
    Handle m_hLastMaster;
    Handle m_hEndActivator;
    bool m_bEndActivatorCalled;

    // Replay bookkeeping, never stored: the loop that sends commands one after another, so that
    // turns and restarts need no recursion and a callback that arrives while a command is being
    // sent is taken up by the loop instead of starting a second one.
    Next m_eNext = Next::Wait;
    int m_iReplayDepth = 0;
    bool m_bCallbackPending = false;
    int m_iRestartsInLoop = 0;
};

class TakterFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 1;

    TakterFactory();
    // The version only; any stored version but 1 is refused.
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {4EFF3280-62E4-11D4-A5BD-009027A28363}
constexpr _GUID CLSID_Takter = {0x4EFF3280, 0x62E4, 0x11D4, {0xA5, 0xBD, 0x00, 0x90, 0x27, 0xA2, 0x83, 0x63}};
