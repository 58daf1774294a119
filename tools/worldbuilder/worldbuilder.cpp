// worldbuilder: builds a world database with the runtime's own operations.
//
//     worldbuilder [--verbose] --game <base folder> [--plugins <folder>] [--data <folder>] --out <save>
//                  <description>...
//
// The base folder holds Corvane and the database server; the plug-in folder defaults to its SCOs.
// With --data, the folder's directory file 1N.df and its compound files are the runtime's files,
// through the game's file manager, so that objects find the files their attributes name.
// <save> names the database pair to write (without ".oi2"/".od2"); it is replaced whole. The
// descriptions are read as WorldDescription.h tells, one after the other, as if they were one
// file: a later file may set, activate or place the objects of an earlier one. The runtime's
// messages at level 2 go to stderr, with --verbose those at level 1 too; any failure ends the
// tool with status 1 and leaves no save behind.
#include "WorldDescription.h"

#include "AktenhofTypes.h"
#include "Attribute.h"
#include "DBRecordKey.h"
#include "Handle.h"
#include "IAktenhof.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "Interfaces.h"
#include "RtsObject.h"

#include <plat/Com.h>
#include <plat/Guid.h>
#include <plat/Module.h>
#include <plat/Path.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr DWORD DatabaseProperty = 35;
// {9016A161-5658-11D4-A1E9-008048DB379B}
constexpr GUID DatabaseId = {0x9016A161, 0x5658, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

struct Options
{
    std::string game;
    std::string plugins;
    std::string data;
    std::string out;
    std::vector<std::string> descriptions;
    bool verbose = false;
};

// The runtime's errors (level 2) go to stderr; its notes (level 1) only with --verbose, since most
// of what the plug-ins note while a world is built is no fault of the world: an object just made
// holds its class's defaults (an emitter without its texture's name yet), the builder runs them
// without a render device (textures that cannot be made), and scripts say how long they took to
// compile. Textures that cannot be made are never shown.
class StderrListener : public IMessageListener
{
public:
    explicit StderrListener(bool verbose) : m_bVerbose(verbose) {}
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        if (level < (m_bVerbose ? 1 : 2) || (text && std::strstr(text, "create texture")))
            return;
        std::fprintf(stderr, "worldbuilder: %s: %s\n", source ? source : "", text ? text : "");
    }
    void OnClose(HANDLE) override {}

private:
    bool m_bVerbose;
};

// The script plug-in's objects bind the script function library's caller functions and take the
// datatype manager when they are made: the builder gives its runtime the game's library and
// manager, as the host does.
HMODULE LoadDatatypeManager(const std::string& game, IRTS* rts)
{
    HMODULE types = plat::Module::Load((game + "/Typhaus.so").c_str());
    const auto get = plat::Module::Function<IDatatypeManager* (*)()>(types, "GetIDatatypeManager");
    if (!get)
    {
        if (types)
            plat::Module::Free(types);
        return nullptr;
    }
    rts->SetDatatypeManager(get());
    return types;
}

HMODULE LoadFunctionLibrary(const std::string& game, IRTS* rts)
{
    HMODULE library = plat::Module::Load((game + "/Rezita.so").c_str());
    if (!library)
        return nullptr;
    using InitRezitaFn = void (*)(IRTS*, DWORD, ISCOFeedback*);
    const auto init = plat::Module::Function<InitRezitaFn>(library, "InitRezita");
    if (!init)
    {
        plat::Module::Free(library);
        return nullptr;
    }
    rts->SetFunctionLibrary(library);
    init(rts, 0, rts->GetFeedback());
    return library;
}

bool Fail(const std::string& text)
{
    std::fprintf(stderr, "worldbuilder: %s\n", text.c_str());
    return false;
}

bool ParseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&](std::string* target)
        {
            if (i + 1 >= argc)
                return false;
            *target = argv[++i];
            return true;
        };
        if ((arg == "--game" && value(&options->game)) || (arg == "--plugins" && value(&options->plugins)) ||
            (arg == "--data" && value(&options->data)) || (arg == "--out" && value(&options->out)))
            continue;
        if (arg == "--verbose")
        {
            options->verbose = true;
            continue;
        }
        if (arg.rfind("--", 0) == 0)
            return false;
        options->descriptions.push_back(arg);
    }
    if (options->plugins.empty())
        options->plugins = options->game + "/SCOs";
    return !options->game.empty() && !options->out.empty() && !options->descriptions.empty();
}

