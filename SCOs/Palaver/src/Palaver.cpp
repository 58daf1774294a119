/*
 * Runs one conversation as an object of the game: it reads a dialog file and its text file into a
 * CDialogManager, then passes that manager its settings, the running time and the player's clicks.
 * Both files must load before Run does anything. Activate and OnWakeUp only mark a start as
 * pending; the next Run carries it out through FirstRun, and Deactivate takes it back. The
 * settings are attributes listed in one table, which also drives copying to another object. The
 * camera table and the node display time are static, so Palaver objects share them.
 */
#include "Palaver.h"
#include "Guarded.h"

#include <DynString.h>
#include <IAktenhof.h>
#include <IClassStorage.h>
#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <ISCOFeedback.h>
#include <ISCO_GUI.h>
#include <ISCO_Script.h>
#include <ISZ_DrawSelfParameter.h>
#include <Pixelwerk.h>
#include <RenderEngine.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <strings.h>
#include <vector>

// One table for the whole class: setting it through one object changes it for the others.
// PalaverFactory::Serialize stores it, not the single object.
tagCameraSettingDlg Palaver::m_NewCameraSettings[CameraShotCount];
DWORD Palaver::m_dwNodeDisplayTime = 0;

namespace
{
const char* const Source = "Palaver";
// The null entry marks the end of the list.
const char* const s_Groups[] = {"Special", nullptr};

// Fills the camera table during static initialisation. It has to stay below the table's
// definition, since statics in one source file are initialised in the order they are defined. A
// table read later by the factory replaces these values.
struct DefaultTable
{
    DefaultTable() { DefaultCameraSettings(Palaver::m_NewCameraSettings); }
} s_DefaultTable;

// A result that is not null has to be matched by one ReleaseInterface. The id must belong to T, as
// the cast cannot check it.
template <class T> T* Query(const Handle& object, DWORD id)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(id, &part))
        return nullptr;
    return static_cast<T*>(part);
}

// A 64-character text: longer values are cut and reported, and still taken.
bool CopyString64(char* field, const void* value, const char* source)
{
    if (!value)
        return false;
    const char* text = static_cast<const char*>(value);
    // Looks at no more than 64 bytes, so a value without a terminator is not read beyond that. 63
    // characters fit with their terminator; from 64 on the text is cut to 63. The field must hold
    // 64 bytes.
    const size_t n = strnlen(text, 64);
    if (n >= 64)
    {
        std::memcpy(field, text, 63);
        field[63] = 0;
        RtsMessage(2, source, "String l\xE4nger als 63 Zeichen");
        return true;
    }
    std::memcpy(field, text, n + 1);
    return true;
}

// The text file beside a dialog file: its last three characters become "txt".
bool TextFileName(const char* dialogFile, char* out, size_t size)
{
    // The name keeps its length, so n + 1 bytes are enough. For "a.dlg", n is 5: two bytes "a."
    // are copied, then "txt" with its terminator, which gives "a.txt". Names under three
    // characters are refused.
    const size_t n = std::strlen(dialogFile);
    if (n < 3 || n + 1 > size)
        return false;
    std::memcpy(out, dialogFile, n - 3);
    std::memcpy(out + n - 3, "txt", 4);
    return true;
}

// One data file read as a block; closed when it goes.
struct OpenFile
{
    IMFile* file = nullptr;
    // Points into the open file's block, so it may be used only while this OpenFile lives.
    const char* base = nullptr;
    DWORD length = 0;
    ~OpenFile()
    {
        if (file)
            file->Close();
    }
    // 0 opened with a block and length; 1 open failed; 2 no block; 3 no length.
    int Open(const char* name)
    {
        IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
        // A failed open clears the pointer, so the destructor has nothing to close. With results 2
        // and 3 the file is open and the destructor closes it.
        if (!files || files->Open(name, 0, 0, &file) != S_OK || !file)
        {
            file = nullptr;
            return 1;
        }
        if (file->GetBaseMemPointer(&base) != S_OK || !base)
            return 2;
        if (file->GetLength(&length) != S_OK)
            return 3;
        return 0;
    }
};

// Opens and checks a dialog file; true when it is a DGIV file of version 1.
bool OpenDialogFile(OpenFile& f, const char* name)
{
    switch (f.Open(name))
    {
    case 1:
        RtsMessage(2, Source, "Failed to load dialogfile \"%s\"...", name);
        return false;
    case 2:
        RtsMessage(2, Source, "Couldn't get Basemem pointer for \"%s\"...", name);
        return false;
    case 3:
        return false;
    default:
        break;
    }
    // The length is tested first, so a file shorter than four bytes is refused without comparing
    // past its end.
    if (f.length < 4 || std::memcmp(f.base, "DGIV", 4) != 0)
    {
        RtsMessage(2, Source, "Invalid file header for \"%s\", maybe old dialogfile", name);
        return false;
    }
    // Stays 0 when the file has fewer than 8 bytes, so a file cut off after its header is refused
    // as a wrong version. The bytes are copied out because the block need not be aligned for a
    // DWORD.
    DWORD version = 0;
    if (f.length >= 8)
        std::memcpy(&version, f.base + 4, 4);
    if (version != 1)
    {
        RtsMessage(2, Source, "Wrong file version for \"%s\"", name);
        return false;
    }
    return true;
}
} // namespace

