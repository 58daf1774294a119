// The particle modifiers: child objects of a particle system that change its particles' frame
// records each frame (wind, phase, size, death shape, colour, drag, orbit, fade). They keep no
// state per particle; each frame is worked out from the stored birth record and the time.
#pragma once

#include <ISCO_SparkfallModifier.h>
#include <Position.h>
#include <RtsObject.h>

// Gives a particle system's modifiers one common base and defines the eight concrete kinds. The
// system walks its child list, asks each child for the modifier interface, makes one call and
// releases it. EmitParticleAllowed is asked before a particle is stored; RefreshData runs in each
// update over all active particles. The frame records are shared, so a later child works on what
// an earlier one wrote, and the order of the children can change the picture.
class CParticleModifier : public ISCO_SparkfallModifier, public RtsObject
{
public:
    CParticleModifier(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    // The system asks this before the particle has a record, so the answer can rest on the birth
    // position but not on velocity, life or age.
    bool EmitParticleAllowed(_Point3<float> position) override;
    // The system casts the returned void pointer straight to ISCO_SparkfallModifier*. What is
    // handed out for that interface must therefore be the address of that base, which can differ
    // from the address of the RtsObject part.
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    // The system makes this call through the modifier interface, once after each successful query.
    void ReleaseInterface() override;
    bool IsPosValid() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    // Static, with the object as its first argument, so that its address fits a plain function
    // pointer such as the one Walk returns.
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

protected:
    // Reads or writes the version; false (and a message) for a stored version outside
    // minimum..own. stored receives the version read.
    bool SerializeVersion(IClassStorage* storage, int own, int minimum, const char* className, int* stored);
    virtual AttributeWalk Walk() const { return &CParticleModifier::ClassAttributes; }
};

class SCOParticleModifier_Wind : public CParticleModifier
{
public:
    // Belongs to this class's own record. The classes count separately: Phase and Size stand at 2,
    // Fade at 3 and the other five at 1.
    static constexpr int Version = 1;
    SCOParticleModifier_Wind(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // Has the signature of the Maker pointer that CSparkfallFactory keeps and calls from New. A
    // constructor has no address to store there, so each class needs such a static function.
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    int Serialize(IClassStorage* storage) override;
    // processed[i] and particles[i] describe the same particle for i below count, and count may be
    // 0. The records arrive with the position on the straight flight path, size 1, colour
    // 0x00FFFFFF and phase 0, plus what earlier modifiers changed. A death moves the last particle
    // into the freed slot, so an index does not name the same particle from frame to frame.
    void RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count,
                     DWORD blendMode) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    // The accessors of the table's rows, in its order.
    virtual bool GetDirection(void* value);
    virtual bool SetDirection(void* value);

    CPosition m_Direction;
};

class SCOParticleModifier_Phase : public CParticleModifier
{
public:
    // With a version above 1, SerializeVersion can be given a lower minimum to let an older record
    // in; its stored argument then tells which layout has to be read.
    static constexpr int Version = 2;
    SCOParticleModifier_Phase(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    int Serialize(IClassStorage* storage) override;
    void RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count,
                     DWORD blendMode) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    // The accessors of the table's rows, in its order.
    virtual bool GetMethod(void* value);
    virtual bool SetMethod(void* value);
    virtual bool GetPhaseCountBits(void* value);
    virtual bool SetPhaseCountBits(void* value);
    virtual bool GetTime(void* value);
    virtual bool SetTime(void* value);
    virtual bool GetRelativeTime(void* value);
    virtual bool SetRelativeTime(void* value);

    // The draw code masks a phase with 3 for the 2 x 2 atlas and with 15 for the 4 x 4 one. Two
    // bits of phase thus reach all four cells of the first, and four bits all sixteen of the
    // second.
    DWORD m_dwPhaseCountBits = 2;
    float m_fTime = 0.5f;
    bool m_bRelativeTime = true;
    DWORD m_dwMethod = 0;
};

class SCOParticleModifier_Size : public CParticleModifier
{
public:
    static constexpr int Version = 2;
    SCOParticleModifier_Size(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    int Serialize(IClassStorage* storage) override;
    void RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count,
                     DWORD blendMode) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    // The accessors of the table's rows, in its order.
    virtual bool GetMethod(void* value);
    virtual bool SetMethod(void* value);
    virtual bool GetTime(void* value);
    virtual bool SetTime(void* value);
    virtual bool GetRelativeTime(void* value);
    virtual bool SetRelativeTime(void* value);
    virtual bool GetAddSize(void* value);
    virtual bool SetAddSize(void* value);

