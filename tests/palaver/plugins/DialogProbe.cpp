// The dialog tests' plug-in: "DialogScriptProbe", a dialog script object that logs what the
// dialog asks and answers from a table the test fills, in place of a compiled script.
#include "ISCO_DialogProbe.h"

#include <IDatatypeManager.h>
#include <IRTS.h>
#include <ISCO_Dialog.h>
#include <ISCO_Script.h>
#include <PlugIn.h>
#include <RtsGlobals.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <cstdio>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr _GUID CLSID_DialogScriptProbe = {
    0x7E570101, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x51}};

// The script's datatypes of the dialog protocol: the camera and time-out "long", the answer.
constexpr DATATYPEID DT_LONG = static_cast<DATATYPEID>(23);
constexpr DATATYPEID DT_DIALOGCONTINUE = static_cast<DATATYPEID>(37);

// The id the runtime's datatype manager gives a type name, as the dialog asks for it.
DATATYPEID TypeId(const char* name, DATATYPEID fallback)
{
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    const DATATYPEID id = types ? types->GetTypeId(name) : DT_UNDEFINED;
    return id == DT_UNDEFINED || id == DT_NONE ? fallback : id;
}

// Parameters pushed through ISCO_Script wait in m_Stack until RunRezitation turns them into a log
// line, looks that line up in m_Answers and leaves the result in m_iResult for GetReturnValue.
// ISCO_DialogProbe is the test's side: it fills the table, arms a throw and reads the logs.
class DialogScriptProbe : public RtsObject, public ISCO_Script, public ISCO_DialogProbe
{
public:
    using RtsObject::RtsObject;

    bool QueryInterface(DWORD id, void** out) override
    {
        // The casts matter: with several bases, each interface has its own address in the object,
        // and out must carry the address of the one asked for.
        if (id == ID_ISCO_Script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        if (id == ID_ISCO_DialogProbe)
            return OfferInterface(static_cast<ISCO_DialogProbe*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* out, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, out, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    // ISCO_DialogProbe
    const char* GetCalls() override { return m_Calls.c_str(); }
    // Empties both logs; the answers and a pending throw stay.
    void ClearCalls() override
    {
        m_Calls.clear();
        m_Leaving.clear();
    }
    void SetAnswer(const char* call, int result, const char* jump) override
    {
        // The key is the logged line without its camera part, such as "DeactivateNode 12". A null
        // jump is stored as an empty string, which means no jump; a second answer for the same
        // call replaces the first.
        m_Answers[call] = {result, jump ? jump : ""};
    }
    void ThrowNext() override { m_bThrow = true; }
    const char* GetActiveWhileLeaving() override { return m_Leaving.c_str(); }

    // ISCO_Script
    bool RunScript(Handle) override { return true; }
    void* FindRezitation(const char* name) override
    {
        Throw();
        // The dialog's own two functions exist; the function is known by its name.
        static const char* const s_Functions[] = {"InitDialog", "EndDialog"};
        // The returned literal is itself the function handle, so RunRezitation can read the name
        // back from it when it is called without one.
        for (const char* f : s_Functions)
            if (std::string(name) == f)
                return const_cast<char*>(f);
        return nullptr;
    }
    bool RunRezitation(const char* name, void* function, Handle caller) override
    {
        Throw();
        const std::string function_name = name ? name : static_cast<const char*>(function);
        // The first parameter is the caller's node buffer, not a copy, so a jump can be written
        // back through it.
        char* nodeNr = m_Stack.empty() ? nullptr : static_cast<char*>(m_Stack[0].second);
        std::string line = function_name;
        if (nodeNr)
            line += std::string(" ") + nodeNr;
        // Leaves before the log and the table, so m_iResult keeps its previous value.
        if (function_name == "InitTimeout")
            return true;
        // The type is checked before the pointer is read as an int; a second parameter of another
        // type is not logged.
        if (m_Stack.size() > 1 && m_Stack[1].first == TypeId("long", DT_LONG))
            line += " cam " + std::to_string(*static_cast<int*>(m_Stack[1].second));
        m_Calls += line + "\n";
        // Notes which node the dialog itself reports as active at the moment this one is being
        // left.
        if (function_name == "DeactivateNode" && nodeNr)
            m_Leaving += std::string(nodeNr) + ": " + ActiveNodeOf(caller) + "\n";
        m_iResult = 0;
        // "DeactivateNode 12 cam 3" is looked up as "DeactivateNode 12"; without " cam " the whole
        // line is the key. A call without an answer returns 0.
        if (auto it = m_Answers.find(line.substr(0, line.find(" cam "))); it != m_Answers.end())
        {
            m_iResult = it->second.first;
            // The jump overwrites the node number in place, at most 31 characters and the
            // terminator, so the caller's buffer must hold 32 bytes. The log line was built
            // earlier and keeps the old number.
            if (!it->second.second.empty() && nodeNr)
                std::snprintf(nodeNr, 32, "%s", it->second.second.c_str());
        }
        return true;
    }
    bool StackReset() override
    {
        m_Stack.clear();
        return true;
    }
    bool StackPushParameter(DATATYPEID type, int, void* data, bool) override
    {
        // Just the pointer is kept, so the data must outlive the call that reads it.
        m_Stack.push_back({type, data});
        return true;
    }
    bool StackPopParameter(DATATYPEID& type, int& count, void*& data) override
    {
        if (m_Stack.empty())
            return false;
        type = m_Stack.back().first;
        count = 1;
        data = m_Stack.back().second;
        m_Stack.pop_back();
        return true;
    }
    bool GetReturnValue(DATATYPEID& type, int& count, void*& data) override
    {
        type = TypeId("eDIALOGCONTINUE", DT_DIALOGCONTINUE);
        count = 1;
        // Points into the probe; the next logged call overwrites the value.
        data = &m_iResult;
        return true;
    }
    bool Compile(const char*) override { return false; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }

private:
    static std::string ActiveNodeOf(const Handle& dialog)
    {
        void* part = nullptr;
        if (!g_pRTS || !g_pRTS->QueryInterface(dialog, ID_ISCO_Dialog, &part) || !part)
            return "?";
        auto* d = static_cast<ISCO_Dialog*>(part);
        // The name is copied into a string before the interface is given back.
        const std::string name = d->GetActiveNodeInfo().name;
        d->ReleaseInterface();
        return name;
    }
    void Throw()
    {
        if (m_bThrow)
        {
            // Cleared before throwing, so one ThrowNext breaks a single call.
            m_bThrow = false;
            throw std::runtime_error("the script object broke");
        }
    }

    std::vector<std::pair<DATATYPEID, void*>> m_Stack;
    std::map<std::string, std::pair<int, std::string>> m_Answers;
    std::string m_Calls;
    std::string m_Leaving;
    int m_iResult = 0;
    bool m_bThrow = false;
};

class DialogScriptProbeFactory : public RtsObjectFactory
{
public:
    DialogScriptProbeFactory() : RtsObjectFactory("DialogScriptProbe") {}
    RtsObject* New(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor) override
    {
        return new (std::nothrow) DialogScriptProbe(object, classGUID, descriptor);
    }
    _GUID GetClassGUID() override { return CLSID_DialogScriptProbe; }
};

DialogScriptProbeFactory s_Factory;
// The null entry ends the list.
RtsObjectFactory* s_Factories[] = {&s_Factory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
