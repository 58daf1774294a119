#include "CParseSession.h"

#include "CPattern.h"

#include <algorithm>
#include <cstring>

constinit CParseSession* CParseSession::s_pCurrent = nullptr;

CParseSession::CParseSession(const char* source, int maxDepth)
    : m_pSource(source), m_dwLength(source ? static_cast<std::uint32_t>(std::strlen(source)) : 0), m_iLimit(maxDepth),
      m_pPrevious(s_pCurrent)
{
    m_heads.assign(static_cast<size_t>(m_dwLength) + 1, 0);
    // About what a script's compile remembers, so that the blocks seldom move.
    m_rows.reserve((static_cast<size_t>(m_dwLength) + 1) * 2);
    m_outcomes.reserve((static_cast<size_t>(m_dwLength) + 1) * 5);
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

std::uint32_t CParseSession::NewRow(unsigned rule, unsigned count, std::uint32_t& head)
{
    const std::uint32_t row = static_cast<std::uint32_t>(m_outcomes.size());
    m_outcomes.insert(m_outcomes.end(), count, Outcome{});
    m_rows.push_back(Row{rule, head, row});
    head = static_cast<std::uint32_t>(m_rows.size());
    return row;
}

bool CParseSession::HasMatched(const CPatternType* alternative) const
{
    return alternative->GetIndex() < m_matched.size() && m_matched[alternative->GetIndex()];
}
