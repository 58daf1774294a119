// The GUI description loader: an INI-like text file of sections, one widget per section, read
// through the file manager; in asset mode it only reports the images the description names.
#pragma once

#include <ISCO_AssetInfo.h>

#include <Handle.h>

#include <string>

class CGUIContainer;

class CGUIFileImport
{
public:
    // False when the description cannot be read; true otherwise, whatever the sections hold. A
    // section that does not parse is reported and ends the import, keeping the widgets made so
    // far. Without a root container every section reports its image through the callback.
    static bool Import(const char* descFile, const char* textFile, CGUIContainer* root, Handle gui, Handle batch,
                       AssetInfoCallback assets);
};

// The whole content of a file through the runtime's file manager; false when it cannot be read.
bool ReadWholeFile(const char* name, std::string& out);
