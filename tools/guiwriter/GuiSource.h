// The GUI description language: a readable, checked source for a GUI description file and its
// text file. docs/gui-description.md describes it for game makers.
//
//     # a comment (also ';')
//     [ObjectGroups]
//     Label = 500
//
//     [Hello]
//     type = text
//     rect = 100, 50, 300, 24
//     visible = yes
//     ObjectGroup = Label
//     textkey = HELLO
//
//     [@texts]
//     HELLO = Hello, world
//
// Every widget key of the description file is known, with the widget types it acts on; a value
// is checked against its form (numbers, rectangles, colours, fonts, groups and containers that
// exist), flags take yes/no, and the texts are UTF-8. The compiler writes the description with
// the group section first, then the widgets in source order, and the texts as UTF-16.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace guiwriter
{
struct CompiledGui
{
    std::string description; // 8-bit, LF line ends
    std::string texts;       // UTF-16 LE with the byte order mark; empty when the source has none
    std::vector<std::pair<std::string, int>> groups;
    std::vector<std::string> widgets; // names in file order
};

// Compiles a source; throws authoring::SourceError naming file, line and reason.
CompiledGui CompileGui(const std::string& source, const std::string& fileName);

// The keys a widget section may hold, with the types they act on, for --keys and the docs.
std::string KeyList();
} // namespace guiwriter