// Offers the class of a server module of the game folder to this process alone: the user's
// registry is not touched, and the game folder's own module serves it.
bool RegisterServer(const std::string& game, const char* module, REFCLSID clsid, const char* what)
{
    HMODULE server = plat::Module::Load((game + "/" + module).c_str());
    if (!server)
        return Fail(std::string(what) + " does not load: " + plat::Module::LastErrorText());
    auto getClassObject = plat::Module::Function<plat::com::DllGetClassObjectFn>(server, "DllGetClassObject");
    void* factory = nullptr;
    if (!getClassObject || FAILED(getClassObject(clsid, plat::com::IID_IClassFactory, &factory)) || !factory)
        return Fail(std::string(what) + " offers no class object");
    auto* unknown = static_cast<plat::com::IUnknown*>(factory);
    DWORD cookie = 0;
    const HRESULT hr = plat::com::CoRegisterClassObject(clsid, unknown, plat::com::CLSCTX_INPROC_SERVER, 1, &cookie);
    unknown->Release();
    return SUCCEEDED(hr) ? true : Fail(std::string(what) + " does not register");
}

void CloseFileManager(IAktenhof* files)
{
    if (!files)
        return;
    files->Uninit();
    // The compound files hold the manager and the manager holds them.
    while (files->Release() != 0)
    {
    }
}

// The game's file manager on the data folder's directory file; null after a failure.
IAktenhof* OpenFileManager(const Options& options)
{
    if (!RegisterServer(options.game, "Aktenhof.so", CLSID_Aktenhof, "the file manager"))
        return nullptr;
    void* object = nullptr;
    if (FAILED(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object)) || !object)
    {
        Fail("the file manager cannot be created");
        return nullptr;
    }
    auto* files = static_cast<IAktenhof*>(object);
    const std::string folder = std::filesystem::absolute(options.data).string() + "/";
    if (files->Init(FMOP_NORMAL, folder.c_str(), (folder + "1N.df").c_str(), folder.c_str()) != S_OK)
    {
        Fail("the file manager does not open " + folder + "1N.df");
        CloseFileManager(files);
        return nullptr;
    }
    return files;
}

// The pair, and the spare of its data file that a save keeps beside it.
void DeletePair(const std::string& save)
{
    std::error_code ignored;
    std::filesystem::remove(save + ".oi2", ignored);
    std::filesystem::remove(save + ".od2", ignored);
    std::filesystem::remove(save + ".od2.spare", ignored);
}

// An empty save that already carries the new world's database id.
bool WriteEmptySave(const std::string& save)
{
    void* object = nullptr;
    if (FAILED(plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &object)))
        return Fail("the database server cannot be created");
    auto* database = static_cast<IGnarlDatabase*>(object);
    GUID id{};
    const DBRecordKey key{DatabaseProperty, DatabaseId};
    const bool written = database->Open(save.c_str(), nullptr) == S_OK && plat::CreateGuid(&id) == S_OK &&
                         database->SetData(&key, &id, sizeof(id)) == S_OK;
    const bool closed = SUCCEEDED(database->Close());
    database->Release();
    return written && closed ? true : Fail("cannot write " + save);
}

class Builder
{
public:
    explicit Builder(IRTS* rts) : m_pRTS(rts) {}

    bool Execute(const WorldCommand& command)
    {
        const std::vector<std::string>& w = command.words;
        m_Line = command.file + ":" + std::to_string(command.line) + ": ";
        if (w[0] == "object")
            return CreateObject(w[1], w[2], w.size() > 3 ? w[3].c_str() : nullptr);
        if (w[0] == "activate")
        {
            const Handle object = Find(w[1]);
            if (object.IsNull())
                return false;
            m_pRTS->Activate(Handle(), object, true, true);
            return true;
        }
        if (w[0] == "level")
            return PutIntoLevel(w[1], w[2]);
        return SetAttribute(w[1], w[2], std::vector<std::string>(w.begin() + 3, w.end()));
    }

private:
    Handle Find(const std::string& name)
    {
        Handle object;
        m_pRTS->GetObjectByName(&object, name.c_str());
        if (object.IsNull())
            Fail(m_Line + "no object '" + name + "'");
        return object;
    }

