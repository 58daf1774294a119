/*
 * Shares loaded models between players and plays them. A registry keeps one entry per base name
 * with a use count, and a player holds an index into it. The player's state is a current and a
 * next cell, kept as category, phase and cell numbers from which the two cell pointers are looked
 * up, plus the time left in the current cell and the blend fraction between both. Advance spends
 * elapsed time on that state, moves from cell to cell, asks the owner for a following phase when
 * the last cell begins, and answers the movement covered. PhaseStart and Resume turn a playing
 * state into a moment and back.
 */
#include "AnimObjectPlayer.h"

#include <cstdint>

#include <IRTS.h>
#include <RtsMessage.h>
#include <Tonwart.h>

#include <cmath>

namespace
{
float Lerp(float a, float b, float t)
{
    return (1.0f - t) * a + t * b;
}
} // namespace

// The table is handed out by reference, so replacing one of its entries redirects the player's
// later lip sync calls.
LipSyncFunctions& LipSync()
{
    static LipSyncFunctions functions{LipSyncGetEnvelopeDuration, LipSyncGetEnvelopeValue, LipSyncRelease};
    return functions;
}

// ---- registry --------------------------------------------------------------------------------

CAnimRegistry& AnimRegistry()
{
    static CAnimRegistry registry;
    return registry;
}

// Drops the directory, then everything from the first dot on, and upper-cases a to z only:
// "Data\Walk.low.x" becomes "WALK". Files in different directories or with different extensions
// therefore share a key, and a null path gives an empty one.
std::string CAnimRegistry::Key(const char* path)
{
    std::string name = path ? path : "";
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// Answers an index that stays valid for the registry's life, since entries are not erased. A model
// exists exactly while its use count is above zero, so an entry without one is loaded again here.
// After a failed load the entry remains, empty and with count 0, and the next request tries once
// more.
DWORD CAnimRegistry::Acquire(const char* path)
{
    const std::string key = Key(path);
    // The key has room for 31 characters: a longer base name is refused.
    if (key.size() > 31)
    {
        RtsMessage(1, "Tessaro::Load()", "%s Dateiname länger als 31 Zeichen.", path);
        return 0xFFFFFFFF;
    }
    DWORD index = 0xFFFFFFFF;
    for (std::size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i].key == key)
        {
            index = static_cast<DWORD>(i);
            break;
        }
    if (index != 0xFFFFFFFF)
    {
        // The stored path stays the one of the first request. A differing path with the same key
        // still gets the loaded model, after a message.
        Entry& e = m_Entries[index];
        if (e.path != path && g_pRTS)
            RtsMessage(1, "Tessaro::Load()", "%s Pfad hat sich geändert.", key.c_str());
        if (e.model)
        {
            ++e.uses;
            return index;
        }
    }
    else
    {
        m_Entries.push_back(Entry{nullptr, 0, path, key});
        index = static_cast<DWORD>(m_Entries.size() - 1);
    }
    auto model = std::make_unique<CAnimObject3D>();
    if (model->Load(path) != 0)
        return 0xFFFFFFFF;
    model->BindTextures();
    Entry& e = m_Entries[index];
    e.model = std::move(model);
    ++e.uses;
    return index;
}

// The last release destroys the model but keeps the entry, so the indices other players hold do
// not shift.
void CAnimRegistry::Release(DWORD index)
{
    if (index >= m_Entries.size())
    {
        RtsMessage(1, "Tessaro::Unload", "False ID");
        return;
    }
    Entry& e = m_Entries[index];
    if (e.uses == 0)
    {
        RtsMessage(1, "Tessaro::Unload()", "VisiblityCount == 0");
        return;
    }
    if (--e.uses == 0)
        e.model.reset();
}

// Compares the whole path exactly, including case and directory, unlike the key. A found entry may
// have no model at the moment.
DWORD CAnimRegistry::FindByPath(const char* path) const
{
    for (std::size_t i = 0; path && i < m_Entries.size(); ++i)
        if (m_Entries[i].path == path)
            return static_cast<DWORD>(i);
    return 0xFFFFFFFF;
}

