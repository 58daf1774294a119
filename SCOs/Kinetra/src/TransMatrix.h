// CTransMatrix: the phase transition matrix of an animation, loaded from its .mtx file. For each
// standard phase type it names the phases that realise it (its variations) and, for every pair of
// rows, the phases played on the way from one to the other. Entries 0 to 17 are the standard
// types, the combat rows and rows of no type follow from 18 on.
#pragma once

#include "PhaseType.h"

#include <plat/Export.h>
#include <plat/WinTypes.h>

#include <map>
#include <string>
#include <vector>

class LUDEX_EXPORT CTransMatrix
{
public:
    static constexpr int StandardTypes = 18;
    static constexpr int CurrentVersion = 6;

    struct CMatrixIndexPhaseIndex
    {
        int matrixIndex = -1;
        int phaseIndex = -1;
    };
    struct CTransition
    {
        bool present = false;
        BYTE byCount = 0;
        int nCapacity = 0;
        std::vector<DWORD> pdwPhases;
    };
    struct CMotionRow
    {
        bool present = false;
        int nCapacity = 0;
        int nVariations = 0;
        ePHASETYPE eMotionType = ePT_UNKNOWN;
        std::vector<DWORD> pdwVariations;
        std::vector<CTransition> ppTransitions; // one per entry; not present where the source entry is missing
    };

    CTransMatrix() = default;
    // Copies own their entries, so a copy and its source free nothing twice.
    CTransMatrix(const CTransMatrix&) = default;
    CTransMatrix& operator=(const CTransMatrix&) = default;
    ~CTransMatrix() { Free(); }

    bool Load(const char* fileName);
    void Free();
    bool IsValid() const { return m_bLoaded; }
    DWORD GetPhaseCount() const { return m_nPhaseNames; }
    int GetFileVersion() const { return m_nFileVersion; }
    const char* GetFileName() const { return m_szFileName.c_str(); }
    void SetSCOName(const char* name);
    const char* GetPhaseName(DWORD index) const;
    bool SupportStdPhase(int type) const;
    DWORD GetStandardPhaseID(int type) const;
    DWORD GetCombatPhaseID(int i) const;
    CMatrixIndexPhaseIndex FindMatrixIndexPhaseIndex(DWORD phaseId) const;
    ePHASETYPE GetMotionType(DWORD phaseId) const;
    DWORD CheckForVariation(DWORD phaseId, ePLAYMODE mode) const;
    // list points into the matrix and stays valid until the next Load or Free.
    bool ChangePhase(DWORD from, DWORD to, int& count, DWORD*& list);
    bool FindFile(const char* fileName) const;

    int GetEntryCount() const { return m_nEntries; }
    int GetUnknownRowCount() const { return m_nUnknownRows; }
    int GetCombatRowCount() const { return m_nCombatRows; }
    const CMotionRow* GetEntry(int i) const
    {
        return i >= 0 && i < m_nEntries && m_ppEntries[std::size_t(i)].present ? &m_ppEntries[std::size_t(i)] : nullptr;
    }

    // The random source of CheckForVariation's random mode; rand() unless a test sets its own.
    using RandomSource = int (*)();
    static void SetRandomSource(RandomSource source);

private:
    bool Parse(const BYTE* data, DWORD length);

    std::vector<CMotionRow> m_ppEntries;
    bool m_bLoaded = false;
    int m_nEntries = 0;
    int m_nUnknownRows = 0;
    int m_nCombatRows = 0;
    char m_szSCOName[32] = {};
    std::string m_szFileName;
    std::vector<std::string> m_ppszPhaseNames;
    DWORD m_nPhaseNames = 0;
    int m_nFileVersion = 0;
    std::map<DWORD, CMatrixIndexPhaseIndex> m_PhaseIndex;
};

// The name of a standard phase type, "ePT_WALK" for 1; "ePT_INVALID" outside -2 to 17.
LUDEX_EXPORT const char* PhaseTypeName(int type);
