/*
 * Runs a conversation from a dialog file: it builds nodes, speakers and links from the file's
 * bytes, hangs the text lines on the nodes, and is then driven by repeated Run calls carrying the
 * current time. Setup has to come before LoadDialog, which uses its handles and file name, and
 * LoadDialog before LoadTexts, which looks nodes up by id. ActivateNode enters a node and sets its
 * duration; Run compares that with the clock and moves on through DeactivateNode. Both call the
 * dialog script, whose answer in m_iScriptResult can make the conversation wait, jump or end.
 */
#include "DialogManager.h"
#include "Guarded.h"

#include <IAktenhof.h>
#include <IDatatypeManager.h>
#include <IRTS.h>
#include <ISCO_GUI.h>
#include <ISCO_Script.h>
#include <RtsMessage.h>
#include <tagString32.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <strings.h>

namespace
{
const char* const Source = "Palaver";

// Gives null for a null handle or an object that refuses the interface. The callers here give a
// non-null result back with ReleaseInterface when they are done.
template <class T> T* Query(const Handle& object, DWORD id)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(id, &part))
        return nullptr;
    return static_cast<T*>(part);
}

// The smallest record of each kind, to refuse counts that the file cannot hold before anything
// is allocated for them.
constexpr DWORD MinNodeRecord = 32;
constexpr DWORD MinSpeakerRecord = 8;
constexpr DWORD LinkRecord = 8;
} // namespace

// Seeded from the clock, so the random texts of type 1 nodes differ from run to run; SeedRandom
// gives a repeatable sequence instead.
CDialogManager::CDialogManager() : m_Random(static_cast<unsigned>(std::time(nullptr))) {}

CDialogManager::~CDialogManager()
{
    FreeDialog();
}

// The format is passed on as a format string, so text that comes from a file or a script belongs
// in the second argument, as the calls here do. A null text is replaced by an empty one.
void CDialogManager::Report(const char* format, const char* text) const
{
    RtsMessage(2, Source, format, text ? text : "");
}

// The pointers are stored, not what they point at, so the strings, the camera table, the variables
// and the display time must outlive their use here. The file name is read during LoadDialog and
// the start node name at the first Run.
void CDialogManager::Setup(const Settings& s)
{
    m_pDialogFile = s.dialogFile;
    m_hSelf = s.self;
    m_hGUI = s.gui;
    m_hBatch = s.batch;
    m_hLevel = s.level;
    m_pStartNode = s.startNode;
    m_iBatchPeriod = s.batchPeriod;
    m_pWavePath = s.wavePath;
    m_dwThoughtGroup = s.thoughtGroup;
    m_dwPCGroup = s.pcGroup;
    m_dwNPCGroup = s.npcGroup;
    m_pCameraTable = s.cameraTable;
    m_pDoLookAt = s.doLookAt;
    m_pModal = s.modal;
    m_pFlipAxis = s.flipAxis;
    m_pDisplayTime = s.displayTime;
}

// ---- files ---------------------------------------------------------------------------------------

void CDialogManager::FreeDialog()
{
    delete[] m_pNodes;
    delete[] m_pSpeakers;
    m_pNodes = nullptr;
    m_pSpeakers = nullptr;
    m_iNodeCount = m_iSpeakerCount = 0;
    // These three point into the node array that was just deleted, so they have to be cleared
    // along with it.
    m_pCurrent = m_pThought = m_pPause = nullptr;
}