// Also answers null for 0xFFFFFFFF, which lets a failed Acquire index be passed straight in.
CAnimObject3D* CAnimRegistry::Model(DWORD index) const
{
    return index < m_Entries.size() ? m_Entries[index].model.get() : nullptr;
}

// ---- player ----------------------------------------------------------------------------------

CAnimObjectPlayer::~CAnimObjectPlayer()
{
    if (m_pLipSync)
        LipSync().release(m_pLipSync);
    ReleaseModel();
}

// The old model is given up first, so a sole user who acquires the same file again has it loaded
// anew. The stored name loses its last four characters ("abc.xyz" becomes "abc") and is empty when
// shorter than that.
bool CAnimObjectPlayer::Acquire(const char* fileName)
{
    ReleaseModel();
    m_dwRegistryIndex = AnimRegistry().Acquire(fileName);
    m_pModel = AnimRegistry().Model(m_dwRegistryIndex);
    const std::string name = fileName ? fileName : "";
    m_FileName = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
    return m_pModel != nullptr;
}

void CAnimObjectPlayer::ReleaseModel()
{
    if (m_dwRegistryIndex != 0xFFFFFFFF)
        AnimRegistry().Release(m_dwRegistryIndex);
    m_dwRegistryIndex = 0xFFFFFFFF;
    m_pModel = nullptr;
    // The cells belong to the model, which the release may just have destroyed.
    m_pCurrent = m_pNext = nullptr;
}

CAnimObjectPhase* CAnimObjectPlayer::PhaseOf(DWORD category, DWORD phase)
{
    if (!m_pModel)
        return nullptr;
    return m_pModel->Phase(m_pModel->Category(category), phase);
}

// Needs both ids, else nothing changes. With no time left, the next Advance by more than 0 goes
// straight to cell 0 of the next phase and takes the cell pointers then.
bool CAnimObjectPlayer::SetPhase(DWORD phaseId, DWORD nextPhaseId)
{
    if (phaseId == kNoPhase || nextPhaseId == kNoPhase)
        return false;
    m_dwCategory = PhaseIdCategory(phaseId);
    m_dwPhase = PhaseIdPhase(phaseId);
    m_dwCell = 0;
    m_dwNextCategory = PhaseIdCategory(nextPhaseId);
    m_dwNextPhase = PhaseIdPhase(nextPhaseId);
    m_dwNextCell = 0;
    if (CAnimObjectPhase* next = PhaseOf(m_dwNextCategory, m_dwNextPhase))
        m_dwNextPhaseCells = static_cast<DWORD>(next->cells.size());
    m_dwTimeLeft = 0;
    return true;
}

// Each id is optional here, and kNoPhase leaves its side as it was. Unlike SetPhase it keeps the
// time left and takes the cells at once.
void CAnimObjectPlayer::SetPhaseIds(DWORD phaseId, DWORD nextPhaseId)
{
    if (phaseId != kNoPhase)
    {
        m_dwCategory = PhaseIdCategory(phaseId);
        m_dwPhase = PhaseIdPhase(phaseId);
        m_dwCell = 0;
    }
    if (nextPhaseId != kNoPhase)
    {
        m_dwNextCategory = PhaseIdCategory(nextPhaseId);
        m_dwNextPhase = PhaseIdPhase(nextPhaseId);
        m_dwNextCell = 0;
    }
    if (m_pModel)
        TakeCells();
}

// An unknown name or a missing model falls back to category 0 and answers false.
bool CAnimObjectPlayer::SelectCategory(const char* name)
{
    const DWORD index = m_pModel ? m_pModel->CategoryIndex(name) : kNoPhase;
    if (index == kNoPhase)
    {
        m_dwCategory = m_dwNextCategory = 0;
        if (m_pModel)
            m_pModel->SelectCategory(0);
        return false;
    }
    m_dwCategory = m_dwNextCategory = index;
    return m_pModel->SelectCategory(index);
}

