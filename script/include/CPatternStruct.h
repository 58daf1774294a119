// CPatternStruct: the loaded script grammar, a chain of rule alternatives in text order. One
// instance serves every compile of the process; compiling only reads it.
#pragma once

#include "CPattern.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class IClassStorage;

// What the grammar works out for each rule once it is loaded: for every character, the rule's
// alternatives whose match can begin with it (in the rule's order), so that a rule is tried at
// a place without passing over the alternatives that the character rules out. Characters with
// the same alternatives share one list, so that the lists a parse reads stay few.
struct RuleIndex
{
    struct Span
    {
        std::uint32_t begin;
        std::uint32_t count;
    };
    // The alternatives that can begin with character c: spans[c].count of them from
    // candidates[spans[c].begin].
    Span spans[256] = {};
    std::vector<const AlternativePlan*> candidates;
    // The rule's place among the grammar's rules, from 0.
    unsigned number = 0;

    const AlternativePlan* const* Candidates(unsigned char c, std::uint32_t* count) const
    {
        *count = spans[c].count;
        return candidates.data() + spans[c].begin;
    }
};

class CPatternStruct
{
public:
    // The longest grammar line and the longest word (head or element) the loader accepts.
    static constexpr int MaxLine = 511;
    static constexpr int MaxWord = 255;

    CPatternStruct() = default;
    CPatternStruct(const CPatternStruct&) = delete;
    CPatternStruct& operator=(const CPatternStruct&) = delete;
    ~CPatternStruct();

    // Reads the whole grammar text from a storage open for reading and parses it.
    bool Load(IClassStorage* storage);
    // Builds the alternatives of the text behind those that exist; false at the first line that
    // does not parse (what was built so far stays).
    bool Parse(const char* text);
    // The first alternative of that rule (case-sensitive), or NULL.
    CPatternType* FindRule(const char* name) const;
    CPatternType* GetFirstRule() const { return m_pFirst; }
    // Changes whenever alternatives are added or the rules indexed again (never 0).
    unsigned GetVersion() const { return m_dwVersion; }

private:
    CPatternType* ParseGrammarLine(const char* line);
    // Works out, for every alternative, the characters a match of it can begin with, so that
    // the parser can pass over alternatives that cannot match at a character, and indexes each
    // rule's alternatives by them.
    void ComputeFirstSets();
    void IndexRules();
    // The plans and steps of the alternatives, once the rules are indexed.
    void WorkOutPlans();
    void Append(CPatternType* alternative);

    CPatternType* m_pFirst = nullptr;
    CPatternType* m_pLast = nullptr;
    unsigned m_dwCount = 0;
    unsigned m_dwVersion = 1;
    // The first alternative of each rule and, per rule, the last one (to chain the next to it).
    std::unordered_map<std::string_view, CPatternType*> m_rules;
    std::unordered_map<std::string_view, CPatternType*> m_lastOfRule;
    std::vector<std::unique_ptr<RuleIndex>> m_indexes;
    // By the alternatives' places in the chain; the steps of each alternative one after another.
    std::vector<AlternativePlan> m_plans;
    std::vector<PatternStep> m_steps;
};