bool CDialogManager::LoadDialog(const BYTE* body, DWORD length)
{
    // A failed load leaves no nodes and no speakers behind, and Run then returns false at once.
    FreeDialog();
    if (!body || length < 8)
    {
        Report("Dialog file cut short in %s", "the header");
        return false;
    }
    // body starts at byte 8 of the file while length counts the whole file, hence the subtraction.
    // The check above keeps it from wrapping below zero.
    CDialogReader r(body, length - 8);
    std::string why;
    DWORD nodes = 0;
    if (!r.U32(&m_dwFirstWord) || !r.U32(&m_dwSecondWord) || !r.U32(&nodes))
    {
        Report("Dialog file cut short in %s", "the header");
        return false;
    }
    // Dividing the remaining bytes, rather than multiplying the count, cannot overflow. With 100
    // bytes left at most 3 nodes of 32 bytes are accepted, so a damaged count is refused before
    // the array is allocated.
    if (nodes > r.Remaining() / MinNodeRecord)
    {
        Report("Dialog file cut short in %s", "the node list");
        return false;
    }
    m_pNodes = new CDialogNode[nodes];
    m_iNodeCount = static_cast<int>(nodes);
    for (DWORD i = 0; i < nodes; ++i)
        if (bool overLimit = false; !m_pNodes[i].Load(r, &why, &overLimit))
        {
            if (overLimit)
                Report("Dialog file damaged: %s", why.c_str());
            else
                Report("Dialog file cut short in %s", why.c_str());
            FreeDialog();
            return false;
        }
    DWORD speakers = 0;
    if (!r.U32(&speakers) || speakers > r.Remaining() / MinSpeakerRecord)
    {
        Report("Dialog file cut short in %s", "the speaker list");
        FreeDialog();
        return false;
    }
    m_pSpeakers = new CDialogSpeaker[speakers];
    m_iSpeakerCount = static_cast<int>(speakers);
    for (DWORD i = 0; i < speakers; ++i)
        if (!m_pSpeakers[i].Load(r, m_hGUI, m_hLevel, &why))
        {
            Report("Dialog file cut short in %s", why.c_str());
            FreeDialog();
            return false;
        }
    // Has to follow the speaker records, because the table's keys are compared with the names just
    // read. A matching entry replaces the object name that the record gave.
    InitSpeakersByINI();
    DWORD links = 0;
    if (!r.U32(&links) || links > r.Remaining() / LinkRecord)
    {
        Report("Dialog file cut short in %s", "the link list");
        FreeDialog();
        return false;
    }
    // The count was checked against the remaining bytes, so these reads cannot run short. If
    // several nodes share an id, the first one is used. A link to an unknown id, or from a node
    // whose successor slots are full, is dropped without failing the load.
    for (DWORD i = 0; i < links; ++i)
    {
        DWORD from = 0, to = 0;
        r.U32(&from);
        r.U32(&to);
        CDialogNode* a = nullptr;
        CDialogNode* b = nullptr;
        for (int k = 0; k < m_iNodeCount && !(a && b); ++k)
        {
            if (!a && m_pNodes[k].m_dwId == from)
                a = &m_pNodes[k];
            if (!b && m_pNodes[k].m_dwId == to)
                b = &m_pNodes[k];
        }
        if (a && b)
            a->AddSuccessor(b);
    }
    return true;
}

// A line that does not parse is skipped, but a line for an unknown node id stops the load with
// false; texts added before it stay with their nodes.
bool CDialogManager::LoadTexts(const char16_t* text, DWORD length)
{
    if (length <= 2)
        return true;
    // Whole units only: an odd last byte is no character.
    const DWORD units = (length - 2) / 2;
    // length includes the two bytes of the byte order mark, which text already lies behind. A
    // length of 13 gives (13 - 2) / 2 = 5 units.
    DWORD at = 0;
    while (at < units)
    {
        auto* line = new CDString;
        DWORD consumed = 0;
        const bool parsed = line->Parse(text + at, units - at, &consumed);
        // Advances for refused lines too. The loop relies on Parse consuming at least one unit per
        // call; otherwise it would read the same place forever.
        at += consumed;
        if (!parsed)
        {
            delete line;
            continue;
        }
        CDialogNode* node = nullptr;
        for (int k = 0; k < m_iNodeCount && !node; ++k)
            if (static_cast<long>(m_pNodes[k].m_dwId) == line->NodeId())
                node = &m_pNodes[k];
        if (!node)
        {
            char id[32];
            std::snprintf(id, sizeof(id), "%ld", line->NodeId());
            delete line;
            Report("Text line for node %s names no node", id);
            return false;
        }
        // AddText takes ownership when it returns true. When the node has no empty slot the line
        // still belongs to this method and is deleted, and loading goes on.
        if (!node->AddText(line))
            delete line;
    }
    return true;
}

