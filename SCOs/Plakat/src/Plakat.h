// Plakat: a flat polygon of at most 100 vertices with two texture layers. It keeps its own
// orientation, turns toward the camera every frame, or lies on the screen as an overlay; each
// layer scrolls its coordinates and steps through the cells of a texture atlas. Inside an outdoor
// level it hands its polygon over and lets the level draw it.
#pragma once

#include "CTextureLayer.h"

#include <DynString.h>
#include <ISCO_AssetInfo.h>
#include <ISCO_DrawSelf3D.h>
#include <Position.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>
#include <ScriptTypes.h>
#include <VarClassArray.h>

#include <cstdint>

// These types appear here only by pointer or reference, so a declaration is enough; a source file
// that touches their members has to include the full definitions.
struct CRECamera;
struct CLVertex2;
struct CTLVertex2;
class ISCO_Freilandis;

// The underlying type is fixed at 32 bits and the chosen value is kept in a plain std::int32_t, so
// the compiler does not stop a number outside this list from reaching m_iShapePreset.
enum eBB_SHAPEPRESET : std::int32_t
{
    BB_SHAPE_CUSTOM = 0,
    BB_SHAPE_XY = 1,
    BB_SHAPE_YZ = 2,
    BB_SHAPE_XZ = 3,
    BB_SHAPE_SCREEN = 4,
};

// The values are not contiguous: 2 has no name, so a range check from 0 to 3 would let it through.
// The screen value here is 3, while the screen shape preset is 4; the two enumerations must not be
// mixed.
enum eBB_ORIENTATION : std::int32_t
{
    BB_ORIENT_FIXED = 0,
    BB_ORIENT_FACE_CAMERA = 1,
    BB_ORIENT_SCREEN = 3,
};

// One mode applies to the whole polygon. GetREAlphaBlend turns it into an enable flag and a pair
// of blend factors.
enum eBB_BLENDMODE : std::int32_t
{
    BB_BLEND_OFF = 0,
    BB_BLEND_ADD = 1,
    BB_BLEND_ALPHA = 2,
    BB_BLEND_PREMULTIPLIED = 3,
    BB_BLEND_MULTIPLY = 4,
    BB_BLEND_ALPHA_ADD_COLOUR = 5,
};

// Unlike the blend mode above, this is chosen per layer, through TextureBlend and TextureBlend2.
enum eBB_TEXBLEND : std::int32_t
{
    BB_TEX_OFF = 0,
    BB_TEX_REPLACE = 1,
    BB_TEX_MODULATE = 2,
    BB_TEX_ADD = 3,
};

// The datatype ids of the enumerations in the attribute table.

class Plakat : public RtsObject, public ISCO_DrawSelf3D, public ISCO_AssetInfo
{
public:
    static constexpr int Version = 1;
    // The limit is inclusive: SetVertexCount accepts 100 and refuses 101.
    static constexpr DWORD MaxVertices = 100;
    // Equals the number of getters in the accessor list below: thirty with a setter of their own,
    // plus TextureCoord2Size, which shares the setter of TextureCoordSize.
    static constexpr DWORD RowCount = 31;

