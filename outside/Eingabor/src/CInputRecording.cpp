/*
 * Converts input recordings between text and events, in both directions. Read loads a whole file
 * and passes it to Parse, which strips each line, checks its stamp and leaves the remaining words
 * to ParseEvent. On the way out, CInputRecorder writes what Format returns for each event. One
 * button table and the KeyName and KeyCode pair serve both directions, so a written line reads
 * back as the same event. The first bad line ends a parse, and the caller's events are then left
 * as they were.
 */
#include "CInputRecording.h"

#include <plat/Keys.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{
struct SButtonName
{
    const char* name;
    DWORD down, up;
};
// ParseEvent searches the rows by name and Format by code, so a new row is both read and written.
// The names in ParseEvent's last error message are spelled out by hand and have to be kept in
// step.
constexpr SButtonName kButtons[] = {
    {"left", INPUTSUB_LEFTDOWN, INPUTSUB_LEFTUP},
    {"right", INPUTSUB_RIGHTDOWN, INPUTSUB_RIGHTUP},
    {"middle", INPUTSUB_MIDDLEDOWN, INPUTSUB_MIDDLEUP},
};

// Takes a word only if all of it is one whole number from low to high, both included; value stays
// untouched otherwise. Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8.
bool ParseNumber(const std::string& word, long long low, long long high, long long* value)
{
    if (word.empty())
        return false;
    // strtoll reports an overflow through errno but does not clear it on success, so an older
    // error would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    // The end check refuses leftovers: "4.5" stops at the point, and "soon" stops at its first
    // letter.
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The event of one line's words after the stamp; the reason when they are none.
std::string ParseEvent(const std::vector<std::string>& words, const std::string& rest, SInputEvent* event)
{
    const auto count = words.size();
    if (count < 2)
        return "an event needs a device and what it did: \"key down W\", \"mouse move 4 -2\"";
    const std::string device = Lower(words[0]);
    if (device == "key")
    {
        const std::string what = Lower(words[1]);
        if (what != "down" && what != "up")
            return "a key goes \"down\" or \"up\", not \"" + words[1] + "\"";
        // The name comes from rest, not from words[2], because "Left Shift" is two words there.
        if (rest.empty())
            return "the key's name is missing";
        const DWORD code = CInputRecording::KeyCode(rest);
        if (!code)
            return "\"" + rest + "\" is no key";
        *event =
            SInputEvent{INPUTKIND_KEY, what == "down" ? DWORD(INPUTSUB_KEYDOWN) : DWORD(INPUTSUB_KEYUP), code, 0, 0};
        return "";
    }
    if (device != "mouse")
        return "\"" + words[0] + "\" is neither \"key\" nor \"mouse\"";
    const std::string what = Lower(words[1]);
    long long a = 0, b = 0;
    if (what == "move")
    {
        // The limits keep the value well inside 32 bits, so a negative motion survives the
        // unsigned field: -12 is stored as 0xFFFFFFF4 and Format turns it back.
        if (count != 4 || !ParseNumber(words[2], -100000, 100000, &a) || !ParseNumber(words[3], -100000, 100000, &b))
            return "a mouse move takes two whole numbers, its x and y motion";
        *event = SInputEvent{INPUTKIND_MOUSE, INPUTSUB_MOVE, DWORD(std::int32_t(a)), DWORD(std::int32_t(b)), 0};
        return "";
    }
    if (what == "wheel")
    {
        if (count != 3 || !ParseNumber(words[2], -100000, 100000, &a))
            return "a mouse wheel takes one whole number, its turn";
        *event = SInputEvent{INPUTKIND_MOUSE, INPUTSUB_WHEEL, DWORD(std::int32_t(a)), 0, 0};
        return "";
    }
    for (const SButtonName& button : kButtons)
    {
        if (what != button.name)
            continue;
        // The five words are, for example, "mouse", "left", "down", "320" and "240"; the stamp is
        // already gone.
        if (count != 5 || (Lower(words[2]) != "down" && Lower(words[2]) != "up"))
            return std::string("a mouse button takes \"down\" or \"up\" and the pointer's x and y: \"mouse ") +
                   button.name + " down 320 240\"";
        if (!ParseNumber(words[3], -100000, 100000, &a) || !ParseNumber(words[4], -100000, 100000, &b))
            return "the pointer's x and y are whole numbers";
        const DWORD sub = Lower(words[2]) == "down" ? button.down : button.up;
        *event = SInputEvent{INPUTKIND_MOUSE, sub, DWORD(std::int32_t(a)), DWORD(std::int32_t(b)), 0};
        return "";
    }
    return "the mouse does \"move\", \"wheel\", \"left\", \"right\" or \"middle\", not \"" + words[1] + "\"";
}
} // namespace

// A code without a system name is written as two hexadecimal digits of its low byte, such as 0x9D,
// which KeyCode reads back.
std::string CInputRecording::KeyName(DWORD dik)
{
    const char* name = plat::KeyName(dik);
    if (*name)
        return name;
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%02X", unsigned(dik & 0xFF));
    return hex;
}

