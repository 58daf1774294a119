// CParseSession: what one compile remembers while the patterns match its source. The grammar
// retries a rule's alternatives from the same position many times (nested parentheses would
// take exponential time), so the session remembers every alternative's outcome by position:
// an alternative's match depends only on where it starts, because it hands itself, not its
// caller, to its elements. The outcomes are kept by rule and position, in one row for the
// alternatives that can begin with the character there, so that every pass of the rule at
// that place, whichever alternative it skips, reads them from one place. The patterns first
// match without building anything, filling this memory, and then build the tree once along
// the matches it holds (CPatternSubType::Match), so the trees are exactly those of an
// unremembered parse. The session also finds the grammar's literals quickly and bounds the
// nesting of matches, so that a deeply nested script fails to compile instead of exhausting
// the stack.
//
// Patterns find the session of the compile running on their thread; without one they match
// exactly as written, with no memory and no bound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPattern;
class CPatternString;
class CPatternType;

class CParseSession
{
public:
    // Nesting of Match calls allowed before the compile gives up.
    static constexpr int DefaultMaxDepth = 3000;

    CParseSession(const char* source, int maxDepth = DefaultMaxDepth);
    CParseSession(const CParseSession&) = delete;
    CParseSession& operator=(const CParseSession&) = delete;
    ~CParseSession();

    static CParseSession* Current() { return s_pCurrent; }

    bool Covers(const char* position) const
    {
        return m_pSource && position >= m_pSource && position <= m_pSource + m_dwLength;
    }
    bool IsAborted() const { return m_bAborted; }
    // True when depth is too deep; the session is then aborted and every later match fails.
    bool CheckDepth(int depth)
    {
        // Only a new deepest level can pass the limit (the limit stays as it is).
        if (depth > m_iMaxDepth)
        {
            m_iMaxDepth = depth;
            if (depth > m_iLimit)
                m_bAborted = true;
        }
        return m_bAborted;
    }
    int GetMaxDepthReached() const { return m_iMaxDepth; }

    // The first occurrence of the literal at or after from, or NULL.
    const char* FindLiteral(const CPatternString* literal, const char* from);
    // What the literal check of an alternative (its index) gives at text, for the form of the
    // check (whether the first literal, standing at text, is skipped): PASSES and FAILS without
    // a search, SEARCH when only a search tells. The literals are looked for in order, each at
    // or after the end of the one before; the check passes when all are found or when one found
    // ends the text. Worked out once for each alternative and form: the latest offset from which
    // all are found (from any earlier one they are found too), and whether one of them could end
    // the text. Past that offset the check can pass only so.
    enum class LiteralCheck
    {
        PASSES,
        FAILS,
        SEARCH,
    };
    LiteralCheck CheckLiterals(unsigned alternative, bool skipsFirst,
                               const std::vector<const CPatternString*>& literals, const char* text)
    {
        const size_t slot = static_cast<size_t>(alternative) * 2 + (skipsFirst ? 1 : 0);
        if (slot >= m_chains.size() || m_chains[slot].start == kUnknownStart)
            WorkOutChain(slot, skipsFirst, literals);
        const Chain& chain = m_chains[slot];
        const std::int64_t offset = text - m_pSource;
        if (offset <= chain.start)
            return LiteralCheck::PASSES;
        // Past its start the chain is never found whole; the check passes only where a literal
        // found ends the text, or where the search begins at its end.
        if (chain.mayEnd || offset + chain.skip == static_cast<std::int64_t>(m_dwLength))
            return LiteralCheck::SEARCH;
        return LiteralCheck::FAILS;
    }

    // Remembered outcome of an alternative at a position; all zero is unknown.
    struct Outcome
    {
        enum State : std::uint32_t
        {
            UNKNOWN,
            FAILED,
            MATCHED,
        };
        std::uint32_t end; // MATCHED only: the offset after the match
        State state;
    };
    // The row of the rule (its number) at the position, with one outcome for each of count
    // candidates, all unknown when the row is new. A row is named by the offset of its first
    // outcome; Outcomes gives the place of the row, valid until the next row is made.
    std::uint32_t RowOf(unsigned rule, unsigned count, const char* position)
    {
        Head& head = m_heads[static_cast<size_t>(position - m_pSource)];
        const std::uint32_t bit = RuleBit(rule);
        if (head.rules & bit)
        {
            for (std::uint32_t row = head.first; row; row = NextRow(row))
            {
                if (RuleOfRow(row) == rule)
                    return row;
            }
        }
        head.rules |= bit;
        return NewRow(rule, count, head.first);
    }
    // The row when there is one; false otherwise. Adds nothing.
    bool FindRow(unsigned rule, const char* position, std::uint32_t* row) const
    {
        const Head& head = m_heads[static_cast<size_t>(position - m_pSource)];
        if (!(head.rules & RuleBit(rule)))
            return false;
        for (std::uint32_t at = head.first; at; at = NextRow(at))
        {
            if (RuleOfRow(at) == rule)
            {
                *row = at;
                return true;
            }
        }
        return false;
    }
    Outcome* Outcomes(std::uint32_t row) { return m_pOutcomes.get() + row; }

