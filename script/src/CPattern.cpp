#include "CPattern.h"

#include "CNode.h"
#include "CNodeTerminal.h"
#include "CParseSession.h"
#include "CPatternStruct.h"
#include "CScriptTrace.h"
#include "NodeClassIds.h"
#include "NodeFactory.h"

#include <plat/Console.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr unsigned char kSectionSign = 0xA7; // '§' in Windows-1252
constexpr unsigned char kDegreeSign = 0xB0;  // '°'

bool IsBlankOrBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

CNode* NewList(CNode* parent)
{
    return new CNode(NODE_LIST, parent);
}

// A compile matches its program twice: first only to learn where each alternative matches
// (no node is made, so the many attempts that fail or are thrown away by an enclosing failure
// cost no allocation), then once more along the matches found, building each node of the tree
// exactly once. Without a session the patterns match and build in one go, as written.
enum EParsePhase
{
    PHASE_PLAIN,
    PHASE_RECOGNISE,
    PHASE_BUILD,
};
// Parsing runs on the game's thread only (see CParseSession).
EParsePhase s_phase = PHASE_PLAIN;

bool Building()
{
    return s_phase != PHASE_RECOGNISE;
}

struct PhaseGuard
{
    EParsePhase saved = s_phase;
    ~PhaseGuard() { s_phase = saved; }
};

// The nodes an attempt collects: a few on the stack, more on the heap. Most attempts fail or
// hold one or two nodes, and a heap block for each would cost more than the match itself.
class NodeList
{
public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    CNode*& operator[](size_t i) { return i < kInline ? m_inline[i] : m_more[i - kInline]; }
    CNode* operator[](size_t i) const { return i < kInline ? m_inline[i] : m_more[i - kInline]; }
    CNode* front() const { return (*this)[0]; }
    void push_back(CNode* node)
    {
        if (m_size < kInline)
            m_inline[m_size] = node;
        else
            m_more.push_back(node);
        ++m_size;
    }
    void resize(size_t size)
    {
        while (m_size < size)
            push_back(nullptr);
    }
    void clear()
    {
        m_size = 0;
        m_more.clear();
    }

private:
    static constexpr size_t kInline = 8;
    // Only the first m_size entries are ever read: the rest is left as it is, since every
    // match of a rule makes one of these lists.
    CNode* m_inline[kInline];
    std::vector<CNode*> m_more;
    size_t m_size = 0;
};

// Hands the nodes to the node that receives them, as if they had been built under it.
void HangUnder(CNode* node, const NodeList& nodes)
{
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        if (nodes[i])
            nodes[i]->SetParent(node);
        node->AddChild(static_cast<int>(i), nodes[i]);
    }
}

void DeleteAll(NodeList& nodes)
{
    for (size_t i = 0; i < nodes.size(); ++i)
        delete nodes[i];
    nodes.clear();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// CPattern

CPattern::CPattern(CPatternStruct* grammar, int kind) : m_pGrammar(grammar), m_iKind(kind) {}

CPattern::~CPattern()
{
    // The chain is deleted in a loop rather than by recursion.
    CPattern* next = m_pNext;
    m_pNext = nullptr;
    while (next)
    {
        CPattern* after = next->m_pNext;
        next->m_pNext = nullptr;
        delete next;
        next = after;
    }
}

bool CPattern::Match(char**, CPatternType*, CNode** out, CNode*, int)
{
    *out = nullptr;
    return false;
}

void CPattern::SetText(const char* word, int length)
{
    m_text.assign(word, length > 0 ? static_cast<size_t>(length) : std::strlen(word));
}

void CPattern::Print()
{
    std::fprintf(plat::ConsoleOutput(), "CPattern: %s\n", m_text.c_str());
    PrintNext();
}

bool CPattern::CanStartAt(const char*) const
{
    return true;
}

void CPattern::PrintNext()
{
    if (m_pNext)
        m_pNext->Print();
}

std::string CPattern::Visible(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown)
    {
        if (static_cast<unsigned char>(c) < 0x20)
            c = '_';
    }
    return shown;
}

