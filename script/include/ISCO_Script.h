// ISCO_Script (interface id 59): a script object's program, run by other objects. The order of
// the operations is the binary interface.
#pragma once

#include <Handle.h>
#include <IDatatypeManager.h>
#include <ISCO_Unknown.h>
#include <Interfaces.h>

class ISCO_Script : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Script;

    virtual bool RunScript(Handle caller) = 0;
    // The script function of that name, or null.
    virtual void* FindRezitation(const char* name) = 0;
    // function: what FindRezitation gave, or null to look the name up.
    virtual bool RunRezitation(const char* name, void* function, Handle caller) = 0;
    virtual bool StackReset() = 0;
    virtual bool StackPushParameter(DATATYPEID type, int count, void* data, bool copy) = 0;
    virtual bool StackPopParameter(DATATYPEID& type, int& count, void*& data) = 0;
    virtual bool GetReturnValue(DATATYPEID& type, int& count, void*& data) = 0;
    virtual bool Compile(const char* source) = 0;
    virtual void ClearEmbeddedScript() = 0;
    virtual bool IsEmbeddedScript() = 0;
    virtual char* GetScriptFileName() = 0;
    virtual bool SetScriptFileName(char* name) = 0;
    virtual bool SaveScript(bool embedded, char* fileName) = 0;
    virtual char* GetScriptCode() = 0;
    // The object's compiler.
    virtual void* GetCompiler() = 0;

protected:
    ~ISCO_Script() = default;
};
