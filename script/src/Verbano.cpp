/*
 * Implements a runtime object that owns a script compiler, fills it from a script file or an
 * embedded block, and runs the whole script or one named function. Loading ends in AfterLoad,
 * which picks the source from the stored file name; setting the ScriptFile attribute later repeats
 * it. Before a run, the function library is told which object is running and who called it.
 * Arguments travel over the compiler's parameter stack, and a function's result stays in one cell
 * until the next function call. The rest of the code saves, copies and exposes this state as
 * attributes and interfaces.
 */
#include "Verbano.h"

#include "CByteStorage.h"
#include "CCompiler.h"
#include "CDataHolder.h"
#include "CDataHolderStack.h"
#include "CNode.h"
#include "ScriptLoading.h"
#include "VerbanoGrammar.h"

#include <CCompoundStorage.h>
#include <CLocalStorage.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <PlugIn.h>
#include <RtsGlobals.h>
#include <SCOVersion.h>

#include <plat/Module.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

// One store for all Verbano objects, saved by the factory and not by the single object.
CVarStorage Verbano::sm_GlobalVarStorage;

namespace
{
// The null entry marks the end of the list.
const char* const s_Groups[] = {"Scripting", nullptr};

// Gives null without a runtime, so callers test the result before each use.
ISCOFeedback* Feedback()
{
    return g_pRTS ? g_pRTS->GetFeedback() : nullptr;
}

// The cast is unchecked: the static attribute functions must be handed a Verbano.
Verbano* Self(RtsObject* object)
{
    return static_cast<Verbano*>(object);
}
} // namespace

// ---- construction ----------------------------------------------------------------------------

Verbano::Verbano(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor), m_dwLastFrameRun(0), m_dwRunEveryFrames(0),
      m_bDeactivateAfterRun(true), m_bAutoActivate(false), m_dwRunIntervall(0)
{
    m_pCompiler = new CCompiler();
    m_pDatatypes = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    // Without a runtime there is nowhere to report to, so the missing parts are only reported when
    // g_pRTS is set. Construction goes on in either case, and the setters are tested again before
    // they are called.
    if (!m_pDatatypes && g_pRTS)
        g_pRTS->Message(2, "Verbano", "IDatatypeManager not set in RTS");
    HMODULE library = g_pRTS ? g_pRTS->GetFunctionLibrary() : nullptr;
    m_pfnSetVerbano = plat::Module::Function<SetVerbanoFn>(library, "SetVerbano");
    if (!m_pfnSetVerbano && g_pRTS)
        g_pRTS->Message(2, "Verbano", "SetVerbano not found in Rezita.DLL");
    m_pfnSetVerbanoCaller = plat::Module::Function<SetVerbanoFn>(library, "SetVerbanoCaller");
    if (!m_pfnSetVerbanoCaller && g_pRTS)
        g_pRTS->Message(2, "Verbano", "SetVerbanoCaller not found in Rezita.DLL");
    m_pCompiler->SetErrorSink(this);
    m_pCompiler->SetDatatypeManager(m_pDatatypes);
    m_pCompiler->SetFunctionLibrary(library);
    // Created after SetDatatypeManager, because the cell takes the manager from the compiler.
    m_pReturnValue = new CDataHolder(m_pCompiler, m_pCompiler->GetDatatypeManager());
    if (ISCOFeedback* feedback = Feedback())
        feedback->OpenConsole(ObjectName(), 40, 25);
}

Verbano::~Verbano()
{
    // The cell and the stacks refer to the compiler, so they go before it.
    delete m_pReturnValue;
    delete m_pCompiler;
    // The block comes from calloc in SetEmbeddedSize, so it goes back through free and not delete.
    std::free(m_pEmbedded);
}

// Never returns null, so the result can go straight into a %s format.
const char* Verbano::ObjectName()
{
    const char* name = GetName();
    return name ? name : "";
}

// ---- loading the script ----------------------------------------------------------------------

void Verbano::AfterLoad()
{
    RtsObject::AfterLoad();
    // From here on SetScriptFile reloads the script at once; before this it only stores the name.
    m_bLoaded = true;
    // Emptied first, so that an object with neither a file nor a block does not keep an earlier
    // script.
    m_pCompiler->Clear();
    const char* file = m_ScriptFile.GetString();
    // An empty name and EmbeddedName both select the embedded block; any other name is a file, and
    // then the block is not looked at even if there is one.
    if (file[0] != '\0' && std::strcmp(file, EmbeddedName) != 0)
    {
        LoadScriptFromFile();
        return;
    }
    if (m_pEmbedded)
    {
        std::string message;
        if (!LoadEmbeddedScript(*m_pCompiler, m_pEmbedded, m_dwEmbeddedSize, ObjectName(), &message) && g_pRTS)
            g_pRTS->Message(2, "Verbano", "%s", message.c_str());
    }
}

