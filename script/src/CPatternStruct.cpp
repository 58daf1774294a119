/*
 * Turns grammar text into a chain of rule alternatives and prepares the tables a matcher needs to
 * choose among them. Load hands the stored text to Parse, which cuts it into lines, has
 * ParseGrammarLine build one alternative from each and joins it on with Append. ComputeFirstSets
 * then works out the bytes each alternative can begin with and goes on to IndexRules, which ends
 * in WorkOutPlans. That order matters: the indexes are filtered by the finished first sets, and
 * the plans' steps point at the finished indexes.
 */
#include "CPatternStruct.h"

#include "CPattern.h"
#include "CScriptTrace.h"

#include <IClassStorage.h>

#include <bitset>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr unsigned char kSectionSign = 0xA7; // '§' in Windows-1252

// Gives -1 for anything but a hex digit, the terminating zero included, and ScanGrammarWord relies
// on that to stop at the end of the line.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Copies one word up to the delimiter (consumed) or the end of the line. Brackets and quotes
// protect the delimiter, a ']' ends the word, and a backslash escapes everywhere: "\\" is one
// backslash, a backslash and two hex digits the byte of that value. Tells whether the
// delimiter was reached.
bool ScanGrammarWord(const char*& p, char delimiter, std::string& word)
{
    // Never cleared again, because an unquoted ']' ends the word. That ']' is consumed but not
    // stored, so "[ab]" yields "[ab". Inside the bracket, quotes are plain characters.
    bool bracket = false;
    bool single = false;
    bool dbl = false;
    word.clear();
    while (*p)
    {
        const char c = *p;
        if (c == '\\')
        {
            if (p[1] == '\\')
            {
                word += '\\';
                p += 2;
                continue;
            }
            const int high = HexValue(p[1]);
            // The second digit is read only if the first is valid, so a backslash at the very end
            // of a line does not lead past the terminating zero.
            const int low = high >= 0 ? HexValue(p[2]) : -1;
            if (low >= 0)
            {
                // "\41" gives 4 * 16 + 1 = 65, the letter A. The byte goes straight into the word
                // without the delimiter and quote tests, so "\20" puts a blank into a word that
                // ends at blanks.
                word += static_cast<char>(high * 16 + low);
                p += 3;
                continue;
            }
            // A backslash that starts neither escape is kept as an ordinary character.
            word += c;
            ++p;
            continue;
        }
        const bool quoted = single || dbl;
        if (c == delimiter && !quoted && !bracket)
        {
            ++p;
            return true;
        }
        if (c == ']' && !quoted)
        {
            ++p;
            return false;
        }
        if (c == '[' && !quoted)
            bracket = true;
        else if (c == '\'' && !dbl && !bracket)
            single = !single;
        else if (c == '"' && !single && !bracket)
            dbl = !dbl;
        word += c;
        ++p;
    }
    return false;
}

// The first byte alone decides, so a slot number such as "2:" must be cut off before the call.
int PatternKindOf(const std::string& word)
{
    if (word.empty())
        return PATTERN_NONE;
    const unsigned char c = static_cast<unsigned char>(word[0]);
    if (c == '[')
        return PATTERN_STRINGMAKER;
    if (c == '\'')
        return PATTERN_CHARLIST;
    if (c == '"')
        return PATTERN_STRING;
    if (c == kSectionSign)
        return PATTERN_SPACE;
    // The limit of 0x80 keeps bytes that some locales count as letters from being taken for rule
    // names.
    if ((c < 0x80 && std::isalpha(c)) || c == '*' || c == '#' || c == '$')
        return PATTERN_SUBTYPE;
    return PATTERN_NONE;
}

// One line: up to CR or LF, TABs read as blanks; the run of line ends after it is skipped.
std::string ReadGrammarLine(const char*& p)
{
    std::string line;
    while (*p && *p != '\r' && *p != '\n')
    {
        line += *p == '\t' ? ' ' : *p;
        ++p;
    }
    // Swallows blank lines too: "a\r\n\r\nb" gives just "a" and "b". An empty line is returned
    // only where the text itself begins with a line end.
    while (*p == '\r' || *p == '\n')
        ++p;
    return line;
}
} // namespace

CPatternStruct::~CPatternStruct()
{
    delete m_pFirst;
}

