// The node graph of a conversation as the dialog file and its text file describe it: nodes with
// their text and successor slots, the speakers, and the texts. Every reader is bounded by the
// bytes it is given: a record that runs past the end of its block is refused.
#pragma once

#include <Handle.h>

#include <plat/WinTypes.h>

#include <string>

// A bounded little-endian reader over one block.
class CDialogReader
{
public:
    CDialogReader(const BYTE* data, DWORD length) : m_pData(data), m_dwLength(length) {}
    bool U32(DWORD* out);
    bool U8(BYTE* out);
    // n bytes of text, no terminator.
    bool Text(DWORD n, std::string* out);
    DWORD Position() const { return m_dwPos; }
    DWORD Remaining() const { return m_dwLength - m_dwPos; }

private:
    const BYTE* m_pData;
    DWORD m_dwLength;
    DWORD m_dwPos = 0;
};

// One text line of a node: its wide text and the id of the node it belongs to.
class CDString
{
public:
    virtual ~CDString() = default;
    // Reads one "(id): text" line from at most maxUnits units; consumed counts the units read,
    // the line feed included. False when the line gives no id or no text.
    bool Parse(const char16_t* line, DWORD maxUnits, DWORD* consumed);
    const std::u16string& Text() const { return m_Text; }
    long NodeId() const { return m_lNodeId; }

private:
    std::u16string m_Text;
    long m_lNodeId = 0;
};

class CDialogNode
{
public:
    CDialogNode() = default;
    CDialogNode(const CDialogNode&) = delete;
    CDialogNode& operator=(const CDialogNode&) = delete;
    virtual ~CDialogNode();

    // Frees what the node held, then reads one record. False, with a reason, when the record
    // runs past the block or (overLimit set) asks for more slots than a dialog can fill.
    bool Load(CDialogReader& reader, std::string* why, bool* overLimit = nullptr);
    void Free();

    const char* Name() const { return m_pName ? m_pName : ""; }
    // The first empty text slot takes the text; false (text not taken) when none is empty.
    bool AddText(CDString* text);
    // The first empty successor slot takes the node; false when none is empty.
    bool AddSuccessor(CDialogNode* node);
    const CDString* Text(int slot) const { return slot >= 0 && slot < m_iTextCount ? m_ppTexts[slot] : nullptr; }
    CDialogNode* Successor(int slot) const
    {
        return slot >= 0 && slot < m_iSuccessorCount ? m_ppSuccessors[slot] : nullptr;
    }

    int m_iType = 0;
    char* m_pName = nullptr;
    DWORD m_dwId = 0;
    CDString** m_ppTexts = nullptr;
    int m_iTextCount = 0;
    int m_iTextIndex = -1;
    int m_iTimeOut = 0;
    DWORD m_dwThird = 0;
    DWORD m_dwWait = 0;
    BYTE m_bRandom = 0;
    int m_iCamera = 0;
    int m_iSpeakerId = 0;
    int m_iListenerId = 0;
    CDialogNode** m_ppSuccessors = nullptr;
    int m_iSuccessorCount = 0;
    DWORD m_dwStartTime = 0;
    DWORD m_dwDuration = 0;
};

class CDialogSpeaker
{
public:
    virtual ~CDialogSpeaker() = default;
    // Reads one record and resolves the speaker's object with the GUI and the level.
    bool Load(CDialogReader& reader, Handle gui, Handle level, std::string* why);
    // Resolves the object again from the object name.
    bool InitSpeaker(Handle gui, Handle level);
    void InitMasterSlave(Handle master);
    void FreeMasterSlave(Handle master, bool stopLooking);
    // Resolution from the speaker's own name: the player, "<prefix><name>CH" or "glo<name>CH".
    void Resolve(Handle gui, Handle level);

    char m_szName[32] = {};
    char m_szObjectName[32] = {};
    int m_iId = 0;
    Handle m_hObject;
};

// The player's speaker name, compared without regard to case.
bool IsPlayerName(const char* name);
