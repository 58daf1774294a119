#include "CParseSession.h"

#include "CPattern.h"

#include <algorithm>
#include <cstring>
#include <limits>

constinit CParseSession* CParseSession::s_pCurrent = nullptr;

CParseSession::CParseSession(const char* source, int maxDepth)
    : m_pSource(source), m_dwLength(source ? static_cast<std::uint32_t>(std::strlen(source)) : 0), m_iLimit(maxDepth),
      m_pPrevious(s_pCurrent)
{
    m_heads.assign(static_cast<size_t>(m_dwLength) + 1, Head{});
    // About what a script's compile remembers, so that the block seldom moves.
    m_dwOutcomeCapacity = (m_dwLength + 1) * 8;
    m_pOutcomes.reset(new Outcome[m_dwOutcomeCapacity]);
    s_pCurrent = this;
}

CParseSession::~CParseSession()
{
    s_pCurrent = m_pPrevious;
}

CParseSession::Places& CParseSession::PlacesOf(const CPatternString* literal)
{
    const unsigned id = literal->GetLiteralId();
    if (id >= m_literals.size())
        m_literals.resize(id + 1);
    Places& entry = m_literals[id];
    if (!entry.known)
    {
        entry.known = true;
        std::vector<std::uint32_t>& places = entry.offsets;
        const char* text = literal->GetText();
        // What strstr compares: the text up to its first NUL.
        const size_t length = std::strlen(text);
        if (length == 0)
        {
            places.resize(m_dwLength + 1);
            for (std::uint32_t i = 0; i <= m_dwLength; ++i)
                places[i] = i;
        }
        else
        {
            // Each place of the first character, then the rest compared there.
            const char* end = m_pSource + m_dwLength;
            for (const char* p = m_pSource; p + length <= end; ++p)
            {
                p = static_cast<const char*>(std::memchr(p, text[0], static_cast<size_t>(end - p)));
                if (!p || p + length > end)
                    break;
                if (std::memcmp(p + 1, text + 1, length - 1) == 0)
                    places.push_back(static_cast<std::uint32_t>(p - m_pSource));
            }
        }
    }
    return entry;
}

const char* CParseSession::FindLiteral(const CPatternString* literal, const char* from)
{
    if (!Covers(from))
        return std::strstr(from, literal->GetText());
    Places& entry = PlacesOf(literal);
    // The first place at or after from: a few steps from the last one found, or a binary search.
    const std::uint32_t offset = static_cast<std::uint32_t>(from - m_pSource);
    const std::vector<std::uint32_t>& offsets = entry.offsets;
    size_t i = entry.cursor;
    if (i > 0 && offsets[i - 1] >= offset)
        i = static_cast<size_t>(std::lower_bound(offsets.begin(), offsets.begin() + i, offset) - offsets.begin());
    else
    {
        const size_t steps = std::min(offsets.size(), i + 8);
        while (i < steps && offsets[i] < offset)
            ++i;
        if (i == steps && i < offsets.size())
            i = static_cast<size_t>(std::lower_bound(offsets.begin() + i, offsets.end(), offset) - offsets.begin());
    }
    entry.cursor = i;
    return i == offsets.size() ? nullptr : m_pSource + offsets[i];
}

void CParseSession::WorkOutChain(size_t slot, bool skipsFirst, const std::vector<const CPatternString*>& literals)
{
    if (slot >= m_chains.size())
        m_chains.resize(slot + 2);
    Chain& chain = m_chains[slot];
    const size_t first = skipsFirst && !literals.empty() ? 1 : 0;
    chain.skip = first ? literals[0]->GetLength() : 0;
    chain.mayEnd = false;
    for (size_t i = first; i < literals.size(); ++i)
    {
        const std::int64_t length = literals[i]->GetLength();
        // Only its last place can end the text.
        const std::int64_t place = LastPlace(literals[i], m_dwLength);
        if (length == 0 || (place >= 0 && place + length == static_cast<std::int64_t>(m_dwLength)))
            chain.mayEnd = true;
    }
    chain.start = ChainStart(first, literals);
    if (chain.start != std::numeric_limits<std::int64_t>::max())
        chain.start -= chain.start >= 0 ? chain.skip : 0;
}

std::int64_t CParseSession::ChainStart(size_t first, const std::vector<const CPatternString*>& literals)
{
    // From the last literal back to the first, each at its latest place that ends before the
    // place of the next one.
    if (literals.size() <= first)
        return std::numeric_limits<std::int64_t>::max();
    std::int64_t next = 0;
    bool last = true;
    for (size_t i = literals.size(); i > first; --i)
    {
        const CPatternString* literal = literals[i - 1];
        const std::int64_t length = literal->GetLength();
        if (length == 0)
            return -1;
        // The latest place p with p + length <= next (any place for the last literal).
        const std::int64_t latest = last ? static_cast<std::int64_t>(m_dwLength) : next - length;
        if (latest < 0)
            return -1;
        next = LastPlace(literal, latest);
        if (next < 0)
            return -1;
        last = false;
    }
    return next;
}

std::int64_t CParseSession::LastPlace(const CPatternString* literal, std::int64_t latest) const
{
    // The places PlacesOf finds, looked for from latest back: the chains end near the end of
    // the text, so that the search seldom goes far.
    const char* text = literal->GetText();
    const std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
    std::int64_t place = std::min(latest, static_cast<std::int64_t>(m_dwLength) - length);
    if (length == 0)
        return place;
    while (place >= 0)
    {
        const void* found = memrchr(m_pSource, text[0], static_cast<size_t>(place) + 1);
        if (!found)
            return -1;
        place = static_cast<const char*>(found) - m_pSource;
        if (std::memcmp(m_pSource + place + 1, text + 1, static_cast<size_t>(length) - 1) == 0)
            return place;
        --place;
    }
    return -1;
}

void CParseSession::GrowOutcomes(std::uint32_t count)
{
    const std::uint32_t capacity = std::max(m_dwOutcomeCapacity * 2, m_dwOutcomes + count);
    std::unique_ptr<Outcome[]> grown(new Outcome[capacity]);
    std::memcpy(static_cast<void*>(grown.get()), m_pOutcomes.get(), sizeof(Outcome) * m_dwOutcomes);
    m_pOutcomes = std::move(grown);
    m_dwOutcomeCapacity = capacity;
}

bool CParseSession::HasMatched(const CPatternType* alternative) const
{
    return alternative->GetIndex() < m_matched.size() && m_matched[alternative->GetIndex()];
}