    Plakat(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    ~Plakat() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    void SetPos(const _CCoordSystem<float>& pos) override;
    void OnBeforeDelete() override;
    bool OnCopyObject(Handle& target) override;
    bool SetObjectPos(void* value) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    // The object has three base classes, each a subobject with its own address. The pointer
    // written to out must therefore be converted to the requested base first; a bare this stored
    // through void* would reach the wrong virtual table.
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // The accessor pairs, in table-independent slot order.
    virtual bool GetVisible(void* value);
    // The accessors pass their value as an untyped pointer, so the compiler cannot check that both
    // sides mean the same type. Their declaration order fixes the virtual table slots: inserting
    // or moving one shifts those after it and breaks callers built against the old order.
    virtual bool SetVisible(void* value);
    virtual bool GetDisableFog(void* value);
    virtual bool SetDisableFog(void* value);
    virtual bool GetUpVector(void* value);
    virtual bool SetUpVector(void* value);
    virtual bool GetShapeFile(void* value);
    virtual bool SetShapeFile(void* value);
    virtual bool GetTexture(void* value);
    virtual bool SetTexture(void* value);
    virtual bool GetTexture2(void* value);
    virtual bool SetTexture2(void* value);
    virtual bool GetTextureBlend(void* value);
    virtual bool SetTextureBlend(void* value);
    virtual bool GetTextureBlend2(void* value);
    virtual bool SetTextureBlend2(void* value);
    virtual bool GetVertexArray(void* value);
    virtual bool SetVertexArray(void* value);
    virtual bool GetVertexArraySize(void* value);
    virtual bool SetVertexArraySize(void* value);
    virtual bool GetTextureCoord(void* value);
    virtual bool SetTextureCoord(void* value);
    virtual bool GetTextureCoordSize(void* value);
    // Also the setter of TextureCoord2Size: every count is the vertex count.
    virtual bool SetTextureCoordSize(void* value);
    virtual bool GetTextureCoord2(void* value);
    virtual bool SetTextureCoord2(void* value);
    virtual bool GetTextureCoord2Size(void* value);
    virtual bool GetOrientationMode(void* value);
    virtual bool SetOrientationMode(void* value);
    virtual bool GetWriteZBuffer(void* value);
    virtual bool SetWriteZBuffer(void* value);
    virtual bool GetBlendMode(void* value);
    virtual bool SetBlendMode(void* value);
    virtual bool GetColor(void* value);
    virtual bool SetColor(void* value);
    virtual bool GetOutdoorGfx(void* value);
    virtual bool SetOutdoorGfx(void* value);
    virtual bool GetShapePreset(void* value);
    virtual bool SetShapePreset(void* value);
    virtual bool GetScale(void* value);
    virtual bool SetScale(void* value);
    virtual bool GetTextureSpeed(void* value);
    virtual bool SetTextureSpeed(void* value);
    virtual bool GetTextureSpeed2(void* value);
    virtual bool SetTextureSpeed2(void* value);
    virtual bool GetTextureAnimationFramesX(void* value);
    virtual bool SetTextureAnimationFramesX(void* value);
    virtual bool GetTextureAnimationFramesX2(void* value);
    virtual bool SetTextureAnimationFramesX2(void* value);
    virtual bool GetTextureAnimationFramesY(void* value);
    virtual bool SetTextureAnimationFramesY(void* value);
    virtual bool GetTextureAnimationFramesY2(void* value);
    virtual bool SetTextureAnimationFramesY2(void* value);
    virtual bool GetTextureAnimationFramesPerSec(void* value);
    virtual bool SetTextureAnimationFramesPerSec(void* value);
    virtual bool GetTextureAnimationFramesPerSec2(void* value);
    virtual bool SetTextureAnimationFramesPerSec2(void* value);
    virtual bool GetTextureAnimationCurFrame(void* value);
    virtual bool SetTextureAnimationCurFrame(void* value);
    virtual bool GetTextureAnimationCurFrame2(void* value);
    virtual bool SetTextureAnimationCurFrame2(void* value);

    // ISCO_BoundingBox / ISCO_DrawSelf3D
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;
    void Render(const CRECamera& camera) override;
    void RenderTransparent(const CRECamera& camera) override;
    bool IsTransparent() override;

    // ISCO_AssetInfo: the layer textures and the shape file; false.
    bool GetAssetInfo(AssetInfoCallback callback) override;

    // The one place where the vertex count changes; false above 100.
    bool SetVertexCount(DWORD count, bool notify);
    // Overloads the virtual accessor of the same name, adding the layer index. Taking the address
    // of GetTextureCoord therefore needs a target type that picks one of the two.
    bool GetTextureCoord(int layer, void* buffer);
    bool SetTextureCoord(int layer, void* buffer);
    void InitShape();

    // Loads the layer textures and builds the outdoor mesh.
    void Init();
    // (Re)builds the polygon in the outdoor level.
    void InitMesh();
    // The mesh's render states, and with textures its layer textures, to the outdoor level.
    bool InitMeshSurface(bool withTextures);

    // Const and returned by value: the orientation worked out for one camera does not replace the
    // object's own, which the next frame starts from again.
    _CCoordSystem<float> CalculateOrientation(const CRECamera& camera) const;
    void CalculateBounds();
    // The buffer comes without a length, so the caller must size it beforehand. At one element per
    // vertex, MaxVertices elements cover every count that SetVertexCount accepts.
    void BuildVertexList(CLVertex2* buffer) const;
    void BuildVertexListOnScreen(CTLVertex2* buffer, const CRECamera& camera) const;
    // The untyped buffer with stride and offset lets one routine serve both vertex formats. With a
    // stride of 40 and an offset of 24, vertex 2 has its coordinates at byte 2 * 40 + 24 = 104.
    // Being const, it applies the current scroll and frame but does not advance them.
    void ApplyTextureAnimation(void* buffer, DWORD count, DWORD layers, DWORD stride, DWORD offset) const;
    void GetREAlphaBlend(bool* enable, DWORD* source, DWORD* dest) const;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);
    static RtsObject* Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);

    // Read-only views for the level and tests.
    bool IsInitialised() const { return m_bInitialised; }
    bool BoundsValid() const { return m_bBoundsValid; }
    DWORD VertexCount() const { return m_Vertices.GetSize(); }
    // The index must be below VertexCount(). The reference points into the array, so do not keep
    // it across a change of the vertex count.
    const CPosition& Vertex(DWORD i) const { return m_Vertices[i]; }
    // The cast makes a negative index huge: -1 arrives as 4294967295. Pass 0 or 1.
    const CTextureLayer& Layer(int i) const { return m_Layers[DWORD(i)]; }
    // Writing through this reference bypasses the attribute setters and whatever they do besides
    // storing the value.
    CTextureLayer& Layer(int i) { return m_Layers[DWORD(i)]; }
    DWORD MeshId() const { return m_dwMeshId; }
    std::int32_t ShapePreset() const { return m_iShapePreset; }
    std::int32_t OrientationMode() const { return m_iOrientationMode; }
    DWORD LastRunTime() const { return m_dwLastRunTime; }