CPattern* CreatePattern(CPatternStruct* grammar, int kind, int slot)
{
    CPattern* pattern = nullptr;
    switch (kind)
    {
    case PATTERN_NONE:
        pattern = new CPattern(grammar, PATTERN_NONE);
        break;
    case PATTERN_TYPE:
        pattern = new CPatternType(grammar);
        break;
    case PATTERN_SUBTYPE:
        pattern = new CPatternSubType(grammar);
        break;
    case PATTERN_CHARLIST:
        pattern = new CPatternCharList(grammar);
        break;
    case PATTERN_STRING:
        pattern = new CPatternString(grammar);
        break;
    case PATTERN_SPACE:
        pattern = new CPatternSpace(grammar);
        break;
    case PATTERN_STRINGMAKER:
        pattern = new CPatternStringMaker(grammar);
        break;
    default:
        return nullptr;
    }
    pattern->SetSlot(slot);
    return pattern;
}

// ---------------------------------------------------------------------------------------------
// CPatternType

CPatternType::CPatternType(CPatternStruct* grammar) : CPattern(grammar, PATTERN_TYPE) {}

CPatternType::~CPatternType()
{
    delete m_pElements;
    CPatternType* next = m_pNextAlternative;
    m_pNextAlternative = nullptr;
    while (next)
    {
        CPatternType* after = next->m_pNextAlternative;
        next->m_pNextAlternative = nullptr;
        delete next;
        next = after;
    }
}

void CPatternType::SetText(const char* head, int length)
{
    std::string text(head, length > 0 ? static_cast<size_t>(length) : std::strlen(head));
    m_bExclude = !text.empty() && text[0] == '!';
    if (m_bExclude)
        text.erase(0, 1);
    const size_t arrow = text.find('>');
    if (arrow == std::string::npos)
    {
        m_text = text;
        m_className.clear();
    }
    else
    {
        m_text = text.substr(0, arrow);
        m_className = text.substr(arrow + 1);
    }
    m_iClassId = NodeClassIdOfName(m_className.c_str());
}

void CPatternType::AppendElement(CPattern* element)
{
    if (element->GetKind() == PATTERN_SUBTYPE)
        m_bHasReference = true;
    if (m_pLastElement)
        m_pLastElement->SetNext(element);
    else
        m_pElements = element;
    m_pLastElement = element;
}

void CPatternType::Print()
{
    std::fprintf(plat::ConsoleOutput(), "CPatternType: %s  (%s)\n", m_text.c_str(), m_className.c_str());
    if (m_pElements)
        m_pElements->Print();
    if (m_pNextAlternative)
        m_pNextAlternative->Print();
}

bool CPatternType::PassesLiteralCheck(const char* text) const
{
    CParseSession* session = CParseSession::Current();
    const char* from = text;
    for (const CPattern* element = m_pElements; element; element = element->GetNext())
    {
        if (element->GetKind() != PATTERN_STRING)
            continue;
        if (!*from)
            return true;
        const char* found = session ? session->FindLiteral(static_cast<const CPatternString*>(element), from)
                                    : std::strstr(from, element->GetText());
        if (!found)
            return false;
        from = found + element->GetLength();
    }
    return true;
}

