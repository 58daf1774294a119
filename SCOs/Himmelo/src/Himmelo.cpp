// The sky level's class: construction, attribute table and accessors, stored form, interface
// query and factory.
#include "Himmelo.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <RtsMessage.h>
#include <StoredField.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace
{
// Connects the sky's attributes and stored record to the textures and meshes built from them.
// While an object loads, its fields are merely filled; AfterLoad then builds every texture set and
// mesh and marks the sky initialised before the level base takes over. From then on, setting a
// name reloads one texture set and setting a float rebuilds one mesh, while the speed vectors are
// just stored. Serialize uses one sequence of transfers for both saving and loading, so the order
// of those calls is the record format.
Himmelo* Self(RtsObject* o)
{
    // The cast is unchecked, so the rows built on it must be handed an object that really is a
    // Himmelo.
    return static_cast<Himmelo*>(o);
}

// Stored names beyond this length mark a damaged record rather than a long name.
constexpr DWORD MaxStoredName = 65536;

// The texture sets a name row reloads: the four layers by their number, then these.
constexpr int HorizonSet = Himmelo::LayerCount, UniverseSet = Himmelo::LayerCount + 1;

// Named arrays are needed because a string literal cannot be a template argument. Each spelling
// must match its row in the table, since the setters report this name through AttributeSet.
constexpr char kCloudTex0[] = "CloudTex0", kCloudTex1[] = "CloudTex1", kCloudScale0[] = "CloudScale0",
               kCloudScale1[] = "CloudScale1", kCloudHeight[] = "CloudHeight", kCloudOffset[] = "CloudOffset",
               kHellTex0[] = "HellTex0", kHellTex1[] = "HellTex1", kHellScale0[] = "HellScale0",
               kHellScale1[] = "HellScale1", kHellHeight[] = "HellHeight", kHellOffset[] = "HellOffset",
               kHorizonTex[] = "HorizonTex", kHorizonHeight[] = "HorizonHeight", kHorizonOffset[] = "HorizonOffset",
               kHorizonAngle[] = "HorizonAngle", kUniverseTex[] = "UniverseTex";

// The field is a template argument, so each row gets its own plain function. The caller's buffer
// must hold all 256 bytes, because the whole field is copied however short the name is.
template <char (Himmelo::*Field)[Himmelo::NameSize]> bool GetNameRow(RtsObject* o, void* v)
{
    if (!v)
        return false;
    char* out = static_cast<char*>(v);
    std::memcpy(out, Self(o)->*Field, Himmelo::NameSize);
    out[Himmelo::NameSize - 1] = '\0';
    return true;
}

// Stores a name cut to 255 characters and reloads the one texture set it belongs to. A null value
// acts as an empty name, which releases the old textures and loads none.
template <char (Himmelo::*Field)[Himmelo::NameSize], int Set, const char* Name> bool SetNameRow(RtsObject* o, void* v)
{
    Himmelo* sky = Self(o);
    char* field = sky->*Field;
    const char* text = v ? static_cast<const char*>(v) : "";
    const std::size_t n = strnlen(text, Himmelo::NameSize - 1);
    // memmove rather than memcpy, as the incoming text may lie inside the field itself.
    std::memmove(field, text, n);
    field[n] = '\0';
    if (sky->IsLevelInitialized())
    {
        // Set numbers 0 to 3 are the layers, 4 is the horizon and 5 the universe. HellTex1, for
        // example, passes Hell1, which is 3, and so reloads that layer alone.
        if (Set < Himmelo::LayerCount)
            sky->CreateLayerTexture(Set);
        else if (Set == HorizonSet)
            sky->CreateHorizonTextures();
        else
            sky->CreateUniverseTextures();
    }
    return AttributeSet(o, Name, true);
}

template <float Himmelo::*Field, void (Himmelo::*Rebuild)(), const char* Name> bool SetFloatRow(RtsObject* o, void* v)
{
    Himmelo* sky = Self(o);
    // When no value was copied in, the row still answers true but neither rebuilds the mesh nor
    // reports a change.
    if (!CopyAttributeIn(&(sky->*Field), v, sizeof(float)))
        return true;
    // Before initialisation the value is just kept, because AfterLoad builds the mesh later from
    // whatever the fields then hold. The rebuild must follow the copy, since it reads the field.
    if (sky->IsLevelInitialized())
        (sky->*Rebuild)();
    return AttributeSet(o, Name, true);
}

} // namespace

