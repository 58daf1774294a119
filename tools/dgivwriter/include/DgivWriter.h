// Writes conversation dialog files: the DGIV node graph (header, node records whose optional
// fields follow the node type, speaker records, links) and the UTF-16 text file of the node
// texts, one "(id): text" line each. Numbers are little-endian and no field is aligned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dgivwriter
{
struct Node
{
    std::string name;
    std::uint32_t id = 0;
    std::uint32_t type = 2;
    std::uint32_t wait = 0;   // first parameter
    std::uint32_t camera = 0; // second parameter: the shot
    std::uint32_t third = 0;
    std::uint32_t timeOut = 0; // written unless the type is 5
    std::uint8_t random = 0;   // written for type 1 only
    std::uint32_t speaker = 0; // speaker and listener: types 1, 2, 3, 4 and 6
    std::uint32_t listener = 0;
    std::uint32_t successorSlots = 0;
    std::uint32_t textSlots = 0;
};

struct Speaker
{
    std::uint32_t id = 0;
    std::string name;
};

struct Link
{
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};

struct Dialog
{
    std::uint32_t version = 1;
    std::uint32_t firstWord = 0;
    std::uint32_t secondWord = 0;
    std::vector<Node> nodes;
    std::vector<Speaker> speakers;
    std::vector<Link> links;
};

// The whole dialog file, magic first.
std::vector<std::uint8_t> WriteDialog(const Dialog& dialog);
// The size of one node record as WriteDialog writes it.
std::size_t NodeRecordSize(const Node& node);

// A text file: the byte order mark, then the text's characters as UTF-16 little-endian units
// (the text is taken as Latin-1, one unit per byte).
std::vector<std::uint8_t> WriteTextFile(const std::string& text);
// One text line "(id): text" with its line feed.
std::string TextLine(long id, const std::string& text);
} // namespace dgivwriter