// The name is looked up in the model's current category, so SelectCategory has to come first. An
// unknown name selects phase 0 and answers false.
bool CAnimObjectPlayer::SelectPhase(const char* name)
{
    const DWORD index = m_pModel ? m_pModel->PhaseIndex(m_pModel->m_pCurrentCategory, name) : kNoPhase;
    m_dwCell = m_dwNextCell = 0;
    m_dwPhase = m_dwNextPhase = index == kNoPhase ? 0 : index;
    // The selected phase is also the next one: its cells bound the advance and a close-up's
    // envelope, not those of the phase played before.
    if (CAnimObjectPhase* next = PhaseOf(m_dwNextCategory, m_dwNextPhase))
        m_dwNextPhaseCells = static_cast<DWORD>(next->cells.size());
    if (index == kNoPhase)
    {
        if (m_pModel)
            m_pModel->SelectPhase(0);
        return false;
    }
    return m_pModel->SelectPhase(index);
}

// Must follow a change of the category, phase or cell numbers, otherwise the pointers still show
// the old cells.
void CAnimObjectPlayer::TakeCells()
{
    m_pCurrent = m_pNext = nullptr;
    if (!m_pModel)
        return;
    m_pCurrent = m_pModel->Cell(PhaseOf(m_dwCategory, m_dwPhase), m_dwCell);
    m_pNext = m_pModel->Cell(PhaseOf(m_dwNextCategory, m_dwNextPhase), m_dwNextCell);
    // When a lookup fails altogether the first cell of the model stands in.
    if (!m_pCurrent || !m_pNext)
    {
        CObject3D* first = m_pModel->Cell(PhaseOf(0, 0), 0);
        if (!m_pCurrent)
            m_pCurrent = first;
        if (!m_pNext)
            m_pNext = first;
    }
}

// Sets a pose directly within the phases already chosen. The time left is not touched.
bool CAnimObjectPlayer::SetCells(DWORD cell, DWORD nextCell, float fraction)
{
    m_dwCell = cell;
    m_dwNextCell = nextCell;
    m_fT = fraction;
    TakeCells();
    return m_pCurrent && m_pNext;
}

float CAnimObjectPlayer::GetRadius() const
{
    // A missing cell counts as radius 32, which is not scaled.
    const float rc = m_pCurrent ? m_pCurrent->radius * m_fSizeScale : 32.0f;
    const float rn = m_pNext ? m_pNext->radius * m_fSizeScale : 32.0f;
    return Lerp(rc, rn, m_fT);
}

CVec3 CAnimObjectPlayer::GetModelOffset() const
{
    if (!m_pCurrent || !m_pNext)
        return {};
    const float s = Scale();
    const float t = m_fT;
    const CVec3 c{Lerp(m_pCurrent->centre.x, m_pNext->centre.x, t), Lerp(m_pCurrent->centre.y, m_pNext->centre.y, t),
                  Lerp(m_pCurrent->centre.z, m_pNext->centre.z, t)};
    const float h = Lerp(m_pCurrent->half.y, m_pNext->half.y, t);
    // Height is the blended centre less the half height, raised by the radius: centre.y 5, half.y
    // 5 and radius 8 at scale 1 give 5 + 8 - 5 = 8.
    return {c.x * s, c.y * s + GetRadius() - h * s, c.z * s};
}

// The movement of the whole phase, stored in hundredths, with sideways negated: sideways 50 and
// forward 200 at scale 1 give x -0.5 and z 2. The phase must not be null.
CVec3 CAnimObjectPlayer::PhaseMovement(const CAnimObjectPhase* phase) const
{
    const float s = Scale();
    return {-float(phase->sideways) * s * 0.01f, 0.0f, float(phase->forward) * s * 0.01f};
}

CVec3 CAnimObjectPlayer::CellOffset() const
{
    if (!m_pCurrent || !m_pNext)
        return {};
    const float s = Scale();
    return {(m_pNext->centre.x - m_pCurrent->centre.x) * s, (m_pNext->centre.y - m_pCurrent->centre.y) * s,
            (m_pNext->centre.z - m_pCurrent->centre.z) * s};
}