void Verbano::LoadScriptFromFile()
{
    const char* file = m_ScriptFile.GetString();
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    CCompoundStorage storage(files);
    std::vector<BYTE> bytes;
    bool opened = files && SUCCEEDED(storage.Open(file, 1));
    if (opened)
    {
        bytes.resize(storage.GetSize());
        // An empty file counts as opened: there is nothing to read, and it goes on to the loading
        // steps below.
        opened = bytes.empty() || SUCCEEDED(storage.Read(bytes.data(), static_cast<DWORD>(bytes.size())));
        storage.Close();
    }
    if (!opened)
    {
        if (g_pRTS)
            g_pRTS->Message(2, "Verbano", "Can not open script-file '%s' in '%s'", file, ObjectName());
        m_pCompiler->Clear();
        return;
    }
    // A precompiled stream is taken as it is; anything else, also a text that merely begins
    // with "PCSF", is compiled.
    CByteStorage stream;
    stream.OpenRead(bytes.data(), static_cast<DWORD>(bytes.size()));
    if (m_pCompiler->Serialize(&stream))
        return;
    // The file's bytes have no closing NUL, which the compiler's const char* arguments need; the
    // string adds it.
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    m_pCompiler->SetSource(text.c_str());
    ReportCompile(m_pCompiler->Compile(text.c_str(), VerbanoGrammar()));
}

void Verbano::ReportCompile(bool compiled)
{
    if (!g_pRTS)
        return;
    if (compiled)
        g_pRTS->Message(0, "Verbano", "Compiling script-file '%s' in '%s' succeeded", m_ScriptFile.GetString(),
                        ObjectName());
    else
        g_pRTS->Message(2, "Verbano", "Error compiling script-file '%s' in '%s'", m_ScriptFile.GetString(),
                        ObjectName());
}

// Compiles text handed in by the caller. The stored file name and the embedded block stay as they
// are; SaveScript is the step that keeps the result.
bool Verbano::Compile(const char* source)
{
    m_pCompiler->SetSource(source);
    const bool compiled = m_pCompiler->Compile(source, VerbanoGrammar());
    ReportCompile(compiled);
    return compiled;
}

// ---- running ---------------------------------------------------------------------------------

void Verbano::Bind(const Handle& caller)
{
    // Tells the library the caller and this object, and remembers the caller, because Run passes
    // m_hCaller to the library again. A later Run without a new caller therefore still uses this
    // one.
    if (m_pfnSetVerbanoCaller)
        m_pfnSetVerbanoCaller(caller);
    m_hCaller = caller;
    if (m_pfnSetVerbano)
        m_pfnSetVerbano(m_hSelf);
}

// Runs the whole script and returns m_dwRunIntervall, also after a failed run; only a missing
// compiler gives 0. The time argument is not used.
DWORD Verbano::Run(DWORD)
{
    if (!m_pCompiler)
        return 0;
    // Both handles are set anew before each run, since the library holds them outside this object
    // and another script may have set its own.
    if (m_pfnSetVerbanoCaller)
        m_pfnSetVerbanoCaller(m_hCaller);
    if (m_pfnSetVerbano)
        m_pfnSetVerbano(m_hSelf);
    bool ran = false;
    bool thrown = false;
    try
    {
        ran = m_pCompiler->Run();
    }
    catch (...)
    {
        // An exception leaves ran false, so it takes the same failure path below as a script that
        // reports an error; the flag only chooses the message.
        thrown = true;
    }
    if (!ran && g_pRTS)
    {
        if (thrown)
            g_pRTS->Message(2, "Verbano::Run()",
                            "Exception in '%s' while running Script '%s' (%s) - Verbano is set to inactive!",
                            g_pRTS->GetContext(), ObjectName(), m_ScriptFile.GetString());
        else
            g_pRTS->Message(2, "Verbano::Run()", "Error while running Script '%s' (%s) - Verbano is set to inactive!",
                            ObjectName(), m_ScriptFile.GetString());
        // A failed script is deactivated whatever m_bDeactivateAfterRun says.
        g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
    }
    // This also covers successful runs. The IsActive test leaves out an object that is not active,
    // such as one started directly through RunScript.
    if (m_bDeactivateAfterRun && m_hSelf.IsActive() && g_pRTS)
        g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
    return m_dwRunIntervall;
}