// The object owns its manager from construction to destruction, so the methods use m_pManager
// without testing it for null.
Palaver::Palaver(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor), m_pManager(new CDialogManager)
{
}

Palaver::~Palaver()
{
    delete m_pManager;
}

const char* Palaver::OwnName()
{
    const char* name = GetName();
    return name ? name : "";
}

// ---- loading -------------------------------------------------------------------------------------

void Palaver::Load()
{
    // The second function words the report for an exception, so that it can name the dialog file
    // being loaded.
    Guarded(
        [&]
        {
            // The lookup by name happens only while no GUI is set, so one given by attribute or
            // read from storage is kept.
            if (m_hGUI.IsNull() && g_pRTS)
                g_pRTS->GetObjectByName(&m_hGUI, "gloGUI");
            CDialogManager::Settings s;
            s.dialogFile = m_szDialogFile;
            s.self = m_hSelf;
            s.gui = m_hGUI;
            s.batch = m_hDialogBatch;
            s.level = GetLevel();
            // A stored active node goes before the start node, so a conversation saved in the
            // middle resumes there. With ActiveNode "N7" and StartNode "N1" it begins at N7. Run
            // empties ActiveNode when the conversation ends, and a later Load then takes N1.
            s.startNode = m_szActiveNode[0] ? m_szActiveNode : m_szStartNode;
            s.batchPeriod = m_iBatchPeriod.Get();
            s.wavePath = m_szWavePath;
            s.thoughtGroup = m_dwThoughtGroup.Get();
            s.pcGroup = m_dwPCGroup.Get();
            s.npcGroup = m_dwNPCGroup.Get();
            s.cameraTable = m_NewCameraSettings;
            // The flags and the display time go over as addresses, so a changed attribute is
            // visible to the manager at once. The batch period and the group ids above are read
            // out as numbers, so a change made here is passed on by the next Load.
            s.doLookAt = &m_bDoLookAt;
            s.modal = &m_bModal;
            s.flipAxis = &m_bFlipDialogAxis;
            s.displayTime = &m_dwNodeDisplayTime;
            // Comes before the test for a file name, so the manager has its settings even when
            // there is no dialog to load.
            m_pManager->Setup(s);
            if (!m_szDialogFile[0])
                return;
            bool dialogRead = false;
            {
                // The inner block ends the life of this OpenFile, so the dialog file is closed
                // before the text file is opened.
                OpenFile f;
                if (!OpenDialogFile(f, m_szDialogFile))
                    return;
                // The 8 bytes skipped are the four of "DGIV" and the four of the version, both
                // checked by OpenDialogFile.
                if (m_pManager->LoadDialog(reinterpret_cast<const BYTE*>(f.base) + 8, f.length))
                    dialogRead = true;
                else
                {
                    RtsMessage(2, Source, "Error loading dialog \"%s\"", m_szDialogFile);
                    // Drops whatever was read before the error, so that no half-built dialog stays
                    // in the manager.
                    m_pManager->FreeDialog();
                }
            }
            if (!dialogRead)
                return;
            char textName[256];
            if (!TextFileName(m_szDialogFile, textName, sizeof(textName)))
                return;
            OpenFile t;
            switch (t.Open(textName))
            {
            case 1:
                RtsMessage(2, Source, "Failed to load textfile \"%s\"...", textName);
                return;
            case 2:
                RtsMessage(2, Source, "Couldn't get Basemem pointer for \"%s\"...", textName);
                return;
            case 3:
                return;
            default:
                break;
            }
            // A text file must begin with the byte order mark of little-endian UTF-16, FF FE. The
            // casts are needed because char may be signed: 0xFF would then be -1 and never equal
            // 0xFF.
            if (t.length < 2 || static_cast<BYTE>(t.base[0]) != 0xFF || static_cast<BYTE>(t.base[1]) != 0xFE)
            {
                RtsMessage(2, Source, "Invalid textfile \"%s\"!", textName);
                return;
            }
            // The block may sit at any address: the units are copied out rather than read in place.
            std::vector<char16_t> units((t.length - 2) / 2 + 1);
            // The vector has one unit more than is copied, and it stays zero as a terminator. A
            // length of 12 leaves 10 bytes after the mark: 5 units are copied into a vector of 6.
            // With 13 the odd last byte is dropped.
            std::memcpy(units.data(), t.base + 2, (t.length - 2) / 2 * 2);
            // m_bLoaded is set only here, after both files were accepted. Without it Run returns
            // at once, so a dialog without usable texts does not start.
            if (m_pManager->LoadTexts(units.data(), t.length))
                m_bLoaded = true;
            else
            {
                RtsMessage(2, Source, "Exception in Palaver::Load for Dialogfile \"%s\"", m_szDialogFile);
                m_pManager->FreeDialog();
            }
        },
        [&] { RtsMessage(2, "Palaver", "Exception in Palaver::Load for Dialogfile \"%s\"", m_szDialogFile); });
}