    bool CreateObject(const std::string& className, const std::string& name, const char* parentName)
    {
        Handle parent;
        if (parentName && (parent = Find(parentName)).IsNull())
            return false;
        Handle existing;
        if (!m_pRTS->GetObjectByName(&existing, name.c_str())->IsNull())
            return Fail(m_Line + "the name '" + name + "' is taken");
        Handle object;
        if (m_pRTS->CreateObject(&object, className.c_str(), name.c_str(), parent)->IsNull())
            return Fail(m_Line + "no class '" + className + "'");
        return true;
    }

    // The level draws the object (when it has a bounding box) and it is saved with the object.
    bool PutIntoLevel(const std::string& name, const std::string& levelName)
    {
        const Handle object = Find(name);
        const Handle level = object.IsNull() ? Handle() : Find(levelName);
        if (level.IsNull())
            return false;
        if (!m_pRTS->QueryInterface(level, ID_ISCO_LevelGfx, nullptr))
            return Fail(m_Line + "'" + levelName + "' is no level");
        void* part = nullptr;
        if (!m_pRTS->QueryInterface(object, ID_ISCO_RtsObject, &part) || !part)
            return Fail(m_Line + "'" + name + "' cannot be loaded");
        auto* rtsObject = static_cast<ISCO_RtsObject*>(part);
        rtsObject->SetLevel(level);
        rtsObject->ReleaseInterface();
        return true;
    }

    bool SetAttribute(const std::string& name, const std::string& attribute, const std::vector<std::string>& values)
    {
        const Handle handle = Find(name);
        if (handle.IsNull())
            return false;
        void* part = nullptr;
        if (!m_pRTS->QueryInterface(handle, ID_ISCO_RtsObject, &part) || !part)
            return Fail(m_Line + "'" + name + "' cannot be loaded");
        RtsObject* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
        Attribute row{};
        bool found = false;
        for (DWORD i = 0; !found && object->GetAttributeInfo(i, &row, nullptr, true); ++i)
            found = std::strncmp(row.name, attribute.c_str(), sizeof(row.name)) == 0;
        bool set = false;
        if (!found)
            Fail(m_Line + "'" + name + "' has no attribute '" + attribute + "'");
        else if (!row.set)
            Fail(m_Line + "the attribute '" + attribute + "' cannot be set");
        else
        {
            std::vector<BYTE> value;
            if (Encode(row, values, &value))
                set = row.set(object, value.data()) ? true : Fail(m_Line + "'" + attribute + "' refused the value");
        }
        m_pRTS->ReleaseInterface(object);
        return set;
    }

    // The value bytes of one attribute: count elements of the row's type, from the words.
    bool Encode(const Attribute& row, const std::vector<std::string>& words, std::vector<BYTE>* out)
    {
        size_t perElement = 0;
        DWORD wordsPerElement = 1;
        const DATATYPEID type = ValueType(row.type);
        if (const WaveRecord* record = WaveRecordOf(type))
            return EncodeWaveRecords(row, *record, words, out);
        switch (type)
        {
        case DT_BYTE:
        case DT_BOOL:
            perElement = 1;
            break;
        case DT_INT:
        case DT_FLOAT:
        case DT_DWORD:
            perElement = 4;
            break;
        case DT_VECTOR:
            perElement = 12;
            wordsPerElement = 3;
            break;
        case DT_COORDSYSTEM:
            perElement = 48;
            wordsPerElement = 12;
            break;
        case DT_STRING64:
            perElement = 64;
            break;
        case DT_STRING256:
        case DT_FILENAME:
            perElement = 256;
            break;
        case DT_HANDLE:
        case DT_SCO:
            perElement = 16;
            break;
        default:
            return Fail(m_Line + "attributes of datatype " + std::to_string(row.type) + " cannot be set here");
        }
        const DWORD count = row.count ? row.count : 1;
        if (words.size() != count * wordsPerElement)
            return Fail(m_Line + "'" + row.name + "' takes " + std::to_string(count * wordsPerElement) + " values");
        out->assign(perElement * count, 0);
        for (size_t i = 0; i < words.size(); ++i)
        {
            if (!EncodeWord(type, words[i],
                            out->data() + (i / wordsPerElement) * perElement + (i % wordsPerElement) * 4, perElement))
                return Fail(m_Line + "'" + words[i] + "' is no value for '" + row.name + "'");
        }
        return true;
    }

