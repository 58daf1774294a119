// CDialogManager: one conversation over a dialog's node graph. It enters and leaves nodes, asks
// the dialog script before and after each node, times nodes by their speech or text, shows texts
// in the GUI's three text groups, offers the player's replies as timed thoughts, resolves and
// holds the speakers and frames them with the dialog camera.
#pragma once

#include "CameraSetting.h"
#include "DialogGraph.h"

#include <CoordSystem.h>
#include <Handle.h>
#include <IDatatypeManager.h>
#include <ScriptTypes.h>
#include <Var.h>
#include <tagDialogNodeInfo.h>
#include <tagString64.h>

#include <cstdint>
#include <random>

class ISCO_GUI;
class ISCO_Script;

// Script results that the conversation treats specially.
enum eDIALOGCONTINUE : int
{
    eDC_CONTINUENORMAL = 0,
    eDC_JUMP = 1,
    eDC_WAIT = 2,
    eDC_END = 3,
};

class CDialogManager
{
public:
    struct Settings
    {
        const char* dialogFile = nullptr; // read when used
        Handle self, gui, batch, level;
        const char* startNode = nullptr; // read when the conversation starts
        int batchPeriod = 5;
        const char* wavePath = nullptr;
        DWORD thoughtGroup = 500, pcGroup = 501, npcGroup = 502;
        tagCameraSettingDlg* cameraTable = nullptr;
        CVar<bool>* doLookAt = nullptr;
        CVar<bool>* modal = nullptr;
        CVar<bool>* flipAxis = nullptr;
        DWORD* displayTime = nullptr;
    };

    CDialogManager();
    CDialogManager(const CDialogManager&) = delete;
    CDialogManager& operator=(const CDialogManager&) = delete;
    virtual ~CDialogManager();

    void Setup(const Settings& settings);

    // Files. body is the dialog file after its magic and version (byte 8), length the whole
    // file's length; text is the text file after its byte order mark, length the whole file's
    // length in bytes. Both refuse, with a message, what runs past the block.
    bool LoadDialog(const BYTE* body, DWORD length);
    bool LoadTexts(const char16_t* text, DWORD length);
    void FreeDialog();
    // The speaker table beside the nearest folder ending in "Dialog"; false when there is none
    // or the path does not fit the size.
    static bool FindSpeakersIni(const char* dialogFile, char* out, size_t size = 256);
    void InitSpeakersByINI();
    // Applies a speaker table's text (lines "key=value").
    void ApplySpeakerTable(const char* text, size_t length);

    // Conversation.
    void Reset();
    void Initialize();
    void CleanUp();
    bool Run(DWORD time);
    void ActivateNode(CDialogNode* node);
    // Leaves the node; true when its "DeactivateNode" script jumped to another node, which is
    // then the current one.
    bool DeactivateNode(CDialogNode* node);
    // Clears the current, thought and pause nodes and the texts.
    void LeaveCurrent();
    bool ActivateNodeByName(const tagString64& name);
    void SelectThought();
    CDialogNode* FindNode(const char* name) const;
    void FillNodeInfo(const CDialogNode* node, tagDialogNodeInfo* info) const;
    int GetSubNodeCount() const;
    tagString64 GetSubNode(int i) const;
    void SetGUIText(ISCO_GUI* gui, DWORD group, const char16_t* text);

    // Speakers.
    void LockSpeakers();
    void FreeSpeakers();
    Handle GetSpeakerHandle(int id) const;
    const char* GetSpeakerObjectName(int id) const;
    void LookAt(Handle a, Handle b);
    DWORD PlaySound(Handle speaker, const CDialogNode* node);
    void PlayAnim(Handle speaker, int camera, const char* nodeName);
    // The speech file of a node as PlaySound and PlayAnim name it; false when it does not fit.
    bool SpeechFileName(const char* nodeName, bool alwaysSeparate, char* out, size_t size) const;

