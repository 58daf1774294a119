// CRTSDebug: the recording debug module. It collects entries in a module of the framework and
// hands the module over when a recording ends.
#pragma once

#include "IRTSDebug.h"

class CMoxelModule;

class CRTSDebug : public IRTSDebug
{
public:
    CRTSDebug();
    ~CRTSDebug() override;
    CRTSDebug(const CRTSDebug&) = delete;
    CRTSDebug& operator=(const CRTSDebug&) = delete;

    void BeginRecording(DWORD target, const char* moduleName) override;
    void EndRecording() override;
    bool IsRecording() override { return m_dwTarget != 0; }
    // The module takes the entry; without a module the entry is deleted.
    void AddEntry(CMoxel* entry) override;

    CMoxelModule* GetModule() const { return m_pModule; }

    // {126B34C2-5328-11D4-A1E9-008048DB379B}
    static constexpr GUID ModuleClass = {0x126B34C2, 0x5328, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

private:
    CMoxelModule* m_pModule;
    DWORD m_dwTarget = 0;
};
