// The dialog description language: speakers, nodes with their texts, speech and successors, in
// a readable, checked source that compiles into the dialog file, its UTF-16 text file and the
// entries of the speaker table. docs/dialog-description.md describes it for game makers.
//
//     speaker veyra                  # the player
//     speaker Anna = gloAnnaCH       # the object that speaks for Anna
//
//     node Greeting
//         type npc
//         speaker Anna
//         listener veyra
//         text Good evening.
//         speech greeting.wav
//         next AskWay
//         next AskName
#pragma once

#include "DgivWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace dgivwriter
{
struct CompiledDialog
{
    Dialog dialog;
    std::string texts; // UTF-16 LE text file with its byte order mark, "(id): text" lines
    // "name=object" lines of the speaker table, one per speaker that names an object.
    std::string speakerEntries;
    // Speech: the node name and the source WAVE (as given, relative to the description's folder).
    std::vector<std::pair<std::string, std::string>> speech;
};

// Compiles a source; throws authoring::SourceError naming file, line and reason.
CompiledDialog CompileDialog(const std::string& source, const std::string& fileName);

// The node type of a word ("line", "player", "player2", "thought", "event", "npc", "pause") or of
// its number 1..7; 0 for anything else.
int NodeTypeOf(const std::string& word);
} // namespace dgivwriter