bool Palaver::SetDialogFile(void* in)
{
    if (!in)
        return false;
    const char* value = static_cast<const char*>(in);
    // Up to 254 characters are accepted, the same limit GetDialogFile keeps. A longer value
    // empties the field. The search stops at 256 bytes, so an unterminated value is not followed
    // further.
    if (strnlen(value, 256) > 254)
    {
        m_szDialogFile[0] = 0;
        return false;
    }
    // The same name in other upper or lower case counts as unchanged: nothing is reloaded and a
    // running conversation goes on.
    if (strcasecmp(value, m_szDialogFile) == 0)
        return true;
    std::snprintf(m_szDialogFile, sizeof(m_szDialogFile), "%s", value);
    // The old dialog goes and m_bLoaded is cleared before anything new is read, so a failed Load
    // leaves Run idle and not running the previous dialog.
    m_pManager->FreeDialog();
    m_bLoaded = false;
    // While the object itself is being loaded only the name is kept; AfterLoad reads the files
    // once the other attributes are in place.
    if (IsLoading())
        return true;
    Load();
    const char* slash = std::strrchr(m_szDialogFile, '\\');
    // An empty wave path is derived from the dialog's folder; one already set is left alone. For
    // "dlg\a.dlg" the backslash is at 3, so n is 4, and "dlg\" followed by "wav\" gives
    // "dlg\wav\". A name without a folder derives nothing.
    if (!m_szWavePath[0] && slash)
    {
        const size_t n = static_cast<size_t>(slash - m_szDialogFile) + 1;
        // Four more characters and the terminator must fit; the strict comparison keeps the last
        // byte free for it.
        if (n + 4 < sizeof(m_szWavePath))
        {
            std::memcpy(m_szWavePath, m_szDialogFile, n);
            std::memcpy(m_szWavePath + n, "wav\\", 5);
        }
        // The wave path changed without passing through its own setter, so the change is announced
        // here.
        if (g_pRTS)
            g_pRTS->GetFeedback()->OnAttributeChanged(OwnName(), "WavePath");
    }
    return true;
}

void Palaver::AfterLoad()
{
    // The base class finishes first, then the files are read with the complete set of stored
    // attributes.
    RtsObject::AfterLoad();
    Load();
}

// ---- running -------------------------------------------------------------------------------------

void Palaver::CallScriptInitEnd(bool init)
{
    Guarded("Palaver", "Palaver::CallScriptInitEnd",
            [&]
            {
                // A conversation without a batch script is allowed and passes in silence. A batch
                // object without a script interface is reported.
                if (m_hDialogBatch.IsNull())
                    return;
                auto* script = Query<ISCO_Script>(m_hDialogBatch, ID_ISCO_Script);
                if (!script)
                {
                    RtsMessage(2, Source, "Query for ISCO_Script Interface failed");
                    return;
                }
                const char* name = init ? "InitDialog" : "EndDialog";
                // The stack is reset before the function is looked up and run. A script that lacks
                // InitDialog or EndDialog is no error: nothing is called and nothing reported.
                // Only a failed reset or a failed run gives a message.
                if (!script->StackReset())
                    RtsMessage(2, Source, "Failed to reset stack");
                else if (void* function = script->FindRezitation(name))
                    if (!script->RunRezitation(nullptr, function, m_hSelf))
                        RtsMessage(2, Source, "Error running Rezitation %s", name);
                script->ReleaseInterface();
            });
}

// The start of a conversation: the script's "InitDialog", the manager from its start rule, the
// thought texts' callback and, for a modal dialog, its speakers held. Pending stays set when it
// fails half-way.
void Palaver::FirstRun()
{
    CallScriptInitEnd(true);
    // InitDialog has already run at this point, so what the script changes is in place before the
    // manager is reset and initialised.
    m_pManager->Reset();
    m_pManager->Initialize();
    if (auto* gui = Query<ISCO_GUI>(m_hGUI, ID_ISCO_GUI))
    {
        // Registers for clicks on the thought texts, which arrive in OnGuiMsg. Deactivate
        // unregisters with the same three arguments.
        if (!gui->RegisterCallback(1, m_dwThoughtGroup.Get(), m_hSelf))
            RtsMessage(2, Source, "RegisterCallback in GUI for ThoughtGroupID failed!");
        gui->ReleaseInterface();
    }
    if (m_bModal.Get())
    {
        m_pManager->LockSpeakers();
        // Remembers that the speakers were really locked. Deactivate goes by this and not by
        // Modal, which may have been changed since.
        m_bSpeakersLocked = true;
    }
    // Must stay last: an exception further up skips it, and the next Run tries the start again.
    m_bStartPending = false;
}

DWORD Palaver::Run(DWORD now)
{
    // The pending mark survives this return, so a dialog activated before its files are loaded
    // starts with the first Run after loading.
    if (!m_bLoaded)
        return 1;
    if (m_bStartPending)
    {
        // Has its own guard, so an exception in the start does not leave Run; the manager is still
        // run in the same call.
        Guarded("Palaver", "first run", [&] { FirstRun(); });
    }
    // False means the conversation is over: the active node is emptied and the object asks to be
    // deactivated. Otherwise the current node's name is copied to ActiveNode in every Run, so a
    // saved game has the place to resume from.
    if (!m_pManager->Run(now))
    {
        m_szActiveNode[0] = 0;
        if (g_pRTS)
            g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
    }
    else if (const CDialogNode* node = m_pManager->CurrentNode())
        std::snprintf(m_szActiveNode, sizeof(m_szActiveNode), "%s", node->Name());
    return 0;
}

