// The sound objects heard without a place: Klangobj2d plays its file as a 2D sample and
// KlangobjStream as a stream, both with a pan. They start when activated, run every frame while
// the sound plays and deactivate themselves when it has ended. KlangobjPanned holds what the two
// share: the pan and the one algorithm, told apart by class name and sound type.
#pragma once

#include "Klangobj.h"

class KlangobjPanned : public Klangobj
{
public:
    // RtsObject
    void Activate(Handle activator, DWORD time) override;
    void Deactivate(Handle deactivator, DWORD time) override;
    DWORD Run(DWORD now) override;
    DWORD OnWakeUp() override;
    DWORD OnFallAsleep() override;

    // Klangobj
    bool RestoreHandle() override;
    void DiscardHandle() override;

    bool IsPlaying() override;
    bool Is2D() override;

    bool SetPanning(const float* pan);
    float GetPanning() const { return m_fPan; }

    static bool SetPanningX(RtsObject* object, void* value);

protected:
    KlangobjPanned(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor, const char* className,
                   int soundType);
    KlangobjPanned(const KlangobjPanned& other) = default;
    KlangobjPanned& operator=(const KlangobjPanned& other) = default;
    ~KlangobjPanned() override;

    // The version word and the pan, then the base's stream; exactly the class's version is read.
    int SerializePanned(IClassStorage* storage, int ownVersion);
    // The one row before the base rows.
    static bool PannedAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases,
                                 const char* ownClassName);

    const char* m_pszClassName;
    int m_iSoundType;
    CVar<float> m_fPan;
};

class Klangobj2d : public KlangobjPanned
{
public:
    static constexpr int Version = 2;

    Klangobj2d(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    Klangobj2d(const Klangobj2d& other) = default;
    Klangobj2d& operator=(const Klangobj2d& other) = default;
    ~Klangobj2d() override;

    int Serialize(IClassStorage* storage) override;
    DWORD OnWakeUp() override;
    bool OnCopyObject(Handle& copy) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
};

class KlangobjStream : public KlangobjPanned
{
public:
    static constexpr int Version = 1;

    KlangobjStream(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    KlangobjStream(const KlangobjStream& other) = default;
    KlangobjStream& operator=(const KlangobjStream& other) = default;
    ~KlangobjStream() override;

    int Serialize(IClassStorage* storage) override;
    bool OnCopyObject(Handle& copy) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
};

class Klangobj2dFactory : public RtsObjectFactory
{
public:
    Klangobj2dFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

class KlangobjStreamFactory : public RtsObjectFactory
{
public:
    KlangobjStreamFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// A factory record that holds the version only.
int SerializeVersionOnly(IClassStorage* storage, int version);
// The group list of every sound class but the base.
const char* SoundGroup(DWORD i);

// {4431D802-6314-11D4-AA4C-009027A283D7}
constexpr _GUID CLSID_Klangobj2d = {0x4431D802, 0x6314, 0x11D4, {0xAA, 0x4C, 0x00, 0x90, 0x27, 0xA2, 0x83, 0xD7}};
// {D7AA6E60-A529-11D4-AA4D-009027A283D7}
constexpr _GUID CLSID_KlangobjStream = {0xD7AA6E60, 0xA529, 0x11D4, {0xAA, 0x4D, 0x00, 0x90, 0x27, 0xA2, 0x83, 0xD7}};