bool CPatternType::Match(char** text, CPatternType*, CNode** out, CNode* parent, int depth)
{
    *out = nullptr;
    CParseSession* session = CParseSession::Current();
    if (!session || !session->Covers(*text))
        return MatchElements(text, out, parent, depth);
    if (s_phase == PHASE_PLAIN)
        return MatchInTwoPhases(text, out, parent, depth);

    if (session->CheckDepth(depth))
        return false;
    if (!m_bHasReference)
    {
        if (m_pElements && (!**text || !CanBeginWith(static_cast<unsigned char>(**text))))
            return false;
        const bool matched = MatchElements(text, out, parent, depth);
        if (matched && s_phase == PHASE_RECOGNISE)
            session->NoteMatched(this);
        return matched;
    }
    const char* const start = *text;
    if (s_phase == PHASE_BUILD)
    {
        // The first pass tried this alternative here already and knows whether it matches;
        // what it does not know failed the quick checks below.
        if (const CParseSession::Outcome* known = session->Find(this, start))
            return known->state != CParseSession::Outcome::FAILED && MatchElements(text, out, parent, depth, true);
    }
    // Attempts whose first character rules them out cost less than remembering them.
    if (m_pElements && (!**text || !CanBeginWith(static_cast<unsigned char>(**text))))
        return false;
    if (s_phase == PHASE_BUILD)
    {
        if (m_pElements && (!m_pElements->CanStartAt(*text) || !PassesLiteralCheck(*text)))
            return false;
        return MatchElements(text, out, parent, depth, true);
    }
    CParseSession::Outcome* entry = &session->Lookup(this, start);
    const unsigned generation = session->GetGeneration();
    switch (entry->state)
    {
    case CParseSession::Outcome::FAILED:
        return false;
    case CParseSession::Outcome::MATCHED:
        *text = const_cast<char*>(session->GetSource()) + entry->end;
        return true;
    default:
        break;
    }
    // The literals are looked for once per place; the answer is remembered like any other.
    if (m_pElements && (!m_pElements->CanStartAt(*text) || !PassesLiteralCheck(*text)))
    {
        entry->state = CParseSession::Outcome::FAILED;
        return false;
    }
    const bool matched = MatchElements(text, out, parent, depth, true);
    if (session->IsAborted())
        return false;
    // Looked up again only when the elements' own entries have moved the table.
    if (session->GetGeneration() != generation)
        entry = &session->Lookup(this, start);
    if (!matched)
    {
        entry->state = CParseSession::Outcome::FAILED;
        return false;
    }
    entry->state = CParseSession::Outcome::MATCHED;
    entry->end = static_cast<std::uint32_t>(*text - session->GetSource());
    session->NoteMatched(this);
    return true;
}

bool CPatternType::MatchInTwoPhases(char** text, CNode** out, CNode* parent, int depth)
{
    PhaseGuard guard;
    char* position = *text;
    s_phase = PHASE_RECOGNISE;
    bool matched = Match(&position, this, out, parent, depth);
    if (matched && !CParseSession::Current()->IsAborted())
    {
        s_phase = PHASE_BUILD;
        position = *text;
        matched = Match(&position, this, out, parent, depth);
    }
    else
        matched = false;
    if (!matched)
    {
        delete *out;
        *out = nullptr;
        return false;
    }
    *text = position;
    return true;
}

bool CPatternType::MatchElements(char** text, CNode** out, CNode* parent, int depth, bool checked)
{
    *out = nullptr;
    if (!m_pElements)
    {
        const bool atEnd = **text == '\0';
        if (CScriptTrace::IsOpen())
            CScriptTrace::Printf(atEnd ? "%s- YES\n" : "%s- no\n", CScriptTrace::Indent(depth));
        return atEnd;
    }
    if (!checked && !PassesLiteralCheck(*text))
        return false;
    if (!Building())
        return RecogniseElements(text, depth);

    // The node is made once every element has matched, so that failed attempts cost no node;
    // its children are hung under it then, as if they had been built under it.
    NodeList slots;

    char* position = *text;
    bool matchedOne = false;
    bool afterSpace = false;
    const CPattern* element = m_pElements;
    for (; element; element = element->GetNext())
    {
        if (!afterSpace && *position == '\0')
            break;
        afterSpace = false;
        CNode* built = nullptr;
        if (element->GetKind() == PATTERN_SPACE)
        {
            const_cast<CPattern*>(element)->Match(&position, this, &built, parent, depth + 1);
            delete built;
            afterSpace = true;
            continue;
        }
        if (!const_cast<CPattern*>(element)->Match(&position, this, &built, parent, depth + 1))
        {
            DeleteAll(slots);
            return false;
        }
        const int slot = element->GetSlot();
        if (slot < 0)
            delete built;
        else if (slot == 0)
            slots.push_back(built);
        else
        {
            if (static_cast<size_t>(slot) > slots.size())
                slots.resize(static_cast<size_t>(slot));
            delete slots[static_cast<size_t>(slot) - 1];
            slots[static_cast<size_t>(slot) - 1] = built;
        }
        matchedOne = true;
    }
    if (element || !matchedOne)
    {
        DeleteAll(slots);
        return false;
    }
    *text = position;
    if (!Building())
        return true;
    CNode* node = m_iClassId >= 0 ? CreateNodeById(m_iClassId, parent) : nullptr;
    if (!node)
        node = NewList(parent);
    HangUnder(node, slots);
    *out = node;
    return true;
}

