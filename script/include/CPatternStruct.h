// CPatternStruct: the loaded script grammar, a chain of rule alternatives in text order. One
// instance serves every compile of the process; compiling only reads it.
#pragma once

#include <string_view>
#include <unordered_map>

class CPatternType;
class IClassStorage;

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
    // Changes whenever alternatives are added (never 0).
    unsigned GetVersion() const { return m_dwCount + 1; }

private:
    CPatternType* ParseGrammarLine(const char* line);
    // Works out, for every alternative, the characters a match of it can begin with, so that
    // the parser can pass over alternatives that cannot match at a character.
    void ComputeFirstSets();
    void Append(CPatternType* alternative);

    CPatternType* m_pFirst = nullptr;
    CPatternType* m_pLast = nullptr;
    unsigned m_dwCount = 0;
    // The first alternative of each rule and, per rule, the last one (to chain the next to it).
    std::unordered_map<std::string_view, CPatternType*> m_rules;
    std::unordered_map<std::string_view, CPatternType*> m_lastOfRule;
};