void Verbano::Activate(Handle activator, DWORD time)
{
    // Stored before Run, which hands m_hCaller to the library.
    m_hCaller = activator;
    Run(time);
}

bool Verbano::RunScript(Handle caller)
{
    Bind(caller);
    Run(g_pRTS ? g_pRTS->GetTime() : 0);
    // True means that the run was started; a script failure is reported through messages and
    // deactivation.
    return true;
}

// The result is an opaque handle for RunRezitation, which casts it back to CNode*. It belongs to
// this object's compiler and must be passed to the same object.
void* Verbano::FindRezitation(const char* name)
{
    return m_pCompiler->FindFunction(name);
}

bool Verbano::RunRezitation(const char* name, void* function, Handle caller)
{
    Bind(caller);
    // Cleared before the argument check, so that a refused or failed call does not leave the
    // previous call's result for GetReturnValue.
    m_pReturnValue->Clear();
    // Without a function and without a name there is nothing to look up.
    if (!function && !name)
        return false;
    try
    {
        // With a function from FindRezitation the caller has already done the lookup; with null,
        // the name has to identify it.
        return m_pCompiler->RunFunction(name, m_pReturnValue, static_cast<CNode*>(function));
    }
    catch (...)
    {
        if (g_pRTS)
            g_pRTS->Message(2, "Verbano::RunRezitation", "RunRezitation(%s) failed in Script '%s' of SCO '%s'",
                            name ? name : "", m_ScriptFile.GetString(), ObjectName());
        return false;
    }
}

// ---- the parameter stack ---------------------------------------------------------------------

bool Verbano::StackReset()
{
    m_pCompiler->GetParameterStack()->Reset();
    return true;
}

// Wraps one value in a new cell and pushes it. With copy the cell is filled through SetType,
// otherwise the caller's memory is attached through AttachRaw. A negative count is treated as 0.
bool Verbano::StackPushParameter(DATATYPEID type, int count, void* data, bool copy)
{
    auto* cell = new (std::nothrow) CDataHolder(m_pCompiler, m_pCompiler->GetDatatypeManager());
    if (!cell)
        return false;
    const DWORD elements = count > 0 ? static_cast<DWORD>(count) : 0;
    const bool made = copy ? cell->SetType(type, elements, data) : cell->AttachRaw(type, elements, data);
    if (!made)
    {
        // The stack has not taken the cell yet, so it is still deleted here.
        delete cell;
        return false;
    }
    // The true hands the cell to the stack, and StackPopParameter later deletes it on that basis.
    m_pCompiler->GetParameterStack()->Push(cell, true);
    return true;
}

// Takes the top cell off the stack and gives its value only if the cell is attached to outside
// memory. False can therefore mean an empty stack or a popped cell of another kind; in both cases
// the output arguments are left untouched.
bool Verbano::StackPopParameter(DATATYPEID& type, int& count, void*& data)
{
    CDataHolderStack* stack = m_pCompiler->GetParameterStack();
    if (!stack->GetCount())
        return false;
    // A cell that a calling script pushed stays that script's.
    const bool owned = stack->IsTopOwned();
    CDataHolder* cell = stack->Pop();
    const bool outside = cell->IsAttached();
    if (outside)
    {
        type = cell->GetType();
        count = static_cast<int>(cell->GetCount());
        data = cell->GetData();
    }
    // Type, count and pointer have been read by now, so the cell is no longer needed.
    if (owned)
        delete cell;
    return outside;
}

bool Verbano::GetReturnValue(DATATYPEID& type, int& count, void*& data)
{
    type = m_pReturnValue->GetType();
    count = static_cast<int>(m_pReturnValue->GetCount());
    // The pointer leads into the return cell, which the next RunRezitation clears, so the caller
    // has to use the value before that.
    data = m_pReturnValue->GetData();
    return true;
}

// ---- the script's source ---------------------------------------------------------------------

void Verbano::ClearEmbeddedScript()
{
    // Pointer and size are reset together: the copy and save functions take m_dwEmbeddedSize as
    // the length of m_pEmbedded.
    std::free(m_pEmbedded);
    m_pEmbedded = nullptr;
    m_dwEmbeddedSize = 0;
}

