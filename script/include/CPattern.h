// The pattern classes of the script grammar. Each grammar line becomes one CPatternType (a rule
// alternative) holding a chain of element patterns; matching works top-down on the
// NUL-terminated source, commits to the first alternative that matches and builds the syntax
// tree on the way (see CPatternType::Match and CPatternSubType::Match for the two rules that
// shape the trees: slots, and the skip of the calling alternative).
#pragma once

#include <bitset>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class CNode;
class CParseSession;
class CPattern;
class CPatternStruct;
class CPatternType;
class CPatternString;
class PatternRecogniser;
struct RuleIndex;

enum EPatternKind
{
    PATTERN_NONE = 0,
    PATTERN_TYPE = 1,
    PATTERN_SUBTYPE = 2,
    PATTERN_CHARLIST = 3,
    PATTERN_STRING = 4,
    PATTERN_SPACE = 5,
    PATTERN_STRINGMAKER = 6,
};

enum EPatternRepeat
{
    REPEAT_ONE = 0,
    REPEAT_MANY = 1,      // '*': one or more
    REPEAT_COMMA = 2,     // '#': a list separated by ','
    REPEAT_SEMICOLON = 3, // '$': a list separated by ';'
};

// One element of an alternative as a session's parse walks it: the pattern, its kind, slot and
// repeat mode, and for a reference the index of its rule, found when the grammar indexes its
// rules (NULL when the grammar has no rule of that name).
struct PatternStep
{
    const CPattern* pattern;
    const RuleIndex* rule;
    int kind;
    int slot;
    int repeat;
};

// What a session's parse reads of one alternative, kept by the grammar together with those of
// all its alternatives and their steps (CPatternStruct), so that a parse touches little memory
// besides the text and what it remembers.
struct AlternativePlan
{
    CPatternType* alternative;
    const PatternStep* steps;
    // An earlier alternative of the rule that begins with this one's first prefixLength steps,
    // matched alike (CPatternType::GetPrefixOf); NULL when there is none.
    const AlternativePlan* prefixOf;
    std::uint32_t stepCount;
    std::uint32_t prefixLength;
    // The alternative's place in the grammar's chain, and how many literals its check looks for.
    std::uint32_t index;
    std::uint32_t literals;
    int classId;
    bool exclusion;
    // CPatternType::m_bTextOnly.
    bool textOnly;
    // One of the steps is not optional blanks (a walk of blanks alone matches nothing).
    bool hasMatter;
};

// The base pattern matches nothing; it stands for a grammar word of no known kind.
class CPattern
{
public:
    CPattern(CPatternStruct* grammar, int kind);
    CPattern(const CPattern&) = delete;
    CPattern& operator=(const CPattern&) = delete;
    // Deletes the rest of the element chain too.
    virtual ~CPattern();
    // On success advances *text past the match, stores the node built (or NULL) in *out and
    // returns true; on failure leaves *text alone, stores NULL and returns false.
    virtual bool Match(char** text, CPatternType* callerAlternative, CNode** out, CNode* parent, int depth);
    // length 0: up to the NUL.
    virtual void SetText(const char* word, int length);
    // This pattern, then the rest of its chain, on standard output.
    virtual void Print();
    // False only when a match at text is sure to fail; lets the parser skip hopeless attempts.
    virtual bool CanStartAt(const char* text) const;

    int GetKind() const { return m_iKind; }
    int GetSlot() const { return m_iSlot; }
    void SetSlot(int slot) { m_iSlot = slot; }
    int GetRepeat() const { return m_iRepeat; }
    const char* GetText() const { return m_text.c_str(); }
    int GetLength() const { return static_cast<int>(m_text.size()); }
    CPattern* GetNext() const { return m_pNext; }
    void SetNext(CPattern* next) { m_pNext = next; }

protected:
    void PrintNext();
    static std::string Visible(const std::string& text);

    CPatternStruct* m_pGrammar;
    bool m_bExclude = false;
    int m_iSlot = -1;
    std::string m_text;
    int m_iKind;
    int m_iRepeat = REPEAT_ONE;
    CPattern* m_pNext = nullptr;
};

// One grammar line: "[!]Rule[>NodeClass]=element element ...".
class CPatternType : public CPattern
{
public:
    explicit CPatternType(CPatternStruct* grammar);
    // Deletes the element chain and every following alternative.
    ~CPatternType() override;
    bool Match(char** text, CPatternType* callerAlternative, CNode** out, CNode* parent, int depth) override;
    // Match for an alternative (its plan) that the first phase of a session found to match at
    // *text, in a pass that has checked the depth already.
    bool MatchKnown(const AlternativePlan& plan, char** text, CNode** out, CNode* parent, int depth);
    // The head: a leading '!' marks an exclusion, then the rule name up to '>', then the class.
    void SetText(const char* head, int length) override;
    void Print() override;

