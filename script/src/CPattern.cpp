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

CNode* NewList(CNode* parent)
{
    return new CNode(NODE_LIST, parent);
}

// A compile matches its program twice: first only to learn where each alternative matches
// (PatternRecogniser: no node is made, so the many attempts that fail or are thrown away by an
// enclosing failure cost no allocation), then once more along the matches found, building each
// node of the tree exactly once. Without a session the patterns match and build in one go, as
// written.
enum EParsePhase
{
    PHASE_PLAIN,
    PHASE_RECOGNISE,
    PHASE_BUILD,
};
// Parsing runs on the game's thread only (see CParseSession).
EParsePhase s_phase = PHASE_PLAIN;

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

// An element's node by its slot: thrown away (-1), appended (0) or put at position slot - 1,
// where a node already standing is deleted.
[[gnu::always_inline]] inline void PlaceBySlot(NodeList& slots, int slot, CNode* built)
{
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
}

void DeleteAll(NodeList& nodes)
{
    for (size_t i = 0; i < nodes.size(); ++i)
        delete nodes[i];
    nodes.clear();
}

// What a reference's match gives for the items it found (or not): one item is its own node,
// several go into a list node, made only now for the same reason as an alternative's.
bool Deliver(bool matched, NodeList& items, char** text, char* position, CNode** out, CNode* parent)
{
    if (!matched)
    {
        DeleteAll(items);
        return false;
    }
    *text = position;
    if (items.size() == 1)
    {
        *out = items.front();
        return true;
    }
    CNode* container = NewList(parent);
    HangUnder(container, items);
    *out = container;
    return true;
}
} // namespace

namespace
{
// The repeat rule of a reference: exactly one item, one or more ('*'), or a list separated by
// ',' ('#') or ';' ('$') with no blanks around the separator. pass(position, produced) makes
// one pass at position, advancing it, and tells whether it found a match and, in produced,
// whether the match gave an item.
template <typename Char, typename Pass> bool MatchRepeated(int repeat, Char*& position, Pass&& pass)
{
    if (repeat == REPEAT_ONE)
    {
        bool produced = false;
        return pass(position, produced) && produced;
    }
    const char separator = repeat == REPEAT_COMMA ? ',' : repeat == REPEAT_SEMICOLON ? ';' : '\0';
    size_t count = 0;
    for (;;)
    {
        const char* passStart = position;
        bool produced = false;
        produced = pass(position, produced) && produced;
        if (produced)
            ++count;
        if (repeat == REPEAT_MANY)
        {
            // An item that consumed nothing would be found again and again.
            if (produced && position != passStart)
                continue;
            return count != 0;
        }
        if (!produced)
            return false;
        if (*position != separator)
            return true;
        ++position;
    }
}

// The walk of an alternative's elements in order. Optional blanks are skipped (a node they would
// make is thrown away), and the element after them is matched even at the end of the text; any
// other element is not matched at the end of the text, which fails the alternative.
// element(pattern, position) matches one other element at position and advances it. The
// alternative matches when every element did and at least one was not optional blanks. When it
// fails at an element (or at the end of the text before one), *stoppedAt is that element's place
// in the chain, from 0.
template <typename Char, typename Element>
bool WalkElements(const CPattern* first, Char*& position, Element&& element, unsigned* stoppedAt = nullptr)
{
    bool matchedOne = false;
    bool afterSpace = false;
    const CPattern* pattern = first;
    unsigned place = 0;
    for (; pattern; pattern = pattern->GetNext(), ++place)
    {
        if (!afterSpace && *position == '\0')
            break;
        afterSpace = pattern->GetKind() == PATTERN_SPACE;
        if (afterSpace)
        {
            position = const_cast<Char*>(CPatternSpace::Scan(position));
            continue;
        }
        if (!element(pattern, position))
        {
            if (stoppedAt)
                *stoppedAt = place;
            return false;
        }
        matchedOne = true;
    }
    if (pattern && stoppedAt)
        *stoppedAt = place;
    return !pattern && matchedOne;
}

// The same walk along an alternative's steps from first to last; where it stopped (last when
// every step matched).
template <typename Char, typename Element>
const PatternStep* WalkSteps(const PatternStep* first, const PatternStep* last, Char*& position, Element&& element)
{
    bool afterSpace = false;
    const PatternStep* step = first;
    for (; step != last; ++step)
    {
        if (!afterSpace && *position == '\0')
            break;
        afterSpace = step->kind == PATTERN_SPACE;
        if (afterSpace)
        {
            position = const_cast<Char*>(CPatternSpace::Scan(position));
            continue;
        }
        if (!element(*step, position))
            break;
    }
    return step;
}

// No element to blame for a failure.
constexpr unsigned kNoElement = ~0u;
} // namespace

