/*
 * Reads the base script line by line and enters its declarations in m_table. ParseLine acts on the
 * open block in m_block: record members gather in m_record and reach the table at 'end', while
 * enumerators, methods and functions are entered as they are read. Type names are looked up at
 * once, so a type must be declared before its use. Errors are collected and reading goes on, so
 * one run reports many; the table may then already hold part of a faulty script, and only a true
 * result from Parse means that all of it was accepted.
 */
#include "CBaseScriptParser.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace
{
// Records stay far below this; it keeps size sums from overflowing.
constexpr unsigned long long kMaxRecordSize = 1u << 24;

// Returns a view into the same text, so the text must outlive it. Counting '\r' as blank lets
// files with CRLF line ends parse like others.
std::string_view Trim(std::string_view s)
{
    const char* blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The first word and what follows it.
std::string_view SplitWord(std::string_view s, std::string_view* rest)
{
    s = Trim(s);
    const size_t end = s.find_first_of(" \t");
    *rest = end == std::string_view::npos ? std::string_view() : Trim(s.substr(end));
    return s.substr(0, end);
}

// Spells out the ASCII ranges, so the answer does not depend on the locale. An empty name and one
// that starts with a digit are refused.
bool IsName(std::string_view s)
{
    if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

bool IsBuiltInEnumerator(const std::string& name)
{
    for (const ScriptEnumeratorInfo& info : kScriptEnumerators)
        if (name == info.name)
            return true;
    return false;
}

bool ParseInteger(std::string_view text, long long* out)
{
    // strtoll needs a terminated string, which a view does not promise, hence the copy.
    const std::string s(Trim(text));
    if (s.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a fault. Base 0 accepts "0x10" as 16 and reads "010" as octal 8; the test of *end
    // refuses "12a".
    errno = 0;
    const long long value = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    *out = value;
    return true;
}
} // namespace

// Returns false so that a parsing method can report and fail in one statement. Callers that get
// false from such a method must not report again.
bool CBaseScriptParser::Error(const std::string& what)
{
    m_errors.push_back("line " + std::to_string(m_line) + ": " + what);
    return false;
}

bool CBaseScriptParser::Parse(std::string_view text)
{
    size_t start = 0;
    // With "<=" the empty piece after a final newline is still visited as a line; find then
    // returns npos and the loop ends.
    while (start <= text.size())
    {
        const size_t end = text.find('\n', start);
        ++m_line;
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ParseLine(Trim(line.substr(0, line.find('#'))));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // The error is put on the line that opened the block, since the end of the text would not tell
    // which one was left open. A record left open never reaches CloseRecord and so is not added.
    if (m_block != Block::None)
    {
        m_line = m_blockLine;
        Error("block without 'end'");
    }
    return m_errors.empty();
}

void CBaseScriptParser::ParseLine(std::string_view line)
{
    if (line.empty())
        return;
    // A zero byte would end the C string in ParseInteger early, so that "5", a zero byte and more
    // text would pass as 5.
    if (line.find('\0') != std::string_view::npos)
    {
        Error("not a text line");
        return;
    }
    std::string_view rest;
    const std::string_view word = SplitWord(line, &rest);
    // Only a bare "end" closes a block; with words after it the line is read as an ordinary line
    // of that block.
    if (word == "end" && rest.empty())
    {
        if (m_block == Block::None)
            Error("'end' without a block");
        else if (m_block == Block::Record)
            CloseRecord();
        // The block closes even when CloseRecord reports an error, so the next declaration is not
        // taken for a member.
        m_block = Block::None;
        return;
    }
    switch (m_block)
    {
    case Block::Record:
        AddMember(line);
        return;
    case Block::Enum:
        AddEnumerator(line);
        return;
    case Block::Interface:
        if (word != "method")
        {
            Error("expected 'method' or 'end'");
            return;
        }
        {
            DeclarationEntry method;
            // The slot number is the count of methods accepted so far, so the order in the script
            // decides it: the first is 0, the next 1. Reordering methods in a script renumbers
            // them.
            method.methodIndex = static_cast<int>(m_interface->methods.size());
            if (ParseDeclaration(rest, &method))
            {
                for (const DeclarationEntry& other : m_interface->methods)
                    if (other.name == method.name)
                    {
                        Error("method '" + method.name + "' is declared twice");
                        return;
                    }
                m_interface->methods.push_back(std::move(method));
                // Linking is done on the stored entry, after the move, not on the local one.
                CTypeTable::LinkParameters(m_interface->methods.back());
            }
        }
        return;
    case Block::None:
        break;
    }
    // Kept for Parse, which names this line if the block is never closed.
    m_blockLine = m_line;
    if (word == "record")
        OpenRecord(rest);
    else if (word == "enum")
        OpenEnum(rest);
    else if (word == "interface")
        OpenInterface(rest);
    else if (word == "function")
    {
        DeclarationEntry function;
        // A library function has no slot in an interface, which -1 marks.
        function.methodIndex = -1;
        if (ParseDeclaration(rest, &function))
        {
            if (m_table.FindFunction(function.name))
                Error("function '" + function.name + "' is declared twice");
            else
                m_table.AddFunction(std::move(function));
        }
    }
    else
        Error("unknown declaration '" + std::string(word) + "'");
}

// A record may give the members of a built-in byte record once; any other name must be new.
void CBaseScriptParser::OpenRecord(std::string_view rest)
{
    // The block opens even if the name is refused, so its members are still checked and its 'end'
    // finds a block to close.
    m_block = Block::Record;
    m_record = TypeEntry{DT_UNDEFINED, std::string(rest), 0, ScriptTypeKind::Record, {}};
    m_builtInRecord = nullptr;
    if (!IsName(rest))
    {
        Error("bad record name '" + std::string(rest) + "'");
        return;
    }
    if (TypeEntry* existing = m_table.FindType(m_record.name))
    {
        // An empty member list marks a record whose members are still to be given. Records added
        // by a script never look like that, because CloseRecord refuses empty ones.
        if (existing->kind == ScriptTypeKind::Record && existing->members.empty())
            m_builtInRecord = existing;
        else
            Error("type '" + m_record.name + "' is already defined");
    }
}

void CBaseScriptParser::AddMember(std::string_view line)
{
    MemberEntry member{};
    bool byReference = false;
    // ParseTypedName has already reported the fault.
    if (!ParseTypedName(line, &member.type, &member.name, &member.count, &byReference))
        return;
    if (byReference || member.name.empty())
    {
        Error("a member is '<type> <name>[<count>]'");
        return;
    }
    for (const MemberEntry& other : m_record.members)
        if (other.name == member.name)
        {
            Error("member '" + member.name + "' is declared twice");
            return;
        }
    // Worked out in 64 bits and tested before narrowing: 16777216 elements of the 1113-byte
    // ColorModifier would wrap a DWORD. The lookup cannot fail, as the type id has just come from
    // the same table.
    const unsigned long long size =
        m_record.size + static_cast<unsigned long long>(m_table.FindType(member.type)->size) * member.count;
    if (size > kMaxRecordSize)
    {
        Error("record '" + m_record.name + "' is too large");
        return;
    }
    m_record.size = static_cast<DWORD>(size);
    m_record.members.push_back(std::move(member));
}

void CBaseScriptParser::CloseRecord()
{
    if (m_record.members.empty())
    {
        Error("record '" + m_record.name + "' has no members");
        return;
    }
    if (m_builtInRecord)
    {
        // The built-in size is fixed, so the members must fill it exactly: a DWORD and three chars
        // make the 7 bytes of TexAttributes, two DWORDs are refused. On refusal the built-in entry
        // is left as it was.
        if (m_record.size != m_builtInRecord->size)
        {
            Error("the members of '" + m_record.name + "' take " + std::to_string(m_record.size) + " bytes, not " +
                  std::to_string(m_builtInRecord->size));
            return;
        }
        m_builtInRecord->members = std::move(m_record.members);
        CTypeTable::LinkMembers(*m_builtInRecord);
        return;
    }
    if (!IsName(m_record.name) || m_table.FindType(m_record.name))
        return; // reported when the block opened
    // Until this point a new record's name is not in the table, so it cannot be used as the type
    // of one of its own members.
    TypeEntry& added = m_table.AddType(m_record.name, m_record.size, ScriptTypeKind::Record);
    added.members = std::move(m_record.members);
    CTypeTable::LinkMembers(added);
}

void CBaseScriptParser::OpenEnum(std::string_view rest)
{
    m_block = Block::Enum;
    // DT_UNDEFINED stands for a refused enumeration: its lines are still checked, but
    // AddEnumerator adds none of them.
    m_enumType = DT_UNDEFINED;
    m_nextValue = 0;
    const std::string name(rest);
    if (!IsName(rest))
    {
        Error("bad enumeration name '" + name + "'");
        return;
    }
    // An enumeration already in the table is extended, not replaced. Default values start from 0
    // again, not after its last enumerator.
    if (const TypeEntry* existing = m_table.FindType(name))
    {
        if (existing->kind != ScriptTypeKind::Enumeration)
            Error("type '" + name + "' is not an enumeration");
        else
            m_enumType = existing->id;
        return;
    }
    m_enumType = m_table.AddType(name, 4, ScriptTypeKind::Enumeration).id;
}

void CBaseScriptParser::AddEnumerator(std::string_view line)
{
    const size_t equals = line.find('=');
    const std::string name(Trim(line.substr(0, equals)));
    // The lines "A", "B = 5" and "C" give 0, 5 and 6, as each accepted value sets the next
    // default.
    long long value = m_nextValue;
    if (!IsName(name))
    {
        Error("bad enumerator '" + name + "'");
        return;
    }
    if (equals != std::string_view::npos && !ParseInteger(line.substr(equals + 1), &value))
    {
        Error("bad value of enumerator '" + name + "'");
        return;
    }
    // Tested while still a long long; a value such as 3000000000 would change in the cast to int
    // below.
    if (value < INT_MIN || value > INT_MAX)
    {
        Error("the value of enumerator '" + name + "' does not fit 32 bits");
        return;
    }
    if (const EnumeratorEntry* existing = m_table.FindEnumerator(name))
    {
        // One that the manager knows by itself may be named again, as it is.
        if (!IsBuiltInEnumerator(name) || existing->type != m_enumType || existing->value != value)
            Error("enumerator '" + name + "' is declared twice");
        // Counting goes on past a repeated name, so eDC_CONTINUENORMAL followed by eDC_JUMP
        // matches the built-in 0 and 1 without written values.
        m_nextValue = value + 1;
        return;
    }
    if (m_enumType != DT_UNDEFINED)
        m_table.AddEnumerator(name, m_enumType, static_cast<int>(value));
    m_nextValue = value + 1;
}

void CBaseScriptParser::OpenInterface(std::string_view rest)
{
    m_block = Block::Interface;
    std::string_view idText;
    const std::string name(SplitWord(rest, &idText));
    long long id = -1;
    // The methods of a refused interface are still read, for their own errors.
    m_discarded.methods.clear();
    // m_interface points at the discard entry until the name and number are accepted, so method
    // lines have a valid target in either case.
    m_interface = &m_discarded;
    if (!IsName(name) || !ParseInteger(idText, &id) || id < 0 || id > INT_MAX)
        Error("an interface is 'interface <name> <number>'");
    else if (m_table.FindInterface(name) || m_table.FindInterface(static_cast<int>(id)))
        Error("interface '" + name + "' or its number is declared twice");
    else
        m_interface = &m_table.AddInterface(name, static_cast<int>(id));
}

bool CBaseScriptParser::ParseDeclaration(std::string_view text, DeclarationEntry* out)
{
    // Takes the first '(' and the last ')', with nothing but blanks after it. "int f(float& a, int
    // b)" splits into the result "int", the name "f" and two parameters.
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        !Trim(text.substr(close + 1)).empty())
        return Error("a declaration is '<result> <name>(<parameters>)'");
    std::string_view nameText;
    const std::string_view resultName = SplitWord(text.substr(0, open), &nameText);
    out->name = std::string(nameText);
    if (!IsName(out->name))
        return Error("bad function name '" + out->name + "'");
    // DT_UNDEFINED as a result means that nothing is returned; it is not an error mark here.
    if (resultName == "void")
        out->result = DT_UNDEFINED;
    else if (const TypeEntry* result = m_table.FindType(std::string(resultName)))
        out->result = result->id;
    else
        return Error("unknown type '" + std::string(resultName) + "'");

    const std::string_view list = Trim(text.substr(open + 1, close - open - 1));
    size_t start = 0;
    // An empty list gives no parameters, but "<=" keeps the empty piece after a trailing comma, so
    // that it is parsed too and not silently dropped.
    while (!list.empty() && start <= list.size())
    {
        const size_t comma = list.find(',', start);
        ParameterEntry parameter{};
        if (!ParseParameter(
                list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start),
                &parameter))
            return false;
        out->parameters.push_back(std::move(parameter));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return true;
}

bool CBaseScriptParser::ParseParameter(std::string_view text, ParameterEntry* out)
{
    return ParseTypedName(text, &out->type, &out->name, &out->count, &out->byReference);
}

// "<type>[&] [<name>][[<count>]]"
bool CBaseScriptParser::ParseTypedName(std::string_view text, DATATYPEID* type, std::string* name, DWORD* count,
                                       bool* byReference)
{
    std::string_view rest;
    std::string_view typeName = SplitWord(text, &rest);
    *byReference = false;
    // The '&' may stand at the type or before the name: "float& pos[3]" and "float &pos[3]" both
    // give float, by reference, "pos" and 3.
    if (!typeName.empty() && typeName.back() == '&')
    {
        *byReference = true;
        typeName.remove_suffix(1);
    }
    else if (!rest.empty() && rest.front() == '&')
    {
        *byReference = true;
        rest = Trim(rest.substr(1));
    }
    const TypeEntry* entry = m_table.FindType(std::string(typeName));
    if (!entry)
        return Error("unknown type '" + std::string(typeName) + "'");
    *type = entry->id;
    *count = 1;
    const size_t bracket = rest.find('[');
    if (bracket != std::string_view::npos)
    {
        long long n = 0;
        // For "pos[3]" the bracket is at 3 and the size is 6, so one character is read as the
        // count; "pos[]" leaves none and is refused. The upper bound on n also keeps the product
        // in AddMember within 64 bits.
        if (rest.back() != ']' || !ParseInteger(rest.substr(bracket + 1, rest.size() - bracket - 2), &n) || n < 1 ||
            static_cast<unsigned long long>(n) > kMaxRecordSize)
            return Error("bad element count in '" + std::string(Trim(text)) + "'");
        *count = static_cast<DWORD>(n);
        rest = Trim(rest.substr(0, bracket));
    }
    *name = std::string(rest);
    // An empty name passes, as parameters may go unnamed; AddMember refuses it for members itself.
    // Extra words, as in "int a b", end up in the name and fail here.
    if (!name->empty() && !IsName(*name))
        return Error("bad name '" + *name + "'");
    return true;
}
