// CCompiler: the compiled program of one script and the services its nodes use. This holds
// compiling a text with the grammar, the precompiled stream "PCSF", the trace and message
// channel, the return and break flags and the parameter stack.
#pragma once

#include <IDatatypeManager.h>
#include <ISerialize.h>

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
    int ReadPrecompiled(IClassStorage* storage);
    int WritePrecompiled(IClassStorage* storage);

    IDatatypeManager* m_pDatatypeManager = nullptr;
    CNode* m_pRoot = nullptr;
    int m_bLinked = 0;
    IScriptError* m_pErrorSink = nullptr;
    int m_bReturning = 0;
    CDataHolderStack* m_pParameters;
    CDynString* m_pSource;
};