Himmelo::Himmelo(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : Stratovis(objectGUID, classGUID, descriptor)
{
    // The header gives this array no initial values, unlike the layer and universe handles. -1
    // means no texture, so a release before the first load finds no stray handle.
    for (int& handle : m_iHorizonTexture)
        handle = -1;
}

Himmelo::~Himmelo() = default;

// ---- vector accessors ------------------------------------------------------------------------

bool Himmelo::GetCloudSpeed0(void* v)
{
    CopyAttributeOut(v, &m_CloudSpeed0, sizeof(m_CloudSpeed0));
    return true;
}
bool Himmelo::SetCloudSpeed0(void* v)
{
    // No mesh depends on a speed, so unlike the float rows this setter and the three like it
    // rebuild nothing.
    CopyAttributeIn(&m_CloudSpeed0, v, sizeof(m_CloudSpeed0));
    return true;
}
bool Himmelo::GetCloudSpeed1(void* v)
{
    CopyAttributeOut(v, &m_CloudSpeed1, sizeof(m_CloudSpeed1));
    return true;
}
bool Himmelo::SetCloudSpeed1(void* v)
{
    CopyAttributeIn(&m_CloudSpeed1, v, sizeof(m_CloudSpeed1));
    return true;
}
bool Himmelo::GetHellSpeed0(void* v)
{
    CopyAttributeOut(v, &m_HellSpeed0, sizeof(m_HellSpeed0));
    return true;
}
bool Himmelo::SetHellSpeed0(void* v)
{
    CopyAttributeIn(&m_HellSpeed0, v, sizeof(m_HellSpeed0));
    return true;
}
bool Himmelo::GetHellSpeed1(void* v)
{
    CopyAttributeOut(v, &m_HellSpeed1, sizeof(m_HellSpeed1));
    return true;
}
bool Himmelo::SetHellSpeed1(void* v)
{
    CopyAttributeIn(&m_HellSpeed1, v, sizeof(m_HellSpeed1));
    return true;
}

// ---- attribute table -------------------------------------------------------------------------

bool Himmelo::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    using H = Himmelo;
    // Row order fixes the index by which callers address an attribute, so inserting a row shifts
    // those after it. Names and scales use setters that rebuild, speeds the plain accessor pairs.
    static const Attribute rows[] = {
        {DT_FILENAME, 1, "CloudTex0", true, true, true, GetNameRow<&H::m_szCloudTex0>,
         SetNameRow<&H::m_szCloudTex0, Cloud0, kCloudTex0>},
        {DT_FILENAME, 1, "CloudTex1", true, true, true, GetNameRow<&H::m_szCloudTex1>,
         SetNameRow<&H::m_szCloudTex1, Cloud1, kCloudTex1>},
        {DT_VECTOR, 1, "CloudSpeed0", true, true, true, GetRow<&H::GetCloudSpeed0>, SetRow<&H::SetCloudSpeed0>},
        {DT_VECTOR, 1, "CloudSpeed1", true, true, true, GetRow<&H::GetCloudSpeed1>, SetRow<&H::SetCloudSpeed1>},
        {DT_FLOAT, 1, "CloudScale0", true, true, true, GetRow<&H::m_fCloudScale0>,
         SetFloatRow<&H::m_fCloudScale0, &H::CreateCloudDome, kCloudScale0>},
        {DT_FLOAT, 1, "CloudScale1", true, true, true, GetRow<&H::m_fCloudScale1>,
         SetFloatRow<&H::m_fCloudScale1, &H::CreateCloudDome, kCloudScale1>},
        {DT_FLOAT, 1, "CloudHeight", true, true, true, GetRow<&H::m_fCloudHeight>,
         SetFloatRow<&H::m_fCloudHeight, &H::CreateCloudDome, kCloudHeight>},
        {DT_FLOAT, 1, "CloudOffset", true, true, true, GetRow<&H::m_fCloudOffset>,
         SetFloatRow<&H::m_fCloudOffset, &H::CreateCloudDome, kCloudOffset>},
        {DT_FILENAME, 1, "HellTex0", true, true, true, GetNameRow<&H::m_szHellTex0>,
         SetNameRow<&H::m_szHellTex0, Hell0, kHellTex0>},
        {DT_FILENAME, 1, "HellTex1", true, true, true, GetNameRow<&H::m_szHellTex1>,
         SetNameRow<&H::m_szHellTex1, Hell1, kHellTex1>},
        {DT_VECTOR, 1, "HellSpeed0", true, true, true, GetRow<&H::GetHellSpeed0>, SetRow<&H::SetHellSpeed0>},
        {DT_VECTOR, 1, "HellSpeed1", true, true, true, GetRow<&H::GetHellSpeed1>, SetRow<&H::SetHellSpeed1>},
        {DT_FLOAT, 1, "HellScale0", true, true, true, GetRow<&H::m_fHellScale0>,
         SetFloatRow<&H::m_fHellScale0, &H::CreateHellBowl, kHellScale0>},
        {DT_FLOAT, 1, "HellScale1", true, true, true, GetRow<&H::m_fHellScale1>,
         SetFloatRow<&H::m_fHellScale1, &H::CreateHellBowl, kHellScale1>},
        {DT_FLOAT, 1, "HellHeight", true, true, true, GetRow<&H::m_fHellHeight>,
         SetFloatRow<&H::m_fHellHeight, &H::CreateHellBowl, kHellHeight>},
        {DT_FLOAT, 1, "HellOffset", true, true, true, GetRow<&H::m_fHellOffset>,
         SetFloatRow<&H::m_fHellOffset, &H::CreateHellBowl, kHellOffset>},
        {DT_FILENAME, 1, "HorizonTex", true, true, true, GetNameRow<&H::m_szHorizonTex>,
         SetNameRow<&H::m_szHorizonTex, HorizonSet, kHorizonTex>},
        {DT_FLOAT, 1, "HorizonHeight", true, true, true, GetRow<&H::m_fHorizonHeight>,
         SetFloatRow<&H::m_fHorizonHeight, &H::CreateHorizonBand, kHorizonHeight>},
        {DT_FLOAT, 1, "HorizonOffset", true, true, true, GetRow<&H::m_fHorizonOffset>,
         SetFloatRow<&H::m_fHorizonOffset, &H::CreateHorizonBand, kHorizonOffset>},
        {DT_FLOAT, 1, "HorizonAngle", true, true, true, GetRow<&H::m_fHorizonAngle>,
         SetFloatRow<&H::m_fHorizonAngle, &H::CreateHorizonBand, kHorizonAngle>},
        {DT_FILENAME, 1, "UniverseTex", false, false, true, GetNameRow<&H::m_szUniverseTex>,
         SetNameRow<&H::m_szUniverseTex, UniverseSet, kUniverseTex>},
    };
    // Cloud and hell have 8 rows each, the horizon 4 and the universe 1, which makes 21. Adding or
    // dropping a row fails the build until this number is changed too.
    static_assert(std::size(rows) == 21, "the sky has 21 attribute rows");
    return WalkAttributes(rows, DWORD(std::size(rows)), "Himmelo", object, index, out, className, withBases,
                          &Stratovis::ClassAttributes);
}