DWORD CAnimObjectPlayer::GetPhaseLength(DWORD phaseId)
{
    if (phaseId == kNoPhase || !m_pModel)
        return 0;
    const CAnimObjectPhase* phase = PhaseOf(PhaseIdCategory(phaseId), PhaseIdPhase(phaseId));
    return phase ? phase->length : 0;
}

// The sign of z is turned here: forward 200 at scale 1 answers -2.
float CAnimObjectPlayer::GetPhaseMovement(DWORD phaseId)
{
    if (phaseId == kNoPhase || !m_pModel)
        return 0.0f;
    const CAnimObjectPhase* phase = PhaseOf(PhaseIdCategory(phaseId), PhaseIdPhase(phaseId));
    return phase ? -PhaseMovement(phase).z : 0.0f;
}

// Answers true while the envelope chooses the cells, in which case Advance does nothing else. On
// false the speech is over and Advance plays on with the same dt.
bool CAnimObjectPlayer::LipSyncStep(DWORD dt)
{
    m_dwLipSyncTime += dt;
    if (m_dwLipSyncTime < LipSync().duration(m_pLipSync))
    {
        const float v = std::min(LipSync().value(m_pLipSync, m_dwLipSyncTime), 1.0f);
        const DWORD k = m_dwNextPhaseCells;
        // The envelope value, held between 0 and 1, spans the phase from first to last cell. With
        // 5 cells and 0.6, x is 2.4: cell 2, next cell 3, fraction 0.4. At 1 both are cell 4, so
        // the last cell is not passed.
        const float x = float(k ? k - 1 : 0) * std::max(v, 0.0f);
        m_dwCategory = m_dwNextCategory;
        m_dwPhase = m_dwNextPhase;
        m_dwCell = static_cast<DWORD>(std::floor(x));
        m_dwNextCell = static_cast<DWORD>(std::ceil(x));
        m_fT = x - std::floor(x);
        TakeCells();
        return true;
    }
    // The null pointer is what returns Advance to normal play and keeps the destructor from
    // releasing the envelope twice.
    m_dwLipSyncTime = 0;
    LipSync().release(m_pLipSync);
    m_pLipSync = nullptr;
    // The phase plays on from the cell the envelope left: that cell gets its whole time, not
    // what was left of the cell that played before the speech (which may be longer than it).
    if (CAnimObjectPhase* phase = PhaseOf(m_dwCategory, m_dwPhase))
        if (m_dwCell < phase->durations.size())
        {
            m_dwTimeLeft = phase->durations[m_dwCell];
            m_fT = 0.0f;
        }
    return false;
}

// The owner's OnNextPhase answer wins; its next phase attribute is asked only when there is none.
// If that is empty too, or there is no owner, the next phase stays as it is and so repeats.
// Callers set the next cell to 0 and take the cells afterwards.
void CAnimObjectPlayer::DecideNextPhase()
{
    DWORD id = m_pOwner ? m_pOwner->OnNextPhase() : kNoPhase;
    if (m_pOwner)
        m_pOwner->CallOnNextPhase();
    if (id == kNoPhase && m_pOwner)
    {
        id = m_pOwner->GetNextPhaseAttr();
        m_pOwner->ResetActCell();
    }
    if (id != kNoPhase)
    {
        m_dwNextCategory = PhaseIdCategory(id);
        m_dwNextPhase = PhaseIdPhase(id);
    }
    if (m_pOwner)
        m_pOwner->SetActPhaseAttr(id);
    if (id != kNoPhase)
        if (CAnimObjectPhase* next = PhaseOf(m_dwNextCategory, m_dwNextPhase))
            m_dwNextPhaseCells = static_cast<DWORD>(next->cells.size());
}