bool Verbano::IsEmbeddedScript()
{
    return m_pEmbedded != nullptr;
}

char* Verbano::GetScriptFileName()
{
    // The const is cast away only to fit the return type; the text still belongs to m_ScriptFile.
    return const_cast<char*>(m_ScriptFile.GetString());
}

bool Verbano::SetScriptFileName(char* name)
{
    // Changes the name only. Unlike the attribute setter SetScriptFile, it does not reload, so the
    // compiler keeps its present script.
    m_ScriptFile.Set(name);
    if (IsFeedbackEnabled())
        if (ISCOFeedback* feedback = Feedback())
            feedback->OnAttributeChanged(ObjectName(), "ScriptFile");
    return true;
}

// Saves the compiled script into the embedded block or into a local file. The file holds the bare
// stream, which LoadScriptFromFile tries first; the block has a byte count in front, as
// LoadEmbeddedScript expects.
bool Verbano::SaveScript(bool embedded, char* fileName)
{
    if (embedded)
    {
        const std::vector<BYTE> block = MakeEmbeddedBlock(*m_pCompiler);
        if (block.empty())
        {
            // The previous embedded script stays: a partial stream would not load.
            if (g_pRTS)
                g_pRTS->Message(2, "Verbano", "Can not write embedded precompiled script '%s' in '%s'",
                                m_ScriptFile.GetString(), ObjectName());
            return false;
        }
        const DWORD size = static_cast<DWORD>(block.size());
        // The size includes the leading count, so a 100-byte stream sets 104. On success the
        // buffer has exactly this many bytes, which the copy below relies on.
        if (!SetEmbeddedSize(&size))
            return false;
        std::memcpy(m_pEmbedded, block.data(), size);
        // An empty name makes the next AfterLoad take the block instead of a file.
        m_ScriptFile.Set("");
        return true;
    }
    CLocalStorage storage;
    if (!fileName || FAILED(storage.Open(fileName, 0)))
    {
        if (g_pRTS)
            g_pRTS->Message(1, "Verbano", "Can not create script-file '%s' in '%s'", m_ScriptFile.GetString(),
                            ObjectName());
        return false;
    }
    // The file takes the stream's end only at the flush: a full disk shows there.
    const bool written = m_pCompiler->Serialize(&storage) && SUCCEEDED(storage.Flush());
    if (!written && g_pRTS)
        g_pRTS->Message(2, "Verbano", "Can not write precompiled script '%s' in '%s'", m_ScriptFile.GetString(),
                        ObjectName());
    storage.Close();
    return written;
}

char* Verbano::GetScriptCode()
{
    return const_cast<char*>(m_pCompiler->GetSource());
}

void* Verbano::GetCompiler()
{
    // Ownership stays here: the destructor deletes the compiler.
    return m_pCompiler;
}

// ---- trigger, assets, files ------------------------------------------------------------------

void Verbano::PushTriggerData(DATATYPEID type, void* data)
{
    // Only the pointer is kept, so the data must stay valid until DoTrigger has copied it.
    m_Trigger.push_back(TriggerData{type, data});
}

// Hands the collected data to the script's OnTrigger function if it has one. Otherwise it asks the
// runtime to activate the object, and the data is dropped. The list is emptied in both cases.
void Verbano::DoTrigger()
{
    void* function = FindRezitation("OnTrigger");
    if (function)
    {
        // Removes leftovers from earlier calls, so that OnTrigger sees only the trigger's own
        // values.
        StackReset();
        // Each entry becomes one parameter of one element, pushed in the order of collection, so
        // the last one collected is on top.
        for (const TriggerData& entry : m_Trigger)
            StackPushParameter(entry.type, 1, entry.data, true);
        // The object passes itself as the caller, which also replaces m_hCaller.
        RunRezitation("OnTrigger", function, m_hSelf);
        StackReset();
    }
    else if (g_pRTS)
    {
        g_pRTS->Activate(m_hSelf, m_hSelf, true, true);
    }
    m_Trigger.clear();
}

// Reports the script file through the callback only when the script comes from a file, using the
// same test as AfterLoad. The return value is false in either case, so the callback is the only
// result.
bool Verbano::GetAssetInfo(AssetInfoCallback callback)
{
    const char* file = m_ScriptFile.GetString();
    if (callback && file[0] != '\0' && std::strcmp(file, EmbeddedName) != 0)
    {
        tagASSETINFO info{};
        info.dwKind = ASSETKIND_FILE;
        // The structure starts zeroed and its last byte is never written, so a name that is too
        // long is cut but still ends in NUL.
        std::strncpy(info.szName, file, sizeof(info.szName) - 1);
        callback(info);
    }
    return false;
}