bool Himmelo::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Himmelo::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at the base class's table, so none of the sky's own rows appear in the answer.
    return Stratovis::ClassAttributes(this, index, out, className, true);
}

bool Himmelo::QueryInterface(DWORD interfaceId, void** out)
{
    // A deleted object hands out no interfaces, not even those of its bases. The output is cleared
    // so that the caller is not left with an old pointer.
    if (GetDescriptor() && GetDescriptor()->IsDeleted())
    {
        if (out)
            *out = nullptr;
        return false;
    }
    if (interfaceId == ID_ISCO_AssetInfo)
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    return Stratovis::QueryInterface(interfaceId, out);
}

void Himmelo::ReleaseInterface()
{
    Stratovis::ReleaseInterface();
}

// ---- stored form -----------------------------------------------------------------------------

// A name as its length counting the NUL, then the bytes. Names stored longer than a field holds
// are cut to 255 characters on load, so the getters never copy past their 256-byte buffers.
int Himmelo::TransferName(IClassStorage* storage, char* name)
{
    if (!storage->IsLoading())
    {
        // The name "sky" is stored as the length 4 and then four bytes; an empty name as the
        // length 1 and a single NUL.
        DWORD length = DWORD(std::strlen(name) + 1);
        return Transfer(storage, length) && SUCCEEDED(storage->Write(name, length));
    }
    DWORD length = 0;
    if (!Transfer(storage, length))
        return 0;
    // Saving counts the NUL, so a length of 0 cannot come from a sound record. The upper limit is
    // tested before the buffer is allocated, so a damaged length cannot ask for gigabytes.
    if (length == 0 || length > MaxStoredName)
    {
        RtsMessage(0, "Himmelo::Serialize", "'%s': stored name of %u bytes refused", LevelName(), unsigned(length));
        return 0;
    }
    // The full stored length is read even if the name will be cut, which leaves the storage at the
    // start of the next field. The target name stays unchanged if the read fails.
    std::string text(length, '\0');
    if (FAILED(storage->Read(text.data(), length)))
        return 0;
    // Stops at the first NUL or at 255, so 300 stored characters keep their first 255. Bytes
    // without a NUL are still bounded, since std::string ends its data with one.
    const std::size_t n = strnlen(text.data(), NameSize - 1);
    std::memcpy(name, text.data(), n);
    name[n] = '\0';
    return 1;
}