bool CPatternStruct::Load(IClassStorage* storage)
{
    if (!storage || !storage->IsLoading())
        return false;
    const DWORD size = storage->GetSize();
    // The extra byte holds the terminating zero Parse stops at. A zero byte within the data
    // therefore ends the grammar early.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    // Empty storage is not read at all and counts as an empty grammar, not as a failure.
    if (size && FAILED(storage->Read(buffer.data(), size)))
        return false;
    buffer[size] = '\0';
    return Parse(buffer.data());
}

// Nothing is cleared first, so a further call adds its alternatives behind those already present.
// The first line that cannot be parsed ends the work.
bool CPatternStruct::Parse(const char* text)
{
    if (!text)
        return false;
    const char* p = text;
    while (*p)
    {
        const std::string line = ReadGrammarLine(p);
        if (line.size() > static_cast<size_t>(MaxLine))
            return false;
        CScriptTrace::Printf("Line: %s\n", line.c_str());
        CPatternType* alternative = ParseGrammarLine(line.c_str());
        if (!alternative)
        {
            // What was built stays in use, so it is indexed like a whole grammar.
            ComputeFirstSets();
            return false;
        }
        Append(alternative);
    }
    ComputeFirstSets();
    if (m_pFirst)
        m_pFirst->Print();
    return true;
}

namespace
{
std::bitset<256> AllCharacters()
{
    return std::bitset<256>().set();
}

std::bitset<256> CharactersOf(const std::string& set)
{
    std::bitset<256> bits;
    // Without the cast, a character above 0x7F would be negative where char is signed, and set()
    // would throw for the huge index it turns into.
    for (char c : set)
        bits.set(static_cast<unsigned char>(c));
    return bits;
}
} // namespace

// A first set holds the bytes an alternative's match may begin with. One that is too wide costs a
// wasted try; one that is too narrow would keep a fitting alternative out of the candidates, so
// doubtful cases below take all characters.
void CPatternStruct::ComputeFirstSets()
{
    for (CPatternType* alternative = m_pFirst; alternative; alternative = alternative->GetNextAlternative())
    {
        alternative->FirstSet().reset();
        alternative->SetFirstKnown(false);
    }
    // Sets only grow, so repeating until none changes reaches the smallest consistent ones,
    // also through rules that refer to themselves.
    for (bool changed = true; changed;)
    {
        // If A refers to B, B begins with x and A comes first, pass one fills only B, pass two
        // carries x over to A and pass three changes nothing. It must end, as each set can gain at
        // most 256 bits.
        changed = false;
        for (CPatternType* alternative = m_pFirst; alternative; alternative = alternative->GetNextAlternative())
        {
            std::bitset<256> first;
            for (const CPattern* element = alternative->GetElements(); element; element = element->GetNext())
            {
                const std::string text = element->GetText();
                bool optional = false;
                switch (element->GetKind())
                {
                // Only the first character counts. An empty string consumes nothing, so whatever
                // follows it may stand there.
                case PATTERN_STRING:
                    first |= text.empty() ? AllCharacters() : CharactersOf(text.substr(0, 1));
                    break;
                case PATTERN_CHARLIST:
                    // A set with the section sign matches without consuming when its node is kept.
                    first |= element->GetSlot() != -1 && text.find('\xA7') != std::string::npos ? AllCharacters()
                                                                                                : CharactersOf(text);
                    break;
                case PATTERN_STRINGMAKER:
                {
                    // Just the part before the 0xB0 byte describes the first character; with no
                    // such byte the whole text does. "[ab", 0xB0, "cd" thus gives a and b.
                    const std::string sets = !text.empty() && text[0] == '[' ? text.substr(1) : text;
                    first |= CharactersOf(sets.substr(0, sets.find('\xB0')));
                    break;
                }
                // Blanks may be absent, so the scan goes on and adds the next element's
                // characters: blanks followed by x give blank, TAB, CR, LF and x. With nothing
                // after them, any character may come next.
                case PATTERN_SPACE:
                    first |= CharactersOf(" \t\r\n");
                    optional = true;
                    if (!element->GetNext())
                        first |= AllCharacters();
                    break;
                // Joins the sets of all alternatives of the named rule as far as they are known in
                // this pass; a name without a rule adds nothing. Stopping after it is sound for
                // alternatives that have no elements or only blanks, since they already carry the
                // full set.
                case PATTERN_SUBTYPE:
                    for (CPatternType* rule = FindRule(element->GetText()); rule; rule = rule->GetNextOfRule())
                        first |= rule->FirstSet();
                    break;
                default:
                    break;
                }
                if (!optional)
                    break;
            }
            if (!alternative->GetElements())
                first = AllCharacters();
            if ((alternative->FirstSet() | first) != alternative->FirstSet())
            {
                alternative->FirstSet() |= first;
                changed = true;
            }
        }
    }
    // Raised only now that the sets are final, and before IndexRules asks CanBeginWith.
    for (CPatternType* alternative = m_pFirst; alternative; alternative = alternative->GetNextAlternative())
        alternative->SetFirstKnown(true);
    IndexRules();
}