// The first phase of a session's match: the patterns' walk without nodes, on plain positions,
// along each alternative's plan and steps (CPatternStruct::WorkOutPlans), with the elements of
// each kind matched in place. The outcome of every alternative that a rule's pass asks is kept in the
// rule's row for the place (CParseSession::RowOf), so that it is worked out once whichever pass
// asks; the second phase reads the winners from there.
class PatternRecogniser
{
public:
    explicit PatternRecogniser(CParseSession* session) : m_pSession(session) {}

    // As CPatternType::Match.
    bool Alternative(CPatternType* alternative, const char*& text, int depth)
    {
        if (m_pSession->CheckDepth(depth))
            return false;
        const AlternativePlan* plan = alternative->m_pPlan;
        if (!plan)
            return false;
        if (plan->stepCount == 0)
        {
            const bool atEnd = *text == '\0';
            if (CScriptTrace::IsOpen())
                CScriptTrace::Printf(atEnd ? "%s- YES\n" : "%s- no\n", CScriptTrace::Indent(depth));
            if (atEnd)
                m_pSession->NoteMatched(alternative->GetIndex());
            return atEnd;
        }
        if (!*text || !alternative->CanBeginWith(static_cast<unsigned char>(*text)))
            return false;
        return Walk(*plan, text, depth, nullptr);
    }

    // As CPatternSubType::Match.
    bool Reference(CPatternSubType* reference, CPatternType* caller, const char*& text, int depth)
    {
        reference->FindRule();
        return Repeated(reference->m_pIndex, reference->m_iRepeat, PlanOf(caller), text, depth);
    }
    // The same for a reference step.
    bool Reference(const PatternStep& step, CPatternType* caller, const char*& text, int depth)
    {
        return Repeated(step.rule, step.repeat, PlanOf(caller), text, depth);
    }

private:
    // The caller is told apart from the candidates of a pass by its plan, which they point to.
    static const AlternativePlan* PlanOf(const CPatternType* caller) { return caller ? caller->GetPlan() : nullptr; }

    // The walk of the alternative's steps, once the first character allows them. On failure
    // *stoppedAt (when given) is the place of the step that failed, or stays as it was when the
    // literal check failed or only blanks were walked.
    bool Walk(const AlternativePlan& plan, const char*& text, int depth, unsigned* stoppedAt)
    {
        const PatternStep* const steps = plan.steps;
        const PatternStep* const last = steps + plan.stepCount;
        if (!CanStart(*steps, text))
        {
            if (stoppedAt)
                *stoppedAt = 0;
            return false;
        }
        // The literal check begins after the first element when that is a literal: it stands here.
        // Most alternatives have no literal to look for.
        const bool literalFirst = steps->kind == PATTERN_STRING;
        if (plan.literals > (literalFirst ? 1u : 0u))
        {
            const CPatternType* alternative = plan.alternative;
            switch (m_pSession->CheckLiterals(plan.index, literalFirst, alternative->m_literals, text))
            {
            case CParseSession::LiteralCheck::PASSES:
                break;
            case CParseSession::LiteralCheck::FAILS:
                return false;
            case CParseSession::LiteralCheck::SEARCH:
                if (!alternative->SearchLiterals(text, literalFirst))
                    return false;
                break;
            }
        }
        // Optional blanks are skipped, and the step after them is matched even at the end of the
        // text; any other step is not matched at the end of the text, which fails the walk.
        const char* position = text;
        const PatternStep* step = WalkSteps(steps, last, position,
                                            [&](const PatternStep& element, const char*& at)
                                            { return Element(element, plan, at, depth + 1); });
        if (step != last)
        {
            if (stoppedAt)
                *stoppedAt = static_cast<unsigned>(step - steps);
            return false;
        }
        if (!plan.hasMatter)
            return false;
        text = position;
        m_pSession->NoteMatched(plan.index);
        return true;
    }

