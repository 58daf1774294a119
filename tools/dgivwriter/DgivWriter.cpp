/*
 * Packs a dialog into one byte vector by appending in a single pass: header, node records, speaker
 * records, then links, each list led by its count so that a reader knows where it ends. Numbers
 * wider than a byte go through U32, which fixes the byte order, and strings through Name, which
 * puts their length first. The text helpers at the end share no state with this.
 */
#include "DgivWriter.h"

namespace dgivwriter
{
namespace
{
void U32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Name(std::vector<std::uint8_t>& out, const std::string& name)
{
    U32(out, static_cast<std::uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

bool HasSpeakers(std::uint32_t type)
{
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 6;
}
} // namespace

// The sum has to follow WriteDialog's conditions field for field. A type 1 node named "intro"
// takes 4 + 5 + 20 + 8 bytes, then 4, 1 and 8 more, so 50; a type 5 node of that name takes 37.
std::size_t NodeRecordSize(const Node& node)
{
    std::size_t size = 4 + node.name.size() + 5 * 4 + 2 * 4;
    if (node.type != 5)
        size += 4;
    if (node.type == 1)
        size += 1;
    if (HasSpeakers(node.type))
        size += 8;
    return size;
}

std::vector<std::uint8_t> WriteDialog(const Dialog& dialog)
{
    std::vector<std::uint8_t> out = {'D', 'G', 'I', 'V'};
    U32(out, dialog.version);
    U32(out, dialog.firstWord);
    U32(out, dialog.secondWord);
    U32(out, static_cast<std::uint32_t>(dialog.nodes.size()));
    for (const Node& node : dialog.nodes)
    {
        Name(out, node.name);
        U32(out, node.id);
        U32(out, node.type);
        U32(out, node.wait);
        U32(out, node.camera);
        U32(out, node.third);
        if (node.type != 5)
            U32(out, node.timeOut);
        if (node.type == 1)
            out.push_back(node.random);
        if (HasSpeakers(node.type))
        {
            U32(out, node.speaker);
            U32(out, node.listener);
        }
        // These counts follow the optional fields, so their offset in the record depends on the
        // node's name and type.
        U32(out, node.successorSlots);
        U32(out, node.textSlots);
    }
    U32(out, static_cast<std::uint32_t>(dialog.speakers.size()));
    for (const Speaker& speaker : dialog.speakers)
    {
        U32(out, speaker.id);
        Name(out, speaker.name);
    }
    U32(out, static_cast<std::uint32_t>(dialog.links.size()));
    for (const Link& link : dialog.links)
    {
        U32(out, link.from);
        U32(out, link.to);
    }
    return out;
}

std::vector<std::uint8_t> WriteTextFile(const std::string& text)
{
    std::vector<std::uint8_t> out = {0xFF, 0xFE};
    for (const char c : text)
    {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

std::string TextLine(long id, const std::string& text)
{
    std::string line(1, '(');
    line += std::to_string(id);
    line += "): ";
    line += text;
    line += '\n';
    return line;
}
} // namespace dgivwriter