// 0 means failure, so the hexadecimal form starts at 1. A word with the 0x prefix is never looked
// up as a name: "0x1FF" is out of range and gives 0.
DWORD CInputRecording::KeyCode(const std::string& name)
{
    long long code = 0;
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X'))
        return ParseNumber(name, 1, 0xFF, &code) ? DWORD(code) : 0;
    return plat::KeyFromName(name.c_str());
}

// Events collect in a local list that replaces the caller's only after the last line has passed.
// Both output pointers may be null.
bool CInputRecording::Parse(const std::string& text, const std::string& name, std::vector<SRecordedEvent>* events,
                            std::string* error)
{
    std::vector<SRecordedEvent> read;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    DWORD last = 0;
    // Captures the line counter by reference, so the message names the line being read at the time
    // of the call.
    auto fail = [&](const std::string& reason)
    {
        if (error)
            *error = name + ":" + std::to_string(number) + ": " + reason;
        return false;
    };
    while (std::getline(lines, line))
    {
        // Counted before blank and comment lines are skipped, so the number matches what an editor
        // shows.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Cut before the line is split, so a trailing comment adds no words and cannot become part
        // of a key's name.
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;)
            words.push_back(word);
        if (words.empty())
            continue;
        long long stamp = 0;
        if (!ParseNumber(words[0], 0, 0xFFFFFFFFll, &stamp))
            return fail("\"" + words[0] + "\" is no time in milliseconds");
        // Equal stamps are allowed, since several events can share a millisecond; their order in
        // the file is kept.
        if (DWORD(stamp) < last)
            return fail("the time " + words[0] + " is earlier than the line before (" + std::to_string(last) + ")");
        // A key's name may hold spaces ("Left Shift"): it is the rest of the line after "key down".
        std::string rest;
        // Steps over stamp, device and action. In "40 key down Left Shift" it stops behind "down",
        // and the rest is "Left Shift"; in "0 key down" it runs off the end, and the rest stays
        // empty.
        std::size_t start = 0;
        for (int skip = 0; skip < 3 && start != std::string::npos; ++skip)
        {
            start = line.find_first_not_of(" \t", start);
            if (start != std::string::npos)
                start = line.find_first_of(" \t", start);
        }
        if (start != std::string::npos)
            start = line.find_first_not_of(" \t", start);
        if (start != std::string::npos)
        {
            rest = line.substr(start);
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
                rest.pop_back();
        }
        SRecordedEvent recorded;
        recorded.stamp = DWORD(stamp);
        const std::string reason =
            ParseEvent(std::vector<std::string>(words.begin() + 1, words.end()), rest, &recorded.event);
        if (!reason.empty())
            return fail(reason);
        last = recorded.stamp;
        read.push_back(recorded);
    }
    if (events)
        *events = std::move(read);
    return true;
}

bool CInputRecording::Read(const std::string& path, std::vector<SRecordedEvent>* events, std::string* error)
{
    // Binary mode passes line ends through unchanged; Parse drops the carriage returns itself.
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        if (error)
            *error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    return Parse(text, path, events, error);
}

std::string CInputRecording::Format(const SRecordedEvent& recorded)
{
    const SInputEvent& e = recorded.event;
    const std::string stamp = std::to_string(recorded.stamp);
    // Prints the field as signed; 4294967284 instead of -12 would exceed ParseNumber's limits when
    // read back.
    auto number = [](DWORD v) { return std::to_string(std::int32_t(v)); };
    if (e.kind == INPUTKIND_KEY && (e.sub == INPUTSUB_KEYDOWN || e.sub == INPUTSUB_KEYUP))
        return stamp + (e.sub == INPUTSUB_KEYDOWN ? " key down " : " key up ") + KeyName(e.data1);
    if (e.kind != INPUTKIND_MOUSE)
        return "";
    if (e.sub == INPUTSUB_MOVE)
        return stamp + " mouse move " + number(e.data1) + " " + number(e.data2);
    if (e.sub == INPUTSUB_WHEEL)
        return stamp + " mouse wheel " + number(e.data1);
    for (const SButtonName& button : kButtons)
        if (e.sub == button.down || e.sub == button.up)
            return stamp + " mouse " + button.name + (e.sub == button.down ? " down " : " up ") + number(e.data1) +
                   " " + number(e.data2);
    return "";
}

// Ends an earlier recording first, then empties any file already at the path.
bool CInputRecorder::Open(const std::string& path, std::string* error)
{
    Close();
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file)
    {
        if (error)
            *error = path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    // The leading # makes Parse skip this line.
    std::fputs("# Input recording: milliseconds of game time since the first frame, then the event.\n", m_file);
    std::fflush(m_file);
    return true;
}

void CInputRecorder::Write(const std::vector<SRecordedEvent>& events)
{
    if (!m_file || events.empty())
        return;
    for (const SRecordedEvent& recorded : events)
    {
        const std::string line = CInputRecording::Format(recorded);
        // Events that Format cannot express are left out, as an empty line would hold nothing to
        // play.
        if (!line.empty())
            std::fprintf(m_file, "%s\n", line.c_str());
    }
    std::fflush(m_file);
}

// Resetting the pointer makes a second call harmless, which matters because both Open and the
// destructor call this.
void CInputRecorder::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}