    static bool CanStart(const PatternStep& step, const char* text)
    {
        switch (step.kind)
        {
        case PATTERN_CHARLIST:
            return static_cast<const CPatternCharList*>(step.pattern)->Scan(text) != nullptr;
        case PATTERN_STRING:
            return static_cast<const CPatternString*>(step.pattern)->Scan(text) != nullptr;
        case PATTERN_STRINGMAKER:
            return static_cast<const CPatternStringMaker*>(step.pattern)->Scan(text) != nullptr;
        case PATTERN_SUBTYPE:
        case PATTERN_SPACE:
            // Neither rules out a start (a reference's rule is indexed by its first characters).
            return true;
        default:
            return step.pattern->CanStartAt(text);
        }
    }

    // Element, Repeated and Pass are made within the walk that asks for them, so that a level of
    // nesting costs one call (a walk) rather than three.
    [[gnu::always_inline]] bool Element(const PatternStep& step, const AlternativePlan& caller, const char*& position,
                                        int depth)
    {
        const char* end = nullptr;
        switch (step.kind)
        {
        case PATTERN_CHARLIST:
            end = static_cast<const CPatternCharList*>(step.pattern)->Scan(position);
            break;
        case PATTERN_STRING:
            end = static_cast<const CPatternString*>(step.pattern)->Scan(position);
            break;
        case PATTERN_STRINGMAKER:
            end = static_cast<const CPatternStringMaker*>(step.pattern)->Scan(position);
            break;
        case PATTERN_SUBTYPE:
            return Repeated(step.rule, step.repeat, &caller, position, depth);
        default:
        {
            char* at = const_cast<char*>(position);
            CNode* none = nullptr;
            const bool matched =
                const_cast<CPattern*>(step.pattern)->Match(&at, caller.alternative, &none, nullptr, depth);
            delete none;
            if (matched)
                position = at;
            return matched;
        }
        }
        if (!end)
            return false;
        position = end;
        return true;
    }

    // A reference to the rule of the index (none: NULL), repeated as the mode says.
    [[gnu::always_inline]] bool Repeated(const RuleIndex* rule, int repeat, const AlternativePlan* caller,
                                         const char*& text, int depth)
    {
        const char* position = text;
        if (repeat == REPEAT_ONE)
        {
            // The most common case: one pass, made here rather than in a call of its own.
            bool produced = false;
            if (!Pass(rule, caller, position, depth, produced) || !produced)
                return false;
            text = position;
            return true;
        }
        if (!MatchRepeated(repeat, position,
                           [&](const char*& at, bool& produced) { return Pass(rule, caller, at, depth, produced); }))
            return false;
        text = position;
        return true;
    }

