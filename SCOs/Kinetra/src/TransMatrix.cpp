/*
 * Turns the bytes of a matrix file into a table of rows and answers phase questions from it. Load
 * gets the bytes from the runtime's file manager and hands them to Parse, which checks the header,
 * copies names and rows and, from version 5 on, maps each phase id to its row and slot. Lookups by
 * phase id go through that map and find nothing for an older file, while lookups by standard type
 * index the rows directly. A failed parse leaves the matrix empty, and the queries then give their
 * fallback answers.
 */
#include "TransMatrix.h"

#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <RtsMessage.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Marks an unused slot in an id list and is also the answer for no phase.
constexpr DWORD kNone = 0xFFFFFFFF;
constexpr const char* kLoadSource = "Kinetra::CTransMatrix::Load";

CTransMatrix::RandomSource s_Random = &std::rand;

// Starts at type -2, so a type's name stands two places further on: type 1 is at index 3,
// ePT_WALK.
const char* const s_TypeNames[] = {
    "ePT_COMBAT",    "ePT_UNKNOWN",      "ePT_DEFAULT",    "ePT_WALK",        "ePT_WALKBACK",
    "ePT_RUN",       "ePT_SNEAK",        "ePT_SNEAKBACK",  "ePT_STEPFORWARD", "ePT_STEPBACKWARD",
    "ePT_STEPLEFT",  "ePT_STEPRIGHT",    "ePT_JUMPUP",     "ePT_JUMPFORWARD", "ePT_CRAWL",
    "ePT_PICKUPLOW", "ePT_PICKUPMIDDLE", "ePT_PICKUPHIGH", "ePT_TURNLEFT",    "ePT_TURNRIGHT",
};

