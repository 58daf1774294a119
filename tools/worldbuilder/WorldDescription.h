// The text form of a world to build, one command a line ('#' starts a comment; a value with
// spaces goes in double quotes):
//
//     object <Class> <Name> [<Parent>]       create an object, under Parent when given
//     set <Name> <Attribute> <value>...      set an attribute through the class's table
//     activate <Name>                        activate the object (it is in the run list at Start)
//     level <Name> <Level>                   put the object into the level object Level
//
// A value is one word per element of the attribute (three for a vector, twelve for a coordinate
// system); a waveform is the seven words "type period phase amplitude offset loop absolute", a
// texture-coordinate modifier its kind and a waveform, a colour modifier a waveform, the
// per-channel flag and three waveforms.
#pragma once

#include <string>
#include <vector>

struct WorldCommand
{
    std::string file;
    int line = 0;
    std::vector<std::string> words;
};

// The commands of a description; false with "<line>: <reason>" when it does not parse.
bool ParseWorldDescription(const std::string& text, std::vector<WorldCommand>* out, std::string* error);
