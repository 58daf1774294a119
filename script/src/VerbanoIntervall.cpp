/*
 * Turns the script object that runs once into one that repeats by changing two inherited settings,
 * and gives it a place and a visible marker. Compiling and running stay in the Verbano base; the
 * code here adds its own version and fields to the object's record, its own attribute rows and two
 * further interfaces. Saving, copying and interface queries deal with this class's part first and
 * then hand over to the base. Bounds and marker are worked out from m_Pos at each call.
 */
#include "VerbanoIntervall.h"

#include <IRTS.h>
#include <ISZ_DrawSelfParameter.h>
#include <Pixelwerk.h>
#include <RtsGlobals.h>
#include <SCOVersion.h>

#include <iterator>
#include <new>

namespace
{
const char* const s_Groups[] = {"Scripting", nullptr};
} // namespace

VerbanoIntervall::VerbanoIntervall(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : Verbano(objectGUID, classGUID, descriptor)
{
    // The base constructor has already run, so these assignments replace its values; loading
    // replaces them again with the stored ones.
    m_bDeactivateAfterRun = false;
    m_dwRunIntervall = DefaultIntervall;
}

int VerbanoIntervall::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    if (storage->IsLoading() && version.GetVersion() != Version)
        return 0;
    // Loading reads in the order in which saving wrote: version, interval, flag, then the base
    // class's record. Adding or moving a field shifts everything after it and needs a new Version,
    // so that the test above refuses older records.
    if (!m_dwRunIntervall.Serialize(storage) || !m_bDeactivateAfterRun.Serialize(storage))
        return 0;
    return Verbano::Serialize(storage);
}

bool VerbanoIntervall::IsPosValid()
{
    return true;
}

DWORD VerbanoIntervall::OnFallAsleep()
{
    return IsActive() ? 1000 : 0;
}

bool VerbanoIntervall::OnCopyObject(Handle& copy)
{
    // Needs room for each row of the table in ClassAttributes: the loop stops at two, so a third
    // row would be left out of the copy without an error.
    Attribute rows[2];
    DWORD count = 0;
    while (count < std::size(rows) && ClassAttributes(this, count, &rows[count], nullptr, false))
        ++count;
    if (!CopyRows(rows, count, copy))
        return false;
    return Verbano::OnCopyObject(copy);
}

bool VerbanoIntervall::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    const Attribute rows[] = {
        {DT_DWORD, 1, "RunIntervall", true, true, true, GetRunIntervallX, SetRunIntervallX},
        {DT_BOOL, 1, "DeactivateAfterRun", true, true, true, GetDeactivateAfterRunX, SetDeactivateAfterRunX},
    };
    return WalkAttributes(rows, std::size(rows), "VerbanoIntervall", object, index, out, className, withBases,
                          &Verbano::ClassAttributes);
}

bool VerbanoIntervall::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool VerbanoIntervall::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts in the base table, so this class's own two rows are not counted in the index.
    return Verbano::ClassAttributes(this, index, out, className, true);
}

bool VerbanoIntervall::QueryInterface(DWORD interfaceId, void** out)
{
    // Each interface is a separate base subobject with its own address, so the cast has to pick it
    // before the pointer is passed on untyped.
    if (interfaceId == ID_ISCO_BoundingBox)
        return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
    if (interfaceId == ID_ISCO_SZDrawSelf)
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    return Verbano::QueryInterface(interfaceId, out);
}

void VerbanoIntervall::ReleaseInterface()
{
    Verbano::ReleaseInterface();
}

void VerbanoIntervall::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    if (!min || !max)
        return;
    *min = m_Pos.m_Translation;
    *max = m_Pos.m_Translation;
}

void VerbanoIntervall::GetBSphere(_Point3<float>* centre, float* radius)
{
    if (centre)
        *centre = m_Pos.m_Translation;
    if (radius)
        *radius = SphereRadius;
}

void VerbanoIntervall::PotentiallyVisible() {}

void VerbanoIntervall::Draw3D(ISZ_DrawSelfParameter* parameter)
{
    if (parameter)
        parameter->GetCamera();
    if (!RE || !REU)
        return;
    RE->SetShadeMode(1);
    RE->SetCullMode(2);
    RE->SetZBufferState(true, false, 1);
    RE->SetStageOperation(0, 0);
    RE->SetStageOperation(1, 0);
    RE->SetAlphaBlend(true, 4, 5);
    const _Point3<float>& p = m_Pos.m_Translation;
    // The marker is 32 units high with the position a quarter of the way up: at z = 100 it reaches
    // from 92 to 124.
    const _Point3<float> bottom(p.x, p.y, p.z - 8.0f);
    const _Point3<float> top(p.x, p.y, p.z + 24.0f);
    const float colour[4] = {0.6f, 0.0f, 0.6f, 0.22f};
    REU->DrawColoredCylinder(bottom, top, 16.0f, 1.0f, colour, 1);
    // The other side of the cone.
    RE->SetCullMode(1);
    REU->DrawColoredCylinder(bottom, top, 16.0f, 1.0f, colour, 1);
}

void VerbanoIntervall::Draw2D(ISZ_DrawSelfParameter*) {}

VerbanoIntervallFactory::VerbanoIntervallFactory() : RtsObjectFactory("VerbanoIntervall") {}

int VerbanoIntervallFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* VerbanoIntervallFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null instead of throwing when memory runs out.
    return new (std::nothrow) VerbanoIntervall(objectGUID, classGUID, descriptor);
}

_GUID VerbanoIntervallFactory::GetClassGUID()
{
    return CLSID_VerbanoIntervall;
}

CSCOVersion VerbanoIntervallFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* VerbanoIntervallFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