// The same walk as MatchElements, with nothing to keep.
bool CPatternType::RecogniseElements(char** text, int depth)
{
    char* position = *text;
    bool matchedOne = false;
    bool afterSpace = false;
    const CPattern* element = m_pElements;
    for (; element; element = element->GetNext())
    {
        if (!afterSpace && *position == '\0')
            break;
        CNode* built = nullptr;
        if (element->GetKind() == PATTERN_SPACE)
        {
            while (IsBlankOrBreak(*position))
                ++position;
            afterSpace = true;
            continue;
        }
        afterSpace = false;
        if (!const_cast<CPattern*>(element)->Match(&position, this, &built, nullptr, depth + 1))
            return false;
        matchedOne = true;
    }
    if (element || !matchedOne)
        return false;
    *text = position;
    return true;
}

// ---------------------------------------------------------------------------------------------
// CPatternSubType

void CPatternSubType::SetText(const char* word, int length)
{
    CPattern::SetText(word, length);
    m_iRepeat = REPEAT_ONE;
    if (!m_text.empty())
    {
        switch (m_text[0])
        {
        case '*':
            m_iRepeat = REPEAT_MANY;
            break;
        case '#':
            m_iRepeat = REPEAT_COMMA;
            break;
        case '$':
            m_iRepeat = REPEAT_SEMICOLON;
            break;
        default:
            break;
        }
        if (m_iRepeat != REPEAT_ONE)
            m_text.erase(0, 1);
    }
}

void CPatternSubType::Print()
{
    static const char* const kSuffix[] = {"\n", "*\n", "#\n", "$\n"};
    std::fprintf(plat::ConsoleOutput(), "\tCPatternSubType: %s%s", m_text.c_str(), kSuffix[m_iRepeat & 3]);
    PrintNext();
}

bool CPatternSubType::MatchPass(char** text, CPatternType* callerAlternative, CNode** item, CNode* container, int depth,
                                bool* produced)
{
    *item = nullptr;
    *produced = false;
    if (m_pGrammar && m_dwRuleVersion != m_pGrammar->GetVersion())
    {
        m_pRule = m_pGrammar->FindRule(m_text.c_str());
        m_dwRuleVersion = m_pGrammar->GetVersion();
    }
    CPatternType* alternative = m_pGrammar ? m_pRule : nullptr;
    if (!alternative || **text == '\0')
        return false;
    // With a session, an alternative whose first characters rule out this one fails at once:
    // it is not even asked (its nesting is that of every alternative of the pass).
    CParseSession* session = CParseSession::Current();
    const bool screened = session && session->Covers(*text);
    if (screened && session->CheckDepth(depth + 1))
        return false;
    const unsigned char first = static_cast<unsigned char>(**text);
    for (; alternative; alternative = alternative->GetNextOfRule())
    {
        if (alternative == callerAlternative)
            continue;
        if (screened && alternative->GetElements() && !alternative->CanBeginWith(first))
            continue;
        delete *item;
        *item = nullptr;
        char* position = *text;
        if (!alternative->Match(&position, alternative, item, container, depth + 1))
            continue;
        if (alternative->IsExclusion())
        {
            delete *item;
            *item = nullptr;
        }
        else
        {
            *text = position;
            // Matching alone builds no node, but the node a build would make is certain.
            *produced = Building() ? *item != nullptr : alternative->GetElements() != nullptr;
        }
        return true;
    }
    return false;
}

