/*
 * Collects entries in one framework module kept for the object's lifetime. Beginning a recording
 * empties and labels it, entries are then appended, and ending hands it to the target and empties
 * it again.
 */
#include "CRTSDebug.h"

#include "Moxel.h"

CRTSDebug::CRTSDebug() : m_pModule(MoxelCreateModule(ModuleClass)) {}

CRTSDebug::~CRTSDebug()
{
    if (!m_pModule)
        return;
    m_pModule->MoxelDeleteAll();
    MoxelFreeModule(m_pModule);
}

void CRTSDebug::BeginRecording(DWORD target, const char* moduleName)
{
    // Set before the module check, so IsRecording() reports a nonzero target even without a
    // module.
    m_dwTarget = target;
    if (!m_pModule)
        return;
    m_pModule->MoxelDeleteAll();
    m_pModule->SetModuleName(moduleName);
    m_pModule->SetModuleGeneratorProc("Corvane.DLL");
    m_pModule->SetModuleDescription("RTS-Debug Informations");
}

void CRTSDebug::EndRecording()
{
    // With a zero target, entries added outside a recording are dropped, not handed over.
    if (m_dwTarget && m_pModule)
        MoxelHandOverRecording(m_dwTarget, m_pModule);
    if (m_pModule)
        m_pModule->MoxelDeleteAll();
    m_dwTarget = 0;
}

void CRTSDebug::AddEntry(CMoxel* entry)
{
    if (!entry)
        return;
    if (!m_pModule)
    {
        // An entry that reports a factory is released through it, not with delete.
        if (CMoxelFactory* factory = entry->GetFactory())
            factory->DeleteObject(entry);
        else
            delete entry;
        return;
    }
    m_pModule->MoxelAddTail(entry);
}
