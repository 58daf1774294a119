/*
 * Compiles the text source of a GUI into a normalised description, an optional UTF-16 text table,
 * and lists of group and widget names. CompileGui reads the source twice: the first pass splits it
 * into sections and entries and rejects bad lines, the second checks values and references and
 * writes them out in one spelling. Both passes are driven by the Keys table, which says for each
 * key what form its value takes and which widget types accept it. KeyList prints that same table
 * as help, so a key added there is accepted and listed together.
 */
#include "GuiSource.h"

#include "Authoring.h"

#include <cctype>
#include <map>
#include <set>

namespace guiwriter
{
namespace
{
using authoring::SourceError;

// Widget types as the description names them, with their numbers.
struct TypeName
{
    const char* word;
    int type;
};
constexpr TypeName Types[] = {{"hotkey", 1}, {"container", 2}, {"bitmap", 3},   {"animation", 4}, {"cursor", 5},
                              {"text", 6},   {"button", 7},    {"checkbox", 8}, {"slider", 9}};

// Bit per widget type.
constexpr unsigned T(int type)
{
    // T(6) is 64. Type 0 would give bit 0, which no mask in the table holds.
    return 1u << type;
}
constexpr unsigned AllTypes = T(1) | T(2) | T(3) | T(4) | T(5) | T(6) | T(7) | T(8) | T(9);
constexpr unsigned Images = T(3) | T(4) | T(5) | T(7) | T(8) | T(9);

// Selects the case in CompileGui's second pass that checks a value and rewrites it. A new form
// needs a case there, or its value goes out unchecked.
enum class Form
{
    Type,
    Text, // any text up to 255 characters
    File, // a file name
    Flag, // yes/no: written as "1" when yes, left out when no
    Int,
    Rect,      // four integers
    Point,     // two integers
    Group,     // a name of [ObjectGroups]
    Container, // an earlier container, or "global"
    Color,     // three integers 0..255
    Font,      // face, height
    TextKey,   // a key of [@texts]
};

struct Key
{
    // The table's spelling is what reaches the output, whatever spelling the source used.
    const char* name; // as written into the description
    Form form;
    unsigned types;
    const char* meaning;
};

// Entries point into this table, and KeyList prints it in this order.
const Key Keys[] = {
    {"type", Form::Type, AllTypes, "widget type (required)"},
    {"image", Form::File, Images, "image file"},
    {"rect", Form::Rect, AllTypes, "x, y, width, height (a container: x, y, right, bottom)"},
    {"texrect", Form::Rect, AllTypes, "texture rectangle"},
    {"posz", Form::Int, AllTypes, "drawing order (higher is drawn later, on top)"},
    {"container", Form::Container, AllTypes, "parent container defined earlier, or global"},
    {"visible", Form::Flag, AllTypes, "starts visible"},
    {"freelookonly", Form::Flag, AllTypes, "drawn only in free-look mode"},
    {"ObjectID", Form::Int, AllTypes, "object id"},
    {"ObjectGroup", Form::Group, AllTypes, "object group, a name of [ObjectGroups]"},
    {"animloop", Form::Flag, T(4) | T(5) | T(7), "animation loops"},
    {"animbounce", Form::Flag, T(4) | T(5) | T(7), "animation runs back and forth"},
    {"animmouse", Form::Flag, T(4) | T(7), "animation starts when the mouse is over it"},
    {"animdeactivate", Form::Flag, T(4), "hidden at the end of the animation"},
    {"noanimstart", Form::Flag, T(4), "animation does not start by itself"},
    {"animsound", Form::File, T(4) | T(7), "sound played when the animation starts"},
    {"animframetime", Form::Int, T(4) | T(5) | T(7), "time per frame in ms"},
    {"animimagecount", Form::Int, T(4) | T(5) | T(7), "number of frames"},
    {"cursorrect", Form::Rect, T(5), "cursor area: left, top, right, bottom"},
    {"cursorclick", Form::Flag, T(5), "cursor shows while the button is down"},
    {"cursorhotspot", Form::Point, T(5), "hot spot x, y"},
    {"buttonclicksound", Form::File, T(7), "sound on pressing"},
    {"buttonreleasesound", Form::File, T(7), "sound on releasing"},
    {"buttonrolloversound", Form::File, T(7), "sound when the mouse comes over it"},
    {"buttoncolorkey", Form::Flag, T(7), "kept, no effect"},
    {"buttonclickanim", Form::Text, T(7), "kept, no effect"},
    {"animstarttrigger1", Form::Text, T(7), "kept, no effect"},
    {"animstarttrigger2", Form::Text, T(7), "kept, no effect"},
    {"checktexrect", Form::Rect, T(8), "texture rectangle of the ticked state"},
    {"sliderhotrect", Form::Rect, T(9), "active area: x offset, y offset, width, height"},
    {"slidertexrect", Form::Rect, T(9), "knob texture rectangle x0, y0, x1, y1"},
    {"sliderrange", Form::Point, T(9), "minimum, maximum"},
    {"sliderstep", Form::Int, T(9), "step"},
    {"centertext", Form::Flag, T(6), "text centred"},
    {"textcolor", Form::Color, T(6), "red, green, blue (0..255)"},
    {"textfont", Form::Font, T(6), "font face, height"},
    {"textclickable", Form::Flag, T(6), "text takes mouse input"},
    {"textkey", Form::TextKey, T(6), "key of a text of [@texts]"},
};

const Key* FindKey(const std::string& name)
{
    for (const Key& k : Keys)
        if (authoring::SameWord(k.name, name))
            return &k;
    return nullptr;
}

// Returns 0 for an unknown word, which works as "no type" because the numbers in Types start at 1.
int FindType(const std::string& word)
{
    for (const TypeName& t : Types)
        if (authoring::SameWord(t.word, word))
            return t.type;
    return 0;
}

const char* TypeWord(int type)
{
    for (const TypeName& t : Types)
        if (t.type == type)
            return t.word;
    return "?";
}

// An empty value means yes, so a line holding just "visible" turns the flag on. For any other word
// the result is false and *out is left alone.
bool ParseFlag(const std::string& v, bool* out)
{
    static const char* yes[] = {"", "yes", "1", "true", "on"};
    static const char* no[] = {"no", "0", "false", "off"};
    for (const char* w : yes)
        if (authoring::SameWord(v, w))
            return *out = true, true;
    for (const char* w : no)
        if (authoring::SameWord(v, w))
            return *out = false, true;
    return false;
}

// Writes the numbers with bare commas, so the blanks in "10, 20, 100, 30" are gone from the
// output: "10,20,100,30".
std::string Joined(const std::vector<long>& v)
{
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i)
    {
        if (i)
            s += ',';
        s += std::to_string(v[i]);
    }
    return s;
}

struct Entry
{
    // Kept so that an error found in the second pass can still name the source line.
    int line;
    // Never null, because an unknown key throws before its entry is stored.
    const Key* key;
    std::string value; // as written
};

struct Widget
{
    int line = 0;
    std::string name;
    // Stays 0 until a type line is read; the second pass rejects a widget that still has 0.
    int type = 0;
    std::vector<Entry> entries;
};

// Sets *why only on failure, and why must not be null. The length is counted in bytes. Looping
// with unsigned char matters: as a signed char, a UTF-8 byte of 0x80 or more would be negative and
// fail the test for control characters.
bool ValidName(const std::string& name, std::string* why)
{
    if (name.empty())
        return *why = "a section needs a name", false;
    if (name.size() > 63)
        return *why = "the name \"" + name + "\" is longer than 63 characters", false;
    for (unsigned char c : name)
        if (c < 0x20 || c == ']' || c == '[')
            return *why = "the name \"" + name + "\" holds a character a name cannot hold", false;
    return true;
}
} // namespace