    const char* GetName() const { return m_text.c_str(); }
    const char* GetClassName() const { return m_className.c_str(); }
    bool IsExclusion() const { return m_bExclude; }
    CPattern* GetElements() const { return m_pElements; }
    void AppendElement(CPattern* element);
    CPatternType* GetNextAlternative() const { return m_pNextAlternative; }
    void SetNextAlternative(CPatternType* next) { m_pNextAlternative = next; }
    // The next alternative in the chain with the same rule name (kept by the grammar).
    CPatternType* GetNextOfRule() const { return m_pNextOfRule; }
    // The characters a match can begin with (a superset), once the grammar has worked them out.
    bool CanBeginWith(unsigned char c) const { return !m_bFirstKnown || m_first.test(c); }
    std::bitset<256>& FirstSet() { return m_first; }
    void SetFirstKnown(bool known) { m_bFirstKnown = known; }
    // The place in the grammar's chain, from 0.
    unsigned GetIndex() const { return m_dwIndex; }
    void SetIndex(unsigned index) { m_dwIndex = index; }
    void SetNextOfRule(CPatternType* next) { m_pNextOfRule = next; }
    // The index of the rule this alternative belongs to (kept by the grammar).
    const RuleIndex* GetRule() const { return m_pRule; }
    void SetRule(const RuleIndex* rule) { m_pRule = rule; }
    // An earlier alternative of the rule whose first elements are this one's, matched alike at
    // any place (see SameWalk), and how many they are; NULL and 0 when there is none. Where that
    // one fails at one of them, this one fails there too. Kept by the grammar.
    const CPatternType* GetPrefixOf() const { return m_pPrefixOf; }
    unsigned GetPrefixLength() const { return m_dwPrefixLength; }
    void SetPrefixOf(const CPatternType* earlier, unsigned length)
    {
        m_pPrefixOf = earlier;
        m_dwPrefixLength = length;
    }
    // How many of the first elements of this alternative and the other are matched alike at
    // any place: same kind and text (and repeat and keeping), references not to the rule of
    // either (those skip their caller, which differs).
    unsigned SameWalk(const CPatternType* other) const;
    // What a session's parse reads of this alternative, kept by the grammar (NULL until the
    // grammar indexes its rules).
    const AlternativePlan* GetPlan() const { return m_pPlan; }
    void SetPlan(const AlternativePlan* plan) { m_pPlan = plan; }
    std::uint32_t GetLiteralCount() const { return static_cast<std::uint32_t>(m_literals.size()); }
    int GetClassId() const { return m_iClassId; }
    bool IsTextOnly() const { return m_bTextOnly; }

private:
    friend class PatternRecogniser;

    // checked: the literal check has been made already.
    bool MatchElements(char** text, CNode** out, CNode* parent, int depth, bool checked = false);
    // The outermost match of a session: where everything matches first, then the tree.
    bool MatchInTwoPhases(char** text, CNode** out, CNode* parent, int depth);
    // A terminal made of the texts that its elements match, when that is all the alternative
    // builds (see m_bTextOnly); false when the elements do not match.
    bool MatchText(char** text, CNode** out, CNode* parent);
    // The node of the alternative's class, or a list node when the class is not known.
    CNode* NewNode(CNode* parent) const;
    // firstMatched: the first element is a literal and stands at text.
    bool PassesLiteralCheck(const char* text, bool firstMatched = false) const
    {
        // Most alternatives have no literal to look for.
        return m_literals.size() <= (firstMatched ? 1u : 0u) || SearchLiterals(text, firstMatched);
    }
    bool SearchLiterals(const char* text, bool firstMatched) const;

    std::string m_className;
    // The class id of the class name (-1: none), looked up once.
    int m_iClassId = -1;
    CPattern* m_pElements = nullptr;
    CPattern* m_pLastElement = nullptr;
    // The alternative builds a terminal and its elements are characters, literals, runs and
    // blanks whose nodes are appended or thrown away: the terminal just takes their texts, which
    // is what it would do with their nodes.
    bool m_bTextOnly = false;
    // The literal elements, in order, for the literal check.
    std::vector<const CPatternString*> m_literals;
    CPatternType* m_pNextAlternative = nullptr;
    CPatternType* m_pNextOfRule = nullptr;
    unsigned m_dwIndex = 0;
    std::bitset<256> m_first;
    bool m_bFirstKnown = false;
    const RuleIndex* m_pRule = nullptr;
    const CPatternType* m_pPrefixOf = nullptr;
    unsigned m_dwPrefixLength = 0;
    const AlternativePlan* m_pPlan = nullptr;
};

// A reference to a rule, once or repeated ('*', '#', '$').
class CPatternSubType : public CPattern
{
public:
    explicit CPatternSubType(CPatternStruct* grammar) : CPattern(grammar, PATTERN_SUBTYPE) {}
    bool Match(char** text, CPatternType* callerAlternative, CNode** out, CNode* parent, int depth) override;
    void SetText(const char* word, int length) override;
    void Print() override;

private:
    friend class PatternRecogniser;
    friend class CPatternType;

