// The two particle systems: the spray, which makes its own particles each frame in an emitter
// volume about the object, and the recycler, which is fed one particle a call from outside
// (the death pass of another system).
#pragma once

#include "ParticleSystem.h"

#include <ISCO_SparkfallSystem_Recycler.h>

// Keeps its number of particles by time: Run needs the game time on each call and remembers the
// last one, and the fraction of a birth left over is carried in m_fBirthError.
class SCOParticleEmitterSpray : public _CParticleSystem_Array
{
public:
    // The highest stream version Serialize accepts on loading, and the one it writes. Raise it
    // whenever the order or the set of stored fields changes.
    static constexpr int Version = 1;

    SCOParticleEmitterSpray(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    int Serialize(IClassStorage* storage) override;
    // Makes the births due since the last call. It must run even before the start time, so that
    // the time stamp keeps up.
    DWORD Run(DWORD now) override;
    void PreRenderCalc(DWORD now, DWORD first, DWORD end) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter* parameter) override;

    virtual bool GetdwCount(void* value);
    virtual bool SetdwCount(void* value);
    virtual bool GetParticleSize(void* value);
    virtual bool SetParticleSize(void* value);
    virtual bool GetParticleSizeVariation(void* value);
    virtual bool SetParticleSizeVariation(void* value);
    virtual bool GetBirthRate(void* value);
    virtual bool SetBirthRate(void* value);
    virtual bool GetBirthError(void* value);
    virtual bool SetBirthError(void* value);
    virtual bool GetParticleLife(void* value);
    virtual bool SetParticleLife(void* value);
    virtual bool GetParticleLifeVariation(void* value);
    virtual bool SetParticleLifeVariation(void* value);
    virtual bool GetDirection(void* value);
    virtual bool SetDirection(void* value);
    virtual bool GetDirectionVariation(void* value);
    virtual bool SetDirectionVariation(void* value);
    virtual bool GetEmitterSize(void* value);
    virtual bool SetEmitterSize(void* value);
    virtual bool GetEmitterShape(void* value);
    virtual bool SetEmitterShape(void* value);
    virtual bool GetColor(void* value);
    virtual bool SetColor(void* value);

    float BirthError() const { return m_fBirthError; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

private:
    // Returns false, with nothing drawn, when m_dwCount particles are live; Run then leaves that
    // birth in the carry.
    bool EmitOne(DWORD birth);

    // Half the edge of the drawn square, in world units.
    float m_fParticleSize = 15.0f;
    float m_fParticleSizeVariation = 0.0f;
    // Births per millisecond; 0 derives the rate from count and life, so count 100 and life 1000
    // give 0.1.
    float m_fBirthRate = 0.0f;
    // Births owed but not yet made. It is a fraction below 1 unless births were refused, and it is
    // saved with the object.
    float m_fBirthError = 0.0f;
    // Mean life in milliseconds. The variation below is the greatest distance from it, and a sum
    // below 0 becomes 0.
    DWORD m_dwParticleLife = 1000;
    DWORD m_dwParticleLifeVariation = 0;
    // Mean velocity in the object's own axes, in world units per millisecond; the object's
    // rotation is applied at birth.
    CPosition m_Direction;
    CPosition m_DirectionVariation;
    // Scales the random offset on each axis, measured from the object's centre; 0 makes the
    // emitter flat on that axis.
    CPosition m_EmitterSize;
    // '1' is the ellipsoid; any other character counts as the box.
    char m_cEmitterShape = '0';
    DWORD m_dwColor = 0x00FFFFFF;
};

// The override of the three-argument EmitParticle would hide the base class's four-argument one,
// which is why the class brings that name back with a using declaration.
class SCOParticleEmitterRecycler : public _CParticleSystem_Array, public ISCO_SparkfallSystem_Recycler
{
public:
    // Counted apart from the spray's version, as the two streams hold different fields.
    static constexpr int Version = 1;

    SCOParticleEmitterRecycler(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    int Serialize(IClassStorage* storage) override;
    // Makes no particles, and leaves the time stamp alone.
    DWORD Run(DWORD now) override;
    bool IsPosValid() override;
    void PreRenderCalc(DWORD now, DWORD first, DWORD end) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void ReleaseInterface() override;
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter* parameter) override;

    // ISCO_SparkfallSystem_Recycler
    bool EmitParticle(tagVector position, tagVector direction, DWORD birth) override;
    using _CParticleSystem_Array::EmitParticle;

    virtual bool GetParticleSize(void* value);
    virtual bool SetParticleSize(void* value);
    virtual bool GetParticleSizeVariation(void* value);
    virtual bool SetParticleSizeVariation(void* value);
    virtual bool GetParticleLife(void* value);
    virtual bool SetParticleLife(void* value);
    virtual bool GetParticleLifeVariation(void* value);
    virtual bool SetParticleLifeVariation(void* value);
    virtual bool GetDirection(void* value);
    virtual bool SetDirection(void* value);
    virtual bool GetDirectionVariation(void* value);
    virtual bool SetDirectionVariation(void* value);
    virtual bool GetColor(void* value);
    virtual bool SetColor(void* value);

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

private:
    float m_fParticleSize = 1.0f;
    float m_fParticleSizeVariation = 0.0f;
    // Mean life in milliseconds, counted from the birth time the caller gives and not from the
    // call.
    DWORD m_dwParticleLife = 500;
    DWORD m_dwParticleLifeVariation = 0;
    // Velocity added to the one the caller passes, in the object's own axes. The constructor sets
    // it to 1 along z, so it must be set to 0 for particles that should keep just the caller's
    // velocity.
    CPosition m_Direction;
    CPosition m_DirectionVariation;
    // Read anew for each frame and not stored with the particle, so a new colour applies to live
    // particles at once.
    DWORD m_dwColor = 0x00FFFFFF;
};