// Builds one index per rule that tells, for each possible next byte, which alternatives are worth
// trying.
void CPatternStruct::IndexRules()
{
    // The references find their rules' new indexes by the version.
    ++m_dwVersion;
    m_indexes.clear();
    // Made whole before the indexes point into it.
    m_plans.assign(m_dwCount, AlternativePlan{});
    for (CPatternType* head = m_pFirst; head; head = head->GetNextAlternative())
    {
        // Passes over later alternatives of a name, so that each rule is indexed once, from its
        // head.
        if (FindRule(head->GetName()) != head)
            continue;
        // Held by pointer, so the address given to SetRule stays good when m_indexes takes the
        // index over and grows.
        auto index = std::make_unique<RuleIndex>();
        for (CPatternType* alternative = head; alternative; alternative = alternative->GetNextOfRule())
        {
            alternative->SetRule(index.get());
            // The earlier alternative that begins with most of the same elements, the latest of those.
            const CPatternType* prefixOf = nullptr;
            unsigned prefixLength = 0;
            for (CPatternType* earlier = head; earlier != alternative; earlier = earlier->GetNextOfRule())
            {
                const unsigned length = alternative->SameWalk(earlier);
                // With ">=" a later alternative wins a tie: shared lengths of 2, 3 and 3 choose
                // the third. A length of 0 is no prefix.
                if (length > 0 && length >= prefixLength)
                {
                    prefixOf = earlier;
                    prefixLength = length;
                }
            }
            alternative->SetPrefixOf(prefixOf, prefixLength);
        }
        // Bytes with equal lists share one stretch of candidates. If the first alternative begins
        // with a and the second with a or b, then a gets offset 0 and length 2, b offset 2 and
        // length 1, and the other bytes length 0.
        std::map<std::vector<const AlternativePlan*>, std::uint32_t> lists;
        for (unsigned c = 0; c < 256; ++c)
        {
            std::vector<const AlternativePlan*> list;
            for (CPatternType* alternative = head; alternative; alternative = alternative->GetNextOfRule())
            {
                if (!alternative->GetElements() || alternative->CanBeginWith(static_cast<unsigned char>(c)))
                    list.push_back(&m_plans[alternative->GetIndex()]);
            }
            // The offset is the end of the candidates before this list is added. For a list
            // already known, emplace keeps the old offset and nothing is appended.
            const auto found = lists.emplace(list, static_cast<std::uint32_t>(index->candidates.size()));
            if (found.second)
                index->candidates.insert(index->candidates.end(), list.begin(), list.end());
            index->spans[c] = RuleIndex::Span{found.first->second, static_cast<std::uint32_t>(list.size())};
        }
        index->number = static_cast<unsigned>(m_indexes.size());
        m_indexes.push_back(std::move(index));
    }
    WorkOutPlans();
}