void Palaver::Deactivate(Handle, DWORD)
{
    // Takes back what FirstRun set up. A GUI that cannot be queried skips only the texts and the
    // callback; speakers, manager and script still get their turn.
    Guarded("Palaver", "Palaver::Deactivate",
            [&]
            {
                if (auto* gui = Query<ISCO_GUI>(m_hGUI, ID_ISCO_GUI))
                {
                    m_pManager->SetGUIText(gui, m_dwThoughtGroup.Get(), nullptr);
                    m_pManager->SetGUIText(gui, m_dwPCGroup.Get(), nullptr);
                    m_pManager->SetGUIText(gui, m_dwNPCGroup.Get(), nullptr);
                    if (!gui->UnRegisterCallback(1, m_dwThoughtGroup.Get(), m_hSelf))
                        RtsMessage(2, Source, "UnRegisterCallback in GUI for ThoughtGroupID failed!");
                    gui->ReleaseInterface();
                }
                // The speakers are freed before CleanUp, since FreeSpeakers works through the
                // manager's list. Clearing the mark keeps a second Deactivate from freeing them
                // twice.
                if (m_bSpeakersLocked)
                {
                    m_pManager->FreeSpeakers();
                    m_bSpeakersLocked = false;
                }
                m_pManager->CleanUp();
                // EndDialog runs last, when the speakers are free and the manager is cleaned up.
                CallScriptInitEnd(false);
            });
}

void Palaver::Activate(Handle, DWORD)
{
    // Only marks the start. The work waits for Run, which also checks that the dialog is loaded.
    m_bStartPending = true;
}

DWORD Palaver::OnWakeUp()
{
    // Waking counts as a new start, so InitDialog and the rest of FirstRun run again with the next
    // Run.
    m_bStartPending = true;
    return GetStayAwakeTime();
}

DWORD Palaver::OnFallAsleep()
{
    return 3000;
}

eRUNPRIORITY Palaver::GetRunPriority()
{
    return RtsObject::GetRunPriority();
}

DWORD Palaver::GetStayAwakeTime()
{
    return 10000;
}

// ---- persistence ---------------------------------------------------------------------------------

namespace
{
// A stored text into its field; a text that does not fit is cut to it.
int SerializeText(IClassStorage* storage, char* field, size_t size)
{
    // Begins empty when loading and with the field's text when saving, so one Serialize call
    // serves both directions.
    CDynString text(storage->IsLoading() ? "" : field);
    if (!text.Serialize(storage))
        return 0;
    if (storage->IsLoading())
        std::snprintf(field, size, "%s", text.GetString());
    return 1;
}
} // namespace

// Reading and writing go through the same calls, so their order is the stored format. A field
// added, removed or moved makes older data unreadable and needs a new Version. The first failure
// ends the chain with 0.
int Palaver::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    // Only the exact version is accepted when loading; there is no conversion from another one.
    if (storage->IsLoading() && version.GetVersion() != Version)
        return 0;
    if (!SerializeText(storage, m_szDialogFile, sizeof(m_szDialogFile)) ||
        !SerializeText(storage, m_szWavePath, sizeof(m_szWavePath)) ||
        !SerializeText(storage, m_szStartNode, sizeof(m_szStartNode)) ||
        !SerializeText(storage, m_szActiveNode, sizeof(m_szActiveNode)))
        return 0;
    if (!m_hDialogBatch.Serialize(storage) || !m_hGUI.Serialize(storage) || !m_bModal.Serialize(storage) ||
        !m_bDoLookAt.Serialize(storage) || !m_bFlipDialogAxis.Serialize(storage) ||
        !m_iBatchPeriod.Serialize(storage) || !m_dwThoughtGroup.Serialize(storage) || !m_dwPCGroup.Serialize(storage) ||
        !m_dwNPCGroup.Serialize(storage))
        return 0;
    // The base class data comes after the object's own and must be read at the same place.
    return RtsObject::Serialize(storage);
}

// Copies by attribute: each row's getter fills a buffer and the same row's setter gives it to the
// target. The setters keep their side effects, so copying DialogFile makes the target load its
// dialog. The rows call Palaver methods, so the target must be a Palaver too.
bool Palaver::OnCopyObject(Handle& other)
{
    auto* target = Query<ISCO_RtsObject>(other, ID_ISCO_RtsObject);
    if (!target)
        return false;
    RtsObject* to = static_cast<RtsObject*>(target);
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row{};
    // The last argument leaves out the base class rows; RtsObject::OnCopyObject takes care of
    // those below.
    for (DWORD i = 0; i < RowCount && ClassAttributes(this, i, &row, nullptr, false); ++i)
    {
        DWORD size = 0;
        // The buffer is as large as one element times the row's count, so the camera table gets
        // room for CameraShotCount entries. A row whose type is unknown or whose size comes to 0
        // is skipped, and so is every row when there is no type manager.
        if (!types || !types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || size * row.count == 0)
            continue;
        std::vector<BYTE> buffer(static_cast<size_t>(size) * row.count);
        if (row.get(this, buffer.data()))
            row.set(to, buffer.data());
    }
    target->ReleaseInterface();
    return RtsObject::OnCopyObject(other);
}