std::int32_t I32(const BYTE* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
DWORD U32(const BYTE* p)
{
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

// Copies one id list of the file, valid ids first; answers how many are not -1.
int ReadList(const BYTE* p, int slots, std::vector<DWORD>& out)
{
    // The list keeps its full slot count, unused slots included, so the valid count and the list's
    // size are two different numbers: {a, b, -1, -1, -1} answers 2 with five slots.
    out.resize(std::size_t(slots));
    int valid = 0;
    for (int i = 0; i < slots; ++i)
    {
        out[std::size_t(i)] = U32(p + 4 * i);
        if (out[std::size_t(i)] != kNone)
            ++valid;
    }
    return valid;
}
} // namespace

const char* PhaseTypeName(int type)
{
    return type >= -2 && type <= 17 ? s_TypeNames[type + 2] : "ePT_INVALID";
}

void CTransMatrix::SetRandomSource(RandomSource source)
{
    s_Random = source ? source : &std::rand;
}

void CTransMatrix::SetSCOName(const char* name)
{
    std::strncpy(m_szSCOName, name ? name : "", sizeof(m_szSCOName) - 1);
    m_szSCOName[sizeof(m_szSCOName) - 1] = '\0';
}

void CTransMatrix::Free()
{
    // Leaves the SCO name and the file name alone; Load calls this first and still needs the SCO
    // name for its messages.
    m_ppEntries.clear();
    m_bLoaded = false;
    m_nEntries = m_nUnknownRows = m_nCombatRows = 0;
    m_ppszPhaseNames.clear();
    m_nPhaseNames = 0;
    m_nFileVersion = 0;
    m_PhaseIndex.clear();
}

bool CTransMatrix::Load(const char* fileName)
{
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    if (!files)
    {
        RtsMessage(1, "CTransMatrix::Load", "%s - Access to CompoundFile failed", m_szSCOName);
        return false;
    }
    // Comes after the file manager check, so without a manager the old matrix stays, while a file
    // that can't be opened leaves an empty one.
    Free();
    IMFile* file = nullptr;
    files->Open(fileName, 0, 0, &file);
    if (!file)
        return false;
    m_szFileName = fileName ? fileName : "";
    const char* base = nullptr;
    DWORD length = 0;
    bool ok = false;
    if (file->GetBaseMemPointer(&base) != S_OK || !base || file->GetLength(&length) != S_OK || length == kNone)
        RtsMessage(2, kLoadSource, "%s - GetBaseMemPointer failed", m_szSCOName);
    else
        ok = Parse(reinterpret_cast<const BYTE*>(base), length);
    // Parse has copied what it keeps by now, so nothing in the matrix points into the file's
    // memory when it is closed.
    files->Close(&file);
    if (!ok)
        Free();
    return ok;
}

bool CTransMatrix::Parse(const BYTE* data, DWORD length)
{
    if (length < 12 || std::memcmp(data, "MAMI", 4) != 0)
    {
        RtsMessage(2, kLoadSource, "%s - invalid file-format", m_szSCOName);
        return false;
    }
    const std::int32_t version = I32(data + 4);
    if (version > CurrentVersion)
    {
        RtsMessage(2, kLoadSource, "%s - This file-format is new! Please get a new Kinetra!", m_szSCOName);
        return false;
    }
    if (version < 1)
    {
        RtsMessage(2, kLoadSource, "%s - invalid file-format", m_szSCOName);
        return false;
    }
    if (version < CurrentVersion)
        RtsMessage(1, kLoadSource, "%s - This file-format is rather old! Please get a newer one!", m_szSCOName);

    // Every count is checked against the file's length before anything is read, so a short or
    // lying file is refused instead of read past its end.
    const std::int32_t rows = I32(data + 8);
    const std::uint64_t slots = version >= 5 ? 20 : 5;
    std::uint64_t names = 0;
    std::uint64_t offset = 12;
    // Version 1 has no name count, so its rows start right at byte 12.
    if (version >= 2)
    {
        if (length < 16)
        {
            RtsMessage(2, kLoadSource, "%s - file is shorter than its header", m_szSCOName);
            return false;
        }
        names = U32(data + 12);
        offset = 16;
    }
    // A row is its type, its variation list and one transition list per row. With version 6, 4
    // rows and 8 names: stride 4 + 80 + 4 * 80 = 404, needed 16 + 68 * 8 + 4 * 404 = 2176 bytes.
    const std::uint64_t stride = 4 + 4 * slots + std::uint64_t(rows < 0 ? 0 : rows) * 4 * slots;
    const std::uint64_t needed = offset + 68 * names + std::uint64_t(rows < 0 ? 0 : rows) * stride;
    if (rows < 0 || needed > length)
    {
        RtsMessage(2, kLoadSource, "%s - file is shorter than its counts (%d rows, %u names)", m_szSCOName, int(rows),
                   unsigned(names));
        return false;
    }
    m_nFileVersion = version;

    for (std::uint64_t i = 0; i < names; ++i)
    {
        const char* record = reinterpret_cast<const char*>(data + offset + 68 * i);
        // A name takes at most 63 characters of its 68-byte record, so one without a terminator is
        // cut there.
        m_ppszPhaseNames.emplace_back(record, strnlen(record, 63));
    }
    m_nPhaseNames = DWORD(names);
    const BYTE* first = data + offset + 68 * names;

    const int n = int(rows);
    for (int r = 0; r < n; ++r)
    {
        const std::int32_t type = I32(first + std::uint64_t(r) * stride);
        if (type == -1)
            ++m_nUnknownRows;
        else if (type == -2)
            ++m_nCombatRows;
    }
    m_nEntries = StandardTypes + m_nUnknownRows + m_nCombatRows;
    m_ppEntries.assign(std::size_t(m_nEntries), CMotionRow());

    // Standard types take the next unassigned row only when it has that type; the rest of the
    // entries always exist. The k-th created entry then takes the k-th row.
    std::vector<int> created;
    int next = 0;
    // Rows must stand in ascending type order to be matched: types 0, 1, 16, 17 fill entries 0, 1,
    // 16 and 17. Each match uses up one row and the extra entries were counted from rows, so
    // created never holds more than n entries.
    for (int t = 0; t < StandardTypes; ++t)
        if (next < n && I32(first + std::uint64_t(next) * stride) == t)
        {
            created.push_back(t);
            ++next;
        }
    for (int e = StandardTypes; e < m_nEntries; ++e)
        created.push_back(e);
    for (int e : created)
    {
        CMotionRow& row = m_ppEntries[std::size_t(e)];
        row.present = true;
        row.nCapacity = int(slots);
        row.eMotionType = ePT_UNKNOWN;
    }

    const std::size_t filled = std::min<std::size_t>(created.size(), std::size_t(n));
    for (std::size_t k = 0; k < filled; ++k)
    {
        const BYTE* p = first + k * stride;
        CMotionRow& row = m_ppEntries[std::size_t(created[k])];
        row.eMotionType = static_cast<ePHASETYPE>(I32(p));
        row.nVariations = ReadList(p + 4, int(slots), row.pdwVariations);
        row.ppTransitions.assign(std::size_t(m_nEntries), CTransition());
        // Column c of the file belongs to the c-th created entry, not to entry c, so the cell is
        // stored under created[c]. In a matrix of types 0, 1, 16, 17 column 2 lands in cell 16.
        for (std::size_t c = 0; c < created.size(); ++c)
        {
            CTransition& cell = row.ppTransitions[std::size_t(created[c])];
            cell.present = true;
            cell.nCapacity = int(slots);
            cell.byCount = BYTE(ReadList(p + 4 + 4 * slots + c * 4 * slots, int(slots), cell.pdwPhases));
        }
    }

    // Older versions get no index, so FindMatrixIndexPhaseIndex answers -1 for their phases. An id
    // that occurs twice keeps its last place.
    if (version >= 5)
        for (int e = 0; e < m_nEntries; ++e)
        {
            const CMotionRow& row = m_ppEntries[std::size_t(e)];
            for (int k = 0; row.present && k < int(row.pdwVariations.size()); ++k)
                if (row.pdwVariations[std::size_t(k)] != kNone)
                    m_PhaseIndex[row.pdwVariations[std::size_t(k)]] = {e, k};
        }
    m_bLoaded = true;
    return true;
}

const char* CTransMatrix::GetPhaseName(DWORD index) const
{
    return index < m_nPhaseNames ? m_ppszPhaseNames[index].c_str() : "";
}

bool CTransMatrix::SupportStdPhase(int type) const
{
    return m_bLoaded && type >= 0 && type < StandardTypes && m_ppEntries[std::size_t(type)].present;
}

DWORD CTransMatrix::GetStandardPhaseID(int type) const
{
    if (!m_bLoaded)
    {
        RtsMessage(1, "CTransMatrix::GetStandardPhaseID", "Matrix for %s not available. Check the Matrixfile!",
                   m_szSCOName);
        return kNone;
    }
    if (!SupportStdPhase(type))
    {
        RtsMessage(1, "CTransMatrix::GetStandardPhaseID", "Invalid phasetype %d", type);
        return kNone;
    }
    const CMotionRow& row = m_ppEntries[std::size_t(type)];
    return row.pdwVariations.empty() ? kNone : row.pdwVariations[0];
}

DWORD CTransMatrix::GetCombatPhaseID(int i) const
{
    if (!m_bLoaded || i < 0 || i >= m_nCombatRows)
        return kNone;
    // Extra rows sit from entry 18 on in file order, so i = 0 reads entry 18; the combat rows are
    // expected ahead of those of type -1.
    const CMotionRow& row = m_ppEntries[std::size_t(StandardTypes + i)];
    return row.pdwVariations.empty() ? kNone : row.pdwVariations[0];
}

CTransMatrix::CMatrixIndexPhaseIndex CTransMatrix::FindMatrixIndexPhaseIndex(DWORD phaseId) const
{
    const auto it = m_PhaseIndex.find(phaseId);
    return it == m_PhaseIndex.end() ? CMatrixIndexPhaseIndex() : it->second;
}

ePHASETYPE CTransMatrix::GetMotionType(DWORD phaseId) const
{
    if (!m_bLoaded)
        return ePT_UNKNOWN;
    const CMatrixIndexPhaseIndex at = FindMatrixIndexPhaseIndex(phaseId);
    const CMotionRow* row = GetEntry(at.matrixIndex);
    return row ? row->eMotionType : ePT_UNKNOWN;
}

DWORD CTransMatrix::CheckForVariation(DWORD phaseId, ePLAYMODE mode) const
{
    if (!m_bLoaded)
        return phaseId;
    const CMatrixIndexPhaseIndex at = FindMatrixIndexPhaseIndex(phaseId);
    const CMotionRow* row = GetEntry(at.matrixIndex);
    if (!row || row->nVariations <= 0)
        return phaseId;
    const int n = row->nVariations;
    const int k = at.phaseIndex;
    switch (mode)
    {
    case ePM_FIRST:
        return row->pdwVariations[0];
    case ePM_RANDOM:
        return row->pdwVariations[std::size_t(unsigned(s_Random()) % unsigned(n))];
    case ePM_NEXT:
        // Both steps wrap: with n = 2, next from slot 1 is (1 + 1) % 2 = 0 and previous from slot
        // 0 is (0 + 2 - 1) % 2 = 1. Adding n keeps the sum from going negative.
        return row->pdwVariations[std::size_t((k + 1) % n)];
    case ePM_PREVIOUS:
        return row->pdwVariations[std::size_t((k + n - 1) % n)];
    default:
        RtsMessage(0, "CTransMatrix::CheckForVariation", "Unknown or not yet supported PLAYMODE");
        return row->pdwVariations[0];
    }
}

bool CTransMatrix::ChangePhase(DWORD from, DWORD to, int& count, DWORD*& list)
{
    if (!m_bLoaded)
    {
        RtsMessage(1, "CTransMatrix::ChangePhase", "Matrix not available. Check the Matrixfile!");
        return false;
    }
    const CMatrixIndexPhaseIndex a = FindMatrixIndexPhaseIndex(from);
    const CMatrixIndexPhaseIndex b = FindMatrixIndexPhaseIndex(to);
    if (a.matrixIndex < 0 || b.matrixIndex < 0)
        return false;
    // The row belongs to the target and the column to the source: from Walk to Default reads entry
    // 0, cell 1. An empty list still succeeds, with count 0; on failure count and list stay
    // untouched.
    CMotionRow* target = &m_ppEntries[std::size_t(b.matrixIndex)];
    CTransition* cell = target->present && std::size_t(a.matrixIndex) < target->ppTransitions.size()
                            ? &target->ppTransitions[std::size_t(a.matrixIndex)]
                            : nullptr;
    if (!cell || !cell->present)
    {
        RtsMessage(1, "CTransMatrix::ChangePhase", "No transistion available.");
        return false;
    }
    count = cell->byCount;
    list = cell->pdwPhases.data();
    return true;
}

bool CTransMatrix::FindFile(const char* fileName) const
{
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    if (!files || !fileName)
        return false;
    DWORD cf = 0, disk = 0, size = 0;
    files->GetFileInfo(fileName, &cf, &disk, &size, nullptr);
    return size != 0;
}
