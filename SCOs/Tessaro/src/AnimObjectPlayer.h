// The model registry (one model per animation file, shared by use count) and the per-object
// animation player: its place in the model, time, blending, lip sync and cell events.
#pragma once

#include "AnimObject3D.h"

#include <deque>

class CAnimRegistry
{
public:
    struct Entry
    {
        std::unique_ptr<CAnimObject3D> model;
        DWORD uses = 0;
        std::string path;
        std::string key;
    };

    // Index of the path's model, loaded on first use; 0xFFFFFFFF when it cannot be loaded.
    DWORD Acquire(const char* path);
    void Release(DWORD index);
    DWORD FindByPath(const char* path) const;
    CAnimObject3D* Model(DWORD index) const;
    const Entry* At(DWORD index) const { return index < m_Entries.size() ? &m_Entries[index] : nullptr; }
    // The base name after the last separator, up to the first ".", a to z upper-cased.
    static std::string Key(const char* path);

private:
    std::vector<Entry> m_Entries;
};

// The process's registry.
CAnimRegistry& AnimRegistry();

// What the player asks of the object that owns it.
class IAnimPlayerOwner
{
public:
    virtual DWORD OnNextPhase() = 0;
    virtual void CallOnNextPhase() = 0;
    virtual float GetMovementFactor() = 0;
    virtual DWORD GetNextPhaseAttr() = 0;
    // ActCell set to 0 with its change reported.
    virtual void ResetActCell() = 0;
    virtual void SetActPhaseAttr(DWORD id) = 0;

protected:
    ~IAnimPlayerOwner() = default;
};

// The lip-sync envelope functions of the sound manager client; tests may put others in.
struct LipSyncFunctions
{
    DWORD (*duration)(void* envelope);
    float (*value)(void* envelope, DWORD ms);
    void (*release)(void*& envelope);
};
LipSyncFunctions& LipSync();

class CAnimObjectPlayer
{
public:
    explicit CAnimObjectPlayer(IAnimPlayerOwner* owner) : m_pOwner(owner) {}
    ~CAnimObjectPlayer();
    CAnimObjectPlayer(const CAnimObjectPlayer&) = delete;
    CAnimObjectPlayer& operator=(const CAnimObjectPlayer&) = delete;

    // Takes a registry reference for the file; false when it does not load.
    bool Acquire(const char* fileName);
    void ReleaseModel();

    bool SetPhase(DWORD phaseId, DWORD nextPhaseId);
    void SetPhaseIds(DWORD phaseId, DWORD nextPhaseId);
    bool SelectCategory(const char* name);
    bool SelectPhase(const char* name);
    bool SetCells(DWORD cell, DWORD nextCell, float fraction);
    CVec3 Advance(DWORD dt);
    float GetRadius() const;
    CVec3 GetModelOffset() const;
    DWORD GetPhaseLength(DWORD phaseId);
    float GetPhaseMovement(DWORD phaseId);
    CVec3 PhaseMovement(const CAnimObjectPhase* phase) const;
    // For a save: the game time at which the phase the last decision named began (now less what
    // of it has played) or begins (now plus the time left in the last cell of the phase before
    // it, which made that decision).
    DWORD PhaseStart(DWORD now);
    // After a load: plays on in phaseId as PhaseStart described it, at the cell and with the time
    // left that the stored start gives at the game time now (cell is the cell that was playing);
    // false (nothing changed) when the phase is unknown or the start lies a whole phase length
    // or more behind now.
    bool Resume(DWORD phaseId, DWORD start, DWORD now, DWORD cell);
    // Hands every queued cell event to the handler, first in first out.
    template <typename F> void FireCellEvents(F handler)
    {
        while (!m_Events.empty())
        {
            const DWORD e = m_Events.front();
            m_Events.pop_front();
            handler(e);
        }
    }
    void TakeCells();

    IAnimPlayerOwner* m_pOwner;
    DWORD m_dwRegistryIndex = 0xFFFFFFFF;
    CAnimObject3D* m_pModel = nullptr;
    std::string m_FileName;
    DWORD m_dwCategory = 0, m_dwPhase = 0, m_dwCell = 0;
    DWORD m_dwNextCategory = 0, m_dwNextPhase = 0, m_dwNextCell = 0;
    DWORD m_dwNextPhaseCells = 0;
    DWORD m_dwTimeLeft = 0;
    float m_fT = 0.0f;
    float m_fSizeScale = 1.0f;
    CObject3D* m_pCurrent = nullptr;
    CObject3D* m_pNext = nullptr;
    void* m_pLipSync = nullptr;
    DWORD m_dwLipSyncTime = 0;
    std::deque<DWORD> m_Events;
    // A resumed last cell whose next phase is still to be decided, at the first advance.
    bool m_bDecidePending = false;

private:
    CAnimObjectPhase* PhaseOf(DWORD category, DWORD phase);
    void AdvanceCell();
    void DecideNextPhase();
    bool LipSyncStep(DWORD dt);
    CVec3 CellOffset() const;
    float Scale() const { return (m_pModel ? m_pModel->m_fScale : 1.0f) * m_fSizeScale; }
};
