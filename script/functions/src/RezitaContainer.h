// Whole objects: their place in other objects' child lists, copying the attributes two objects
// share, and one object's state stored to a file of the save folder and read back.
#pragma once

#include "RezitaBodies.h"

extern "C"
{
    rzInt rz_ConInsert(tagSCO container, tagSCO object);
    rzInt rz_ConRemove(tagSCO container, tagSCO object);
    rzInt rz_ConFind(tagSCO container, tagSCO object);
    rzInt rz_ConMoveTo(tagSCO container, tagSCO object);
    rzInt rz_CreateLink(tagSCO container, tagSCO object);
    void rz_CopyAllAttributes(tagSCO source, tagSCO destination);
    void rz_SerializeObject(tagSCO object, ScriptFilename file, rzBool loading);
}
