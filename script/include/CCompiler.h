// CCompiler: the compiled program of one script and the services its nodes use. This holds
// compiling a text with the grammar, the precompiled stream "PCSF", the trace and message
// channel, the return and break flags and the parameter stack.
#pragma once

#include <IDatatypeManager.h>
#include <ISerialize.h>
#include <plat/WinTypes.h>

class CDataHolder;
class CDataHolderStack;
class CDynString;
class CNode;
class CPatternStruct;
class IScriptError;

class CCompiler : public ISerialize
{
public:
    static constexpr int LogBufferSize = 4096;
    // How much of the text left over the compiler error shows.
    static constexpr int StopContext = 62;
    static constexpr DWORD ArgumentStackSize = 8192;

    // The library's bridge exports for object access; their signatures belong to the library.
    using BridgeFunction = void (*)();

    CCompiler();
    CCompiler(const CCompiler&) = delete;
    CCompiler& operator=(const CCompiler&) = delete;

    // Reads or writes the precompiled form: "PCSF", the source text, the root's class id (-1
    // for an empty program) and the root's stored form.
    int Serialize(IClassStorage* storage) override;
    virtual ~CCompiler();

    // Compiles the text against the grammar, replacing the previous program. A null or empty
    // text changes nothing and succeeds.
    bool Compile(const char* source, CPatternStruct* grammar);
    // Deletes the program and empties the source text.
    void Clear();
    void SetSource(const char* source);
    const char* GetSource() const;
    void SetErrorSink(IScriptError* sink) { m_pErrorSink = sink; }
    void SetDatatypeManager(IDatatypeManager* manager) { m_pDatatypeManager = manager; }
    IDatatypeManager* GetDatatypeManager() const { return m_pDatatypeManager; }
    CNode* GetRoot() const { return m_pRoot; }
    bool IsLinked() const { return m_bLinked != 0; }
    // The function declaration of that name, or NULL.
    CNode* FindFunction(const char* name) const;

    // Binds the function library once; false when a module was set already, the module is null
    // or a bridge export is missing (the ones found before it stay bound).
    bool SetFunctionLibrary(HMODULE library);
    HMODULE GetFunctionLibrary() const { return m_hLibrary; }
    // An export of the library; NULL without a library or when it is not exported.
    void* GetProc(const char* name) const;
    // Asks the library whether a script function raised an exception since the last question
    // (and clears the mark); false with a library that cannot tell.
    bool TakeLibraryException() const { return m_pTakeException && m_pTakeException() != 0; }
    BridgeFunction SCOSetAttribut = nullptr;
    BridgeFunction SCOGetAttribut = nullptr;
    BridgeFunction SCOFreeAttribut = nullptr;
    BridgeFunction SCOFreeCompiler = nullptr;
    BridgeFunction SCOGetCompiler = nullptr;
    BridgeFunction SCOGetInterface = nullptr;
    BridgeFunction SCOFreeInterface = nullptr;
    BridgeFunction SCOGetSCO = nullptr;

    // Links on the first run (and again after a failed link), then runs the whole program.
    bool Run();
    // One script function with the arguments on the parameter stack; function may be given
    // when the caller found it already.
    bool RunFunction(const char* name, CDataHolder* result, CNode* function = nullptr);

    // The argument stack of native calls: the value pushed last lies lowest and is the first
    // argument. Every push takes its size padded to 4 bytes; a push that does not fit is
    // refused and gives 0. By reference the value's data address is pushed, pointer-sized.
    DWORD PushValue(CDataHolder* value, bool byReference, DWORD size);
    DWORD Push(const void* data, DWORD size);
    void Pop(void* out, DWORD size);
    void* GetTop() const { return m_pArgumentTop; }
    // Whether a push of size bytes would still fit the argument stack.
    bool HasArgumentRoom(DWORD size) const
    {
        return (size + 3u) / 4u * 4u <= static_cast<DWORD>(m_pArgumentTop - m_pArguments);
    }

    // Into the trace file and, through the error sink, to the owner: level 0 as a warning,
    // any other as an error.
    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    void SetReturning() { m_bReturning = 1; }
    bool IsReturning() const { return m_bReturning != 0; }
    void ClearReturning() { m_bReturning = 0; }
    CDataHolderStack* GetParameterStack() const { return m_pParameters; }

    // Read and written directly by the loop and break nodes.
    int m_bBreaking = 0;

private:
    void DeleteProgram();
    bool LinkOnce();
    int ReadPrecompiled(IClassStorage* storage);
    int WritePrecompiled(IClassStorage* storage);

    IDatatypeManager* m_pDatatypeManager = nullptr;
    CNode* m_pRoot = nullptr;
    int m_bLinked = 0;
    HMODULE m_hLibrary = nullptr;
    unsigned char* m_pArguments;
    int (*m_pTakeException)() = nullptr;
    unsigned char* m_pArgumentTop;
    IScriptError* m_pErrorSink = nullptr;
    int m_bReturning = 0;
    CDataHolderStack* m_pParameters;
    CDynString* m_pSource;
};