// Nothing to prepare or release here: the script file is read and closed within
// LoadScriptFromFile.
void Verbano::PrepareFiles(int) {}
void Verbano::ReleaseFiles() {}

// ---- variables -------------------------------------------------------------------------------

bool Verbano::SetGlobalVar(const char* name, const void* data, DWORD size)
{
    // Reaches the store shared by all Verbano objects, so a value set through one object is seen
    // by the others.
    return sm_GlobalVarStorage.Set(name, data, size);
}

bool Verbano::GetGlobalVar(const char* name, void** data, DWORD* size)
{
    return sm_GlobalVarStorage.Get(name, data, size);
}

bool Verbano::DelGlobalVar(const char* name)
{
    return sm_GlobalVarStorage.Del(name);
}

// These variables belong to this object alone and are saved with it in Serialize.
bool Verbano::SetVar(const char* name, const void* data, DWORD size)
{
    return m_Vars.Set(name, data, size);
}

bool Verbano::GetVar(const char* name, void** data, DWORD* size)
{
    return m_Vars.Get(name, data, size);
}

bool Verbano::DelVar(const char* name)
{
    return m_Vars.Del(name);
}

// Copies the part of the object name before its last dot: "a.b.c" gives "a.b" and needs a buffer
// of 4. A name without a dot, or with its only dot in front, has no prefix. On failure the buffer
// is not touched.
bool Verbano::GetSCONamePrefix(char* buffer, int size)
{
    const char* name = GetName();
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    if (!dot || dot == name || !buffer || size <= 0)
        return false;
    const std::size_t length = static_cast<std::size_t>(dot - name);
    if (length + 1 > static_cast<std::size_t>(size))
        return false;
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    return true;
}

// ---- editor callbacks and messages -----------------------------------------------------------

void Verbano::OnOpen()
{
    if (ISCOFeedback* feedback = Feedback())
        feedback->OpenConsole(ObjectName(), 40, 25);
}

void Verbano::OnClose() {}
void Verbano::OnConsoleChar(char, int, int) {}
void Verbano::OnConsoleLButton(int, int) {}
void Verbano::OnAttributChanged(char*) {}
void Verbano::OnPositionChanged() {}

// Indexes up to 0 give the sample line with this object's name, higher ones an empty string. The
// text lies in a member buffer that the next call overwrites.
const char* Verbano::GetDefaultScriptName(int index, char*)
{
    m_szDefaultName[0] = '\0';
    if (index <= 0)
        std::snprintf(m_szDefaultName, sizeof(m_szDefaultName), "use {\"%s\"} <FunctionNames>", ObjectName());
    return m_szDefaultName;
}

// Works like GetDefaultScriptName but has its own buffer, so both results can be held at the same
// time.
const char* Verbano::GetDefaultScriptCode(int index, char*)
{
    m_szDefaultCode[0] = '\0';
    if (index <= 0)
        std::snprintf(m_szDefaultCode, sizeof(m_szDefaultCode), "use {\"%s\"} <FunctionNames>", ObjectName());
    return m_szDefaultCode;
}

// Called by the compiler, which got this object as its error sink in the constructor. The text
// goes in as an argument, so percent signs in it are not read as formats.
void Verbano::Error(DWORD, DWORD, const char* text)
{
    if (g_pRTS)
        g_pRTS->Message(2, "Verbano", "%s: %s", ObjectName(), text ? text : "");
}

void Verbano::Warning(DWORD, DWORD, const char* text)
{
    if (g_pRTS)
        g_pRTS->Message(1, "Verbano", "%s: %s", ObjectName(), text ? text : "");
}

// ---- object life -----------------------------------------------------------------------------

bool Verbano::IsPosValid()
{
    return false;
}

void Verbano::OnBeforeDelete()
{
    if (ISCOFeedback* feedback = Feedback())
        feedback->CloseConsole(ObjectName());
    RtsObject::OnBeforeDelete();
}

void Verbano::LoadDetailData()
{
    // The flag is read at this moment, so a change to it counts from the next load or unload of
    // the detail data.
    if (m_bAutoActivate && g_pRTS)
        g_pRTS->Activate(m_hSelf, m_hSelf, true, true);
}

void Verbano::UnloadDetailData()
{
    if (m_bAutoActivate && g_pRTS)
        g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
}

