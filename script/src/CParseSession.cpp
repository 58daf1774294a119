#include "CParseSession.h"

#include "CByteStorage.h"
#include "CNode.h"
#include "CPattern.h"
#include "NodeFactory.h"

#include <algorithm>
#include <cstring>

namespace
{
// Scripts are parsed on the game's thread only. A plain static rather than a thread-local: the
// plug-in is unloaded before the process ends and must leave no thread-local block behind.
static CParseSession* s_current = nullptr;

// The first slot of a key: the top bits of a Fibonacci hash, which mix both halves of the key.
// The table's size is a power of two, so its mask has popcount(mask) bits.
size_t Home(std::uint64_t key, size_t mask)
{
    const int bits = __builtin_popcountll(mask);
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
} // namespace

CParseSession::CParseSession(const char* source, int maxDepth)
    : m_pSource(source), m_dwLength(source ? static_cast<std::uint32_t>(std::strlen(source)) : 0),
      m_iLimit(maxDepth), m_pPrevious(s_current)
{
    size_t capacity = 1024;
    while (capacity < static_cast<size_t>(m_dwLength) * 2)
        capacity *= 2;
    m_outcomes.assign(capacity, Slot{0, {}});
    s_current = this;
}

CParseSession::~CParseSession()
{
    for (CNode* tree : m_storedTrees)
        delete tree;
    s_current = m_pPrevious;
}

CParseSession* CParseSession::Current()
{
    return s_current;
}

bool CParseSession::Covers(const char* position) const
{
    return m_pSource && position >= m_pSource && position <= m_pSource + m_dwLength;
}

bool CParseSession::CheckDepth(int depth)
{
    if (m_bAborted)
        return true;
    m_iMaxDepth = std::max(m_iMaxDepth, depth);
    if (depth > m_iLimit)
        m_bAborted = true;
    return m_bAborted;
}

const char* CParseSession::FindLiteral(const CPattern* literal, const char* from)
{
    if (!Covers(from))
        return std::strstr(from, literal->GetText());
    auto it = m_literals.find(literal);
    if (it == m_literals.end())
    {
        // Every place the literal starts, overlapping ones included, as strstr would find them.
        std::vector<std::uint32_t> places;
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
        it = m_literals.emplace(literal, std::move(places)).first;
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(from - m_pSource);
    const auto found = std::lower_bound(it->second.begin(), it->second.end(), offset);
    return found == it->second.end() ? nullptr : m_pSource + *found;
}

CParseSession::Outcome& CParseSession::Lookup(const CPatternType* alternative, const char* position)
{
    // Ids count from 1, so that no key is 0.
    const std::uint64_t key =
        static_cast<std::uint64_t>(alternative->GetIndex() + 1) << 32 | static_cast<std::uint32_t>(position - m_pSource);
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

CNode* CParseSession::CloneTree(const CNode* tree, CNode* parent)
{
    if (!tree)
        return nullptr;
    // The stored form carries everything a parsed node holds, so a copy is written and read back.
    CNode* source = const_cast<CNode*>(tree);
    CByteStorage writer;
    writer.OpenWrite();
    if (!source->Serialize(&writer))
        return nullptr;
    CNode* copy = CreateNodeById(source->GetClassId(), parent);
    if (!copy)
        return nullptr;
    CByteStorage reader;
    reader.OpenRead(writer.GetBytes().data(), static_cast<DWORD>(writer.GetBytes().size()));
    if (!copy->Serialize(&reader))
    {
        delete copy;
        return nullptr;
    }
    return copy;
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

std::uint32_t CParseSession::Keep(CNode* tree)
{
    if (!tree)
        return 0;
    m_storedTrees.push_back(tree);
    return static_cast<std::uint32_t>(m_storedTrees.size());
}