// Makes the next cell current and finds its successor. In a phase of 3 cells, entering cell 2
// raises the next cell to 3, so the following phase is decided as the last cell begins, and that
// cell can blend into the new phase's cell 0. The time left is for the caller to set.
void CAnimObjectPlayer::AdvanceCell()
{
    m_dwCategory = m_dwNextCategory;
    m_dwPhase = m_dwNextPhase;
    m_dwCell = m_dwNextCell;
    if (m_pModel)
    {
        // The events of the cell being entered are queued before the owner is asked for a phase. A
        // cell may have several.
        const auto range = m_pModel->m_CellEvents.equal_range(MakePhaseId(m_dwCategory, m_dwPhase, m_dwCell));
        for (auto it = range.first; it != range.second; ++it)
            m_Events.push_back(it->second);
    }
    ++m_dwNextCell;
    if (m_dwNextCell >= m_dwNextPhaseCells)
    {
        DecideNextPhase();
        m_dwNextCell = 0;
    }
    TakeCells();
}

// The moment to hand to Resume. With durations of 100 each, cell 1 and 40 left, the cell ends at
// 200, so the phase began 160 before now.
DWORD CAnimObjectPlayer::PhaseStart(DWORD now)
{
    CAnimObjectPhase* phase = PhaseOf(m_dwCategory, m_dwPhase);
    if (!phase || phase->durations.empty())
        return now;
    // In the last cell the following phase is already decided, so the answer is its start, which
    // lies ahead. While a decision is pending the phase's own start still counts.
    if (m_dwCell + 1 >= phase->durations.size() && !m_bDecidePending)
        return now + m_dwTimeLeft;
    DWORD end = 0;
    for (DWORD c = 0; c <= m_dwCell && c < phase->durations.size(); ++c)
        end += phase->durations[c];
    // The minimum keeps the unsigned subtraction from wrapping when more time is left than the
    // cells so far add up to.
    return now - (end - std::min(end, m_dwTimeLeft));
}

// Rebuilds the playing state from a phase and its start. Each refusal comes before the first
// assignment to a member, so on false the player is unchanged.
bool CAnimObjectPlayer::Resume(DWORD phaseId, DWORD start, DWORD now, DWORD cell)
{
    if (phaseId == kNoPhase || !m_pModel)
        return false;
    const DWORD category = PhaseIdCategory(phaseId), index = PhaseIdPhase(phaseId);
    // Checked here because PhaseOf would fall back to the first element and resume a different
    // phase.
    if (category >= m_pModel->m_Categories.size() || index >= m_pModel->m_Categories[category]->phases.size())
        return false;
    CAnimObjectPhase* phase = PhaseOf(category, index);
    if (!phase || phase->durations.empty() || phase->durations.size() != phase->cells.size())
        return false;
    const DWORD cells = static_cast<DWORD>(phase->cells.size());
    // Unsigned difference read as signed below, so it also holds when the clock wraps between the
    // two moments.
    const DWORD ahead = start - now;
    const DWORD storedCell = cell;
    DWORD left = 0;
    bool decide = false;
    cell = 0;
    if (std::int32_t(ahead) > 0)
    {
        // The last cell of the phase before was playing. That phase is not stored: when the
        // stored cell is the last of this phase too (a phase that repeats) it is shown, else the
        // rest of the cell shows the first pose of the phase it leads into.
        if (ahead > phase->durations[0] + phase->length)
            return false;
        left = ahead;
        if (storedCell + 1 == cells)
            cell = storedCell;
    }
    else
    {
        // A cell whose time has just run out is still the one playing (as after an advance by
        // exactly its time left), so the first cell whose end is not before the moment plays.
        const DWORD elapsed = now - start;
        if (elapsed >= phase->length)
            return false;
        DWORD end = 0;
        for (cell = 0; cell < cells; ++cell)
        {
            end += phase->durations[cell];
            if (end >= elapsed)
                break;
        }
        left = end - elapsed;
        // In the last cell the owner is not asked here; the flag leaves that to the next Advance.
        decide = cell + 1 >= cells;
    }
    m_dwCategory = m_dwNextCategory = category;
    m_dwPhase = m_dwNextPhase = index;
    m_dwCell = cell;
    m_dwNextCell = decide || std::int32_t(ahead) > 0 ? 0 : cell + 1;
    m_dwNextPhaseCells = cells;
    m_dwTimeLeft = left;
    m_bDecidePending = decide;
    TakeCells();
    const DWORD d = phase->durations[cell];
    // The part of the cell already played: duration 100 with 40 left gives 0.6. More time left
    // than the duration gives 0.
    m_fT = d ? float(d - std::min(d, left)) / float(d) : 0.0f;
    return true;
}