bool CPatternSubType::Match(char** text, CPatternType* callerAlternative, CNode** out, CNode* parent, int depth)
{
    *out = nullptr;
    NodeList items;
    size_t count = 0;
    const char separator = m_iRepeat == REPEAT_COMMA ? ',' : m_iRepeat == REPEAT_SEMICOLON ? ';' : '\0';
    char* position = *text;
    bool matched = false;
    for (;;)
    {
        const char* passStart = position;
        CNode* item = nullptr;
        bool produced = false;
        const bool found = MatchPass(&position, callerAlternative, &item, parent, depth, &produced);
        produced = found && produced;
        if (produced)
        {
            if (item)
                items.push_back(item);
            ++count;
        }
        if (m_iRepeat == REPEAT_ONE)
        {
            matched = produced;
            break;
        }
        if (m_iRepeat == REPEAT_MANY)
        {
            // An item that consumed nothing would be found again and again.
            if (produced && position != passStart)
                continue;
            matched = count != 0;
            break;
        }
        if (!produced)
        {
            matched = false;
            break;
        }
        if (*position != separator)
        {
            matched = true;
            break;
        }
        ++position;
    }
    if (!matched)
    {
        DeleteAll(items);
        return false;
    }
    *text = position;
    if (!Building())
        return true;
    if (items.size() == 1)
    {
        *out = items.front();
        return true;
    }
    // Several items go into a list node, made only now for the same reason as an alternative's.
    CNode* container = NewList(parent);
    HangUnder(container, items);
    *out = container;
    return true;
}

// ---------------------------------------------------------------------------------------------
// CPatternCharList

void CPatternCharList::SetText(const char* word, int length)
{
    CPattern::SetText(word, length);
    m_text = m_text.size() >= 2 ? m_text.substr(1, m_text.size() - 2) : std::string();
}

void CPatternCharList::Print()
{
    std::fprintf(plat::ConsoleOutput(), "\tCPatternCharList: %s\n", Visible(m_text).c_str());
    PrintNext();
}

bool CPatternCharList::CanStartAt(const char* text) const
{
    return Contains(static_cast<unsigned char>(*text)) || (m_iSlot != -1 && Contains(kSectionSign));
}

bool CPatternCharList::Contains(unsigned char c) const
{
    return c != '\0' && m_text.find(static_cast<char>(c)) != std::string::npos;
}