    // As CPatternSubType::MatchPass.
    [[gnu::always_inline]] bool Pass(const RuleIndex* index, const AlternativePlan* caller, const char*& text,
                                     int depth, bool& produced)
    {
        produced = false;
        if (!index || *text == '\0' || m_pSession->CheckDepth(depth + 1))
            return false;
        std::uint32_t count = 0;
        const AlternativePlan* const* candidates = index->Candidates(static_cast<unsigned char>(*text), &count);
        if (count == 0)
            return false;
        const std::uint32_t row = m_pSession->RowOf(index->number, count, text);
        // The alternatives' own passes may move the rows: the place is found again after each.
        const CParseSession::Outcome* outcomes = m_pSession->Outcomes(row);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const AlternativePlan* const plan = candidates[i];
            if (plan == caller)
                continue;
            const CParseSession::Outcome* outcome = outcomes + i;
            if (outcome->state == CParseSession::Outcome::UNKNOWN)
            {
                // A failure stands for its place: a FAILED outcome keeps the element that failed.
                unsigned stoppedAt = kNoElement;
                bool matched = false;
                const char* position = text;
                if (!FailsLikeAnEarlier(*plan, candidates, i, outcomes, &stoppedAt))
                {
                    matched = plan->stepCount == 0 ? Alternative(plan->alternative, position, depth + 1)
                                                   : Walk(*plan, position, depth + 1, &stoppedAt);
                    if (m_pSession->IsAborted())
                        return false;
                }
                CParseSession::Outcome* const moved = m_pSession->Outcomes(row);
                moved[i] = matched
                               ? CParseSession::Outcome{static_cast<std::uint32_t>(position - m_pSession->GetSource()),
                                                        CParseSession::Outcome::MATCHED}
                               : CParseSession::Outcome{stoppedAt, CParseSession::Outcome::FAILED};
                outcomes = moved;
                outcome = outcomes + i;
            }
            if (outcome->state == CParseSession::Outcome::MATCHED)
                return Found(*plan, text, m_pSession->GetSource() + outcome->end, produced);
        }
        return false;
    }

    // Whether the alternative, candidate i of the row, fails because the earlier alternative
    // that begins with the same elements failed here at one of them; *stoppedAt is then that one.
    static bool FailsLikeAnEarlier(const AlternativePlan& plan, const AlternativePlan* const* candidates,
                                   std::uint32_t i, const CParseSession::Outcome* outcomes, unsigned* stoppedAt)
    {
        const AlternativePlan* earlier = plan.prefixOf;
        if (!earlier)
            return false;
        for (std::uint32_t k = 0; k < i; ++k)
        {
            if (candidates[k] != earlier)
                continue;
            const CParseSession::Outcome& outcome = outcomes[k];
            if (outcome.state != CParseSession::Outcome::FAILED || outcome.end >= plan.prefixLength)
                return false;
            *stoppedAt = outcome.end;
            return true;
        }
        return false;
    }

    // The pass's first matching alternative ended at end: an exclusion matches without moving
    // and gives nothing. Matching alone builds no node, but the node a build would make is
    // certain.
    static bool Found(const AlternativePlan& plan, const char*& text, const char* end, bool& produced)
    {
        if (!plan.exclusion)
        {
            text = end;
            produced = plan.stepCount != 0;
        }
        return true;
    }

    CParseSession* m_pSession;
};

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

namespace
{
bool IsTextElement(const CPattern* element)
{
    switch (element->GetKind())
    {
    case PATTERN_SPACE:
        return true;
    case PATTERN_CHARLIST:
    case PATTERN_STRING:
    case PATTERN_STRINGMAKER:
        return element->GetSlot() <= 0;
    default:
        return false;
    }
}
} // namespace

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
    m_bTextOnly = m_iClassId == NODE_TERMINAL && m_pElements;
    for (const CPattern* element = m_pElements; element && m_bTextOnly; element = element->GetNext())
        m_bTextOnly = IsTextElement(element);
}

unsigned CPatternType::SameWalk(const CPatternType* other) const
{
    unsigned length = 0;
    for (const CPattern *mine = m_pElements, *theirs = other->m_pElements; mine && theirs;
         mine = mine->GetNext(), theirs = theirs->GetNext(), ++length)
    {
        const int kind = mine->GetKind();
        if (kind != theirs->GetKind() || mine->GetRepeat() != theirs->GetRepeat() ||
            (mine->GetSlot() == -1) != (theirs->GetSlot() == -1) || mine->GetLength() != theirs->GetLength() ||
            std::memcmp(mine->GetText(), theirs->GetText(), static_cast<size_t>(mine->GetLength())) != 0)
            break;
        if (kind != PATTERN_SPACE && kind != PATTERN_STRING && kind != PATTERN_CHARLIST &&
            kind != PATTERN_STRINGMAKER && kind != PATTERN_SUBTYPE)
            break;
        if (kind == PATTERN_SUBTYPE && (m_text == mine->GetText() || other->m_text == mine->GetText()))
            break;
    }
    return length;
}