// Plays dt onward and answers the movement of that span: x and z from the phase, y from the change
// of radius.
CVec3 CAnimObjectPlayer::Advance(DWORD dt)
{
    if (m_pLipSync && LipSyncStep(dt))
        return {};
    if (m_bDecidePending)
    {
        m_bDecidePending = false;
        DecideNextPhase();
        m_dwNextCell = 0;
        TakeCells();
    }
    if (!m_pCurrent || !m_pNext)
        TakeCells();
    CAnimObjectPhase* phase = PhaseOf(m_dwCategory, m_dwPhase);
    if (!phase || phase->cells.empty() || !m_pCurrent || !m_pNext)
        return {};
    const float n = float(phase->cells.size());
    // The phase's movement is spread evenly over its cells, whatever their durations.
    CVec3 per = PhaseMovement(phase);
    per.x /= n;
    per.z /= n;
    const float factor = m_pOwner ? m_pOwner->GetMovementFactor() : 1.0f;
    CVec3 acc;
    float dr = 0.0f;
    // Reads the current cell anew at each call, since AdvanceCell changes it. A cell number beyond
    // the list takes the first duration.
    auto duration = [this]() -> DWORD
    {
        CAnimObjectPhase* p = PhaseOf(m_dwCategory, m_dwPhase);
        if (!p || p->durations.empty())
            return 0;
        return p->durations[m_dwCell < p->durations.size() ? m_dwCell : 0];
    };
    // Strictly greater, so an advance by exactly the time left stays in the cell with fraction 1.
    // With 30 of 100 left and dt 50, the loop adds 0.3 of the cell's movement and carries 20 into
    // the next.
    while (dt > m_dwTimeLeft)
    {
        const DWORD d = duration();
        const float f = d ? float(m_dwTimeLeft) / float(d) : 0.0f;
        // The shift between the two cells' centres is taken off the cell's share of movement, and
        // must be read before AdvanceCell replaces the cells.
        const CVec3 off = CellOffset();
        acc.x += f * (per.x - off.x) * factor;
        acc.z += f * (per.z - off.z) * factor;
        dr += (m_pNext->radius - m_pCurrent->radius) * f;
        dt -= m_dwTimeLeft;
        AdvanceCell();
        CAnimObjectPhase* now = PhaseOf(m_dwCategory, m_dwPhase);
        if (!now || !m_pCurrent || !m_pNext)
            return acc;
        m_dwTimeLeft = duration();
        // Without this a phase of zero durations would loop forever, as dt would no longer shrink.
        if (m_dwTimeLeft == 0)
            break;
    }
    const DWORD d = duration();
    const float f = d ? float(dt) / float(d) : 0.0f;
    // After the break above dt can exceed the time left, and the minimum stops it from wrapping
    // below zero.
    m_dwTimeLeft -= std::min(dt, m_dwTimeLeft);
    m_fT = d ? float(d - m_dwTimeLeft) / float(d) : 0.0f;
    const CVec3 off = CellOffset();
    CVec3 m;
    // A share of 0.2 with a centre shift of 0.05, half the cell and factor 1 gives 0.5 * 0.15 =
    // 0.075, added to what the finished cells gathered.
    m.x = f * (per.x - off.x) * factor + acc.x;
    m.z = f * (per.z - off.z) * factor + acc.z;
    // The owner's movement factor does not apply to the height, only the size scale.
    m.y = ((m_pNext->radius - m_pCurrent->radius) * f + dr) * m_fSizeScale;
    return m;
}