bool CPatternCharList::Match(char** text, CPatternType*, CNode** out, CNode* parent, int)
{
    *out = nullptr;
    const unsigned char c = static_cast<unsigned char>(**text);
    if (Contains(c))
    {
        if (m_iSlot != -1 && Building())
            *out = new CNodeTerminal(parent, *text, 1);
        ++*text;
        return true;
    }
    if (m_iSlot != -1 && Contains(kSectionSign))
    {
        const char sign = static_cast<char>(kSectionSign);
        if (Building())
            *out = new CNodeTerminal(parent, &sign, 1);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// CPatternString

CPatternString::CPatternString(CPatternStruct* grammar) : CPattern(grammar, PATTERN_STRING)
{
    static std::atomic<unsigned> s_literals{0};
    m_dwLiteralId = s_literals.fetch_add(1, std::memory_order_relaxed);
}

void CPatternString::SetText(const char* word, int length)
{
    CPattern::SetText(word, length);
    m_text = m_text.size() >= 2 ? m_text.substr(1, m_text.size() - 2) : std::string();
}

void CPatternString::Print()
{
    std::fprintf(plat::ConsoleOutput(), "\tCPatternString: %s\n", m_text.c_str());
    PrintNext();
}

bool CPatternString::CanStartAt(const char* text) const
{
    return std::strncmp(text, m_text.c_str(), m_text.size()) == 0;
}

bool CPatternString::Match(char** text, CPatternType*, CNode** out, CNode* parent, int)
{
    *out = nullptr;
    if (std::strncmp(*text, m_text.c_str(), m_text.size()) != 0)
        return false;
    if (m_iSlot != -1 && Building())
        *out = new CNodeTerminal(parent, m_text.c_str(), static_cast<unsigned>(m_text.size()));
    *text += m_text.size();
    return true;
}

// ---------------------------------------------------------------------------------------------
// CPatternSpace

void CPatternSpace::SetText(const char*, int)
{
    m_text.clear();
}

void CPatternSpace::Print()
{
    std::fprintf(plat::ConsoleOutput(), "\tCPatternSpace:\n");
    PrintNext();
}

bool CPatternSpace::Match(char** text, CPatternType*, CNode** out, CNode* parent, int)
{
    *out = nullptr;
    while (IsBlankOrBreak(**text))
        ++*text;
    if (m_iSlot != -1 && Building())
        *out = NewList(parent);
    return true;
}

// ---------------------------------------------------------------------------------------------
// CPatternStringMaker

CPatternStringMaker::CPatternStringMaker(CPatternStruct* grammar) : CPattern(grammar, PATTERN_STRINGMAKER)
{
    m_szFirst[0] = '\0';
    m_szFollow[0] = '\0';
    std::memset(m_bFirst, 0, sizeof m_bFirst);
    std::memset(m_bAny, 0, sizeof m_bAny);
}

void CPatternStringMaker::SetText(const char* word, int length)
{
    CPattern::SetText(word, length);
    std::string sets = !m_text.empty() && m_text[0] == '[' ? m_text.substr(1) : m_text;
    const size_t split = sets.find(static_cast<char>(kDegreeSign));
    const std::string first = sets.substr(0, split);
    const std::string follow = split == std::string::npos ? std::string() : sets.substr(split + 1);
    std::snprintf(m_szFirst, sizeof m_szFirst, "%s", first.c_str());
    std::snprintf(m_szFollow, sizeof m_szFollow, "%s", follow.c_str());
    std::memset(m_bFirst, 0, sizeof m_bFirst);
    std::memset(m_bAny, 0, sizeof m_bAny);
    for (const char* c = m_szFirst; *c; ++c)
        m_bFirst[static_cast<unsigned char>(*c)] = m_bAny[static_cast<unsigned char>(*c)] = true;
    for (const char* c = m_szFollow; *c; ++c)
        m_bAny[static_cast<unsigned char>(*c)] = true;
}

void CPatternStringMaker::Print()
{
    std::fprintf(plat::ConsoleOutput(), "\nCPatternStringMaker: '%s' '%s'\n", m_szFirst, m_szFollow);
    PrintNext();
}

bool CPatternStringMaker::CanStartAt(const char* text) const
{
    return m_bFirst[static_cast<unsigned char>(*text)];
}

bool CPatternStringMaker::Match(char** text, CPatternType*, CNode** out, CNode* parent, int)
{
    *out = nullptr;
    const char* start = *text;
    if (!m_bFirst[static_cast<unsigned char>(*start)])
        return false;
    const char* end = start + 1;
    while (m_bAny[static_cast<unsigned char>(*end)])
        ++end;
    if (m_iSlot != -1 && Building())
        *out = new CNodeTerminal(parent, start, static_cast<unsigned>(end - start));
    *text = const_cast<char*>(end);
    return true;
}