    float m_fTime = 2.0f;
    bool m_bRelativeTime = true;
    // The draw code takes a record's size as half the edge of its quad, so 1 more in size makes
    // the quad 2 units wider. Each frame begins again at size 1, so growth has to be added in full
    // each time.
    float m_fAddSize = 10.0f;
    DWORD m_dwMethod = 2;
};

class SCOParticleModifier_DeathShape : public CParticleModifier
{
public:
    static constexpr int Version = 1;
    SCOParticleModifier_DeathShape(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    int Serialize(IClassStorage* storage) override;
    // RefreshData returns nothing, so a modifier can end a particle only through the data. The
    // system tests for deaths after all modifiers have run, using the position in processed and
    // birth plus life in particles; a change to either counts in the same update.
    void RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count,
                     DWORD blendMode) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    // The accessors of the table's rows, in its order.
    virtual bool GetSize(void* value);
    virtual bool SetSize(void* value);
    virtual bool GetPlane(void* value);
    virtual bool SetPlane(void* value);
    virtual bool GetMethod(void* value);
    virtual bool SetMethod(void* value);
    virtual bool GetShape(void* value);
    virtual bool SetShape(void* value);

    // The only class here that overrides the birth gate again. One false answer ends the system's
    // walk over its children, and the particle is not stored.
    bool EmitParticleAllowed(_Point3<float> position) override;
    // Const, so a test leaves the size, plane, method and shape settings as they were.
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
    SCOParticleModifier_Color(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    int Serialize(IClassStorage* storage) override;
    void RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count,
                     DWORD blendMode) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    // The accessors of the table's rows, in its order.
    virtual bool GetMethod(void* value);
    virtual bool SetMethod(void* value);
    virtual bool GetStartColor(void* value);
    virtual bool SetStartColor(void* value);
    virtual bool GetEndColor(void* value);
    virtual bool SetEndColor(void* value);

    // The draw code copies a record's colour unchanged into the diffuse value of all four
    // vertices, top byte included. PreRenderCalc leaves that byte at 0, so a modifier that wants
    // another value there has to write it.
    DWORD m_dwStartColor = 0;
    DWORD m_dwEndColor = 0;
    DWORD m_dwMethod = 1;
};

class SCOParticleModifier_Drag : public CParticleModifier
{
public:
    static constexpr int Version = 1;
    SCOParticleModifier_Drag(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    int Serialize(IClassStorage* storage) override;
    void RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count,
                     DWORD blendMode) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    // The accessors of the table's rows, in its order.
    virtual bool GetReferenceObject(void* value);
    virtual bool SetReferenceObject(void* value);
    virtual bool GetOffset(void* value);
    virtual bool SetOffset(void* value);
    virtual bool GetRefObjectSourcePos(void* value);
    virtual bool SetRefObjectSourcePos(void* value);
    virtual bool GetInitDone(void* value);
    virtual bool SetInitDone(void* value);

    // A Handle stands for a GUID and owns nothing. It can be null, so it needs a check before the
    // object behind it is used.
    Handle m_hReferenceObject;
    CPosition m_Offset;
    CPosition m_RefObjectSourcePos;
    // One flag for the whole modifier, not one per particle. Like m_RefObjectSourcePos it lives on
    // between frames, while the frame records are written anew each time, and it can also be set
    // from outside through its accessor.
    bool m_bInitDone = false;
};

class SCOParticleModifier_Orbit : public CParticleModifier
{
public:
    static constexpr int Version = 1;
    SCOParticleModifier_Orbit(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    int Serialize(IClassStorage* storage) override;
    // A shifted position is not carried over to the next frame, because PreRenderCalc starts again
    // from the birth position and velocity. An offset must therefore be the whole one for the
    // particle's present age, not a step since the last frame. The shifted position also goes into
    // the bounding sphere test, so a wide path can end a particle before its life is over.
    void RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count,
                     DWORD blendMode) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    // The accessors of the table's rows, in its order.
    virtual bool GetCircleRadius(void* value);
    virtual bool SetCircleRadius(void* value);
    virtual bool GetSpeed(void* value);
    virtual bool SetSpeed(void* value);
    virtual bool GetUpDownMovement(void* value);
    virtual bool SetUpDownMovement(void* value);
    virtual bool GetRadiusEnlargement(void* value);
    virtual bool SetRadiusEnlargement(void* value);

    float m_fCircleRadius = 1.0f;
    float m_fSpeed = 0.1f;
    float m_fUpDownMovement = 0.0f;
    float m_fRadiusEnlargement = 0.0f;
};

class SCOParticleModifier_Fade : public CParticleModifier
{
public:
    static constexpr int Version = 3;
    SCOParticleModifier_Fade(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    int Serialize(IClassStorage* storage) override;
    // blendMode is the system's own mode, which picks the pair of blend factors for the draw. The
    // same colour can look different from mode to mode, so a change of colour may have to depend
    // on it.
    void RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count,
                     DWORD blendMode) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    // The accessors of the table's rows, in its order.
    virtual bool GetFadingStartTime(void* value);
    virtual bool SetFadingStartTime(void* value);
    virtual bool GetRelativeTime(void* value);
    virtual bool SetRelativeTime(void* value);

    float m_fFadingStartTime = 0.0f;
    bool m_bRelativeTime = true;
};
