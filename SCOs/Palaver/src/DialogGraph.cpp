/*
 * Reads dialog nodes, text lines and speakers from raw data and ties the speakers to objects of
 * the running level. The reader checks the remaining length before each read and then moves on, so
 * the loaders must ask for fields in exactly the stored order. A loaded node has empty slots,
 * which AddText and AddSuccessor fill afterwards. A speaker is looked up when loaded and again by
 * InitSpeaker; InitMasterSlave and FreeMasterSlave then lock and unlock its object for the dialog.
 */
#include "DialogGraph.h"
#include "Guarded.h"

#include <IRTS.h>
#include <ISCO_GUI.h>
#include <ISCO_LevelGfx.h>
#include <ISCO_Motion.h>
#include <ISCO_Slave2.h>
#include <RtsMessage.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace
{
// More slots than this no dialog fills; a count beyond it is a damaged file, not a request to
// allocate gigabytes.
constexpr DWORD MaxSlots = 4096;

// Decides whether a node record holds speaker and listener ids. A wrong answer shifts every field
// that follows.
bool HasSpeakers(int type)
{
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 6;
}

// A pointer that is not null must be released by the caller.
template <class T> T* Query(const Handle& object, DWORD id)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(id, &part))
        return nullptr;
    return static_cast<T*>(part);
}
} // namespace

bool IsPlayerName(const char* name)
{
    return name && strcasecmp(name, "veyra") == 0;
}

// ---- reader ------------------------------------------------------------------------------------

bool CDialogReader::U32(DWORD* out)
{
    // A short read changes neither the position nor the output.
    if (Remaining() < 4)
        return false;
    // Built byte by byte, lowest first, so neither alignment nor the machine's byte order matters.
    // The bytes 10 01 00 00 in hex give 272.
    const BYTE* p = m_pData + m_dwPos;
    *out = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    m_dwPos += 4;
    return true;
}

bool CDialogReader::U8(BYTE* out)
{
    if (Remaining() < 1)
        return false;
    *out = m_pData[m_dwPos++];
    return true;
}

bool CDialogReader::Text(DWORD n, std::string* out)
{
    if (Remaining() < n)
        return false;
    // The length alone ends the text; zero bytes inside it are kept.
    out->assign(reinterpret_cast<const char*>(m_pData + m_dwPos), n);
    m_dwPos += n;
    return true;
}

// ---- text lines --------------------------------------------------------------------------------

bool CDString::Parse(const char16_t* line, DWORD maxUnits, DWORD* consumed)
{
    // The end of the line is found first and added to consumed even if the line is then refused,
    // so the caller can step over it. "(12):Hi" with its newline adds 8, without one 7.
    DWORD n = 0;
    while (n < maxUnits && line[n] != u'\n')
        ++n;
    *consumed += n < maxUnits ? n + 1 : n;

    // "(" digits "):" blanks text
    DWORD i = 0;
    if (i >= n || line[i] != u'(')
        return false;
    ++i;
    while (i < n && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (line[i] == u'-' || line[i] == u'+'))
        negative = line[i++] == u'-';
    // Remembers where the digits begin, so that a number without digits can be told from a zero.
    const DWORD digits = i;
    long long id = 0;
    while (i < n && line[i] >= u'0' && line[i] <= u'9')
    {
        id = id * 10 + (line[i] - u'0');
        // Checked after each digit, so id cannot overflow however long the number is.
        if (id > 0x7FFFFFFF)
            return false;
        ++i;
    }
    // The length test comes before the look at line[i + 1], which would otherwise read past the
    // line.
    if (i == digits || i + 1 >= n || line[i] != u')' || line[i + 1] != u':')
        return false;
    i += 2;
    while (i < n && (line[i] == u' ' || line[i] == u'\t' || line[i] == u'\r'))
        ++i;
    // A line with nothing but blanks after the colon counts as no text.
    if (i >= n)
        return false;
    // The members change only here, so a refused line leaves the old id and text.
    m_lNodeId = static_cast<long>(negative ? -id : id);
    m_Text.assign(line + i, n - i);
    return true;
}

// ---- nodes -------------------------------------------------------------------------------------

CDialogNode::~CDialogNode()
{
    Free();
}

