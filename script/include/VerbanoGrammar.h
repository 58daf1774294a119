// The script plug-in's grammar: its resource 101 of type "ResourceStorage" ("Script.ld" in
// messages), loaded once and kept for the life of the process.
#pragma once

class CPatternStruct;

// Loaded at the first call; a resource that is missing or does not parse is reported and
// leaves the grammar with what could be built, so that every compile then fails.
CPatternStruct* VerbanoGrammar();
