// Tastwerk: binds single keys, mouse movement and the two mouse buttons directly to script
// objects, past the GUI. While active it reads the frame's input events and, for every row of its
// dispatch list that matches an event, calls a fixed script function on the row's script object.
#pragma once

#include <ISCO_AssetInfo.h>
#include <ISCO_SzenarixFeedback.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <ScriptTypes.h>
#include <VarStructArray.h>
#include <tagSCO.h>

class IEingabor;
struct SInputEvent;

// One row of the dispatch list: a key index (0..133) or a mouse code (144..148), and the script
// object to call.
struct tagDispatchInput
{
    DWORD code;
    tagSCO target;
};
static_assert(sizeof(tagDispatchInput) == 20, "a dispatch row is stored as 20 bytes");

class Tastwerk : public RtsObject, public ISCO_SzenarixFeedback
{
public:
    static constexpr int Version = 1;
    static constexpr DATATYPEID DT_DISPATCHINPUT = ::DT_DISPATCHINPUT;
    static constexpr DWORD KeyCodes = 134;
    static constexpr DWORD MouseMoveFirst = 144, MouseMoveLast = 146, LeftButton = 147, RightButton = 148;

    // The DirectInput key code of a key index; 0 for an index that names no key.
    static DWORD KeyCodeOfIndex(DWORD index);

    Tastwerk(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    bool OnCopyObject(Handle& copy) override;
    bool SetObjectPos(void* value) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void ReleaseInterface() override;
    virtual bool GetAssetInfo(AssetInfoCallback callback);

    // The list size (an int) and the list (size x 20 bytes); false for a null buffer.
    bool GetDispatchListSize(void* value);
    bool SetDispatchListSize(void* value);
    bool GetDispatchList(void* value);
    bool SetDispatchList(void* value);
    DWORD GetListSize() const { return m_List.GetSize(); }

    // ISCO_SzenarixFeedback: the input script's name and template for the editor.
    void OnOpen() override;
    void OnClose() override;
    void OnConsoleChar(char c, int x, int y) override;
    void OnConsoleLButton(int x, int y) override;
    void OnAttributChanged(char* attribute) override;
    void OnPositionChanged() override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    void Dispatch(const SInputEvent& event);
    void Call(const tagSCO& target, const char* function, const SInputEvent& event, bool withDeltas);
    const char* ObjectName();

    CVarStructArray<tagDispatchInput> m_List;
    IEingabor* m_pInput = nullptr;
    char m_szDefaultName[64] = {};
};

class TastwerkFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 1;

    TastwerkFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {221A293E-4019-4ABB-A7EA-92CF9A890B40}
constexpr _GUID CLSID_Tastwerk = {0x221A293E, 0x4019, 0x4ABB, {0xA7, 0xEA, 0x92, 0xCF, 0x9A, 0x89, 0x0B, 0x40}};