// The node owns its texts but not its successors: for those only the array goes, since nodes can
// point at each other. Clearing the pointers and counts allows a second call, as from Load and
// later the destructor.
void CDialogNode::Free()
{
    for (int i = 0; i < m_iTextCount; ++i)
        delete m_ppTexts[i];
    delete[] m_ppTexts;
    delete[] m_ppSuccessors;
    delete[] m_pName;
    m_ppTexts = nullptr;
    m_ppSuccessors = nullptr;
    m_pName = nullptr;
    m_iTextCount = m_iSuccessorCount = 0;
}

bool CDialogNode::Load(CDialogReader& r, std::string* why, bool* overLimit)
{
    // Lets a node be loaded again without leaking, and leaves it without slots if the load fails.
    Free();
    DWORD n = 0;
    std::string name;
    if (!r.U32(&n) || !r.Text(n, &name))
    {
        *why = "a node name";
        return false;
    }
    // An empty name leaves m_pName null instead of allocating an empty string.
    if (n > 0)
    {
        m_pName = new char[n + 1];
        std::memcpy(m_pName, name.data(), n);
        m_pName[n] = 0;
    }
    DWORD type = 0, wait = 0, camera = 0, third = 0, timeOut = 0, speaker = 0, listener = 0;
    DWORD successors = 0, texts = 0;
    BYTE random = 0;
    // The chain stops at the first short read, and the ok tests below keep later reads from
    // running.
    bool ok = r.U32(&m_dwId) && r.U32(&type) && r.U32(&wait) && r.U32(&camera) && r.U32(&third);
    m_iType = static_cast<int>(type);
    // The record's length depends on the type: type 5 has no time-out and type 1 has one extra
    // byte. Fields that are absent keep their zeros.
    if (ok && m_iType != 5)
        ok = r.U32(&timeOut);
    if (ok && m_iType == 1)
        ok = r.U8(&random);
    if (ok && HasSpeakers(m_iType))
        ok = r.U32(&speaker) && r.U32(&listener);
    ok = ok && r.U32(&successors) && r.U32(&texts);
    if (!ok)
    {
        *why = "the fields of node \"" + std::string(Name()) + "\"";
        return false;
    }
    // Tested before anything is allocated. The flag lets the caller tell this case from data that
    // ends too early; it is only ever set here, so the caller must clear it beforehand.
    if (successors > MaxSlots || texts > MaxSlots)
    {
        *why = "node \"" + std::string(Name()) + "\" asks for " + std::to_string(successors) + " successor and " +
               std::to_string(texts) + " text slots, more than the " + std::to_string(MaxSlots) + " a node may have";
        if (overLimit)
            *overLimit = true;
        return false;
    }
    m_dwWait = wait;
    m_iCamera = static_cast<int>(camera);
    m_dwThird = third;
    m_iTimeOut = static_cast<int>(timeOut);
    m_bRandom = random;
    m_iSpeakerId = static_cast<int>(speaker);
    m_iListenerId = static_cast<int>(listener);
    m_iSuccessorCount = static_cast<int>(successors);
    m_iTextCount = static_cast<int>(texts);
    // The empty parentheses fill the array with nulls, which AddSuccessor and AddText need to find
    // free slots.
    if (successors)
        m_ppSuccessors = new CDialogNode*[successors]();
    if (texts)
        m_ppTexts = new CDString*[texts]();
    m_iTextIndex = -1;
    return true;
}

// Takes the first free slot. On success the node owns the text and deletes it in Free; on false it
// remains the caller's.
bool CDialogNode::AddText(CDString* text)
{
    for (int i = 0; i < m_iTextCount; ++i)
        if (!m_ppTexts[i])
        {
            m_ppTexts[i] = text;
            return true;
        }
    return false;
}

// Fills slots in call order, so the order of calls is the order of the successors. The node is
// only referred to.
bool CDialogNode::AddSuccessor(CDialogNode* node)
{
    for (int i = 0; i < m_iSuccessorCount; ++i)
        if (!m_ppSuccessors[i])
        {
            m_ppSuccessors[i] = node;
            return true;
        }
    return false;
}

// ---- speakers ----------------------------------------------------------------------------------