private:
    void RenderInternal(const CRECamera& camera);
    // The outdoor level's interface, counted; null when OutdoorGfx does not answer it.
    ISCO_Freilandis* Outdoor() const;
    bool GetLayerTexture(int layer, void* value);
    bool SetLayerTexture(int layer, void* value);
    // The source text lets a message name the accessor that was called, since both layers share
    // this helper.
    bool GetLayerBlend(int layer, void* value, const char* source);
    bool SetLayerBlend(int layer, void* value, const char* source);
    bool SetCoordCount(void* value, const char* source);
    // Arguments after the format are not type-checked, so pass plain values and character
    // pointers, not string objects.
    void Report(int level, const char* source, const char* format, ...) const;
    void ObjectChanged();
    void AttributeChanged(const char* attribute);
    const char* Name();

    bool m_bVisible = true;
    bool m_bDisableFog = false;
    CPosition m_UpVector;
    CVarClassArray<CPosition> m_Vertices;
    std::int32_t m_iOrientationMode = BB_ORIENT_FIXED;
    // The box and sphere have meaning only while m_bBoundsValid is true.
    _Point3<float> m_BoxMin;
    _Point3<float> m_BoxMax;
    _Point3<float> m_SphereCentre;
    float m_fSphereRadius = 0;
    // Held as a handle, not a pointer; Outdoor() turns it into a counted interface that its caller
    // has to release.
    Handle m_hOutdoorGfx;
    bool m_bInitialised = false;
    bool m_bBoundsValid = false;
    bool m_bWriteZBuffer = true;
    DWORD m_dwMeshId = 0;
    std::int32_t m_iBlendMode = BB_BLEND_OFF;
    // All four channels start at 255, which is opaque white.
    DWORD m_dwColor = 0xFFFFFFFF;
    std::int32_t m_iShapePreset = BB_SHAPE_CUSTOM;
    CPosition m_Scale;
    // Unsigned like the time passed to Run, so a difference survives the wrap of the clock: 5
    // minus 0xFFFFFFFB gives 10.
    DWORD m_dwLastRunTime = 0;
    // Must hold two entries before Layer() or a layer accessor is used.
    CVarClassArray<CTextureLayer> m_Layers;
    CDynString m_ShapeFile;
};

// Lets the runtime create a Plakat knowing only its class id: New takes the same three arguments
// as the constructor and returns the object as its RtsObject base.
class PlakatFactory : public RtsObjectFactory
{
public:
    PlakatFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {20137580-631B-11D4-8D32-009027A4A0DB}
constexpr _GUID CLSID_Plakat = {0x20137580, 0x631B, 0x11D4, {0x8D, 0x32, 0x00, 0x90, 0x27, 0xA4, 0xA0, 0xDB}};
