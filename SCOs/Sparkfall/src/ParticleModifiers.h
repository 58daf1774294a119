// The particle modifiers: child objects of a particle system that change its particles' frame
// records each frame (wind, phase, size, death shape, colour, drag, orbit, fade). They keep no
// state per particle; each frame is worked out from the stored birth record and the time.
#pragma once

#include <ISCO_SparkfallModifier.h>
#include <Position.h>
#include <RtsObject.h>

class CParticleModifier : public ISCO_SparkfallModifier, public RtsObject
{
public:
    CParticleModifier(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    bool EmitParticleAllowed(_Point3<float> position) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;
    bool IsPosValid() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

protected:
    // Reads or writes the version; false (and a message) for a stored version outside
    // minimum..own. stored receives the version read.
    bool SerializeVersion(IClassStorage* storage, int own, int minimum, const char* className, int* stored);
    virtual AttributeWalk Walk() const { return &CParticleModifier::ClassAttributes; }
};

#define SPARKFALL_MODIFIER_COMMON(Class)                                                                              \
    Class(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);                               \
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);              \
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);      \
    int Serialize(IClassStorage* storage) override;                                                                   \
    void RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count,         \
                     DWORD blendMode) override;                                                                       \
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override

class SCOParticleModifier_Wind : public CParticleModifier
{
public:
    static constexpr int Version = 1;
    SPARKFALL_MODIFIER_COMMON(SCOParticleModifier_Wind);
    CPosition m_Direction;
};

class SCOParticleModifier_Phase : public CParticleModifier
{
public:
    static constexpr int Version = 2;
    SPARKFALL_MODIFIER_COMMON(SCOParticleModifier_Phase);
    DWORD m_dwPhaseCountBits = 2;
    float m_fTime = 0.5f;
    bool m_bRelativeTime = true;
    DWORD m_dwMethod = 0;
};

class SCOParticleModifier_Size : public CParticleModifier
{
public:
    static constexpr int Version = 2;
    SPARKFALL_MODIFIER_COMMON(SCOParticleModifier_Size);
    float m_fTime = 2.0f;
    bool m_bRelativeTime = true;
    float m_fAddSize = 10.0f;
    DWORD m_dwMethod = 2;
};

class SCOParticleModifier_DeathShape : public CParticleModifier
{
public:
    static constexpr int Version = 1;
    SPARKFALL_MODIFIER_COMMON(SCOParticleModifier_DeathShape);
    bool EmitParticleAllowed(_Point3<float> position) override;
    bool Inside(const _Point3<float>& q) const;
    CPosition m_Size;
    CPosition m_Plane;
    DWORD m_dwMethod = 2;
    DWORD m_dwShape = 0;
};

class SCOParticleModifier_Color : public CParticleModifier
{
public:
    static constexpr int Version = 1;
    SPARKFALL_MODIFIER_COMMON(SCOParticleModifier_Color);
    DWORD m_dwStartColor = 0;
    DWORD m_dwEndColor = 0;
    DWORD m_dwMethod = 1;
};

class SCOParticleModifier_Drag : public CParticleModifier
{
public:
    static constexpr int Version = 1;
    SPARKFALL_MODIFIER_COMMON(SCOParticleModifier_Drag);
    Handle m_hReferenceObject;
    CPosition m_Offset;
    CPosition m_RefObjectSourcePos;
    bool m_bInitDone = false;
};

class SCOParticleModifier_Orbit : public CParticleModifier
{
public:
    static constexpr int Version = 1;
    SPARKFALL_MODIFIER_COMMON(SCOParticleModifier_Orbit);
    float m_fCircleRadius = 1.0f;
    float m_fSpeed = 0.1f;
    float m_fUpDownMovement = 0.0f;
    float m_fRadiusEnlargement = 0.0f;
};

class SCOParticleModifier_Fade : public CParticleModifier
{
public:
    static constexpr int Version = 3;
    SPARKFALL_MODIFIER_COMMON(SCOParticleModifier_Fade);
    float m_fFadingStartTime = 0.0f;
    bool m_bRelativeTime = true;
};

#undef SPARKFALL_MODIFIER_COMMON