// ---- attributes ----------------------------------------------------------------------------------

bool Palaver::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The position in this table is the attribute's index, and OnCopyObject works in the same
    // order: DialogFile comes before WavePath, so the copied path replaces one derived from the
    // file. RowCount must match the number of rows, or the remaining ones would be empty.
    static const Attribute rows[RowCount] = {
        {DT_FILENAME, 1, "DialogFile", true, true, true, GetRow<&Palaver::GetDialogFile>,
         NotifyRow<&Palaver::SetDialogFile, "DialogFile">},
        {DT_FILENAME, 1, "WavePath", true, true, true, GetRow<&Palaver::GetWavePath>,
         NotifyRow<&Palaver::SetWavePath, "WavePath">},
        {DT_SCO, 1, "DialogBatch", true, true, true, GetRow<&Palaver::GetDialogBatch>,
         NotifyRow<&Palaver::SetDialogBatch, "DialogBatch">},
        {DT_BOOL, 1, "Modal", true, true, true, GetRow<&Palaver::GetModal>, NotifyRow<&Palaver::SetModal, "Modal">},
        {DT_STRING64, 1, "StartNode", true, true, true, GetRow<&Palaver::GetStartNode>,
         NotifyRow<&Palaver::SetStartNode, "StartNode">},
        {DT_STRING64, 1, "ActiveNode", false, false, true, GetRow<&Palaver::GetActiveNode>,
         NotifyRow<&Palaver::SetActiveNode, "ActiveNode">},
        {DT_INT, 1, "BatchPeriod", false, false, true, GetRow<&Palaver::GetBatchPeriod>,
         NotifyRow<&Palaver::SetBatchPeriod, "BatchPeriod">},
        {DT_SCO, 1, "GUI", false, false, true, GetRow<&Palaver::GetGUI>, NotifyRow<&Palaver::SetGUI, "GUI">},
        {DT_DWORD, 1, "ThoughtGroupID", false, false, true, GetRow<&Palaver::GetThoughtGroupID>,
         NotifyRow<&Palaver::SetThoughtGroupID, "ThoughtGroupID">},
        {DT_DWORD, 1, "PCGroupID", false, false, true, GetRow<&Palaver::GetPCGroupID>,
         NotifyRow<&Palaver::SetPCGroupID, "PCGroupID">},
        {DT_DWORD, 1, "NPCGroupID", false, false, true, GetRow<&Palaver::GetNPCGroupID>,
         NotifyRow<&Palaver::SetNPCGroupID, "NPCGroupID">},
        {DT_CAMERASETTINGDLG, CameraShotCount, "NewCameraSettings", false, false, true,
         GetRow<&Palaver::GetPalaverNewCameraSettings>,
         NotifyRow<&Palaver::SetPalaverNewCameraSettings, "NewCameraSettings">},
        {DT_BOOL, 1, "DoLookAt", false, false, true, GetRow<&Palaver::GetDoLookAt>,
         NotifyRow<&Palaver::SetDoLookAt, "DoLookAt">},
        {DT_BOOL, 1, "FlipDialogAxis", false, false, true, GetRow<&Palaver::GetFlipDialogAxis>,
         NotifyRow<&Palaver::SetFlipDialogAxis, "FlipDialogAxis">},
        {DT_DWORD, 1, "NodeDisplayTime", false, false, false, GetRow<&Palaver::GetPalaverNodeDisplayTime>,
         NotifyRow<&Palaver::SetPalaverNodeDisplayTime, "NodeDisplayTime">},
    };
    // The base class function is handed over so that the walk can go on into its rows when
    // withBases is set.
    return WalkAttributes(rows, RowCount, "Palaver", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Palaver::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Palaver::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at the base class, so index 0 here is the first inherited attribute and not
    // DialogFile.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Palaver::GetDialogFile(void* out)
{
    if (!out)
        return false;
    // A name over 254 characters is not handed out; the caller gets an empty text and false. The
    // target needs room for 255 bytes.
    if (std::strlen(m_szDialogFile) > 254)
    {
        static_cast<char*>(out)[0] = 0;
        return false;
    }
    std::memcpy(out, m_szDialogFile, std::strlen(m_szDialogFile) + 1);
    return true;
}

bool Palaver::GetWavePath(void* out)
{
    if (!out)
        return false;
    std::memcpy(out, m_szWavePath, std::strlen(m_szWavePath) + 1);
    return true;
}

bool Palaver::SetWavePath(void* in)
{
    if (!in)
        return false;
    // The limit is 255 characters, one more than for DialogFile. A longer value empties the path.
    if (strnlen(static_cast<const char*>(in), 256) > 255)
    {
        m_szWavePath[0] = 0;
        return false;
    }
    std::snprintf(m_szWavePath, sizeof(m_szWavePath), "%s", static_cast<const char*>(in));
    return true;
}

bool Palaver::GetDialogBatch(void* out)
{
    return CopyAttributeOut(out, &m_hDialogBatch.Get(), sizeof(_GUID));
}

bool Palaver::SetDialogBatch(void* in)
{
    _GUID guid;
    // The value is read into a local first, so a failed copy leaves the present batch handle as it
    // was.
    if (!CopyAttributeIn(&guid, in, sizeof(guid)))
        return false;
    m_hDialogBatch = Handle(guid);
    return true;
}

bool Palaver::GetModal(void* out)
{
    return CopyAttributeOut(out, m_bModal.GetAddress(), 1);
}

bool Palaver::SetModal(void* in)
{
    // FirstRun reads this once to decide about locking the speakers. A change during the
    // conversation does not alter m_bSpeakersLocked.
    return CopyAttributeIn(m_bModal.GetAddress(), in, 1);
}

bool Palaver::GetStartNode(void* out)
{
    return out && CopyString64(static_cast<char*>(out), m_szStartNode, "GetString64");
}

bool Palaver::SetStartNode(void* in)
{
    return CopyString64(m_szStartNode, in, "SetString64");
}

bool Palaver::GetActiveNode(void* out)
{
    return out && CopyString64(static_cast<char*>(out), m_szActiveNode, "GetString64");
}

bool Palaver::SetActiveNode(void* in)
{
    // The name set here goes before StartNode at the next Load. During a conversation Run
    // overwrites it with the current node.
    return CopyString64(m_szActiveNode, in, "SetString64");
}

bool Palaver::GetBatchPeriod(void* out)
{
    return CopyAttributeOut(out, m_iBatchPeriod.GetAddress(), 4);
}

bool Palaver::SetBatchPeriod(void* in)
{
    return CopyAttributeIn(m_iBatchPeriod.GetAddress(), in, 4);
}

bool Palaver::GetGUI(void* out)
{
    return CopyAttributeOut(out, &m_hGUI.Get(), sizeof(_GUID));
}

bool Palaver::SetGUI(void* in)
{
    _GUID guid;
    if (!CopyAttributeIn(&guid, in, sizeof(guid)))
        return false;
    // FirstRun and Deactivate both query this handle anew, so it should stay the same from start
    // to end: the callback is registered at one and removed at the other.
    m_hGUI = Handle(guid);
    return true;
}

bool Palaver::GetThoughtGroupID(void* out)
{
    return CopyAttributeOut(out, m_dwThoughtGroup.GetAddress(), 4);
}

bool Palaver::SetThoughtGroupID(void* in)
{
    // FirstRun registers the callback under this id and Deactivate removes it under the value it
    // finds then, so the id has to stay unchanged in between.
    return CopyAttributeIn(m_dwThoughtGroup.GetAddress(), in, 4);
}

bool Palaver::GetPCGroupID(void* out)
{
    return CopyAttributeOut(out, m_dwPCGroup.GetAddress(), 4);
}

bool Palaver::SetPCGroupID(void* in)
{
    return CopyAttributeIn(m_dwPCGroup.GetAddress(), in, 4);
}

bool Palaver::GetNPCGroupID(void* out)
{
    return CopyAttributeOut(out, m_dwNPCGroup.GetAddress(), 4);
}

bool Palaver::SetNPCGroupID(void* in)
{
    return CopyAttributeIn(m_dwNPCGroup.GetAddress(), in, 4);
}

bool Palaver::GetPalaverNewCameraSettings(void* out)
{
    // A caller may pass the shared table itself; then there is nothing to copy and the call
    // succeeds.
    if (out != m_NewCameraSettings)
        return CopyAttributeOut(out, m_NewCameraSettings, CameraTableBytes);
    return true;
}

bool Palaver::SetPalaverNewCameraSettings(void* in)
{
    if (in != m_NewCameraSettings)
        return CopyAttributeIn(m_NewCameraSettings, in, CameraTableBytes);
    return true;
}

bool Palaver::GetDoLookAt(void* out)
{
    return CopyAttributeOut(out, m_bDoLookAt.GetAddress(), 1);
}

bool Palaver::SetDoLookAt(void* in)
{
    return CopyAttributeIn(m_bDoLookAt.GetAddress(), in, 1);
}

bool Palaver::GetFlipDialogAxis(void* out)
{
    return CopyAttributeOut(out, m_bFlipDialogAxis.GetAddress(), 1);
}

bool Palaver::SetFlipDialogAxis(void* in)
{
    return CopyAttributeIn(m_bFlipDialogAxis.GetAddress(), in, 1);
}

bool Palaver::GetPalaverNodeDisplayTime(void* out)
{
    return CopyAttributeOut(out, &m_dwNodeDisplayTime, 4);
}

bool Palaver::SetPalaverNodeDisplayTime(void* in)
{
    // Writes the class-wide value, so the new time applies to the other Palaver objects too. It is
    // not part of what Serialize stores.
    return CopyAttributeIn(&m_dwNodeDisplayTime, in, 4);
}

// ---- interfaces ----------------------------------------------------------------------------------

bool Palaver::QueryInterface(DWORD id, void** out)
{
    // The casts are needed before the pointer becomes a void*: with several base classes each
    // interface has its own address inside the object, and the caller will use the pointer as
    // exactly that interface. Other ids go to the base class.
    switch (id)
    {
    case ID_ISCO_Dialog:
        return OfferInterface(static_cast<ISCO_Dialog*>(this), out);
    case ID_ISCO_GUIMsgCallBack:
        return OfferInterface(static_cast<ISCO_GUIMsgCallBack*>(this), out);
    case ID_ISCO_Master:
        return OfferInterface(static_cast<ISCO_Master*>(this), out);
    case ID_ISCO_HasEye:
        return OfferInterface(static_cast<ISCO_HasEye*>(this), out);
    case ID_ISCO_MotionCallback:
        return OfferInterface(static_cast<ISCO_MotionCallback*>(this), out);
    case ID_ISCO_BoundingBox:
        return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_AssetInfo:
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    case ID_ISCO_SzenarixFeedback:
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    default:
        return RtsObject::QueryInterface(id, out);
    }
}

void Palaver::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

bool Palaver::ActivateNode(tagString64 name)
{
    return m_pManager->ActivateNodeByName(name);
}

tagDialogNodeInfo Palaver::GetActiveNodeInfo()
{
    tagDialogNodeInfo info;
    m_pManager->FillNodeInfo(m_pManager->CurrentNode(), &info);
    return info;
}

tagDialogNodeInfo Palaver::GetDialogNodeInfo(tagString64 name)
{
    // The name came by value from outside and may fill all 64 bytes. Ending it here keeps FindNode
    // within the text.
    name.text[63] = 0;
    tagDialogNodeInfo info;
    m_pManager->FillNodeInfo(m_pManager->FindNode(name.text), &info);
    return info;
}

int Palaver::GetSubNodeCount()
{
    return m_pManager->GetSubNodeCount();
}

tagString64 Palaver::GetSubNode(int index)
{
    return m_pManager->GetSubNode(index);
}

void Palaver::OnGuiMsg(tagGUIMsg* message)
{
    // Reacts to a click on the thought group alone, and only when the bits are exactly the left
    // button press. A message with further bits set is ignored.
    if (message && message->objectGroup == m_dwThoughtGroup.Get() && message->bits == eGUIMSG_LBUTTONDOWN)
        m_pManager->SelectThought();
}

bool Palaver::AquireControl(Handle, Handle)
{
    return true;
}

_CCoordSystem<float> Palaver::GetEyeCoordSystem(DWORD, float& fieldOfView)
{
    // The field of view goes back through the reference, the eye's position and direction as the
    // result; both come from the manager.
    fieldOfView = m_pManager->FieldOfView();
    return m_pManager->Eye();
}

int Palaver::GetEyeCount()
{
    return 1;
}

void Palaver::OnMotionStopped(Handle) {}
bool Palaver::OnMotionLooped(Handle)
{
    return true;
}
void Palaver::OnMotionCollision(Handle, Handle) {}
void Palaver::OnMotionError(Handle, int) {}

void Palaver::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    // Both pointers are needed, as the box is written in one go. It has no extent: both corners
    // are the object's place.
    if (!min || !max)
        return;
    *min = *max = m_Pos.m_Translation;
}

