#include "CParseSession.h"

#include "CPattern.h"

#include <algorithm>
#include <cstring>

constinit CParseSession* CParseSession::s_pCurrent = nullptr;

namespace
{
// The first slot of a key. A compile asks for the alternatives at one place of the text and
// then moves on to places nearby, so the slots of a place lie together: the table is read a
// few cache lines at a time instead of at random.
size_t Home(std::uint64_t key, size_t mask)
{
    const std::uint64_t position = key & 0xFFFFFFFFu;
    const std::uint64_t alternative = key >> 32;
    return static_cast<size_t>((position << 2) + alternative) & mask;
}

} // namespace

CParseSession::CParseSession(const char* source, int maxDepth)
    : m_pSource(source), m_dwLength(source ? static_cast<std::uint32_t>(std::strlen(source)) : 0), m_iLimit(maxDepth),
      m_pPrevious(s_pCurrent)
{
    size_t capacity = 1024;
    while (capacity < (static_cast<size_t>(m_dwLength) + 1) * 4)
        capacity *= 2;
    m_outcomes.assign(capacity, Slot{0, {}});
    s_pCurrent = this;
}

CParseSession::~CParseSession()
{
    s_pCurrent = m_pPrevious;
}

const char* CParseSession::FindLiteral(const CPatternString* literal, const char* from)
{
    if (!Covers(from))
        return std::strstr(from, literal->GetText());
    const unsigned id = literal->GetLiteralId();
    if (id >= m_literals.size())
        m_literals.resize(id + 1);
    Places& entry = m_literals[id];
    if (!entry.known)
    {
        // Every place the literal starts, overlapping ones included, as strstr would find them.
        entry.known = true;
        std::vector<std::uint32_t>& places = entry.offsets;
        const char* text = literal->GetText();
        const size_t length = static_cast<size_t>(literal->GetLength());
        if (length == 0)
        {
            places.resize(m_dwLength + 1);
            for (std::uint32_t i = 0; i <= m_dwLength; ++i)
                places[i] = i;
        }
        else
        {
            for (const char* p = m_pSource; (p = std::strstr(p, text)) != nullptr; ++p)
                places.push_back(static_cast<std::uint32_t>(p - m_pSource));
        }
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(from - m_pSource);
    const auto found = std::lower_bound(entry.offsets.begin(), entry.offsets.end(), offset);
    return found == entry.offsets.end() ? nullptr : m_pSource + *found;
}

namespace
{
// Ids count from 1, so that no key is 0.
std::uint64_t KeyOf(const CPatternType* alternative, const char* position, const char* source)
{
    return static_cast<std::uint64_t>(alternative->GetIndex() + 1) << 32 |
           static_cast<std::uint32_t>(position - source);
}
} // namespace

const CParseSession::Outcome* CParseSession::Find(const CPatternType* alternative, const char* position) const
{
    const std::uint64_t key = KeyOf(alternative, position, m_pSource);
    const size_t mask = m_outcomes.size() - 1;
    for (size_t i = Home(key, mask);; i = (i + 1) & mask)
    {
        const Slot& slot = m_outcomes[i];
        if (slot.key == key)
            return &slot.outcome;
        if (slot.key == 0)
            return nullptr;
    }
}

CParseSession::Outcome& CParseSession::Lookup(const CPatternType* alternative, const char* position)
{
    const std::uint64_t key = KeyOf(alternative, position, m_pSource);
    if ((m_dwOutcomeCount + 1) * 2 > m_outcomes.size())
        GrowOutcomes();
    const size_t mask = m_outcomes.size() - 1;
    for (size_t i = Home(key, mask);; i = (i + 1) & mask)
    {
        Slot& slot = m_outcomes[i];
        if (slot.key == key)
            return slot.outcome;
        if (slot.key == 0)
        {
            slot.key = key;
            ++m_dwOutcomeCount;
            return slot.outcome;
        }
    }
}

void CParseSession::GrowOutcomes()
{
    ++m_dwGeneration;
    std::vector<Slot> old(m_outcomes.size() * 2, Slot{0, {}});
    old.swap(m_outcomes);
    const size_t mask = m_outcomes.size() - 1;
    for (const Slot& slot : old)
    {
        if (!slot.key)
            continue;
        size_t i = Home(slot.key, mask);
        while (m_outcomes[i].key)
            i = (i + 1) & mask;
        m_outcomes[i] = slot;
    }
}

bool CParseSession::HasMatched(const CPatternType* alternative) const
{
    return alternative->GetIndex() < m_matched.size() && m_matched[alternative->GetIndex()];
}

void CParseSession::NoteMatched(const CPatternType* alternative)
{
    if (alternative->GetIndex() >= m_matched.size())
        m_matched.resize(alternative->GetIndex() + 1, false);
    m_matched[alternative->GetIndex()] = true;
}