// Copies attribute values to another object through each row's getter and setter. Rows that have
// an unknown type, no data or no accessor are skipped and do not fail the copy.
bool Verbano::CopyRows(const Attribute* rows, DWORD count, Handle& copy)
{
    void* part = nullptr;
    if (!copy.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The void pointer holds an ISCO_RtsObject*, so it must become that type again before the step
    // to RtsObject; a direct cast could miss the base's offset.
    auto* target = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    for (DWORD i = 0; i < count; ++i)
    {
        const Attribute& row = rows[i];
        DWORD elementSize = 0;
        if (!m_pDatatypes || !m_pDatatypes->GetTypeInfo(row.type, nullptr, &elementSize, nullptr, nullptr))
            continue;
        // Widened before multiplying. An element size of 1 with a count of 300 needs 300 bytes; an
        // empty embedded block has count 0 and is skipped.
        const std::size_t bytes = std::size_t(elementSize) * row.count;
        if (!bytes || !row.get || !row.set)
            continue;
        std::vector<BYTE> buffer(bytes);
        if (row.get(this, buffer.data()))
            row.set(target, buffer.data());
    }
    // Gives back the reference taken by QueryInterface; the loop has no early return that would
    // pass it by.
    target->ReleaseInterface();
    return true;
}

bool Verbano::OnCopyObject(Handle& copy)
{
    // Room for exactly the three rows of ClassAttributes. A fourth row there would be left out of
    // the copy unless this array grows with it.
    Attribute rows[3];
    DWORD count = 0;
    // Without bases only this class's rows are collected; RtsObject::OnCopyObject handles the
    // rest. Their order matters, as EmbeddedSize allocates the copy's block before Embedded fills
    // it.
    while (count < std::size(rows) && ClassAttributes(this, count, &rows[count], nullptr, false))
        ++count;
    if (!CopyRows(rows, count, copy))
        return false;
    return RtsObject::OnCopyObject(copy);
}

// ---- persistence -----------------------------------------------------------------------------

int Verbano::Serialize(IClassStorage* storage)
{
    // Reads or writes the state in a fixed order: version, file name, caller, embedded block,
    // variables, base class. Loading only fills the members; the script itself is built later in
    // AfterLoad. Zero means failure.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading();
    // Data from a newer version may have a layout unknown here, so it is refused.
    if (loading && version.GetVersion() > Version)
        return 0;
    if (!m_ScriptFile.Serialize(storage) || !m_hCaller.Serialize(storage))
        return 0;
    if (loading)
    {
        DWORD size = 0;
        // A block larger than the whole storage cannot follow: refused before it is allocated.
        if (FAILED(storage->Read(&size, sizeof(size))) || size > MaxEmbeddedSize || size > storage->GetSize() ||
            !SetEmbeddedSize(&size))
            return 0;
        // SetEmbeddedSize has just allocated exactly size bytes, or left a null block for 0, which
        // needs no read.
        if (size && FAILED(storage->Read(m_pEmbedded, size)))
            return 0;
    }
    else
    {
        if (FAILED(storage->Write(&m_dwEmbeddedSize, sizeof(m_dwEmbeddedSize))))
            return 0;
        if (m_dwEmbeddedSize && FAILED(storage->Write(m_pEmbedded, m_dwEmbeddedSize)))
            return 0;
    }
    // Variables are always written but only read from version 3 on: a version 2 stream goes
    // straight on to the base class data.
    if ((!loading || version.GetVersion() >= 3) && !m_Vars.Serialize(storage))
        return 0;
    return RtsObject::Serialize(storage);
}

// ---- attributes ------------------------------------------------------------------------------

bool Verbano::SetScriptFile(const void* value)
{
    RestartScriptTrace();
    m_ScriptFile.Set(static_cast<const char*>(value));
    // While the object is still loading only the name is stored, as AfterLoad will run later;
    // afterwards the new script must be loaded now.
    if (m_bLoaded)
        AfterLoad();
    return true;
}

// Takes a pointer to a DWORD, as attribute setters do, and makes the block that long. An unchanged
// size keeps the contents: with 104 bytes present, 104 changes nothing, while 50 drops the block
// and gives 50 zero bytes.
bool Verbano::SetEmbeddedSize(const void* value)
{
    DWORD size = 0;
    std::memcpy(&size, value, sizeof(size));
    if (size == m_dwEmbeddedSize && (size == 0 || m_pEmbedded))
        return true;
    // Pointer and size are both reset first, so a failed allocation below leaves a consistent
    // empty block.
    ClearEmbeddedScript();
    if (size == 0)
        return true;
    m_pEmbedded = static_cast<BYTE*>(std::calloc(size, 1));
    if (!m_pEmbedded)
        return false;
    m_dwEmbeddedSize = size;
    return true;
}

// The rows are built anew on each call because the length of Embedded depends on the object;
// without an object it is 0. EmbeddedSize must stay before Embedded, since a reader applying them
// in order needs the block allocated first.
bool Verbano::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    const DWORD embedded = object ? Self(object)->m_dwEmbeddedSize : 0;
    const Attribute rows[] = {
        {DT_FILENAME, 1, "ScriptFile", true, true, true, GetScriptFileX, SetScriptFileX},
        {DT_INT, 1, "EmbeddedSize", false, false, true, GetEmbeddedSizeX, SetEmbeddedSizeX},
        {DT_BYTE, embedded, "Embedded", false, false, true, GetEmbeddedX, SetEmbeddedX},
    };
    return WalkAttributes(rows, std::size(rows), "Verbano", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Verbano::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Verbano::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at the base class, so index 0 is the first inherited attribute and not ScriptFile.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Verbano::GetScriptFileX(RtsObject* object, void* value)
{
    if (!value)
        return false;
    auto* text = static_cast<char*>(value);
    // The value must have room for 256 bytes: strncpy fills the first 255, padding with zeros, and
    // the last one is set to NUL. Longer names are cut.
    std::strncpy(text, Self(object)->m_ScriptFile.GetString(), 255);
    text[255] = '\0';
    return true;
}

bool Verbano::SetScriptFileX(RtsObject* object, void* value)
{
    if (!value)
        return false;
    // A file name value is a 256-byte buffer, which need not hold its NUL.
    char name[256];
    // The length is limited to 255, so a buffer without NUL gives 255 characters and a NUL at
    // name[255].
    std::memcpy(name, value, strnlen(static_cast<const char*>(value), 255));
    name[strnlen(static_cast<const char*>(value), 255)] = '\0';
    return AttributeSet(object, "ScriptFile", Self(object)->SetScriptFile(name));
}

bool Verbano::GetEmbeddedSizeX(RtsObject* object, void* value)
{
    return CopyAttributeOut(value, &Self(object)->m_dwEmbeddedSize, sizeof(DWORD));
}

bool Verbano::SetEmbeddedSizeX(RtsObject* object, void* value)
{
    // SetEmbeddedSize reads through the pointer without a test of its own.
    if (!value)
        return false;
    return AttributeSet(object, "EmbeddedSize", Self(object)->SetEmbeddedSize(value));
}

bool Verbano::GetEmbeddedX(RtsObject* object, void* value)
{
    Verbano* self = Self(object);
    // The value must hold m_dwEmbeddedSize bytes. Without a block nothing is written, and the
    // result is still true.
    if (self->m_pEmbedded && value)
        std::memcpy(value, self->m_pEmbedded, self->m_dwEmbeddedSize);
    return true;
}

bool Verbano::SetEmbeddedX(RtsObject* object, void* value)
{
    Verbano* self = Self(object);
    // The length comes from this object's own size and not from the caller, so EmbeddedSize has to
    // be set before the data. Only the bytes are replaced; the compiled script stays until the
    // next AfterLoad.
    if (self->m_pEmbedded && value)
        std::memcpy(self->m_pEmbedded, value, self->m_dwEmbeddedSize);
    return AttributeSet(object, "Embedded", true);
}

namespace
{
// Copies sizeof(T) raw bytes out of the member, so the caller's buffer must have the member's
// exact type. The result is true whatever CopyAttributeOut returns.
template <typename T> bool CopyOut(void* value, CVar<T>& member)
{
    CopyAttributeOut(value, member.GetAddress(), sizeof(T));
    return true;
}

// Writes straight to the member's address, again as sizeof(T) raw bytes.
template <typename T> bool CopyIn(CVar<T>& member, const void* value)
{
    CopyAttributeIn(member.GetAddress(), value, sizeof(T));
    return true;
}
} // namespace

bool Verbano::GetLastFrameRun(void* value)
{
    return CopyOut(value, m_dwLastFrameRun);
}

bool Verbano::SetLastFrameRun(void* value)
{
    return CopyIn(m_dwLastFrameRun, value);
}

// The static forms have the signature of the attribute row accessors and only forward to the
// object's own method.
bool Verbano::GetLastFrameRunX(RtsObject* object, void* value)
{
    return Self(object)->GetLastFrameRun(value);
}

bool Verbano::SetLastFrameRunX(RtsObject* object, void* value)
{
    return Self(object)->SetLastFrameRun(value);
}

bool Verbano::GetRunEveryFrames(void* value)
{
    return CopyOut(value, m_dwRunEveryFrames);
}

bool Verbano::SetRunEveryFrames(void* value)
{
    return CopyIn(m_dwRunEveryFrames, value);
}

bool Verbano::GetRunEveryFramesX(RtsObject* object, void* value)
{
    return Self(object)->GetRunEveryFrames(value);
}

bool Verbano::SetRunEveryFramesX(RtsObject* object, void* value)
{
    return Self(object)->SetRunEveryFrames(value);
}

bool Verbano::GetDeactivateAfterRun(void* value)
{
    return CopyOut(value, m_bDeactivateAfterRun);
}

// Run reads this flag after the script has ended, so a script can still change it for the current
// run.
bool Verbano::SetDeactivateAfterRun(void* value)
{
    return CopyIn(m_bDeactivateAfterRun, value);
}

bool Verbano::GetDeactivateAfterRunX(RtsObject* object, void* value)
{
    return Self(object)->GetDeactivateAfterRun(value);
}

bool Verbano::SetDeactivateAfterRunX(RtsObject* object, void* value)
{
    return Self(object)->SetDeactivateAfterRun(value);
}

bool Verbano::GetAutoActivate(void* value)
{
    return CopyOut(value, m_bAutoActivate);
}

// Takes effect at the next LoadDetailData or UnloadDetailData; setting it does not activate the
// object itself.
bool Verbano::SetAutoActivate(void* value)
{
    return CopyIn(m_bAutoActivate, value);
}

bool Verbano::GetAutoActivateX(RtsObject* object, void* value)
{
    return Self(object)->GetAutoActivate(value);
}

bool Verbano::SetAutoActivateX(RtsObject* object, void* value)
{
    return Self(object)->SetAutoActivate(value);
}

bool Verbano::GetRunIntervall(void* value)
{
    return CopyOut(value, m_dwRunIntervall);
}

// Run returns this value after the script has ended, so a change made during a run already counts
// for that run.
bool Verbano::SetRunIntervall(void* value)
{
    return CopyIn(m_dwRunIntervall, value);
}

bool Verbano::GetRunIntervallX(RtsObject* object, void* value)
{
    return Self(object)->GetRunIntervall(value);
}

bool Verbano::SetRunIntervallX(RtsObject* object, void* value)
{
    return Self(object)->SetRunIntervall(value);
}

// ---- interfaces ------------------------------------------------------------------------------

bool Verbano::QueryInterface(DWORD interfaceId, void** out)
{
    // Each case casts to the exact interface before the pointer becomes untyped, because every
    // base can lie at a different offset in the object. Ids not listed here, such as
    // ID_ISCO_RtsObject, are left to the base class.
    switch (interfaceId)
    {
    case ID_ISCO_SzenarixFeedback:
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    case ID_ISCO_Script:
        return OfferInterface(static_cast<ISCO_Script*>(this), out);
    case ID_ISCO_PrepareFiles:
        return OfferInterface(static_cast<ISCO_PrepareFiles*>(this), out);
    case ID_ISCO_AssetInfo:
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    case ID_ISCO_Trigger:
        return OfferInterface(static_cast<ISCO_Trigger*>(this), out);
    case ID_ISCO_RezitaCallback:
        return OfferInterface(static_cast<ISCO_RezitaCallback*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Verbano::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- the factory -----------------------------------------------------------------------------

VerbanoFactory::VerbanoFactory() : RtsObjectFactory("Verbano") {}

// Saves the variables shared by all objects once with the factory, instead of with each object.
int VerbanoFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    // Data older than version 3 holds no global variables, so there is nothing more to read and
    // loading counts as successful.
    if (storage->IsLoading() && version.GetVersion() < 3)
        return 1;
    return Verbano::sm_GlobalVarStorage.Serialize(storage) ? 1 : 0;
}

RtsObject* VerbanoFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Null is returned when there is no memory for the object.
    return new (std::nothrow) Verbano(objectGUID, classGUID, descriptor);
}

_GUID VerbanoFactory::GetClassGUID()
{
    return CLSID_Verbano;
}

CSCOVersion VerbanoFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* VerbanoFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
