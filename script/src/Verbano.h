// Verbano: the SCO that carries one script. Activating it or letting it run in the run list runs
// the whole program once; other objects call single script functions through ISCO_Script with
// arguments on its parameter stack; ISCO_Trigger fires the script function "OnTrigger". It owns
// its compiler, its own script variables and the cell of the last function's return value; the
// global script variables are shared by all script objects and stored with the class.
#pragma once

#include "CVarStorage.h"
#include "ISCO_RezitaCallback.h"
#include "ISCO_Script.h"
#include "ISCO_Trigger.h"
#include "IScriptError.h"

#include <DynString.h>
#include <ISCO_AssetInfo.h>
#include <ISCO_PrepareFiles.h>
#include <ISCO_SzenarixFeedback.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <Var.h>

#include <vector>

class CCompiler;
class CDataHolder;

class Verbano : public RtsObject,
                public ISCO_Script,
                public ISCO_Trigger,
                public ISCO_AssetInfo,
                public ISCO_PrepareFiles,
                public ISCO_RezitaCallback,
                public ISCO_SzenarixFeedback,
                public IScriptError
{
public:
    static constexpr int Version = 3;
    // The script file name that selects the embedded script, as does an empty one.
    static constexpr const char* EmbeddedName = "EMBEDDED";
    // The largest embedded block a record may carry.
    static constexpr DWORD MaxEmbeddedSize = 64u * 1024u * 1024u;

    Verbano(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    Verbano(const Verbano&) = delete;
    Verbano& operator=(const Verbano&) = delete;
    ~Verbano() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    bool IsPosValid() override;
    void OnBeforeDelete() override;
    bool OnCopyObject(Handle& copy) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Each copies the member to or from the value; always true.
    virtual bool GetLastFrameRun(void* value);
    virtual bool SetLastFrameRun(void* value);
    virtual bool GetRunEveryFrames(void* value);
    virtual bool SetRunEveryFrames(void* value);
    virtual bool GetDeactivateAfterRun(void* value);
    virtual bool SetDeactivateAfterRun(void* value);
    virtual bool GetAutoActivate(void* value);
    virtual bool SetAutoActivate(void* value);
    virtual bool GetRunIntervall(void* value);
    virtual bool SetRunIntervall(void* value);
    // With AutoActivate: deactivate / activate the object.
    virtual void UnloadDetailData();
    virtual void LoadDetailData();

    // ISCO_Script
    bool RunScript(Handle caller) override;
    void* FindRezitation(const char* name) override;
    bool RunRezitation(const char* name, void* function, Handle caller) override;
    bool StackReset() override;
    bool StackPushParameter(DATATYPEID type, int count, void* data, bool copy) override;
    bool StackPopParameter(DATATYPEID& type, int& count, void*& data) override;
    bool GetReturnValue(DATATYPEID& type, int& count, void*& data) override;
    bool Compile(const char* source) override;
    void ClearEmbeddedScript() override;
    bool IsEmbeddedScript() override;
    char* GetScriptFileName() override;
    bool SetScriptFileName(char* name) override;
    bool SaveScript(bool embedded, char* fileName) override;
    char* GetScriptCode() override;
    void* GetCompiler() override;

    // ISCO_Trigger
    void PushTriggerData(DATATYPEID type, void* data) override;
    void DoTrigger() override;

    // ISCO_AssetInfo: the script file, when there is one; false in every case.
    bool GetAssetInfo(AssetInfoCallback callback) override;

    // ISCO_PrepareFiles: nothing to prepare.
    void PrepareFiles(int priority) override;
    void ReleaseFiles() override;

    // ISCO_RezitaCallback
    bool SetGlobalVar(const char* name, const void* data, DWORD size) override;
    bool GetGlobalVar(const char* name, void** data, DWORD* size) override;
    bool DelGlobalVar(const char* name) override;
    bool SetVar(const char* name, const void* data, DWORD size) override;
    bool GetVar(const char* name, void** data, DWORD* size) override;
    bool DelVar(const char* name) override;
    bool GetSCONamePrefix(char* buffer, int size) override;

    // ISCO_SzenarixFeedback
    void OnOpen() override;
    void OnClose() override;
    void OnConsoleChar(char c, int x, int y) override;
    void OnConsoleLButton(int x, int y) override;
    void OnAttributChanged(char* attribute) override;
    void OnPositionChanged() override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    // IScriptError: the compiler's messages, as runtime messages at level 2 and 1.
    void Error(DWORD, DWORD, const char* text) override;
    void Warning(DWORD, DWORD, const char* text) override;

    // Empties "Script.log", stores the name and, once loaded, reloads the script.
    bool SetScriptFile(const void* value);
    // 0 frees the data; another size gives a new zero-filled block (false when it cannot).
    bool SetEmbeddedSize(const void* size);

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static bool GetScriptFileX(RtsObject* object, void* value);
    static bool SetScriptFileX(RtsObject* object, void* value);
    static bool GetEmbeddedSizeX(RtsObject* object, void* value);
    static bool SetEmbeddedSizeX(RtsObject* object, void* value);
    static bool GetEmbeddedX(RtsObject* object, void* value);
    static bool SetEmbeddedX(RtsObject* object, void* value);
    static bool GetLastFrameRunX(RtsObject* object, void* value);
    static bool SetLastFrameRunX(RtsObject* object, void* value);
    static bool GetRunEveryFramesX(RtsObject* object, void* value);
    static bool SetRunEveryFramesX(RtsObject* object, void* value);
    static bool GetDeactivateAfterRunX(RtsObject* object, void* value);
    static bool SetDeactivateAfterRunX(RtsObject* object, void* value);
    static bool GetAutoActivateX(RtsObject* object, void* value);
    static bool SetAutoActivateX(RtsObject* object, void* value);
    static bool GetRunIntervallX(RtsObject* object, void* value);
    static bool SetRunIntervallX(RtsObject* object, void* value);

    // The global script variables, stored with the class's factory record.
    static CVarStorage sm_GlobalVarStorage;

protected:
    // Copies the rows of one class's own table from this object to the copy, getter to setter.
    bool CopyRows(const Attribute* rows, DWORD count, Handle& copy);
    const char* ObjectName();

    CVar<DWORD> m_dwLastFrameRun;
    CVar<DWORD> m_dwRunEveryFrames;
    CVar<bool> m_bDeactivateAfterRun;
    CVar<bool> m_bAutoActivate;
    CVar<DWORD> m_dwRunIntervall;

private:
    using SetVerbanoFn = void (*)(Handle);
    struct TriggerData
    {
        DATATYPEID type;
        void* data;
    };

    void Bind(const Handle& caller);
    void LoadScriptFromFile();
    void ReportCompile(bool compiled);

    DWORD m_dwEmbeddedSize = 0;
    BYTE* m_pEmbedded = nullptr;
    Handle m_hCaller;
    CVarStorage m_Vars;
    char m_szDefaultName[64] = {};
    char m_szDefaultCode[256] = {};
    std::vector<TriggerData> m_Trigger;
    CDataHolder* m_pReturnValue = nullptr;
    CDynString m_ScriptFile;
    bool m_bLoaded = false;
    CCompiler* m_pCompiler = nullptr;
    IDatatypeManager* m_pDatatypes = nullptr;
    SetVerbanoFn m_pfnSetVerbano = nullptr;
    SetVerbanoFn m_pfnSetVerbanoCaller = nullptr;
};

class VerbanoFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 3;

    VerbanoFactory();
    // The version, then the global script variables (from version 3 on).
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {A832C041-4B67-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_Verbano = {0xA832C041, 0x4B67, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