bool CDialogSpeaker::Load(CDialogReader& r, Handle gui, Handle level, std::string* why)
{
    return Guarded(
        [&]() -> bool
        {
            DWORD id = 0, n = 0;
            std::string name;
            if (!r.U32(&id) || !r.U32(&n) || !r.Text(n, &name))
            {
                *why = "a speaker record";
                return false;
            }
            m_iId = static_cast<int>(id);
            // Names longer than the field are cut to it.
            std::snprintf(m_szName, sizeof(m_szName), "%s", name.c_str());
            // A speaker whose object is not found still loads; only a short record fails.
            Resolve(gui, level);
            return true;
        },
        [&]() -> bool
        {
            RtsMessage(2, "Palaver", "CDialogSpeaker::Load");
            return false;
        });
}

void CDialogSpeaker::Resolve(Handle gui, Handle level)
{
    // Cleared first, so a lookup that gets nowhere leaves no object from an earlier one.
    m_hObject = Handle();
    m_szObjectName[0] = 0;
    if (IsPlayerName(m_szName))
    {
        if (auto* g = Query<ISCO_GUI>(gui, ID_ISCO_GUI))
        {
            m_hObject = g->GetPlayer();
            g->ReleaseInterface();
        }
        // Storing the player's name here is what lets InitSpeaker recognise the player later.
        std::snprintf(m_szObjectName, sizeof(m_szObjectName), "%s", m_szName);
        return;
    }
    auto* l = Query<ISCO_LevelGfx>(level, ID_ISCO_LevelGfx);
    if (!l)
        return;
    // With prefix "L01" and name "Tom" the search is for "L01TomCH", then for "gloTomCH". The last
    // name tried stays in the field even if nothing is found, and InitSpeaker searches for it
    // again.
    const char* prefix = l->GetSCOPrefix();
    if (prefix && g_pRTS)
    {
        // Object names are cut to the field, as the level's own names are.
        JoinCut(m_szObjectName, sizeof(m_szObjectName), {prefix, m_szName, "CH"});
        g_pRTS->GetObjectByName(&m_hObject, m_szObjectName);
        if (m_hObject.IsNull())
        {
            JoinCut(m_szObjectName, sizeof(m_szObjectName), {"glo", m_szName, "CH"});
            g_pRTS->GetObjectByName(&m_hObject, m_szObjectName);
        }
    }
    // Released last, because the prefix came from the level and is used until here.
    l->ReleaseInterface();
}

bool CDialogSpeaker::InitSpeaker(Handle gui, Handle)
{
    return Guarded("Palaver", "CDialogSpeaker::InitSpeaker", false,
                   [&]() -> bool
                   {
                       if (IsPlayerName(m_szObjectName))
                       {
                           if (auto* g = Query<ISCO_GUI>(gui, ID_ISCO_GUI))
                           {
                               m_hObject = g->GetPlayer();
                               g->ReleaseInterface();
                           }
                           return true;
                       }
                       Handle found;
                       if (g_pRTS)
                           g_pRTS->GetObjectByName(&found, m_szObjectName);
                       // A search without result keeps the object found earlier, and the function
                       // still returns true.
                       if (!found.IsNull())
                           m_hObject = found;
                       return true;
                   });
}

// An object without a slave part is left unlocked, without a message.
void CDialogSpeaker::InitMasterSlave(Handle master)
{
    Guarded(
        [&]
        {
            if (auto* slave = Query<ISCO_Slave2>(m_hObject, ID_ISCO_Slave2))
            {
                slave->Lock(master.ToSCO());
                slave->ReleaseInterface();
            }
        },
        [&] { RtsMessage(2, "Palaver", "CDialogSpeaker::InitMasterSlave"); });
}

// The master must be the one given to InitMasterSlave.
void CDialogSpeaker::FreeMasterSlave(Handle master, bool stopLooking)
{
    Guarded(
        [&]
        {
            if (m_hObject.IsNull())
                return;
            if (auto* slave = Query<ISCO_Slave2>(m_hObject, ID_ISCO_Slave2))
            {
                slave->Unlock(master.ToSCO());
                slave->ReleaseInterface();
            }
            // Unlocking is done by now, so an object without a motion part is still set free.
            if (!stopLooking)
                return;
            if (auto* motion = Query<ISCO_Motion>(m_hObject, ID_ISCO_Motion))
            {
                motion->LookAt(tagSCO{});
                motion->ReleaseInterface();
            }
        },
        [&] { RtsMessage(2, "Palaver", "CDialogSpeaker::FreeMasterSlave"); });
}
