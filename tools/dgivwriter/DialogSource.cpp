/*
 * Compiles a line-based dialog source into a node graph, its UTF-16 text, a list of speech files
 * and the speakers' object entries. A first pass over the lines fills SourceSpeaker and SourceNode
 * records and checks what a line can show by itself. Later passes give out the ids, then resolve
 * names and check each node against its type, which lets a node lead to one defined further down.
 * Mistakes found on the way are thrown as a SourceError with the file and line, so no partial
 * result comes back.
 */
#include "DialogSource.h"

#include "Authoring.h"

#include <cctype>
#include <map>
#include <set>

namespace dgivwriter
{
namespace
{
using authoring::SourceError;

// The index is the type number stored in the file, so the order is fixed. The empty entry at 0
// stands for a node without a type and keeps "line" at 1.
constexpr const char* TypeWords[] = {"", "line", "player", "player2", "thought", "event", "npc", "pause"};

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The same types as in the writer's own HasSpeakers, and the two must stay equal: a type accepted
// only here would have its speaker and listener checked and then left out of the record.
bool HasSpeakers(std::uint32_t type)
{
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 6;
}

// A name that also makes a speech file name: letters, digits, '_', '-' and '.'.
bool PlainName(const std::string& s)
{
    if (s.empty() || s[0] == '.')
        return false;
    // The character is taken as unsigned because std::isalnum is undefined for negative values,
    // which bytes above 0x7F would be where char is signed.
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// A node as read from the source. Speaker, listener and successors stay names until all lines are
// read, each with its line number so that a late error can still point at the right place.
struct SourceNode
{
    int line = 0;
    Node node;
    bool hasId = false;
    int speakerLine = 0, listenerLine = 0;
    std::string speaker, listener;
    std::vector<std::pair<int, std::string>> next;
    std::vector<std::pair<int, std::u16string>> texts;
    // The keywords written for this node, which tells a value that was given from a default:
    // "timeout 0" leaves the same number as no line at all. A speech file is kept here too, as
    // "speech:" and its name.
    std::set<std::string> given;
};

struct SourceSpeaker
{
    int line = 0;
    Speaker speaker;
    std::string object;
};

// An empty value counts as yes, so a bare "random" line switches the flag on. On false, *out is
// left as it was.
bool ParseFlag(const std::string& v, bool* out)
{
    if (v.empty() || authoring::SameWord(v, "yes") || v == "1" || authoring::SameWord(v, "true"))
        return *out = true, true;
    if (authoring::SameWord(v, "no") || v == "0" || authoring::SameWord(v, "false"))
        return *out = false, true;
    return false;
}

std::uint32_t Unsigned(const std::string& file, int line, const std::string& key, const std::string& v)
{
    long n = 0;
    if (!authoring::ParseInt(v, &n) || n < 0)
        throw SourceError(file, line, "\"" + key + "\" takes a whole number 0 or more, not \"" + v + "\"");
    return static_cast<std::uint32_t>(n);
}
} // namespace

// Takes the word or its number, so "thought" and "4" both give 4. The search starts at 1, since at
// 0 an empty word would match the empty entry; 0 is the answer for an unknown word.
int NodeTypeOf(const std::string& word)
{
    for (int t = 1; t <= 7; ++t)
        if (authoring::SameWord(word, TypeWords[t]) || word == std::to_string(t))
            return t;
    return 0;
}

CompiledDialog CompileDialog(const std::string& source, const std::string& file)
{
    std::vector<SourceSpeaker> speakers;
    std::vector<SourceNode> nodes;
    for (const authoring::Line& line : authoring::SplitLines(source))
    {
        const std::string t = authoring::Trim(line.text);
        // Only a '#' that begins the line makes a comment, so a text may contain one.
        if (t.empty() || t[0] == '#')
            continue;
        const int n = line.number;
        const std::size_t space = t.find_first_of(" \t");
        // Only the keyword is lowered; the rest keeps its case, as texts, names and file names
        // need.
        const std::string word = Lower(t.substr(0, space));
        const std::string rest = space == std::string::npos ? std::string() : authoring::Trim(t.substr(space));
        // "speaker" has two meanings: before the first node it declares a speaker, after it the
        // line names the speaker of the current node.
        if (word == "speaker" && nodes.empty())
        {
            // speaker <name> [= <object>]
            const std::size_t eq = rest.find('=');
            SourceSpeaker s;
            s.line = n;
            // Without a '=', eq is npos and the whole rest is the name. A second '=' ends up in
            // the object name, where PlainName refuses it.
            s.speaker.name = authoring::Trim(rest.substr(0, eq));
            if (eq != std::string::npos)
            {
                s.object = authoring::Trim(rest.substr(eq + 1));
                if (s.object.empty() || s.object.size() > 31 || !PlainName(s.object))
                    throw SourceError(file, n, "an object name is 1 to 31 letters, digits, '_', '-' or '.'");
            }
            if (s.speaker.name.empty() || s.speaker.name.size() > 31 || !PlainName(s.speaker.name))
                throw SourceError(file, n, "a speaker name is 1 to 31 letters, digits, '_', '-' or '.'");
            // Speaker names are compared exactly, here and on lookup, unlike node names, which go
            // through SameWord.
            for (const SourceSpeaker& other : speakers)
                if (other.speaker.name == s.speaker.name)
                    throw SourceError(file, n, "the speaker \"" + s.speaker.name + "\" is named twice");
            // Ids count from 1 in the order of declaration, so the 0 that a node starts with
            // matches no speaker.
            s.speaker.id = static_cast<std::uint32_t>(speakers.size() + 1);
            speakers.push_back(s);
            continue;
        }
        if (word == "node")
        {
            if (rest.empty() || rest.size() > 31 || !PlainName(rest))
                throw SourceError(file, n, "a node name is 1 to 31 letters, digits, '_', '-' or '.'");
            for (const SourceNode& other : nodes)
                if (authoring::SameWord(other.node.name, rest))
                    throw SourceError(file, n, "the node \"" + rest + "\" is defined twice (names ignore case)");
            SourceNode node;
            node.line = n;
            node.node.name = rest;
            // Overrides Node's default type of 2, so that a node with no "type" line can be
            // noticed in the later pass.
            node.node.type = 0;
            nodes.push_back(node);
            continue;
        }
        if (nodes.empty())
            throw SourceError(file, n,
                              word == "speaker" ? "speakers come before the first node"
                                                : "\"" + word + "\" belongs to a node: start one with \"node <name>\"");
        // Attribute lines belong to the node started last. The reference is taken anew for each
        // line, because adding a node may move the vector's elements.
        SourceNode& node = nodes.back();
        // "text" and "next" may repeat and are not recorded in the set; the other keywords are,
        // and a second insertion of one fails.
        if (word != "text" && word != "next" && !node.given.insert(word).second)
            throw SourceError(file, n, "\"" + word + "\" is given twice for the node \"" + node.node.name + "\"");
        if (word == "type")
        {
            node.node.type = static_cast<std::uint32_t>(NodeTypeOf(rest));
            if (!node.node.type)
                throw SourceError(
                    file, n, "unknown node type \"" + rest + "\" (line, player, player2, thought, event, npc, pause)");
        }
        else if (word == "id")
        {
            node.node.id = Unsigned(file, n, word, rest);
            node.hasId = true;
        }
        else if (word == "speaker" || word == "listener")
        {
            if (word == "speaker" && rest.find('=') != std::string::npos)
                throw SourceError(file, n, "speakers (with their objects) come before the first node");
            if (rest.empty())
                throw SourceError(file, n, "\"" + word + "\" names a speaker");
            (word == "speaker" ? node.speaker : node.listener) = rest;
            (word == "speaker" ? node.speakerLine : node.listenerLine) = n;
        }
        else if (word == "timeout")
            node.node.timeOut = Unsigned(file, n, word, rest);
        else if (word == "camera")
            node.node.camera = Unsigned(file, n, word, rest);
        else if (word == "third")
            node.node.third = Unsigned(file, n, word, rest);
        else if (word == "wait" || word == "random")
        {
            bool on = false;
            if (!ParseFlag(rest, &on))
                throw SourceError(file, n, "\"" + word + "\" takes yes or no");
            if (word == "wait")
                node.node.wait = on ? 1 : 0;
            else
                node.node.random = on ? 1 : 0;
        }
        else if (word == "text")
        {
            std::u16string wide;
            if (rest.empty())
                throw SourceError(file, n, "a text line needs its text");
            if (!authoring::Utf8ToUtf16(rest, &wide))
                throw SourceError(file, n, "the text is not UTF-8 (or holds characters beyond U+FFFF)");
            node.texts.emplace_back(n, wide);
        }
        else if (word == "next")
        {
            if (rest.empty())
                throw SourceError(file, n, "\"next\" names a node");
            node.next.emplace_back(n, rest);
        }
        else if (word == "speech")
        {
            if (rest.empty())
                throw SourceError(file, n, "\"speech\" names a WAVE file");
            // The plain "speech" keyword is already in the set, so a node has at most one such
            // entry. The prefix keeps the file name apart from the keywords.
            node.given.insert("speech:" + rest);
        }
        else
            throw SourceError(file, n, "unknown line \"" + word + "\" (see docs/dialog-description.md)");
    }
    if (nodes.empty())
        throw SourceError(file, 0, "the dialog has no node");

    CompiledDialog out;
    // Ids written in the source are all collected before any is made up, so a later node's
    // explicit id cannot collide with one handed out earlier.
    std::set<std::uint32_t> ids;
    for (SourceNode& s : nodes)
        if (s.hasId && !ids.insert(s.node.id).second)
            throw SourceError(file, s.line, "the id " + std::to_string(s.node.id) + " is given to two nodes");
    // Nodes without an id get the lowest free numbers from 1 up. With three nodes of which only
    // the second has an id, 1, the first gets 2 and the third 3.
    std::uint32_t nextId = 1;
    for (SourceNode& s : nodes)
        if (!s.hasId)
        {
            while (ids.count(nextId))
                ++nextId;
            s.node.id = nextId;
            ids.insert(nextId);
        }
    const auto speakerId = [&](const std::string& name, int line)
    {
        for (const SourceSpeaker& sp : speakers)
            if (sp.speaker.name == name)
                return sp.speaker.id;
        throw SourceError(file, line, "no speaker \"" + name + "\" is named at the top");
    };
    // The returned pointer stays valid because no node is added after the first pass. Null means
    // the name is undefined, and the caller decides whether that is an error.
    const auto nodeFor = [&](const std::string& name) -> const SourceNode*
    {
        for (const SourceNode& s : nodes)
            if (authoring::SameWord(s.node.name, name))
                return &s;
        return nullptr;
    };
    // Gathers the text lines of all nodes in node order and is turned into bytes once, at the end.
    std::u16string text;
    for (SourceNode& s : nodes)
    {
        Node& node = s.node;
        const std::uint32_t type = node.type;
        if (!type)
            throw SourceError(file, s.line, "the node \"" + node.name + "\" has no type");
        // Goes by whether the keyword was written, not by its value, so even "timeout 0" is
        // refused on an event node. The message looks up TypeWords[type], so the missing type has
        // to be ruled out first.
        const auto refuse = [&](const char* key, const char* why)
        {
            if (s.given.count(key))
                throw SourceError(file, s.line,
                                  "the node \"" + node.name + "\" is of type " + TypeWords[type] + ": " + why);
        };
        if (type == 5)
            refuse("timeout", "an event node has no time-out");
        if (type != 1)
            refuse("random", "only a line node picks its texts at random");
        if (!HasSpeakers(type))
        {
            refuse("speaker", "it has no speaker");
            refuse("listener", "it has no listener");
        }
        // Texts are not in the given set, so refuse cannot find them; the list itself is checked,
        // and the error names its first line.
        if ((type == 5 || type == 7) && !s.texts.empty())
            throw SourceError(file, s.texts.front().first,
                              "an " + std::string(TypeWords[type]) + " node shows no text");
        if (!s.speaker.empty())
            node.speaker = speakerId(s.speaker, s.speakerLine);
        if (!s.listener.empty())
            node.listener = speakerId(s.listener, s.listenerLine);
        for (const std::string& g : s.given)
            if (g.rfind("speech:", 0) == 0)
            {
                if (type == 4 || type == 5 || type == 7)
                    throw SourceError(file, s.line, "a " + std::string(TypeWords[type]) + " node plays no speech");
                if (s.speaker.empty())
                    throw SourceError(file, s.line, "the node \"" + node.name + "\" has speech but no speaker");
                // 7 is the length of "speech:", so "speech:hello.wav" gives "hello.wav".
                out.speech.emplace_back(node.name, g.substr(7));
            }
        // Replies show one after another by their time-outs: one of time-out 0 never shows, and of
        // two with the same time-out only the first.
        std::map<std::uint32_t, std::string> replyAt;
        // An undefined target is passed over here and reported by the link loop below. Naming the
        // same reply twice also fails, since its time-out is then already in the map.
        for (const auto& [line, target] : s.next)
        {
            const SourceNode* to = nodeFor(target);
            if (!to || to->node.type != 4)
                continue;
            if (to->node.timeOut == 0)
                throw SourceError(file, line,
                                  "the reply \"" + to->node.name +
                                      "\" has time-out 0 and would never show (a reply's time-out is when it gives way "
                                      "to the next)");
            if (!replyAt.emplace(to->node.timeOut, to->node.name).second)
                throw SourceError(file, line,
                                  "the replies \"" + replyAt[to->node.timeOut] + "\" and \"" + to->node.name +
                                      "\" have the same time-out: only the first would show");
        }
        // The slot counts equal the links and text lines this node adds below, so they must come
        // from the same two lists.
        node.successorSlots = static_cast<std::uint32_t>(s.next.size());
        node.textSlots = static_cast<std::uint32_t>(s.texts.size());
        for (const auto& [line, target] : s.next)
        {
            const SourceNode* to = nodeFor(target);
            if (!to)
                throw SourceError(file, line, "no node \"" + target + "\" is defined");
            // Links keep the order of the "next" lines. The target's id is final even if it stands
            // further down, since all ids were given out before this loop.
            out.dialog.links.push_back({node.id, to->node.id});
        }
        // Each text becomes a line of its own under the node's id: node 3 with two texts gives
        // "(3): Hello" and "(3): Hi". The mark is plain ASCII, so widening it char by char gives
        // the right UTF-16 units.
        for (const auto& [line, t] : s.texts)
        {
            std::string mark(1, '(');
            mark += std::to_string(node.id);
            mark += "): ";
            for (char c : mark)
                text += static_cast<char16_t>(c);
            text += t;
            text += u'\n';
        }
        out.dialog.nodes.push_back(node);
    }
    for (const SourceSpeaker& sp : speakers)
    {
        out.dialog.speakers.push_back(sp.speaker);
        // Only speakers declared with an object get an entry, such as "Anna=Woman01"; the dialog's
        // speaker list holds the others as well.
        if (!sp.object.empty())
            out.speakerEntries += sp.speaker.name + "=" + sp.object + "\n";
    }
    out.texts = authoring::Utf16Bytes(text, true);
    return out;
}
} // namespace dgivwriter