    const char* GetSource() const { return m_pSource; }
    // Whether the alternative matched somewhere in this session.
    bool HasMatched(const CPatternType* alternative) const;
    void NoteMatched(unsigned alternative)
    {
        if (alternative >= m_matched.size())
            m_matched.resize(alternative + 1, 0);
        m_matched[alternative] = 1;
    }

private:
    // The session of the compile running on this thread (patterns ask for it at every match).
    // Scripts are parsed on the game's thread only. A plain static rather than a thread-local:
    // the plug-in is unloaded before the process ends and must leave no thread-local block behind.
    static constinit CParseSession* s_pCurrent;

    const char* m_pSource;
    std::uint32_t m_dwLength;
    int m_iLimit;
    int m_iMaxDepth = 0;
    bool m_bAborted = false;
    CParseSession* m_pPrevious;
    // Where each literal occurs, by literal id; found at the literal's first check.
    struct Places
    {
        bool known = false;
        std::vector<std::uint32_t> offsets;
        // Where the last search ended: the searches move through the text, mostly forward.
        size_t cursor = 0;
    };
    std::vector<Places> m_literals;
    // Every place the literal starts, overlapping ones included, as strstr would find them.
    Places& PlacesOf(const CPatternString* literal);
    // By alternative index, two for each (the first literal matched or not); start is
    // kUnknownStart until worked out, -1 when the literals are not all found from anywhere or
    // one of them is empty. skip: the length of the first literal when it is skipped. mayEnd:
    // one of the literals looked for is empty or ends the text.
    static constexpr std::int64_t kUnknownStart = -2;
    struct Chain
    {
        std::int64_t start = kUnknownStart;
        std::int64_t skip = 0;
        bool mayEnd = true;
    };
    void WorkOutChain(size_t slot, bool skipsFirst, const std::vector<const CPatternString*>& literals);
    std::int64_t ChainStart(size_t first, const std::vector<const CPatternString*>& literals);
    // The latest place of the literal (as PlacesOf finds them) at or before the offset latest;
    // -1 when there is none.
    std::int64_t LastPlace(const CPatternString* literal, std::int64_t latest) const;
    std::vector<Chain> m_chains;
    // The rows of each position in a chain of their own: a compile tries only a few rules at
    // one place, so the chains are short, and a row holds the outcomes of all of its rule's
    // alternatives there. A row's head stands in the block just before its outcomes, in the
    // place of one outcome (end: the rule; state: the position's next row, 0 at the end), so
    // that walking a chain and reading the row's outcomes touch the same memory.
    std::uint32_t RuleOfRow(std::uint32_t row) const { return m_pOutcomes[row - 1].end; }
    std::uint32_t NextRow(std::uint32_t row) const { return static_cast<std::uint32_t>(m_pOutcomes[row - 1].state); }
    std::uint32_t NewRow(unsigned rule, unsigned count, std::uint32_t& head)
    {
        if (count + 1 > m_dwOutcomeCapacity - m_dwOutcomes)
            GrowOutcomes(count + 1);
        Outcome* cell = m_pOutcomes.get() + m_dwOutcomes;
        const std::uint32_t row = m_dwOutcomes + 1;
        // The first row of the place stays first, and the others follow it newest first: the
        // first is asked most (by the rule that reached the place first, again when its
        // alternatives retry the place, and first of all when the tree is built).
        if (head)
        {
            cell[0] = Outcome{rule, m_pOutcomes[head - 1].state};
            m_pOutcomes[head - 1].state = static_cast<Outcome::State>(row);
        }
        else
        {
            cell[0] = Outcome{rule, static_cast<Outcome::State>(0)};
            head = row;
        }
        for (unsigned i = 1; i <= count; ++i)
            cell[i] = Outcome{0, Outcome::UNKNOWN};
        m_dwOutcomes = row + count;
        return row;
    }
    // Room for count more outcomes, the rows kept.
    void GrowOutcomes(std::uint32_t count);
    // The rows of one position: the first row (0 for none), and a bit for the rules of its
    // rows (several rules share a bit), so that a rule without a row there is seen at once.
    struct Head
    {
        std::uint32_t first = 0;
        std::uint32_t rules = 0;
    };
    static std::uint32_t RuleBit(unsigned rule) { return 1u << (rule % 32u); }
    std::vector<Head> m_heads; // by offset
    // The heads and outcomes of all rows, a plain block grown by doubling: a new row only
    // writes its own entries (an unknown outcome is all zero).
    std::unique_ptr<Outcome[]> m_pOutcomes;
    std::uint32_t m_dwOutcomes = 0;
    std::uint32_t m_dwOutcomeCapacity = 0;

    std::vector<unsigned char> m_matched; // by alternative index
};