// Needs SetRule done for the whole grammar, because an element may refer to a rule that is defined
// further down.
void CPatternStruct::WorkOutPlans()
{
    // The steps name the indexes just made; they are counted first, so that the plans can point
    // into them.
    size_t count = 0;
    for (CPatternType* alternative = m_pFirst; alternative; alternative = alternative->GetNextAlternative())
    {
        for (const CPattern* element = alternative->GetElements(); element; element = element->GetNext())
            ++count;
    }
    m_steps.clear();
    // The plans keep raw pointers into m_steps, so it must not reallocate while it is being
    // filled.
    m_steps.reserve(count);
    for (CPatternType* alternative = m_pFirst; alternative; alternative = alternative->GetNextAlternative())
    {
        AlternativePlan& plan = m_plans[alternative->GetIndex()];
        plan.alternative = alternative;
        // The end of the steps so far is where this alternative's own run begins; the count below
        // is the distance from here to the new end.
        plan.steps = m_steps.data() + m_steps.size();
        for (const CPattern* element = alternative->GetElements(); element; element = element->GetNext())
        {
            const RuleIndex* rule = nullptr;
            if (element->GetKind() == PATTERN_SUBTYPE)
            {
                const CPatternType* target = FindRule(element->GetText());
                rule = target ? target->GetRule() : nullptr;
            }
            m_steps.push_back(PatternStep{element, rule, element->GetKind(), element->GetSlot(), element->GetRepeat()});
            // Becomes true once there is an element other than blanks.
            plan.hasMatter = plan.hasMatter || element->GetKind() != PATTERN_SPACE;
        }
        plan.stepCount = static_cast<std::uint32_t>(m_steps.data() + m_steps.size() - plan.steps);
        const CPatternType* prefixOf = alternative->GetPrefixOf();
        plan.prefixOf = prefixOf ? &m_plans[prefixOf->GetIndex()] : nullptr;
        plan.prefixLength = alternative->GetPrefixLength();
        plan.index = alternative->GetIndex();
        plan.literals = alternative->GetLiteralCount();
        plan.classId = alternative->GetClassId();
        plan.exclusion = alternative->IsExclusion();
        plan.textOnly = alternative->IsTextOnly();
        alternative->SetPlan(&plan);
    }
}

// Returns a new alternative that the caller must take over, or null for a malformed line. An empty
// line gives an alternative with neither name nor elements.
CPatternType* CPatternStruct::ParseGrammarLine(const char* line)
{
    if (!*line)
        return new CPatternType(this);
    const char* p = line;
    std::string head;
    const bool delimited = ScanGrammarWord(p, '=', head);
    // "name=" is refused for having nothing after the sign. Blanks before the '=' stay part of the
    // head.
    if (!delimited || !*p || head.empty() || head.size() > static_cast<size_t>(MaxWord))
        return nullptr;
    CPatternType* alternative = new CPatternType(this);
    alternative->SetText(head.c_str(), static_cast<int>(head.size()));
    CScriptTrace::Printf("     Name 0x%08x: %s\n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(alternative)),
                         head.c_str());
    std::string word;
    while (*p)
    {
        ScanGrammarWord(p, ' ', word);
        if (word.size() > static_cast<size_t>(MaxWord))
        {
            delete alternative;
            return nullptr;
        }
        int slot = -1;
        // "2:name" becomes slot 2 with the text "name"; -1 stands for no slot. Only words that
        // begin with a digit are searched, so a colon inside a quoted string is left alone.
        if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])))
        {
            const size_t colon = word.find(':');
            if (colon != std::string::npos)
            {
                slot = std::atoi(word.substr(0, colon).c_str());
                word.erase(0, colon + 1);
            }
        }
        CScriptTrace::Printf("     Word: %s %d\n", word.c_str(), slot);
        CPattern* element = CreatePattern(this, PatternKindOf(word), slot);
        if (!element)
        {
            delete alternative;
            return nullptr;
        }
        element->SetText(word.c_str(), static_cast<int>(word.size()));
        alternative->AppendElement(element);
    }
    CScriptTrace::Write("\n");
    return alternative;
}

// Keeps two chains: all alternatives in grammar order, and those of the same name. Lines a, b, a
// give a-b-a in the first and a-a for rule a in the second.
void CPatternStruct::Append(CPatternType* alternative)
{
    if (m_pLast)
        m_pLast->SetNextAlternative(alternative);
    else
        m_pFirst = alternative;
    m_pLast = alternative;
    // The index is the position in the grammar, and m_plans is addressed by it.
    alternative->SetIndex(m_dwCount++);
    ++m_dwVersion;
    const std::string_view name = alternative->GetName();
    auto last = m_lastOfRule.find(name);
    if (last == m_lastOfRule.end())
    {
        m_rules.emplace(name, alternative);
        m_lastOfRule.emplace(name, alternative);
    }
    else
    {
        // Remembering the last alternative of each name saves walking the rule's chain; m_rules
        // goes on pointing at the first.
        last->second->SetNextOfRule(alternative);
        last->second = alternative;
    }
}

// Returns the head of the rule, from which callers go on with GetNextOfRule. The result is null
// for every name while the grammar is empty or its first alternative is not of kind PATTERN_TYPE.
CPatternType* CPatternStruct::FindRule(const char* name) const
{
    if (!name || !m_pFirst || m_pFirst->GetKind() != PATTERN_TYPE)
        return nullptr;
    const auto it = m_rules.find(std::string_view(name));
    return it == m_rules.end() ? nullptr : it->second;
}