int Himmelo::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    // Loading accepts exactly the current version, as there is no conversion from other layouts.
    // The test comes before any field is touched, so a refused record leaves the sky's attributes
    // as they were.
    if (storage->IsLoading() && version.GetVersion() != Version)
    {
        RtsMessage(0, "Himmelo::Serialize", "'%s': stored record of version %d refused", LevelName(),
                   version.GetVersion());
        return 0;
    }
    // These transfers run in both directions, so reordering, adding or removing one changes the
    // stored layout and calls for a new Version. A failure midway while loading leaves the earlier
    // fields already overwritten.
    if (!TransferName(storage, m_szCloudTex0) || !TransferName(storage, m_szCloudTex1) ||
        !Transfer(storage, m_CloudSpeed0) || !Transfer(storage, m_CloudSpeed1) || !Transfer(storage, m_fCloudScale0) ||
        !Transfer(storage, m_fCloudScale1) || !Transfer(storage, m_fCloudHeight) || !Transfer(storage, m_fCloudOffset))
        return 0;
    if (!TransferName(storage, m_szHellTex0) || !TransferName(storage, m_szHellTex1) ||
        !Transfer(storage, m_HellSpeed0) || !Transfer(storage, m_HellSpeed1) || !Transfer(storage, m_fHellScale0) ||
        !Transfer(storage, m_fHellScale1) || !Transfer(storage, m_fHellHeight) || !Transfer(storage, m_fHellOffset))
        return 0;
    if (!TransferName(storage, m_szHorizonTex) || !Transfer(storage, m_fHorizonHeight) ||
        !Transfer(storage, m_fHorizonOffset) || !Transfer(storage, m_fHorizonAngle) ||
        !TransferName(storage, m_szUniverseTex))
        return 0;
    // The base's part follows the sky's fields in the record, and its result becomes the result of
    // the whole.
    return Stratovis::Serialize(storage);
}

// ---- lifecycle -------------------------------------------------------------------------------

void Himmelo::AfterLoad()
{
    // The sky's own parts come first: the level base adds the objects that registered while the
    // sky was loading, and it may only do so once the sky answers as initialised.
    for (tagUV& offset : m_Scroll)
        offset = {0, 0};
    for (int layer = 0; layer < LayerCount; ++layer)
        CreateLayerTexture(layer);
    CreateHorizonTextures();
    CreateUniverseTextures();
    CreateCloudDome();
    CreateHellBowl();
    CreateHorizonBand();
    CreateUniverseCube();
    // IsLevelInitialized also needs the base's m_bInitialized, so this flag alone does not make
    // the sky answer as initialised. It is set after the last mesh is built, so that answer cannot
    // come while parts are still lacking.
    m_bSkyInitialized = true;
    Stratovis::AfterLoad();
    InitPrefix("SKY");
}

void Himmelo::OnBeforeDelete()
{
    // Textures go first, while the level base has not yet begun its own cleanup.
    ReleaseAllTextures();
    Stratovis::OnBeforeDelete();
}

// ---- factory ---------------------------------------------------------------------------------

namespace
{
// The null entry ends the list and must stay last when groups are added.
const char* const s_Groups[] = {"Level", nullptr};
}

HimmeloFactory::HimmeloFactory() : RtsObjectFactory("Himmelo") {}

int HimmeloFactory::Serialize(IClassStorage* storage)
{
    // The factory's record is a version and nothing else. A loaded version is not compared here;
    // Himmelo::Serialize does that for each sky.
    CSCOVersion version(Himmelo::Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* HimmeloFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // The new sky has default attributes and no textures or meshes; those wait for AfterLoad.
    return new Himmelo(objectGUID, classGUID, descriptor);
}

_GUID HimmeloFactory::GetClassGUID()
{
    return CLSID_Himmelo;
}

CSCOVersion HimmeloFactory::GetSCOVersion()
{
    // Uses the same constant as the stored records, so raising Version changes both together.
    return CSCOVersion(Himmelo::Version);
}

const char* HimmeloFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
