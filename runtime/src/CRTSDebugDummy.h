// CRTSDebugDummy: the debug module that is current while nothing records. It records nothing.
#pragma once

#include "IRTSDebug.h"

class CRTSDebugDummy : public IRTSDebug
{
public:
    void BeginRecording(DWORD, const char*) override {}
    void EndRecording() override {}
    bool IsRecording() override { return false; }
    void AddEntry(CMoxel*) override {}
};