// Throws SourceError at the first problem, so a returned result comes from a source that passed
// all checks. References are left to the second pass because a widget may name a group or text
// whose section comes further down.
CompiledGui CompileGui(const std::string& source, const std::string& file)
{
    enum class In
    {
        Nothing,
        Groups,
        Texts,
        Widget
    } in = In::Nothing;
    CompiledGui out;
    // Keyed by lower-case name, so group names differing only in case count as duplicates.
    std::map<std::string, int> groupLine;
    std::vector<Widget> widgets;
    std::set<std::string> widgetNames; // lower case
    std::vector<std::pair<std::string, std::u16string>> texts;
    // Keyed by the exact spelling, unlike groups and widgets: "Title" and "title" are two texts.
    // The vector beside it keeps the source order for the output.
    std::map<std::string, int> textLine;
    bool sawGroups = false, sawTexts = false;
    const auto lower = [](std::string s)
    {
        // tolower is only defined for values of unsigned char (and EOF), hence the inner cast.
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };

    for (const authoring::Line& line : authoring::SplitLines(source))
    {
        const std::string t = authoring::Trim(line.text);
        // A comment must take the whole line. A '#' or ';' after a value is part of that value.
        if (t.empty() || t[0] == '#' || t[0] == ';')
            continue;
        const int n = line.number;
        if (t[0] == '[')
        {
            // Also catches a line that is a lone "[", so the substr below has at least two
            // characters to work on.
            if (t.back() != ']')
                throw SourceError(file, n, "a section header ends in ']'");
            const std::string name = authoring::Trim(t.substr(1, t.size() - 2));
            if (authoring::SameWord(name, "ObjectGroups"))
            {
                if (sawGroups)
                    throw SourceError(file, n, "a second [ObjectGroups] section");
                sawGroups = true;
                in = In::Groups;
                continue;
            }
            if (authoring::SameWord(name, "@texts"))
            {
                if (sawTexts)
                    throw SourceError(file, n, "a second [@texts] section");
                sawTexts = true;
                in = In::Texts;
                continue;
            }
            std::string why;
            if (!ValidName(name, &why))
                throw SourceError(file, n, why);
            // [@texts] was handled above, so any other name with '@' is an error here.
            if (name[0] == '@')
                throw SourceError(file, n,
                                  "unknown section [" + name + "]: names starting with '@' are the compiler's");
            // "global" is refused as a widget name because the container key uses that word for
            // having no parent widget.
            if (!widgetNames.insert(lower(name)).second || authoring::SameWord(name, "global"))
                throw SourceError(file, n, "the widget name \"" + name + "\" is used twice (or is \"global\")");
            widgets.push_back({n, name, 0, {}});
            in = In::Widget;
            continue;
        }
        // Only the first '=' splits, so "title = a=b" has the value "a=b". Without one, substr
        // takes the whole line as the key and the value is empty, which is how a bare flag is
        // written.
        const std::size_t eq = t.find('=');
        const std::string key = authoring::Trim(t.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : authoring::Trim(t.substr(eq + 1));
        if (key.empty())
            throw SourceError(file, n, "a line needs a key before '='");
        if (in == In::Nothing)
            throw SourceError(file, n, "\"" + key + "\" stands before any section");
        if (key.size() > 255 || value.size() > 255)
            throw SourceError(file, n, "keys and values are at most 255 characters");
        if (in == In::Groups)
        {
            long number = 0;
            if (eq == std::string::npos || !authoring::ParseInt(value, &number) || number < 0)
                throw SourceError(file, n, "a group line is <name> = <number 0 or more>");
            if (key.find_first_of("[]") != std::string::npos)
                throw SourceError(file, n, "a group name cannot hold '[' or ']'");
            if (groupLine.count(lower(key)))
                throw SourceError(file, n, "the group \"" + key + "\" is defined twice");
            groupLine[lower(key)] = n;
            out.groups.emplace_back(key, static_cast<int>(number));
            continue;
        }
        if (in == In::Texts)
        {
            if (eq == std::string::npos)
                throw SourceError(file, n, "a text line is <key> = <text>");
            if (key.find_first_of("[]") != std::string::npos)
                throw SourceError(file, n, "a text key cannot hold '[' or ']'");
            if (textLine.count(key))
                throw SourceError(file, n, "the text key \"" + key + "\" is defined twice");
            std::u16string wide;
            if (!authoring::Utf8ToUtf16(value, &wide))
                throw SourceError(file, n, "the text is not UTF-8 (or holds characters beyond U+FFFF)");
            textLine[key] = n;
            texts.emplace_back(key, wide);
            continue;
        }
        // The other states have thrown or continued by now, so a widget header has been read and
        // the list is not empty.
        Widget& w = widgets.back();
        const Key* k = FindKey(key);
        if (!k)
            throw SourceError(file, n, "unknown key \"" + key + "\" (guiwriter --keys lists them)");
        // Comparing table pointers catches a repeat even when the two lines spell the key
        // differently.
        for (const Entry& e : w.entries)
            if (e.key == k)
                throw SourceError(file, n, "the key \"" + std::string(k->name) + "\" is given twice");
        if (k->form == Form::Type)
        {
            // The type is settled in this pass because keys may stand above the type line, and
            // because a container reference may need the type of a later widget for its error
            // message.
            w.type = FindType(value);
            if (!w.type)
                throw SourceError(
                    file, n,
                    "unknown widget type \"" + value +
                        "\" (hotkey, container, bitmap, animation, cursor, text, button, checkbox, slider)");
        }
        w.entries.push_back({n, k, value});
    }

    // Second pass: forms, types and references, now that every name is known.
    std::map<std::string, int> containerAt; // lower-case name -> index
    std::string desc;
    if (!out.groups.empty())
    {
        desc += "[ObjectGroups]\n";
        for (const auto& [name, number] : out.groups)
            desc += name + "=" + std::to_string(number) + "\n";
        desc += "\n";
    }
    for (std::size_t i = 0; i < widgets.size(); ++i)
    {
        const Widget& w = widgets[i];
        if (!w.type)
            throw SourceError(file, w.line, "the widget \"" + w.name + "\" has no type");
        desc += "[" + w.name + "]\n";
        for (const Entry& e : w.entries)
        {
            const Key& k = *e.key;
            // For example, checktexrect has the mask T(8) = 256 and a button has T(7) = 128; they
            // share no bit, so the key is refused.
            if (!(k.types & T(w.type)))
                throw SourceError(file, e.line,
                                  "the key \"" + std::string(k.name) + "\" does nothing for a " + TypeWord(w.type));
            std::string v = e.value;
            std::vector<long> numbers;
            long number = 0;
            switch (k.form)
            {
            case Form::Type:
                v = TypeWord(w.type);
                break;
            case Form::Text:
                break;
            case Form::File:
                if (v.empty())
                    throw SourceError(file, e.line, "\"" + std::string(k.name) + "\" needs a file name");
                break;
            case Form::Flag:
            {
                bool on = false;
                if (!ParseFlag(v, &on))
                    throw SourceError(file, e.line,
                                      "\"" + std::string(k.name) + "\" takes yes or no, not \"" + v + "\"");
                // This continue belongs to the loop over entries, not to the switch, so it skips
                // the line that appends to desc.
                if (!on)
                    continue; // only the key's presence counts: "no" is written as no key at all
                v = "1";
                break;
            }
            case Form::Int:
                if (!authoring::ParseInt(v, &number))
                    throw SourceError(file, e.line,
                                      "\"" + std::string(k.name) + "\" takes a whole number, not \"" + v + "\"");
                v = std::to_string(number);
                break;
            case Form::Rect:
                if (!authoring::ParseInts(v, 4, &numbers))
                    throw SourceError(file, e.line,
                                      "\"" + std::string(k.name) + "\" takes four whole numbers a, b, c, d");
                v = Joined(numbers);
                break;
            case Form::Point:
                if (!authoring::ParseInts(v, 2, &numbers))
                    throw SourceError(file, e.line, "\"" + std::string(k.name) + "\" takes two whole numbers a, b");
                // Equal limits pass, and the other Point key has no such rule. The std::string
                // makes this a comparison of text; two char pointers would compare addresses.
                if (k.name == std::string("sliderrange") && numbers[1] < numbers[0])
                    throw SourceError(file, e.line, "the slider's maximum is below its minimum");
                v = Joined(numbers);
                break;
            case Form::Group:
                if (!groupLine.count(lower(v)))
                    throw SourceError(file, e.line, "the group \"" + v + "\" is not in [ObjectGroups]");
                // Takes over the spelling used in [ObjectGroups], so references match the
                // definition exactly.
                for (const auto& [name, num] : out.groups)
                    if (authoring::SameWord(name, v))
                        v = name;
                break;
            case Form::Container:
            {
                // An empty value also means no parent widget and is written out as "global".
                if (v.empty() || authoring::SameWord(v, "global"))
                {
                    v = "global";
                    break;
                }
                const auto found = containerAt.find(lower(v));
                if (found == containerAt.end())
                {
                    // The lookup has failed; the rest only picks the most helpful message. A
                    // widget of another type is named as such, one without a type is passed over,
                    // and a container defined later, or the widget itself, gets the message about
                    // order.
                    for (const Widget& other : widgets)
                        if (authoring::SameWord(other.name, v) && other.type != 2 && other.type != 0)
                            throw SourceError(file, e.line,
                                              "\"" + other.name + "\" is a " + TypeWord(other.type) +
                                                  ", not a container");
                    throw SourceError(file, e.line,
                                      widgetNames.count(lower(v))
                                          ? "the container \"" + v + "\" must be defined before the widgets it holds"
                                          : "no container \"" + v + "\" is defined");
                }
                v = widgets[static_cast<std::size_t>(found->second)].name;
                break;
            }
            case Form::Color:
                if (!authoring::ParseInts(v, 3, &numbers))
                    throw SourceError(file, e.line, "\"textcolor\" takes three numbers red, green, blue");
                for (long c : numbers)
                    if (c < 0 || c > 255)
                        throw SourceError(file, e.line, "a colour value lies in 0..255");
                v = Joined(numbers);
                break;
            case Form::Font:
            {
                // The height follows the last comma: "Arial, 24" gives the face "Arial" and the
                // height 24, written as "Arial,24". Without a comma the face comes out empty and
                // the check below throws; its order keeps substr(comma + 1) from running in that
                // case.
                const std::size_t comma = v.rfind(',');
                const std::string face = authoring::Trim(v.substr(0, comma == std::string::npos ? 0 : comma));
                if (comma == std::string::npos || face.empty() || !authoring::ParseInt(v.substr(comma + 1), &number) ||
                    number <= 0)
                    throw SourceError(file, e.line, "\"textfont\" takes a face and a height, as in Arial, 24");
                // With the last comma cut off, one still in the face means the source had too
                // many, as in "A, B, 24".
                if (face.size() > 63 || face.find(',') != std::string::npos)
                    throw SourceError(file, e.line, "a font face is at most 63 characters, without a comma");
                v = face + "," + std::to_string(number);
                break;
            }
            case Form::TextKey:
                if (!textLine.count(v))
                    throw SourceError(file, e.line, "the text key \"" + v + "\" is not in [@texts]");
                // Stricter than the 255 characters allowed in [@texts]: a longer key can be
                // defined there, but no widget can use it.
                if (v.size() > 63)
                    throw SourceError(file, e.line, "a text key is at most 63 characters");
                break;
            }
            desc += std::string(k.name) + "=" + v + "\n";
        }
        desc += "\n";
        // Registered only after its own entries are done, so a container cannot name itself as its
        // parent.
        if (w.type == 2)
            containerAt[lower(w.name)] = static_cast<int>(i);
        out.widgets.push_back(w.name);
    }
    out.description = desc;
    // Depends on the section having been seen, not on its having lines, so an empty [@texts] still
    // goes through Utf16Bytes.
    if (sawTexts)
    {
        std::u16string all;
        for (const auto& [key, value] : texts)
        {
            // The values were converted in the first pass; key bytes are widened here one to one.
            // Going through unsigned char keeps bytes from 0x80 up from turning into large
            // sign-extended units.
            for (unsigned char c : key)
                all += static_cast<char16_t>(c);
            all += u'=';
            all += value;
            all += u'\n';
        }
        out.texts = authoring::Utf16Bytes(all, true);
    }
    return out;
}

// Returns one line per key in three columns: name, accepted types, meaning.
std::string KeyList()
{
    std::string s;
    for (const Key& k : Keys)
    {
        std::string types;
        if (k.types == AllTypes)
            types = "all";
        else
            for (const TypeName& t : Types)
                if (k.types & T(t.type))
                {
                    if (!types.empty())
                        types += ',';
                    types += t.word;
                }
        std::string line = std::string("  ") + k.name;
        // Pads the name column, but resize would also cut: with the two leading blanks, a key name
        // can have at most 22 characters.
        line.resize(24, ' ');
        s += line + types;
        // Types are padded to 34 characters, so "all" gets 31 blanks. A longer list gets a single
        // blank instead: the list for image has 46 characters and pushes its meaning to the right.
        s.resize(s.size() + (types.size() < 34 ? 34 - types.size() : 1), ' ');
        s += std::string(k.meaning) + "\n";
    }
    return s;
}
} // namespace guiwriter