    // Finds the rule again when the grammar has changed since the last match.
    void FindRule();
    // Match in the second phase of a session, for the reference's step: the rule's index comes
    // with the step. Made within the match of the alternative that holds the step.
    inline bool MatchKnown(const PatternStep& step, char** text, CPatternType* callerAlternative, CNode** out,
                           CNode* parent, int depth);
    // The rest of MatchPass in a session, with the rule's index.
    inline bool KnownPass(CParseSession* session, const RuleIndex* index, char** text, CPatternType* callerAlternative,
                          CNode** item, CNode* container, int depth, bool* produced);
    // One item of the rule at *text; false when no alternative matched. *item stays NULL when
    // an exclusion alternative matched; *produced tells whether the pass gave an item.
    bool MatchPass(char** text, CPatternType* callerAlternative, CNode** item, CNode* container, int depth,
                   bool* produced);
    // The pass itself: the rule's alternatives in order, or with an index only those that can
    // begin with the character at *text, without the caller; *winner is the one that matched.
    bool TryAlternatives(const RuleIndex* index, char** text, CPatternType* callerAlternative, CNode** item,
                         CNode* container, int depth, bool* produced, CPatternType** winner);

    // The rule's first alternative and its index, found once per state of the grammar.
    CPatternType* m_pRule = nullptr;
    const RuleIndex* m_pIndex = nullptr;
    unsigned m_dwRuleVersion = 0;
};

// One character out of the quoted set.
class CPatternCharList : public CPattern
{
public:
    explicit CPatternCharList(CPatternStruct* grammar) : CPattern(grammar, PATTERN_CHARLIST) {}
    bool Match(char** text, CPatternType* callerAlternative, CNode** out, CNode* parent, int depth) override;
    void SetText(const char* word, int length) override;
    void Print() override;
    bool CanStartAt(const char* text) const override;
    // Where a match at text ends (text itself for the section sign), or NULL.
    const char* Scan(const char* text) const
    {
        if (m_bSet[static_cast<unsigned char>(*text)])
            return text + 1;
        return m_iSlot != -1 && m_bSection ? text : nullptr;
    }

private:
    // The set by character; the end of the text is never in it.
    bool m_bSet[256] = {};
    // The set holds the section sign, which a kept element matches without a character.
    bool m_bSection = false;
};

// A literal text, compared as a prefix of the remaining source.
class CPatternString : public CPattern
{
public:
    explicit CPatternString(CPatternStruct* grammar);
    bool Match(char** text, CPatternType* callerAlternative, CNode** out, CNode* parent, int depth) override;
    void SetText(const char* word, int length) override;
    void Print() override;
    bool CanStartAt(const char* text) const override;
    // A number of its own among all literals of the process, from 0, for the parser's tables.
    unsigned GetLiteralId() const { return m_dwLiteralId; }
    // Where a match at text ends, or NULL.
    const char* Scan(const char* text) const
    {
        // Compared as strncmp compares: up to the length, and no further than a NUL that both
        // hold. The literals are short, so a loop here costs less than the call.
        const char* literal = m_text.c_str();
        const size_t length = m_text.size();
        for (size_t i = 0; i < length; ++i)
        {
            if (text[i] != literal[i])
                return nullptr;
            if (literal[i] == '\0')
                break;
        }
        return text + length;
    }

private:
    unsigned m_dwLiteralId;
};

// Optional blanks, TABs, CRs and LFs; always matches.
class CPatternSpace : public CPattern
{
public:
    explicit CPatternSpace(CPatternStruct* grammar) : CPattern(grammar, PATTERN_SPACE) {}
    bool Match(char** text, CPatternType* callerAlternative, CNode** out, CNode* parent, int depth) override;
    void SetText(const char* word, int length) override;
    void Print() override;
    // Past the blanks, TABs, CRs and LFs at text.
    static const char* Scan(const char* text)
    {
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
            ++text;
        return text;
    }
};

// A run: one character of the first set, then any of either set.
class CPatternStringMaker : public CPattern
{
public:
    explicit CPatternStringMaker(CPatternStruct* grammar);
    bool Match(char** text, CPatternType* callerAlternative, CNode** out, CNode* parent, int depth) override;
    // "[first°following": splits at the first '°' (byte 0xB0).
    void SetText(const char* word, int length) override;
    void Print() override;
    bool CanStartAt(const char* text) const override;
    // Where a match at text ends, or NULL.
    const char* Scan(const char* text) const
    {
        if (!m_bFirst[static_cast<unsigned char>(*text)])
            return nullptr;
        ++text;
        while (m_bAny[static_cast<unsigned char>(*text)])
            ++text;
        return text;
    }

private:
    char m_szFirst[256];
    char m_szFollow[256];
    bool m_bFirst[256];
    bool m_bAny[256];
};

// The pattern of a kind code; NULL for any other code.
CPattern* CreatePattern(CPatternStruct* grammar, int kind, int slot);