    // The enumerations that plug-ins register as datatypes of their own are 32-bit numbers.
    static DATATYPEID ValueType(DATATYPEID type)
    {
        constexpr int FirstPluginEnum = 53, LastPluginEnum = 56; // the billboard's shape, blending, orientation
        // A room's sound environment, a shader's blend and alpha test modes.
        constexpr int SoundEnvironment = 43, BlendMode = 45, AlphaTestMode = 46;
        // The kinds of objects a character's range and sight tests look for: a 32-bit mask.
        constexpr int ObjectKinds = 28;
        const int t = int(type);
        if (t == ObjectKinds)
            return DT_DWORD;
        return (t >= FirstPluginEnum && t <= LastPluginEnum) || t == SoundEnvironment || t == BlendMode ||
                       t == AlphaTestMode
                   ? DT_INT
                   : type;
    }

    // The waveform records of the indoor levels' lights and shaders (packed, little-endian):
    // a waveform is u32 type, 256 letters, floats period, phase, amplitude, offset, bools loop
    // and absolute time; written as the seven words "type period phase amplitude offset loop
    // absolute" (no letters). A texture-coordinate modifier is its u32 kind and a waveform; a
    // colour modifier the waveform for all channels, the per-channel bool and three waveforms.
    struct WaveRecord
    {
        int type;
        size_t size;
        const char* layout; // k: u32, w: waveform, b: bool, o: object by name
    };
    static const WaveRecord* WaveRecordOf(DATATYPEID type)
    {
        // 62: a row of an input dispatch list, a code and the script object it calls.
        static const WaveRecord records[] = {{49, 278, "w"}, {50, 282, "kw"}, {51, 1113, "wbwww"}, {62, 20, "ko"}};
        for (const WaveRecord& r : records)
            if (int(type) == r.type)
                return &r;
        return nullptr;
    }
    bool EncodeWaveRecords(const Attribute& row, const WaveRecord& record, const std::vector<std::string>& words,
                           std::vector<BYTE>* out)
    {
        size_t perRecord = 0;
        for (const char* c = record.layout; *c; ++c)
            perRecord += *c == 'w' ? 7 : 1;
        // A row of variable length takes as many records as the words make.
        const size_t count = row.count ? row.count : (words.empty() ? 1 : words.size() / perRecord);
        if (words.size() != count * perRecord)
            return Fail(m_Line + "'" + row.name + "' takes " + std::to_string(perRecord) + " values a record");
        out->assign(record.size * count, 0);
        size_t w = 0;
        for (size_t r = 0; r < count; ++r)
        {
            BYTE* at = out->data() + r * record.size;
            for (const char* c = record.layout; *c; ++c)
            {
                bool ok = true;
                if (*c == 'k')
                    ok = EncodeWord(DT_DWORD, words[w++], at, 4), at += 4;
                else if (*c == 'b')
                    ok = EncodeWord(DT_BOOL, words[w++], at, 1), at += 1;
                else if (*c == 'o')
                    ok = EncodeWord(DT_SCO, words[w++], at, 16), at += 16;
                else
                {
                    ok = EncodeWord(DT_DWORD, words[w], at, 4);
                    for (int f = 0; ok && f < 4; ++f)
                        ok = EncodeWord(DT_FLOAT, words[w + 1 + f], at + 260 + 4 * f, 4);
                    ok = ok && EncodeWord(DT_BOOL, words[w + 5], at + 276, 1) &&
                         EncodeWord(DT_BOOL, words[w + 6], at + 277, 1);
                    w += 7, at += 278;
                }
                if (!ok)
                    return Fail(m_Line + "a value of '" + row.name + "' is not a number of its record");
            }
        }
        return true;
    }

    bool EncodeWord(DATATYPEID type, const std::string& word, BYTE* target, size_t size)
    {
        char* end = nullptr;
        switch (type)
        {
        case DT_BOOL:
            *target = word == "true" || word == "1";
            return word == "true" || word == "false" || word == "1" || word == "0";
        case DT_BYTE:
        case DT_INT:
        case DT_DWORD:
        {
            const long long value = std::strtoll(word.c_str(), &end, 0);
            const auto v32 = static_cast<std::uint32_t>(value);
            std::memcpy(target, &v32, type == DT_BYTE ? 1 : 4);
            return end && *end == '\0' && !word.empty();
        }
        case DT_FLOAT:
        case DT_VECTOR:
        case DT_COORDSYSTEM:
        {
            const float value = std::strtof(word.c_str(), &end);
            std::memcpy(target, &value, 4);
            return end && *end == '\0' && !word.empty();
        }
        case DT_HANDLE:
        case DT_SCO:
        {
            Handle object;
            if (word != "null" && Find(word).IsNull())
                return false;
            if (word != "null")
                m_pRTS->GetObjectByName(&object, word.c_str());
            std::memcpy(target, &object.Get(), 16);
            return true;
        }
        default:
            // Fixed texts keep their NUL inside the buffer.
            std::snprintf(reinterpret_cast<char*>(target), size, "%s", word.c_str());
            return word.size() < size;
        }
    }