void CPatternType::AppendElement(CPattern* element)
{
    m_bTextOnly = m_iClassId == NODE_TERMINAL && (!m_pElements || m_bTextOnly) && IsTextElement(element);
    if (element->GetKind() == PATTERN_STRING)
        m_literals.push_back(static_cast<const CPatternString*>(element));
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

bool CPatternType::SearchLiterals(const char* text, bool firstMatched) const
{
    CParseSession* session = CParseSession::Current();
    if (session && session->Covers(text))
    {
        switch (session->CheckLiterals(m_dwIndex, firstMatched, m_literals, text))
        {
        case CParseSession::LiteralCheck::PASSES:
            return true;
        case CParseSession::LiteralCheck::FAILS:
            return false;
        case CParseSession::LiteralCheck::SEARCH:
            break;
        }
    }
    const char* from = text;
    auto literal = m_literals.begin();
    if (firstMatched && literal != m_literals.end())
        from += (*literal++)->GetLength();
    for (; literal != m_literals.end(); ++literal)
    {
        if (!*from)
            return true;
        const char* found = session ? session->FindLiteral(*literal, from) : std::strstr(from, (*literal)->GetText());
        if (!found)
            return false;
        from = found + (*literal)->GetLength();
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
    if (s_phase == PHASE_RECOGNISE)
    {
        const char* position = *text;
        if (!PatternRecogniser(session).Alternative(this, position, depth))
            return false;
        *text = const_cast<char*>(position);
        return true;
    }
    if (session->CheckDepth(depth))
        return false;
    // Attempts that their first characters rule out fail at once.
    if (m_pElements &&
        (!**text || !CanBeginWith(static_cast<unsigned char>(**text)) || !m_pElements->CanStartAt(*text)))
        return false;
    return MatchElements(text, out, parent, depth);
}

bool CPatternType::MatchKnown(const AlternativePlan& plan, char** text, CNode** out, CNode* parent, int depth)
{
    *out = nullptr;
    if (plan.stepCount == 0)
        return MatchElements(text, out, parent, depth, true);
    if (plan.textOnly)
        return MatchText(text, out, parent);
    // As MatchElements, along the steps: the node is made first, so that the nodes lie in
    // memory in the order in which the tree is walked later, each before its children.
    NodeList slots;
    CNode* node = plan.classId >= 0 ? CreateNodeById(plan.classId, parent) : nullptr;
    if (!node)
        node = NewList(parent);
    char* position = *text;
    const PatternStep* const steps = plan.steps;
    const PatternStep* const last = steps + plan.stepCount;
    const PatternStep* step = WalkSteps(
        steps, last, position,
        [&](const PatternStep& current, char*& at)
        {
            CNode* built = nullptr;
            CPattern* const element = const_cast<CPattern*>(current.pattern);
            const int slot = current.slot;
            bool matched = false;
            switch (current.kind)
            {
            case PATTERN_CHARLIST:
                matched = static_cast<CPatternCharList*>(element)->CPatternCharList::Match(&at, this, &built, parent,
                                                                                           depth + 1);
                break;
            case PATTERN_STRING:
                matched =
                    static_cast<CPatternString*>(element)->CPatternString::Match(&at, this, &built, parent, depth + 1);
                break;
            case PATTERN_STRINGMAKER:
                matched = static_cast<CPatternStringMaker*>(element)->CPatternStringMaker::Match(&at, this, &built,
                                                                                                 parent, depth + 1);
                break;
            case PATTERN_SUBTYPE:
                if (slot < 0)
                {
                    // A reference whose node would be thrown away: only where it ends is needed, and
                    // the first phase knows that.
                    const char* end = at;
                    matched = PatternRecogniser(CParseSession::Current()).Reference(current, this, end, depth + 1);
                    at = const_cast<char*>(end);
                }
                else
                    matched = static_cast<CPatternSubType*>(element)->MatchKnown(current, &at, this, &built, parent,
                                                                                 depth + 1);
                break;
            default:
                matched = element->Match(&at, this, &built, parent, depth + 1);
                break;
            }
            if (!matched)
                return false;
            PlaceBySlot(slots, slot, built);
            return true;
        });
    if (step != last || !plan.hasMatter)
    {
        DeleteAll(slots);
        delete node;
        return false;
    }
    *text = position;
    HangUnder(node, slots);
    *out = node;
    return true;
}

bool CPatternType::MatchInTwoPhases(char** text, CNode** out, CNode* parent, int depth)
{
    PhaseGuard guard;
    CParseSession* session = CParseSession::Current();
    const char* recognised = *text;
    s_phase = PHASE_RECOGNISE;
    bool matched = PatternRecogniser(session).Alternative(this, recognised, depth) && !session->IsAborted();
    char* position = *text;
    if (matched)
    {
        s_phase = PHASE_BUILD;
        matched = Match(&position, this, out, parent, depth);
    }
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
    if (m_bTextOnly)
        return MatchText(text, out, parent);

    // The node is made once every element has matched, so that failed attempts cost no node;
    // its children are hung under it then, as if they had been built under it. A match known to
    // succeed makes its node first, so that the nodes lie in memory in the order in which the
    // tree is walked later, each before its children.
    NodeList slots;
    CNode* node = checked ? NewNode(parent) : nullptr;

    char* position = *text;
    const bool matched =
        WalkElements(m_pElements, position,
                     [&](const CPattern* element, char*& at)
                     {
                         const int slot = element->GetSlot();
                         if (slot < 0 && element->GetKind() == PATTERN_SUBTYPE && s_phase == PHASE_BUILD)
                         {
                             // A reference whose node would be thrown away: only where it ends is needed,
                             // and the first phase knows that.
                             const char* end = at;
                             if (!PatternRecogniser(CParseSession::Current())
                                      .Reference(static_cast<CPatternSubType*>(const_cast<CPattern*>(element)), this,
                                                 end, depth + 1))
                                 return false;
                             at = const_cast<char*>(end);
                             return true;
                         }
                         CNode* built = nullptr;
                         if (!const_cast<CPattern*>(element)->Match(&at, this, &built, parent, depth + 1))
                             return false;
                         PlaceBySlot(slots, slot, built);
                         return true;
                     });
    if (!matched)
    {
        DeleteAll(slots);
        delete node;
        return false;
    }
    *text = position;
    if (!node)
        node = NewNode(parent);
    HangUnder(node, slots);
    *out = node;
    return true;
}

CNode* CPatternType::NewNode(CNode* parent) const
{
    CNode* node = m_iClassId >= 0 ? CreateNodeById(m_iClassId, parent) : nullptr;
    return node ? node : NewList(parent);
}

bool CPatternType::MatchText(char** text, CNode** out, CNode* parent)
{
    // Where each kept text begins and ends; most terminals are made of one run or character.
    struct Piece
    {
        const char* begin;
        size_t length;
    };
    Piece inline_[4];
    std::vector<Piece> more;
    size_t pieces = 0;
    const char section = static_cast<char>(kSectionSign);
    const char* position = *text;
    auto take = [&](const CPattern* element, int kind, int slot, const char*& at)
    {
        const char* end = nullptr;
        Piece piece{at, 0};
        switch (kind)
        {
        case PATTERN_CHARLIST:
            end = static_cast<const CPatternCharList*>(element)->Scan(at);
            piece = end == at ? Piece{&section, 1} : Piece{at, 1};
            break;
        case PATTERN_STRING:
        {
            // A terminal takes another's text up to its first NUL.
            const CPatternString* literal = static_cast<const CPatternString*>(element);
            end = literal->Scan(at);
            piece = Piece{literal->GetText(), std::strlen(literal->GetText())};
            break;
        }
        default:
            end = static_cast<const CPatternStringMaker*>(element)->Scan(at);
            piece.length = end ? static_cast<size_t>(end - at) : 0;
            break;
        }
        if (!end)
            return false;
        at = end;
        if (slot < 0)
            return true;
        if (pieces < 4)
            inline_[pieces] = piece;
        else
            more.push_back(piece);
        ++pieces;
        return true;
    };
    // Along the plan's steps where the grammar has made them (every step matched is an element
    // matched, so that the walk matched one when the plan holds more than blanks).
    bool matched = false;
    if (const AlternativePlan* plan = m_pPlan)
    {
        const PatternStep* const last = plan->steps + plan->stepCount;
        matched = plan->hasMatter && WalkSteps(plan->steps, last, position,
                                               [&](const PatternStep& step, const char*& at)
                                               { return take(step.pattern, step.kind, step.slot, at); }) == last;
    }
    else
        matched = WalkElements(m_pElements, position,
                               [&](const CPattern* element, const char*& at)
                               { return take(element, element->GetKind(), element->GetSlot(), at); });
    if (!matched)
        return false;
    *text = const_cast<char*>(position);
    CNodeTerminal* terminal = new CNodeTerminal(parent);
    for (size_t i = 0; i < pieces; ++i)
    {
        const Piece& piece = i < 4 ? inline_[i] : more[i - 4];
        terminal->AppendText(piece.begin, static_cast<unsigned>(piece.length));
    }
    *out = terminal;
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

bool CPatternSubType::TryAlternatives(const RuleIndex* index, char** text, CPatternType* callerAlternative,
                                      CNode** item, CNode* container, int depth, bool* produced, CPatternType** winner)
{
    const unsigned char first = static_cast<unsigned char>(**text);
    const AlternativePlan* const* candidate = nullptr;
    const AlternativePlan* const* last = nullptr;
    if (index)
    {
        std::uint32_t count = 0;
        candidate = index->Candidates(first, &count);
        last = candidate + count;
    }
    for (CPatternType* alternative = index ? nullptr : m_pRule;;)
    {
        if (index)
        {
            if (candidate == last)
                break;
            alternative = (*candidate++)->alternative;
        }
        else if (!alternative)
            break;
        CPatternType* const tried = alternative;
        if (!index)
            alternative = alternative->GetNextOfRule();
        if (tried == callerAlternative)
            continue;
        delete *item;
        *item = nullptr;
        char* position = *text;
        if (!tried->Match(&position, tried, item, container, depth + 1))
            continue;
        *winner = tried;
        if (tried->IsExclusion())
        {
            delete *item;
            *item = nullptr;
        }
        else
        {
            *text = position;
            *produced = *item != nullptr;
        }
        return true;
    }
    return false;
}

void CPatternSubType::FindRule()
{
    if (m_pGrammar && m_dwRuleVersion != m_pGrammar->GetVersion())
    {
        m_pRule = m_pGrammar->FindRule(m_text.c_str());
        m_pIndex = m_pRule ? m_pRule->GetRule() : nullptr;
        m_dwRuleVersion = m_pGrammar->GetVersion();
    }
}

bool CPatternSubType::MatchPass(char** text, CPatternType* callerAlternative, CNode** item, CNode* container, int depth,
                                bool* produced)
{
    *item = nullptr;
    *produced = false;
    FindRule();
    if (!m_pGrammar || !m_pRule || **text == '\0')
        return false;
    CParseSession* session = CParseSession::Current();
    CPatternType* winner = nullptr;
    // Without a session every alternative of the rule is tried in turn.
    if (!session || !session->Covers(*text) || !m_pIndex)
        return TryAlternatives(nullptr, text, callerAlternative, item, container, depth, produced, &winner);
    return KnownPass(session, m_pIndex, text, callerAlternative, item, container, depth, produced);
}

// KnownPass and MatchKnown of a reference are made within the match of the alternative that
// holds the reference (CPatternType::MatchKnown), so that a level of the tree costs one call.
[[gnu::always_inline]] inline bool CPatternSubType::KnownPass(CParseSession* session, const RuleIndex* index,
                                                              char** text, CPatternType* callerAlternative,
                                                              CNode** item, CNode* container, int depth, bool* produced)
{
    if (session->CheckDepth(depth + 1))
        return false;
    // Building: the first phase made this pass here, so the alternatives before its winner
    // failed, and only the winner is matched again, to build.
    std::uint32_t count = 0;
    const AlternativePlan* const* candidates = index->Candidates(static_cast<unsigned char>(**text), &count);
    CPatternType* winner = nullptr;
    std::uint32_t row = 0;
    if (count && session->FindRow(index->number, *text, &row))
    {
        const CParseSession::Outcome* outcomes = session->Outcomes(row);
        std::uint32_t i = 0;
        while (i < count &&
               (candidates[i]->alternative == callerAlternative || outcomes[i].state == CParseSession::Outcome::FAILED))
            ++i;
        if (i == count)
            return false;
        if (outcomes[i].state == CParseSession::Outcome::MATCHED)
        {
            const AlternativePlan& plan = *candidates[i];
            winner = plan.alternative;
            if (plan.exclusion)
                return true;
            char* position = *text;
            if (winner->MatchKnown(plan, &position, item, container, depth + 1))
            {
                *text = position;
                *produced = *item != nullptr;
                return true;
            }
            delete *item;
            *item = nullptr;
            if (session->IsAborted())
                return false;
        }
    }
    // Not made in the first phase after all: made as written.
    return TryAlternatives(index, text, callerAlternative, item, container, depth, produced, &winner);
}

[[gnu::always_inline]] inline bool CPatternSubType::MatchKnown(const PatternStep& step, char** text,
                                                               CPatternType* callerAlternative, CNode** out,
                                                               CNode* parent, int depth)
{
    *out = nullptr;
    CParseSession* session = CParseSession::Current();
    if (!step.rule || !session || !session->Covers(*text))
        return Match(text, callerAlternative, out, parent, depth);
    if (step.repeat == REPEAT_ONE)
    {
        // One pass, whose item is the reference's node.
        if (**text == '\0')
            return false;
        char* at = *text;
        CNode* item = nullptr;
        bool produced = false;
        if (!KnownPass(session, step.rule, &at, callerAlternative, &item, parent, depth, &produced) || !produced)
        {
            delete item;
            return false;
        }
        *text = at;
        *out = item ? item : NewList(parent);
        return true;
    }
    NodeList items;
    char* position = *text;
    const bool matched = MatchRepeated(step.repeat, position,
                                       [&](char*& at, bool& produced)
                                       {
                                           produced = false;
                                           if (*at == '\0')
                                               return false;
                                           CNode* item = nullptr;
                                           const bool found = KnownPass(session, step.rule, &at, callerAlternative,
                                                                        &item, parent, depth, &produced);
                                           if (found && produced && item)
                                               items.push_back(item);
                                           return found;
                                       });
    return Deliver(matched, items, text, position, out, parent);
}

bool CPatternSubType::Match(char** text, CPatternType* callerAlternative, CNode** out, CNode* parent, int depth)
{
    *out = nullptr;
    CParseSession* session = CParseSession::Current();
    if (s_phase == PHASE_RECOGNISE && session && session->Covers(*text))
    {
        const char* position = *text;
        if (!PatternRecogniser(session).Reference(this, callerAlternative, position, depth))
            return false;
        *text = const_cast<char*>(position);
        return true;
    }
    NodeList items;
    char* position = *text;
    const bool matched = MatchRepeated(m_iRepeat, position,
                                       [&](char*& at, bool& produced)
                                       {
                                           CNode* item = nullptr;
                                           const bool found =
                                               MatchPass(&at, callerAlternative, &item, parent, depth, &produced);
                                           if (found && produced && item)
                                               items.push_back(item);
                                           return found;
                                       });
    return Deliver(matched, items, text, position, out, parent);
}

// ---------------------------------------------------------------------------------------------
// CPatternCharList

void CPatternCharList::SetText(const char* word, int length)
{
    CPattern::SetText(word, length);
    m_text = m_text.size() >= 2 ? m_text.substr(1, m_text.size() - 2) : std::string();
    std::memset(m_bSet, 0, sizeof m_bSet);
    for (char c : m_text)
        m_bSet[static_cast<unsigned char>(c)] = true;
    m_bSet[0] = false;
    m_bSection = m_bSet[kSectionSign];
}

void CPatternCharList::Print()
{
    std::fprintf(plat::ConsoleOutput(), "\tCPatternCharList: %s\n", Visible(m_text).c_str());
    PrintNext();
}

bool CPatternCharList::CanStartAt(const char* text) const
{
    return Scan(text) != nullptr;
}

bool CPatternCharList::Match(char** text, CPatternType*, CNode** out, CNode* parent, int)
{
    *out = nullptr;
    const char* end = Scan(*text);
    if (!end)
        return false;
    if (end != *text)
    {
        if (m_iSlot != -1)
            *out = new CNodeTerminal(parent, *text, 1);
        *text = const_cast<char*>(end);
        return true;
    }
    const char sign = static_cast<char>(kSectionSign);
    *out = new CNodeTerminal(parent, &sign, 1);
    return true;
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
    return Scan(text) != nullptr;
}

bool CPatternString::Match(char** text, CPatternType*, CNode** out, CNode* parent, int)
{
    *out = nullptr;
    const char* end = Scan(*text);
    if (!end)
        return false;
    if (m_iSlot != -1)
        *out = new CNodeTerminal(parent, m_text.c_str(), static_cast<unsigned>(m_text.size()));
    *text = const_cast<char*>(end);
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
    *text = const_cast<char*>(Scan(*text));
    if (m_iSlot != -1)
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
    const char* end = Scan(start);
    if (!end)
        return false;
    if (m_iSlot != -1)
        *out = new CNodeTerminal(parent, start, static_cast<unsigned>(end - start));
    *text = const_cast<char*>(end);
    return true;
}