void Palaver::GetBSphere(_Point3<float>* centre, float* radius)
{
    // Each pointer is served on its own, so a caller may ask for the centre or the radius alone.
    if (centre)
        *centre = m_Pos.m_Translation;
    if (radius)
        *radius = 10.0f;
}

void Palaver::PotentiallyVisible() {}

// The editor marker: a translucent upright cylinder around the dialog's place, its outside and
// then its inside faces.
void Palaver::Draw3D(ISZ_DrawSelfParameter* parameter)
{
    if (parameter)
        parameter->GetCamera();
    CRenderEngine* device = RE;
    IRenderEngineUtility* utility = REU;
    // Without a render device or its utility nothing is drawn and no state is changed.
    if (!device || !utility)
        return;
    device->SetShadeMode(1);
    device->SetCullMode(2);
    device->SetZBufferState(true, false, 1);
    device->SetStageOperation(0, 0);
    device->SetStageOperation(1, 0);
    device->SetAlphaBlend(true, 4, 5);
    const _Point3<float>& at = m_Pos.m_Translation;
    // The cylinder reaches from 8 below to 24 above the place, 32 in height: at z 100 it runs from
    // 92 to 124.
    const _Point3<float> foot(at.x, at.y, at.z - 8.0f);
    const _Point3<float> head(at.x, at.y, at.z + 24.0f);
    const float colour[4] = {0.5f, 0.5f, 0.9f, 0.22f};
    utility->DrawColoredCylinder(foot, head, 16.0f, 1.0f, colour, 1);
    // The second pass draws the same cylinder with only the culling changed, so the far wall is
    // visible through the near one.
    device->SetCullMode(1);
    utility->DrawColoredCylinder(foot, head, 16.0f, 1.0f, colour, 1);
}

