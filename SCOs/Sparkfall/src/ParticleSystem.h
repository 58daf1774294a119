// _CParticleSystem_Array: the common base of the particle systems. It owns the particle array,
// the attributes both systems share, the texture, the stored form, the update and death pass
// with its hand-over of dying particles to a recycler, and the drawing of the quads.
#pragma once

#include <ISCO_AssetInfo.h>
#include <ISCO_DrawSelf3D.h>
#include <ISCO_SZDrawSelf.h>
#include <ISCO_SparkfallSystem.h>
#include <Position.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <SparkfallParticles.h>

struct CRECamera;

// An internal base the systems keep for their table layout; never offered as an interface.
class _CParticleSystem
{
public:
    virtual ~_CParticleSystem() = default;
    virtual void Notify(Handle, DWORD) {}
};

class _CParticleSystem_Array : public RtsObject,
                               public ISCO_DrawSelf3D,
                               public _CParticleSystem,
                               public ISCO_SparkfallSystem,
                               public ISCO_SZDrawSelf,
                               public ISCO_AssetInfo
{
public:
    static constexpr int Version = 1;
    // Also the size of the frame array every system shares.
    static constexpr DWORD MaxCount = 8000;

    _CParticleSystem_Array(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    _CParticleSystem_Array(const _CParticleSystem_Array&) = delete;
    _CParticleSystem_Array& operator=(const _CParticleSystem_Array&) = delete;
    ~_CParticleSystem_Array() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD time) override;
    void AfterLoad() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // The accessor pairs: each copies the field out or in and returns true (false for a null
    // pointer).
    virtual bool GetRecycler(void* value);
    virtual bool SetRecycler(void* value);
    virtual bool GetActiveCount(void* value);
    virtual bool SetActiveCount(void* value);
    virtual bool GetDeathMultiplier(void* value);
    virtual bool SetDeathMultiplier(void* value);
    virtual bool GetPhaseFac(void* value);
    virtual bool SetPhaseFac(void* value);
    virtual bool GetBlendMode(void* value);
    virtual bool SetBlendMode(void* value);
    virtual bool GetLastTimeStamp(void* value);
    virtual bool SetLastTimeStamp(void* value);
    virtual bool GetStartTime(void* value);
    virtual bool SetStartTime(void* value);
    virtual bool GetBoundingMidPoint(void* value);
    virtual bool SetBoundingMidPoint(void* value);
    virtual bool GetStartActivator(void* value);
    virtual bool SetStartActivator(void* value);
    virtual bool GetEndActivator(void* value);
    virtual bool SetEndActivator(void* value);
    virtual bool GetParticleOrientation(void* value);
    virtual bool SetParticleOrientation(void* value);
    virtual bool GetParticleOriented(void* value);
    virtual bool SetParticleOriented(void* value);
    // Fills the frame records of the stored particles first <= i < end for the time now.
    virtual void PreRenderCalc(DWORD now, DWORD first, DWORD end);

    DWORD GetCount() const { return m_dwCount; }
    bool SetCount(DWORD count);
    float GetBoundingRadius() const { return m_fBoundingRadius; }
    bool SetBoundingRadius(float radius);
    const char* GetFileName() const { return m_szFileName; }
    bool SetFileName(const char* name);

    // ISCO_BoundingBox / ISCO_DrawSelf3D
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;
    void Render(const CRECamera& camera) override;
    void RenderTransparent(const CRECamera& camera) override;
    bool IsTransparent() override;

    // ISCO_AssetInfo: the texture file once; false.
    bool GetAssetInfo(AssetInfoCallback callback) override;

    // Appends one particle; false when the array is full or a modifier forbids the position.
    bool EmitParticle(const _Point3<float>& position, const _Point3<float>& velocity, DWORD birth, std::uint16_t life);
    // Whether every modifier child lets a particle be born at the position.
    bool EmitParticleAllowed(const _Point3<float>& position);
    void LetModifiersWork(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count);
    // The frame's update and death pass: frame records, modifiers, deaths with their hand-over
    // to the recycler, the end activator. The drawing uses the first ActiveCount frame records.
    void UpdateParticles(DWORD now);

    DWORD ActiveCount() const { return m_dwActiveCount; }
    const CParticleSingle* Particles() const { return m_pParticles; }
    CParticleSingle* Particles() { return m_pParticles; }
    int Texture() const { return m_iTexture; }
    bool TextureValid() const { return m_bTextureValid; }
    DWORD BlendMode() const { return m_dwBlendMode; }
    char PhaseFac() const { return m_cPhaseFac; }
    DWORD LastTimeStamp() const { return m_dwLastTimeStamp; }
    DWORD StartTime() const { return m_dwStartTime; }

    // The frame records every system shares, 8000 of them.
    static CParticleSingleProcessed* Processed();
    // Where the particle is at time now.
    static _Point3<float> PositionAt(const CParticleSingle& particle, DWORD now);

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

protected:
    bool OnSetCount();
    bool OnSetFileName();
    // Reports a refused stored record.
    void RefuseStream(const char* className, int version);
    void ActivateTarget(const Handle& target);
    // The marker of the particle volume, drawn in editing mode by both systems.
    void DrawVolumeMarker(class ISZ_DrawSelfParameter* parameter);

    Handle m_hRecycler;
    DWORD m_dwActiveCount = 0;
    DWORD m_dwDeathMultiplier = 1;
    char m_cPhaseFac = '1';
    DWORD m_dwLastTimeStamp = 0;
    DWORD m_dwStartTime = 0;
    CPosition m_BoundingMidPoint;
    Handle m_hStartActivator;
    Handle m_hEndActivator;
    CPosition m_ParticleOrientation;
    bool m_bParticleOriented = false;
    DWORD m_dwCount = 100;
    float m_fBoundingRadius = 320.0f;
    char m_szFileName[256] = {};
    DWORD m_dwBlendMode = 0;
    bool m_bTextureValid = false;
    CParticleSingle* m_pParticles = nullptr;
    int m_iTexture = -1;

private:
    void DrawQuads(const CRECamera& camera);
};

// The abstract container's factory: it makes no objects.
class CParticleSystem_ArrayFactory : public RtsObjectFactory
{
public:
    CParticleSystem_ArrayFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// The factories of the concrete classes: name, GUID, version, group "Effects"; the stored
// factory record is its version, which must match.
class CSparkfallFactory : public RtsObjectFactory
{
public:
    using Maker = RtsObject* (*)(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    CSparkfallFactory(const char* name, const _GUID& guid, int version, Maker maker);
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;

private:
    _GUID m_Guid;
    int m_iVersion;
    Maker m_pMaker;
};

// {8E122241-6945-11D4-A5BD-009027A28363}
constexpr _GUID CLSID_CParticleSystem_Array = {
    0x8E122241, 0x6945, 0x11D4, {0xA5, 0xBD, 0x00, 0x90, 0x27, 0xA2, 0x83, 0x63}};
// The classes of the library share the last parts of their GUIDs.
constexpr _GUID SparkfallClassGuid(std::uint32_t first)
{
    return _GUID{first, 0x62E4, 0x11D4, {0xA5, 0xBD, 0x00, 0x90, 0x27, 0xA2, 0x83, 0x63}};
}