    // Camera.
    void LockCamera();
    void FreeCamera();
    bool UpdateCamera(Handle speaker, Handle listener, int shot, bool flip);
    bool GetCameraPos(int shot, Handle speaker, Handle listener, _CCoordSystem<float>* eye, float* fov, bool flip);

    // State, for the dialog object and the tests.
    CDialogNode* CurrentNode() const { return m_pCurrent; }
    CDialogNode* ThoughtNode() const { return m_pThought; }
    CDialogNode* PauseNode() const { return m_pPause; }
    int NodeCount() const { return m_iNodeCount; }
    CDialogNode* Node(int i) const { return i >= 0 && i < m_iNodeCount ? &m_pNodes[i] : nullptr; }
    int SpeakerCount() const { return m_iSpeakerCount; }
    CDialogSpeaker* Speaker(int i) const { return i >= 0 && i < m_iSpeakerCount ? &m_pSpeakers[i] : nullptr; }
    int ScriptResult() const { return m_iScriptResult; }
    const _CCoordSystem<float>& Eye() const { return m_Eye; }
    float FieldOfView() const { return m_fFov; }
    Handle LockedCamera() const { return m_hLockedCamera; }
    DWORD HeaderWord(int i) const { return i == 0 ? m_dwFirstWord : m_dwSecondWord; }
    void SeedRandom(unsigned seed) { m_Random.seed(seed); }

private:
    bool CallScript(const char* name, int type, int* camera, bool enter);
    void CallScriptTimeOut(CDialogNode* node);
    void CallScriptInit();
    void ShowNodeText(const CDString* text, int type, int speakerId);
    bool NextThought();
    bool IsModal() const { return m_pModal && m_pModal->Get(); }
    void Report(const char* format, const char* text = nullptr) const;
    // The batch's script with its stack reset; null, after the report, when there is none or it refuses.
    ISCO_Script* ReadyScript() const;
    // Takes count parameters off the script's stack, reporting each that does not come.
    void PopParameters(ISCO_Script* script, int count) const;
    DWORD TextDuration(const CDString* text) const;

    Handle m_hLockedCamera;
    const char* m_pDialogFile = nullptr;
    CDialogNode* m_pNodes = nullptr;
    int m_iNodeCount = 0;
    CDialogSpeaker* m_pSpeakers = nullptr;
    int m_iSpeakerCount = 0;
    _CCoordSystem<float> m_Eye;
    float m_fFov = 1.0f;
    CDialogNode* m_pCurrent = nullptr;
    CDialogNode* m_pThought = nullptr;
    CDialogNode* m_pPause = nullptr;
    // The node whose "DeactivateNode" script is running, and whether that script jumped.
    CDialogNode* m_pLeaving = nullptr;
    bool m_bJumpedOnLeave = false;
    DWORD m_dwFirstWord = 0;
    DWORD m_dwSecondWord = 0;
    const char* m_pStartNode = nullptr;
    const char* m_pWavePath = nullptr;
    CVar<bool>* m_pDoLookAt = nullptr;
    CVar<bool>* m_pModal = nullptr;
    CVar<bool>* m_pFlipAxis = nullptr;
    DWORD* m_pDisplayTime = nullptr;
    bool m_bRestoreFirstPerson = false;
    Handle m_hSelf;
    Handle m_hGUI;
    Handle m_hBatch;
    Handle m_hLevel;
    DWORD m_dwNow = 0;
    bool m_bStarted = false;
    bool m_bEnd = false;
    int m_iShot = -1;
    int m_iScriptResult = 0;
    int m_iEventCounter = 0;
    int m_iBatchPeriod = 5;
    DWORD m_dwThoughtGroup = 0xFFFFFFFFu;
    DWORD m_dwPCGroup = 0xFFFFFFFFu;
    DWORD m_dwNPCGroup = 0xFFFFFFFFu;
    tagCameraSettingDlg* m_pCameraTable = nullptr;
    // A private generator with the 0..32767 range the random texts were tuned with.
    std::minstd_rand m_Random;
};