bool CDialogManager::FindSpeakersIni(const char* dialogFile, char* out, size_t size)
{
    if (!dialogFile || !out || size == 0)
        return false;
    // Works by cutting characters off the end: first the file name, then one character at a time
    // until the rest ends in "Dialog" in any case. "C:\Game\Dialog\a.dlg" becomes
    // "C:\Game\Dialog\" and then "C:\Game\Dialog", to which the table's name is added.
    std::string path = dialogFile;
    while (!path.empty() && path.back() != '\\' && path.back() != '/')
        path.pop_back();
    if (path.empty())
        return false;
    for (;;)
    {
        // Seven characters or fewer are refused, so a bare relative "Dialog\a.dlg" finds no table.
        if (path.size() <= 7)
            return false;
        if (path.size() >= 8 && strcasecmp(path.c_str() + path.size() - 6, "Dialog") == 0)
            break;
        path.pop_back();
    }
    path += "\\DialogSpeakers.ini";
    // The extra one is for the terminator; a path that does not fit is refused rather than cut.
    if (path.size() + 1 > size)
        return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

void CDialogManager::ApplySpeakerTable(const char* text, size_t length)
{
    // The text need not be terminated; length alone bounds the scan. A last line without a line
    // feed is still applied, as at then steps past length and ends the loop.
    size_t at = 0;
    while (at < length)
    {
        size_t end = at;
        while (end < length && text[end] != '\n')
            ++end;
        std::string line(text + at, end - at);
        at = end + 1;
        size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t keyStart = i;
        while (i < line.size() && line[i] != '=' && line[i] != '[' && line[i] != '\r')
            ++i;
        const size_t keyLength = i - keyStart;
        // A line counts only if '=' is what ended the key, so "[Section]" lines, empty lines and
        // lines without '=' are passed over. Only leading blanks are skipped: in "Anna = x" the
        // key is "Anna " with its space, which does not match a speaker named "Anna".
        if (keyLength < 1 || keyLength > 255 || i >= line.size() || line[i] != '=')
            continue;
        const size_t valueStart = ++i;
        while (i < line.size() && line[i] != '\r')
            ++i;
        const size_t valueLength = i - valueStart;
        if (valueLength < 1 || valueLength > 255)
            continue;
        const std::string key = line.substr(keyStart, keyLength);
        const std::string value = line.substr(valueStart, valueLength);
        // The comparison is case-sensitive, and every speaker with that name gets the value. An
        // object name keeps at most 31 characters, and the object must be resolved again because
        // the handle still belongs to the old name.
        for (int s = 0; s < m_iSpeakerCount; ++s)
            if (key == m_pSpeakers[s].m_szName)
            {
                std::snprintf(m_pSpeakers[s].m_szObjectName, sizeof(m_pSpeakers[s].m_szObjectName), "%s",
                              value.c_str());
                m_pSpeakers[s].InitSpeaker(m_hGUI, m_hLevel);
            }
    }
}

void CDialogManager::InitSpeakersByINI()
{
    // The table is optional: without a path, a file manager or a readable file, the speakers stay
    // as the dialog file gave them.
    Guarded("Palaver", "CDialogManager::InitSpeakersByINI",
            [&]
            {
                char path[256];
                if (!FindSpeakersIni(m_pDialogFile, path, sizeof(path)) || !g_pRTS)
                    return;
                IAktenhof* files = g_pRTS->GetFileManager();
                IMFile* file = nullptr;
                if (!files || files->Open(path, 0, 0, &file) != S_OK || !file)
                    return;
                const char* base = nullptr;
                DWORD length = 0;
                // The table is read in place from the file's memory, so the file is closed only
                // after it has been applied.
                if (file->GetBaseMemPointer(&base) == S_OK && base && file->GetLength(&length) == S_OK)
                    ApplySpeakerTable(base, length);
                file->Close();
            });
}

// ---- conversation --------------------------------------------------------------------------------

void CDialogManager::Reset()
{
    // Clearing m_bStarted makes the next Run enter the start node again. The loaded nodes are
    // kept, and so are their text indexes, so a type 1 node goes on with its next text instead of
    // starting over.
    m_iShot = -1;
    m_pCurrent = m_pThought = m_pPause = nullptr;
    m_bRestoreFirstPerson = m_bStarted = m_bEnd = false;
    m_iScriptResult = 0;
    m_iEventCounter = 0;
}

void CDialogManager::Initialize()
{
    Guarded("Palaver", "CDialogManager::Initialize",
            [&]
            {
                // The script can set each node's time-out here, before ActivateNode and Run work
                // with those values.
                for (int i = 0; i < m_iNodeCount; ++i)
                    CallScriptTimeOut(&m_pNodes[i]);
                if (!m_hBatch.IsNull())
                    CallScriptInit();
            });
}

void CDialogManager::CleanUp()
{
    Guarded("Palaver", "CDialogManager::CleanUp", [&] { FreeCamera(); });
}

CDialogNode* CDialogManager::FindNode(const char* name) const
{
    // Names are compared without regard to case, and the first of several equal names wins.
    if (!name)
        return nullptr;
    for (int i = 0; i < m_iNodeCount; ++i)
        if (strcasecmp(m_pNodes[i].Name(), name) == 0)
            return &m_pNodes[i];
    return nullptr;
}

bool CDialogManager::ActivateNodeByName(const tagString64& name)
{
    char text[64];
    // Reads at most 63 characters, so a name that fills its buffer without a terminator is not
    // read past its end.
    std::snprintf(text, sizeof(text), "%.63s", name.text);
    CDialogNode* node = m_iNodeCount ? FindNode(text) : nullptr;
    if (!node)
        return false;
    ActivateNode(node);
    return true;
}

DWORD CDialogManager::TextDuration(const CDString* text) const
{
    // A display time other than zero overrides the length of the text. Otherwise each UTF-16 unit
    // counts 100, so a 25-unit line stands for 2500 in the time unit that Run is given.
    if (m_pDisplayTime && *m_pDisplayTime)
        return *m_pDisplayTime;
    return text ? static_cast<DWORD>(100 * text->Text().size()) : 0;
}

void CDialogManager::ActivateNode(CDialogNode* node)
{
    if (!node)
        return;
    // The order matters: the script is asked first, then the speakers turn and the camera is set,
    // and only then do sound and text fix the duration that Run measures from m_dwStartTime.
    const Handle speaker = GetSpeakerHandle(node->m_iSpeakerId);
    const Handle listener = GetSpeakerHandle(node->m_iListenerId);
    node->m_dwStartTime = m_dwNow;
    const int type = node->m_iType;
    if (!m_hBatch.IsNull())
    {
        if (type == 5)
        {
            // Set before the call, so that a script which answers with something other than
            // DT_DIALOGCONTINUE leaves the node waiting. Run then asks it again at intervals.
            m_iScriptResult = eDC_WAIT;
            m_iEventCounter = 0;
        }
        CallScript(node->Name(), type, &node->m_iCamera, true);
    }
    if (type != 5)
    {
        if (type != 7)
            LookAt(speaker, listener);
        if (node->m_iCamera != 0)
        {
            // The side depends on the order of the ids, so it changes when two speakers swap
            // roles: speaker 1 to listener 2 is not flipped, 2 to 1 is. The flip variable turns
            // both round.
            bool flip = node->m_iSpeakerId > node->m_iListenerId;
            if (m_pFlipAxis && m_pFlipAxis->Get())
                flip = !flip;
            // Only a modal conversation moves the camera. It is locked at the first shot that
            // needs it and stays locked for later nodes.
            if (IsModal())
            {
                if (m_hLockedCamera.IsNull())
                    LockCamera();
                UpdateCamera(speaker, listener, node->m_iCamera, flip);
            }
        }
        // A type 7 node is a pure delay: it has no sound, animation or text, and lasts for its own
        // time-out.
        if (type == 7)
            node->m_dwDuration = static_cast<DWORD>(node->m_iTimeOut);
        else
        {
            if (type != 4)
                node->m_dwDuration = PlaySound(speaker, node);
            PlayAnim(speaker, node->m_iCamera, node->Name());
            if (node->m_iTextCount > 0)
            {
                if (type == 1)
                {
                    // A random draw is repeated until it differs from the last text, which needs
                    // at least two texts or the loop would not end. The index starts at -1, so the
                    // first draw is always accepted. Without the random flag the texts take turns:
                    // with three of them the index goes 0, 1, 2 and back to 0.
                    if (node->m_bRandom && node->m_iTextCount > 1)
                    {
                        int next = node->m_iTextIndex;
                        while (next == node->m_iTextIndex)
                            next = static_cast<int>((m_Random() & 0x7FFF) % node->m_iTextCount);
                        node->m_iTextIndex = next;
                    }
                    else if (node->m_bRandom)
                        node->m_iTextIndex = 0;
                    else
                        node->m_iTextIndex = (node->m_iTextIndex + 1) % node->m_iTextCount;
                    const CDString* text = node->Text(node->m_iTextIndex);
                    // The text sets the duration only when the sound gave none.
                    if (node->m_dwDuration == 0)
                        node->m_dwDuration = TextDuration(text);
                    ShowNodeText(text, 1, node->m_iSpeakerId);
                }
                else
                {
                    const CDString* text = node->Text(0);
                    ShowNodeText(text, type, node->m_iSpeakerId);
                    if (node->m_dwDuration == 0)
                        node->m_dwDuration = TextDuration(text);
                }
            }
            if (type == 1 || type == 2 || type == 3 || type == 4 || type == 6)
            {
                // The first successor that is not type 7 adds its time-out as a gap before it
                // starts: 3000 of speech and a time-out of 500 give 3500. With type 4 successors
                // nothing is added, because their time-outs are used to schedule the replies.
                bool thoughts = false;
                for (int i = 0; i < node->m_iSuccessorCount; ++i)
                    if (node->Successor(i) && node->Successor(i)->m_iType == 4)
                        thoughts = true;
                if (!thoughts)
                    for (int i = 0; i < node->m_iSuccessorCount; ++i)
                        if (const CDialogNode* next = node->Successor(i); next && next->m_iType != 7)
                        {
                            node->m_dwDuration += static_cast<DWORD>(next->m_iTimeOut);
                            break;
                        }
            }
        }
    }
    m_pCurrent = node;
}

bool CDialogManager::DeactivateNode(CDialogNode* node)
{
    // While its "DeactivateNode" script runs the node is still the current one, so that the
    // script can read it and choose where to jump; a jump leaves it without asking again.
    CDialogNode* const outer = m_pLeaving;
    // Leaving can nest, since a jump enters a node whose script may jump again. The outer call's
    // state is therefore saved here and put back below.
    const bool outerJumped = m_bJumpedOnLeave;
    m_pLeaving = node;
    m_bJumpedOnLeave = false;
    if (node)
    {
        node->m_dwStartTime = 0xFFFFFFFFu;
        if (!m_hBatch.IsNull() && node->m_iType != 5)
        {
            // Only a placeholder: CallScript pushes the camera only when a node is entered.
            int camera = 0;
            CallScript(node->Name(), node->m_iType, &camera, false);
        }
    }
    const bool jumped = m_bJumpedOnLeave;
    m_pLeaving = outer;
    m_bJumpedOnLeave = outerJumped;
    // After a jump the target is already the current node, and LeaveCurrent would wipe it out
    // again.
    if (!jumped)
        LeaveCurrent();
    return jumped;
}

void CDialogManager::LeaveCurrent()
{
    // Type 4 with no text blanks all three text groups.
    m_pCurrent = m_pThought = m_pPause = nullptr;
    ShowNodeText(nullptr, 4, -1);
}

bool CDialogManager::Run(DWORD time)
{
    // Returns true while the conversation goes on and false when it is over. m_bEnd, set by
    // SelectThought, is used up by the one call that reports the end.
    if (m_bEnd)
    {
        m_bEnd = false;
        return false;
    }
    if (m_iNodeCount == 0)
        return false;
    // Must be stored before a node is activated, because ActivateNode stamps its start time from
    // it.
    m_dwNow = time;
    if (!m_bStarted)
    {
        CDialogNode* start = nullptr;
        if (m_pStartNode && *m_pStartNode)
            start = FindNode(m_pStartNode);
        // A start name that matches no node falls back to the first node.
        ActivateNode(start ? start : &m_pNodes[0]);
        m_bStarted = true;
    }
    if (m_iScriptResult == eDC_END)
        return false;
    if (m_iScriptResult == eDC_WAIT)
    {
        ++m_iEventCounter;
        // With a period of 5 the script is asked on every fourth Run, when the counter reaches 4
        // and 4 + 1 >= 5. For a type 5 node CallScript then runs "Event".
        if (m_iEventCounter + 1 >= m_iBatchPeriod)
        {
            if (m_pCurrent)
                CallScript(m_pCurrent->Name(), m_pCurrent->m_iType, &m_pCurrent->m_iCamera, false);
            m_iEventCounter = 0;
        }
        if (m_iScriptResult == eDC_END)
            return false;
        // The wait is over, but the node's timing is only looked at on the next Run.
        if (m_iScriptResult != eDC_WAIT)
            return true;
    }
    if (m_pPause && m_dwNow - m_pPause->m_dwStartTime >= m_pPause->m_dwDuration)
    {
        // The pause timer has run out beside the current node. The pointer is copied first because
        // leaving the current node clears m_pPause.
        CDialogNode* pause = m_pPause;
        if (DeactivateNode(m_pCurrent))
            return true;
        if (pause->m_iSuccessorCount == 0)
            return false;
        const int timeOut = pause->m_iTimeOut;
        // The delay has already passed, so the node is entered with a time-out of 0 and thus a
        // duration of 0. Unless its script asks to wait, the code below moves on to its successor
        // in this same call. The real time-out is put back for the next visit.
        pause->m_iTimeOut = 0;
        ActivateNode(pause);
        pause->m_iTimeOut = timeOut;
    }
    if (m_pThought && m_dwNow - m_pThought->m_dwStartTime >= m_pThought->m_dwDuration)
    {
        if (!NextThought())
        {
            // After the last reply, a current node with m_dwWait of 0 is left, and unless its
            // script jumps the conversation ends. Otherwise clearing the thought lets the code
            // below offer the replies again from the earliest one.
            if (m_pCurrent && m_pCurrent->m_dwWait == 0)
                return DeactivateNode(m_pCurrent);
            m_pThought = nullptr;
        }
    }
    if (m_pThought || !m_pCurrent || m_iScriptResult == eDC_WAIT ||
        m_dwNow - m_pCurrent->m_dwStartTime < m_pCurrent->m_dwDuration)
        return true;

    // From here on the current node's time is up and no reply is on show.
    CDialogNode* current = m_pCurrent;
    if (current->m_iSuccessorCount == 0)
        return DeactivateNode(current);
    bool thoughts = false;
    int largest = 0;
    for (int i = 0; i < current->m_iSuccessorCount; ++i)
    {
        CDialogNode* next = current->Successor(i);
        if (!next)
            continue;
        // The pause timer starts when the node's time is up and is not restarted while it runs, so
        // it keeps counting while the replies change.
        if (next->m_iType == 7 && !m_pPause)
        {
            m_pPause = next;
            next->m_dwStartTime = m_dwNow;
            next->m_dwDuration = static_cast<DWORD>(next->m_iTimeOut);
        }
        if (next->m_iType == 4)
        {
            if (!thoughts || next->m_iTimeOut > largest)
                largest = next->m_iTimeOut;
            thoughts = true;
        }
    }
    if (thoughts)
    {
        // Starts from the largest time-out and works down to the smallest, so the earliest reply
        // comes first: 4000, 1500 and 3000 give 1500.
        int smallest = largest > 0 ? largest : 0;
        for (int i = 0; i < current->m_iSuccessorCount; ++i)
            if (const CDialogNode* next = current->Successor(i);
                next && next->m_iType == 4 && next->m_iTimeOut < smallest)
                smallest = next->m_iTimeOut;
        for (int i = 0; i < current->m_iSuccessorCount; ++i)
            if (CDialogNode* next = current->Successor(i); next && next->m_iTimeOut == smallest)
            {
                m_pThought = next;
                next->m_dwStartTime = m_dwNow;
                next->m_dwDuration = static_cast<DWORD>(next->m_iTimeOut);
                ShowNodeText(next->Text(0), 4, -1);
                break;
            }
        return true;
    }
    // Without replies only the first successor slot is followed. When the leaving script jumps,
    // its target replaces this successor.
    CDialogNode* next = current->Successor(0);
    if (DeactivateNode(current))
        return true;
    if (!next)
        return false;
    ActivateNode(next);
    return true;
}

bool CDialogManager::NextThought()
{
    if (!m_pThought || !m_pCurrent)
        return false;
    // Looks for the smallest time-out above the one on show. If there is none, best stays at t0
    // and the search finds no later reply, so the result is false. Of several replies with the
    // same time-out only the one in the first slot is reached.
    const int t0 = m_pThought->m_iTimeOut;
    bool found = false;
    int best = t0;
    for (int i = 0; i < m_pCurrent->m_iSuccessorCount; ++i)
        if (const CDialogNode* n = m_pCurrent->Successor(i); n && n->m_iType == 4 && n->m_iTimeOut > t0)
            if (!found || n->m_iTimeOut < best)
            {
                best = n->m_iTimeOut;
                found = true;
            }
    CDialogNode* next = nullptr;
    for (int i = 0; i < m_pCurrent->m_iSuccessorCount && !next; ++i)
        if (CDialogNode* n = m_pCurrent->Successor(i); n && n->m_iType == 4 && n->m_iTimeOut == best)
            next = n;
    if (!next || next == m_pThought)
        return false;
    next->m_dwStartTime = m_dwNow;
    // Time-outs count from the moment the replies were first offered, so each reply lasts for the
    // difference. With 1500, 3000 and 4000 they are shown for 1500, 1500 and 1000.
    next->m_dwDuration = static_cast<DWORD>(next->m_iTimeOut - t0);
    m_pThought = next;
    ShowNodeText(next->Text(0), next->m_iType, -1);
    return true;
}

void CDialogManager::SelectThought()
{
    if (!m_pThought)
        return;
    // The chosen reply is not entered itself; the conversation goes on at its first successor.
    // That is read first, because leaving the current node clears m_pThought.
    CDialogNode* next = m_pThought->Successor(0);
    if (DeactivateNode(m_pCurrent))
        return;
    if (next)
        ActivateNode(next);
    else
        m_bEnd = true;
}

void CDialogManager::FillNodeInfo(const CDialogNode* node, tagDialogNodeInfo* info) const
{
    // A null node gives an all-zero structure.
    std::memset(info, 0, sizeof(*info));
    if (!node)
        return;
    std::snprintf(info->name, sizeof(info->name), "%s", node->Name());
    info->type = static_cast<DWORD>(node->m_iType);
    info->timeOut = static_cast<DWORD>(node->m_iTimeOut);
    info->thirdParameter = node->m_dwThird;
    info->wait = node->m_dwWait;
    info->randomText = node->m_bRandom;
    info->speaker = GetSpeakerHandle(node->m_iSpeakerId).ToSCO();
    info->listener = GetSpeakerHandle(node->m_iListenerId).ToSCO();
}

int CDialogManager::GetSubNodeCount() const
{
    // Counts slots, empty ones included; GetSubNode gives an empty name for those.
    return m_pCurrent ? m_pCurrent->m_iSuccessorCount : 0;
}

tagString64 CDialogManager::GetSubNode(int i) const
{
    tagString64 name{};
    if (m_pCurrent)
        if (const CDialogNode* next = m_pCurrent->Successor(i))
            std::snprintf(name.text, sizeof(name.text), "%s", next->Name());
    return name;
}

// ---- script protocol -----------------------------------------------------------------------------

bool CDialogManager::CallScript(const char* name, int type, int* camera, bool enter)
{
    // Returns true only when the script ran and gave a return value. A parameter that cannot be
    // pushed is reported, but the call still goes ahead.
    ISCO_Script* script = ReadyScript();
    if (!script)
        return false;
    // Node names longer than the script's NodeNr are cut to it.
    tagString32 nodeNr{};
    std::snprintf(nodeNr.text, sizeof(nodeNr.text), "%s", name ? name : "");
    int pushed = 0;
    if (script->StackPushParameter(DT_STRING32, 1, &nodeNr, false))
        ++pushed;
    else
        Report("Failed to set NodeNr parameter in DialogScript");
    if (enter && type != 5)
    {
        if (script->StackPushParameter(DT_LONG, 1, camera, false))
            ++pushed;
        else
            Report("Failed to set Camera parameter in DialogScript");
    }
    // "Event" and "DeactivateNode" get only the node name; "ActivateNode" also gets the camera, by
    // address.
    const char* function = type == 5 ? "Event" : enter ? "ActivateNode" : "DeactivateNode";
    if (!script->RunRezitation(function, nullptr, m_hSelf))
    {
        Report("Error running DialogScript");
        // Back to the normal course, so that an earlier wait or jump does not stay in force after
        // a failed call. The next ReadyScript resets the stack.
        m_iScriptResult = 0;
        script->ReleaseInterface();
        return false;
    }
    DATATYPEID rtype = DT_NONE;
    int count = 0;
    void* data = nullptr;
    bool answer = true;
    if (!script->GetReturnValue(rtype, count, data))
    {
        Report("Failed to get return value from DialogScript");
        answer = false;
    }
    else if (rtype == DT_DIALOGCONTINUE && data)
        std::memcpy(&m_iScriptResult, data, sizeof(int));
    // The parameters come off before a jump: the jump calls the script again, which empties the
    // stack.
    PopParameters(script, pushed);
    script->ReleaseInterface();
    if (answer && m_iScriptResult == eDC_JUMP)
    {
        // For a jump, the target's name is read back from the buffer that was passed as the node
        // name. The last byte is set to zero first, since the script may have filled the whole
        // buffer. Outside a leaving script the current node is left first, and if its own script
        // jumps then, that jump wins over this target.
        nodeNr.text[sizeof(nodeNr.text) - 1] = 0;
        CDialogNode* target = FindNode(nodeNr.text);
        if (!target)
            Report("Failed to find Node \"%s\"...", nodeNr.text);
        else if (m_pLeaving)
        {
            // A jump from the leaving node's own script: it is left here, and the target entered
            // (whose own scripts may jump in their turn).
            m_bJumpedOnLeave = true;
            // Cleared before the target is entered, so that a jump from the target's script is not
            // taken for one from the node being left.
            m_pLeaving = nullptr;
            LeaveCurrent();
            ActivateNode(target);
        }
        else if (!m_pCurrent || !DeactivateNode(m_pCurrent))
            ActivateNode(target);
    }
    return answer;
}

ISCO_Script* CDialogManager::ReadyScript() const
{
    // Having no batch is a normal case and is not reported. The caller must release the script it
    // gets.
    if (m_hBatch.IsNull())
        return nullptr;
    auto* script = Query<ISCO_Script>(m_hBatch, ID_ISCO_Script);
    if (!script)
    {
        Report("Query for ISCO_Script Interface failed");
        return nullptr;
    }
    if (!script->StackReset())
    {
        Report("Failed to reset stack");
        script->ReleaseInterface();
        return nullptr;
    }
    return script;
}

void CDialogManager::PopParameters(ISCO_Script* script, int count) const
{
    for (int i = 0; i < count; ++i)
    {
        DATATYPEID t;
        int c;
        void* d;
        if (!script->StackPopParameter(t, c, d))
            Report("Error on StackPopParameter");
    }
}

void CDialogManager::CallScriptTimeOut(CDialogNode* node)
{
    Guarded("Palaver", "CDialogManager::CallScriptTimeOut",
            [&]
            {
                ISCO_Script* script = ReadyScript();
                if (!script)
                    return;
                tagString32 nodeNr{};
                std::snprintf(nodeNr.text, sizeof(nodeNr.text), "%s", node->Name());
                if (!script->StackPushParameter(DT_STRING32, 1, &nodeNr, false))
                    Report("Failed to set NodeNr parameter in DialogScript");
                // Passes the address of the node's own field, so a value the script writes there
                // becomes the node's time-out.
                if (!script->StackPushParameter(DT_LONG, 1, &node->m_iTimeOut, false))
                    Report("Failed to set TimeOut parameter in DialogScript");
                if (!script->RunRezitation("InitTimeout", nullptr, m_hSelf))
                    Report("Error running function \"InitTimeout\"");
                PopParameters(script, 2);
                script->ReleaseInterface();
            });
}

void CDialogManager::CallScriptInit()
{
    Guarded("Palaver", "CDialogManager::CallScriptInit",
            [&]
            {
                ISCO_Script* script = ReadyScript();
                if (!script)
                    return;
                // Counts the names really pushed, so that only those are popped. If one fails,
                // "InitSpeakers" is not run and the speakers stay as they are.
                int pushed = 0;
                for (; pushed < m_iSpeakerCount; ++pushed)
                    if (!script->StackPushParameter(DT_STRING32, 1, m_pSpeakers[pushed].m_szObjectName, false))
                    {
                        Report("Failed to set Speaker parameter in DialogScript");
                        break;
                    }
                if (pushed == m_iSpeakerCount && script->RunRezitation("InitSpeakers", nullptr, m_hSelf))
                    for (int i = 0; i < m_iSpeakerCount; ++i)
                    {
                        // The script is given the name buffers themselves and may change them, so
                        // each is terminated and its object resolved again.
                        m_pSpeakers[i].m_szObjectName[sizeof(m_pSpeakers[i].m_szObjectName) - 1] = 0;
                        m_pSpeakers[i].InitSpeaker(m_hGUI, m_hLevel);
                    }
                PopParameters(script, pushed);
                script->ReleaseInterface();
            });
}

// ---- GUI texts -----------------------------------------------------------------------------------

void CDialogManager::ShowNodeText(const CDString* text, int type, int speakerId)
{
    // Types 5 and 7 leave the texts on show as they are. The other known types fill one group and
    // clear the other two; only type 1 looks at the speaker, so type 4 callers can pass -1.
    if (type == 5 || type == 7)
        return;
    auto* gui = Query<ISCO_GUI>(m_hGUI, ID_ISCO_GUI);
    if (!gui)
        return;
    static const char16_t empty[] = u"";
    // A missing text becomes an empty string, not null, because SetGUIText treats null as clearing
    // the group.
    const char16_t* t = text ? text->Text().c_str() : empty;
    switch (type)
    {
    case 1:
        SetGUIText(gui, m_dwThoughtGroup, nullptr);
        if (IsPlayerName(GetSpeakerObjectName(speakerId)))
        {
            SetGUIText(gui, m_dwPCGroup, t);
            SetGUIText(gui, m_dwNPCGroup, nullptr);
        }
        else
        {
            SetGUIText(gui, m_dwPCGroup, nullptr);
            SetGUIText(gui, m_dwNPCGroup, t);
        }
        break;
    case 2:
    case 3:
        SetGUIText(gui, m_dwPCGroup, t);
        SetGUIText(gui, m_dwThoughtGroup, nullptr);
        SetGUIText(gui, m_dwNPCGroup, nullptr);
        break;
    case 4:
        SetGUIText(gui, m_dwThoughtGroup, t);
        SetGUIText(gui, m_dwPCGroup, nullptr);
        SetGUIText(gui, m_dwNPCGroup, nullptr);
        break;
    case 6:
        SetGUIText(gui, m_dwThoughtGroup, nullptr);
        SetGUIText(gui, m_dwPCGroup, nullptr);
        SetGUIText(gui, m_dwNPCGroup, t);
        break;
    default:
        break;
    }
    gui->ReleaseInterface();
}

void CDialogManager::SetGUIText(ISCO_GUI* gui, DWORD group, const char16_t* text)
{
    Guarded("Palaver", "CDialogManager::SetGUIText",
            [&]
            {
                if (!gui)
                    return;
                IGUI_Object* widget = gui->GetFirstObject(group);
                if (!widget)
                    return;
                // A group with text gets this conversation as its script object; a cleared one
                // gets a null handle.
                widget->SetScript(text ? m_hSelf : Handle());
                // The text object is looked up by the widget's name, since the group number only
                // leads to the group's first widget.
                tagString64 name{};
                std::snprintf(name.text, sizeof(name.text), "%s", widget->GetName() ? widget->GetName() : "");
                if (IGUI_Text* t = gui->GetText(&name))
                    t->SetTextW(text);
            });
}