void Palaver::Draw2D(ISZ_DrawSelfParameter*) {}

// Reports the files the dialog needs, one callback per name: the dialog file, its text file, the
// speech files of its nodes and the speakers' file if one is found. The result is false on every
// path, so it does not tell whether anything was reported.
bool Palaver::GetAssetInfo(AssetInfoCallback callback)
{
    return Guarded(
        "Palaver", "Palaver::GetAssetInfo", false,
        [&]() -> bool
        {
            if (!callback || !m_szDialogFile[0])
                return false;
            // One record serves all the calls: only szName is rewritten, so the callback has to
            // copy a name it wants to keep.
            tagASSETINFO asset{ASSETKIND_FILE, 0, {}};
            std::snprintf(asset.szName, sizeof(asset.szName), "%s", m_szDialogFile);
            callback(asset);
            char textName[256];
            if (TextFileName(m_szDialogFile, textName, sizeof(textName)))
            {
                std::snprintf(asset.szName, sizeof(asset.szName), "%s", textName);
                callback(asset);
            }
            {
                OpenFile f;
                if (OpenDialogFile(f, m_szDialogFile))
                {
                    // The file is read a second time into a manager of its own, so the object's
                    // own conversation is not disturbed. It needs no text file, as only types and
                    // names of nodes are looked at.
                    CDialogManager temporary;
                    if (!temporary.LoadDialog(reinterpret_cast<const BYTE*>(f.base) + 8, f.length))
                        RtsMessage(2, Source, "Error loading dialog \"%s\"", m_szDialogFile);
                    else
                        for (int i = 0; i < temporary.NodeCount(); ++i)
                        {
                            const CDialogNode* node = temporary.Node(i);
                            // Nodes of these three types get no speech file in the list.
                            if (node->m_iType == 4 || node->m_iType == 5 || node->m_iType == 7)
                                continue;
                            // A name too long for the report is cut, as the asset list's own field is.
                            JoinCut(asset.szName, sizeof(asset.szName), {m_szWavePath, node->Name(), ".wav"});
                            callback(asset);
                        }
                }
            }
            // Stands outside the file block, so the speakers' file is reported even when the
            // dialog file could not be read.
            if (CDialogManager::FindSpeakersIni(m_szDialogFile, asset.szName, sizeof(asset.szName)))
                callback(asset);
            return false;
        });
}