    IRTS* m_pRTS;
    std::string m_Line;
};

bool Build(const Options& options, const std::vector<WorldCommand>& commands)
{
    if (!RegisterServer(options.game, "ObjectDB.so", CLSID_GnarlDatabase, "the database server"))
        return false;
    const std::string save = std::filesystem::absolute(options.out).string();
    const std::string folder = std::filesystem::path(save).parent_path().string();
    std::filesystem::create_directories(folder);
    DeletePair(save);
    if (!WriteEmptySave(save))
        return false;

    HMODULE corvane = plat::Module::Load((options.game + "/Corvane.so").c_str());
    if (!corvane)
        return Fail("Corvane does not load: " + std::string(plat::Module::LastErrorText()));
    auto getIRTS = plat::Module::Function<IRTS* (*)()>(corvane, "GetIRTS");
    IRTS* rts = getIRTS ? getIRTS() : nullptr;
    if (!rts)
        return Fail("Corvane offers no runtime");
    IAktenhof* files = nullptr;
    if (!options.data.empty() && !(files = OpenFileManager(options)))
    {
        DeletePair(save);
        return false;
    }
    StderrListener listener(options.verbose);
    rts->SetMessageListener(&listener);
    rts->SetFileManager(files);
    HMODULE types = LoadDatatypeManager(options.game, rts);
    HMODULE functions = LoadFunctionLibrary(options.game, rts);
    const std::string previous = plat::Path::CurrentFolder();
    bool built = false;
    if (FAILED(rts->Init(folder.c_str(), options.plugins.c_str(), nullptr, nullptr, 0)))
        Fail("the runtime does not initialise with the plug-ins of " + options.plugins);
    else if (FAILED(rts->LoadDB(nullptr, save.c_str())))
        Fail("the new world does not load");
    else
    {
        rts->Start();
        Builder builder(rts);
        built = true;
        for (const WorldCommand& command : commands)
            built = built && builder.Execute(command);
        rts->Stop();
        if (built && FAILED(rts->SaveDB(save.c_str())))
            built = Fail("the world cannot be saved to " + save);
        rts->CloseDB();
    }
    rts->Uninit();
    if (functions)
    {
        rts->SetFunctionLibrary(nullptr);
        plat::Module::Free(functions);
    }
    if (types)
    {
        rts->SetDatatypeManager(nullptr);
        plat::Module::Free(types);
    }
    rts->SetFileManager(nullptr);
    rts->SetMessageListener(nullptr);
    CloseFileManager(files);
    plat::Path::SetCurrentFolder(previous);
    // A world is its pair alone: the empty save's data file, which the save kept, goes.
    std::error_code ignored;
    std::filesystem::remove(save + ".od2.spare", ignored);
    if (!built)
        DeletePair(save);
    return built;
}
} // namespace

constexpr const char* Usage =
    "usage: worldbuilder [--verbose] --game <base folder> [--plugins <folder>] [--data <folder>] --out <save>\n"
    "                    <description>...\n";

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::printf("%s\nBuilds the world database <save>.oi2/<save>.od2 from one or more world descriptions,\n"
                    "read in the order given. A bad line is reported as <file>:<line>: <reason>, and no\n"
                    "save is left behind. The runtime's errors go to stderr; with --verbose its notes too.\n",
                    Usage);
        return 0;
    }
    Options options;
    if (!ParseOptions(argc, argv, &options))
    {
        std::fputs(Usage, stderr);
        return 2;
    }
    std::vector<WorldCommand> commands;
    for (const std::string& description : options.descriptions)
    {
        std::ifstream in(description, std::ios::binary);
        if (!in)
        {
            Fail("cannot read " + description);
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<WorldCommand> part;
        std::string error;
        if (!ParseWorldDescription(text, &part, &error))
        {
            Fail(description + ":" + error);
            return 1;
        }
        for (WorldCommand& command : part)
            command.file = description;
        commands.insert(commands.end(), part.begin(), part.end());
    }
    plat::com::CoInitialize(nullptr);
    const bool built = Build(options, commands);
    plat::com::CoUninitialize();
    return built ? 0 : 1;
}
