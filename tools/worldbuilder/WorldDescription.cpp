/*
 * Turns the text of a world description into commands, one for each line that holds words. Lines
 * are cut into words first, then only the verb and the number of words are checked; names and
 * values pass on as they stand. The first bad line ends the reading, with the commands before it
 * already in the list.
 */
#include "WorldDescription.h"

#include <sstream>

namespace
{
bool SplitWords(const std::string& line, std::vector<std::string>* words)
{
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char c : line)
    {
        if (quoted)
        {
            if (c == '"')
                quoted = false;
            else
                word += c;
            continue;
        }
        if (c == '#')
            break;
        if (c == '"')
        {
            // Setting inWord here makes "" an empty word rather than none. Quotes may also open
            // inside a word: a"b c"d gives ab cd.
            quoted = inWord = true;
            continue;
        }
        // getline leaves the '\r' of a CRLF line ending, which must not stick to the last word.
        if (c == ' ' || c == '\t' || c == '\r')
        {
            if (inWord)
                words->push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord)
        words->push_back(word);
    return !quoted;
}
} // namespace

bool ParseWorldDescription(const std::string& text, std::vector<WorldCommand>* out, std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        WorldCommand command;
        command.line = number;
        if (!SplitWords(line, &command.words))
        {
            *error = std::to_string(number) + ": unterminated quote";
            return false;
        }
        if (command.words.empty())
            continue;
        const std::string& verb = command.words[0];
        const size_t n = command.words.size();
        // The builder indexes the words by these counts without checking again. How many values a
        // set needs depends on the attribute, so only the minimum of one is required here.
        const bool ok = (verb == "object" && (n == 3 || n == 4)) || (verb == "set" && n >= 4) ||
                        (verb == "activate" && n == 2) || (verb == "level" && n == 3);
        if (!ok)
        {
            *error = std::to_string(number) + ": expected 'object <Class> <Name> [<Parent>]', "
                                              "'set <Name> <Attribute> <value>...', 'activate <Name>' or "
                                              "'level <Name> <Level>'";
            return false;
        }
        out->push_back(std::move(command));
    }
    return true;
}