void Palaver::OnOpen() {}
void Palaver::OnClose() {}
void Palaver::OnConsoleChar(char, int, int) {}
void Palaver::OnConsoleLButton(int, int) {}
void Palaver::OnAttributChanged(char*) {}
void Palaver::OnPositionChanged() {}

namespace
{
// Each row pairs a function's heading with the script text for it. The names InitDialog and
// EndDialog must match those CallScriptInitEnd looks up.
const char* const s_Templates[][2] = {
    {"function InitDialog", "function void InitDialog()\nbegin\n\nend\n"},
    {"function EndDialog", "function void EndDialog()\nbegin\n\nend\n"},
    {"function InitTimeout", "function void InitTimeout(String32 NodeNr,long TimeOut)\nbegin\n\nend\n"},
    {"function ActivateNode", "function eDIALOGCONTINUE ActivateNode(String32 NodeNr,long Camera)\nbegin\n\n    return "
                              "eDC_CONTINUENORMAL\nend\n"},
    {"function DeactivateNode",
     "function eDIALOGCONTINUE DeactivateNode(String32 NodeNr)\nbegin\n\n    return eDC_CONTINUENORMAL\nend\n"},
    {"function Event",
     "function eDIALOGCONTINUE Event(String32 NodeNr)\nbegin\n\n    return eDC_CONTINUENORMAL\nend\n"},
};
} // namespace

const char* Palaver::GetDefaultScriptName(int index, char*)
{
    // An index outside the table gives an empty text, not null. The 6 here and in
    // GetDefaultScriptCode is the number of rows in s_Templates and must change with it.
    return index >= 0 && index < 6 ? s_Templates[index][0] : "";
}

const char* Palaver::GetDefaultScriptCode(int index, char*)
{
    return index >= 0 && index < 6 ? s_Templates[index][1] : "";
}

// ---- the factory ---------------------------------------------------------------------------------

PalaverFactory::PalaverFactory() : RtsObjectFactory("Palaver") {}

// Stores the camera table once for the class, which is why Palaver::Serialize leaves it out.
int PalaverFactory::Serialize(IClassStorage* storage)
{
    // Any stored version is taken.
    CSCOVersion version(Version);
    // The version has to be read although it is not compared, because the table follows it in the
    // storage.
    if (!version.Serialize(storage))
        return 0;
    // The table is stored as raw bytes, so the layout and number of its entries are part of the
    // format. Since no version is refused here, a changed layout would be read wrongly without an
    // error.
    const HRESULT hr = storage->IsLoading() ? storage->Read(Palaver::m_NewCameraSettings, CameraTableBytes)
                                            : storage->Write(Palaver::m_NewCameraSettings, CameraTableBytes);
    return SUCCEEDED(hr) ? 1 : 0;
}

RtsObject* PalaverFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null when there is no memory for the object itself. The manager created in the
    // constructor uses plain new, which throws.
    return new (std::nothrow) Palaver(objectGUID, classGUID, descriptor);
}

_GUID PalaverFactory::GetClassGUID()
{
    return CLSID_Palaver;
}

CSCOVersion PalaverFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* PalaverFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
