// The script plug-in's module services: its grammar, resource 101 of type "ResourceStorage"
// ("Script.ld" in messages), loaded once and kept for the life of the process, and its trace file.
#pragma once

class CPatternStruct;

// Loaded at the first call; a resource that is missing or does not parse is reported and
// leaves the grammar with what could be built, so that every compile then fails.
CPatternStruct* VerbanoGrammar();

// Empties the trace file "Script.log" of the base folder (the folder that holds the plug-in's
// folder) by opening it anew.
void RestartScriptTrace();
