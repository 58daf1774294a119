/*
 * Turns a level file into the tables the renderer reads, and creates the device textures it needs.
 * Create opens the file, copies its header into a full-size record and has Resolve turn offsets
 * into pointers and counts; Resolve ends in CheckIndices, so later code can follow the stored
 * indices without testing them again. The portal paths are built next, then the shader passes,
 * from records in version 8 and from texture names before that. Textures come later, one at a
 * time: PrepareTexture may open a file ahead and LoadTexture uses it. The arrays mostly point into
 * the image, so they live no longer than the file or its copy, and Destroy drops both together.
 */
#include "IndoorScene.h"

#include "Shader.h"

#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <Pixelwerk.h>
#include <PixelwerkCore.h>
#include <RtsMessage.h>

#include <cstring>
#include <stdexcept>

namespace
{
// Raised inside Create with the text of the refusal.
struct LoadFailure
{
    std::string text;
};

// The comparison is case-sensitive and asks for no dot: "wall.tga" and "walltga" match, "wall.TGA"
// does not.
bool EndsWithTga(const char* name)
{
    // The length test comes first because n - 3 would wrap around for a name shorter than three
    // characters.
    const std::size_t n = std::strlen(name);
    return n >= 3 && std::strcmp(name + n - 3, "tga") == 0;
}
} // namespace

namespace
{
// Reads a little-endian number of up to four bytes. The caller must have checked that the bytes
// exist.
std::uint32_t Little(const std::uint8_t* p, int bytes)
{
    // Starts at the highest byte and shifts each lower one in, so the bytes 28 00 (hex) give
    // 0x0028, which is 40.
    std::uint32_t v = 0;
    for (int i = bytes; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

// Why a texture file the device could not make a texture of does not load, by the rules of the
// BMP and TGA decoders: for the message that tells the level's author.
std::string TextureFault(const char* name, const char* block, std::size_t length)
{
    // The tests run from the outermost property inwards, and the first that fails names the fault.
    // Each length test guards the byte reads that follow it.
    const auto* b = reinterpret_cast<const std::uint8_t*>(block);
    const std::size_t n = std::strlen(name);
    if (n >= 3 && std::strcmp(name + n - 3, "tga") == 0)
    {
        // The TGA header is 18 bytes long; the highest byte read below is b[17].
        if (length < 18)
            return "the file is shorter than a TGA header";
        // Types 9 to 11 are the run-length forms of 1 to 3. Testing them before the general type
        // check gives them their own message.
        if (b[2] == 9 || b[2] == 10 || b[2] == 11)
            return "run-length encoded TGA files are not read";
        // b[1] tells whether there is a colour map: without one, types 2 and 3 pass; with one,
        // type 1 alone. Type 2 with a colour map, for example, is reported here.
        if ((b[1] == 0 && b[2] != 2 && b[2] != 3) || (b[1] == 1 && b[2] != 1) || b[1] > 1)
            return "a TGA image of type " + std::to_string(b[2]) + " is not read";
        // Bits 4 and 5 of the descriptor hold the origin: 0x00 is bottom left and 0x20 top left,
        // which pass; 0x10 and 0x30 start on the right.
        if ((b[17] & 0x30) != 0 && (b[17] & 0x30) != 0x20)
            return "TGA images with their origin on the right are not read";
        const int depth = b[16];
        if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
            return "a TGA pixel depth of " + std::to_string(depth) + " bits is not read";
        // Nothing in the header explains the failure, so the message can say no more than this.
        return "the device refused the image";
    }
    if (length < 2 || b[0] != 'B' || b[1] != 'M')
        return "it is not a BMP file (only names ending in \"tga\" are read as TGA)";
    // Thirty bytes cover the last field read without a further test, the two-byte bit depth at
    // offset 28.
    if (length < 30)
        return "the file is shorter than a BMP header";
    // The info header's own size selects the layout: the 12-byte form keeps its bit depth at
    // offset 24, the longer ones at 28.
    const std::uint32_t header = Little(b + 14, 4);
    const std::uint32_t bits = header == 12 ? Little(b + 24, 2) : Little(b + 28, 2);
    // The 12-byte header has no compression field; in the others it takes bytes 30 to 33, hence
    // the 34.
    if (header != 12 && length >= 34)
    {
        // Value 3 means that colour masks follow, which is still uncompressed data, so it passes
        // for 16 and 32 bits.
        const std::uint32_t compression = Little(b + 30, 4);
        if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
            return "compressed BMP files are not read";
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "a BMP of " + std::to_string(bits) + " bits a pixel is not read";
    return "the file is damaged or the device refused the image";
}
} // namespace

CIndoorScene::CIndoorScene() = default;

CIndoorScene::~CIndoorScene()
{
    // Closes the level file and any texture files still open. Device textures are given back
    // through ReleaseTexture, not here.
    Destroy();
}

// ---- loading ---------------------------------------------------------------------------------

std::string CIndoorScene::Resolve(std::size_t length)
{
    // Works on the zero-filled header copy, so an array that the file's version does not have
    // shows up with count 0 and ends as a null pointer.
    const tagIGPHeader& h = m_Header;
    const std::uint32_t v = m_uiVersion;
    // An array must lie inside the image and not wrap. One that does not start aligned for its
    // records (the format asks for no alignment) is read through an aligned copy.
    auto array = [&](const char* what, std::uint32_t offset, std::uint32_t count, std::size_t size, std::size_t align,
                     const void** out) -> std::string
    {
        *out = nullptr;
        // An empty array gives null whatever its offset says; the offset is not checked in that
        // case.
        if (count == 0)
            return {};
        // Computed in 64 bits so that it cannot wrap: offset 0xFFFFFFF0 with one 36-byte record
        // would come out as 20 in 32 bits and pass the test below.
        const std::uint64_t end = std::uint64_t(offset) + std::uint64_t(count) * size;
        if (end > length)
            return std::string(what) + " lie past the end of the file";
        if (reinterpret_cast<std::uintptr_t>(image + offset) % align)
        {
            // The buffer is made of 64-bit words to give it 8-byte alignment, with the size
            // rounded up: 36 bytes take (36 + 7) / 8 = 5 words. Pointers handed out earlier stay
            // valid when m_AlignedCopies grows, since moving an inner vector keeps its buffer.
            const std::size_t bytes = std::size_t(count) * size;
            std::vector<std::uint64_t>& copy = m_AlignedCopies.emplace_back((bytes + 7) / 8);
            std::memcpy(copy.data(), image + offset, bytes);
            *out = copy.data();
            return {};
        }
        *out = image + offset;
        return {};
    };
// The macro returns from Resolve itself when the array is refused, so the lines after a use can
// count on the member being set, or null for an empty array.
#define KAMVIS_ARRAY(what, offset, count, type, size, align, member)                                                   \
    {                                                                                                                  \
        const void* p = nullptr;                                                                                       \
        if (std::string e = array(what, offset, count, size, align, &p); !e.empty())                                   \
            return e;                                                                                                  \
        member = static_cast<type>(p);                                                                                 \
    }
    KAMVIS_ARRAY("vertices", h.vertexOffset, h.vertexCount, const CLVertex2*, 36, 4, vertices);
    // Before version 4 the records are shorter than the pointer's type. Until they are widened
    // further down, polygons must not be indexed as an array of tagIGPPolygon.
    const std::size_t polygonSize = v < 4 ? IGP_POLYGON_SIZE_V3 : sizeof(tagIGPPolygon);
    KAMVIS_ARRAY("polygons", h.polygonOffset, h.polygonCount, const tagIGPPolygon*, polygonSize, 4, polygons);
    KAMVIS_ARRAY("groups", h.groupOffset, h.groupCount, const tagIGPGroup*, sizeof(tagIGPGroup), 4, groups);
    // The header fields are shared, but what they point at depends on the version. Neither use
    // ends in a semicolon: the macro expands to a block, and a semicolon after it would cut the
    // else off from its if.
    if (v >= 8)
        KAMVIS_ARRAY("texture records", h.textureOffset, h.textureCount, const tagIGPTexture*, sizeof(tagIGPTexture), 4,
                     textureRecords)
    else
        KAMVIS_ARRAY("texture names", h.textureOffset, h.textureCount, const std::uint32_t*, 4, 4, textureNameOffsets)
    const std::size_t animationSize = v < 5 ? IGP_ANIMATION_SIZE_V4 : sizeof(CAnimationInfo);
    // As with the polygons, records before version 5 have a shorter stride and are not indexable
    // through this pointer until they are converted below.
    KAMVIS_ARRAY("animations", h.animationOffset, h.animationCount, const CAnimationInfo*, animationSize, 4,
                 animations);
    KAMVIS_ARRAY("polygon list entries", h.polygonListOffset, h.polygonListCount, const std::uint32_t*, 4, 4,
                 polygonList);
    KAMVIS_ARRAY("keyframes", h.keyframeOffset, h.keyframeCount, const tagIGPKeyframe*, sizeof(tagIGPKeyframe), 4,
                 keyframes);
    KAMVIS_ARRAY("sections", h.sectionOffset, h.sectionCount, const tagIGPSection*, sizeof(tagIGPSection), 4, sections);
    KAMVIS_ARRAY("portals", h.portalOffset, h.portalCount, const tagIGPPortal*, sizeof(tagIGPPortal), 4, portals);
    KAMVIS_ARRAY("planes", h.planeOffset, h.planeCount, const tagIGPPlane*, sizeof(tagIGPPlane), 4, planes);
    KAMVIS_ARRAY("group list entries", h.groupListOffset, h.groupListCount, const std::uint32_t*, 4, 4, groupList);
    KAMVIS_ARRAY("section list entries", h.sectionListOffset, h.sectionListCount, const std::uint32_t*, 4, 4,
                 sectionList);
    KAMVIS_ARRAY("section polygon entries", h.sectionPolygonListOffset, h.sectionPolygonListCount, const std::uint32_t*,
                 4, 4, sectionPolygonList);
    KAMVIS_ARRAY("portal vertices", h.portalVertexOffset, h.portalVertexCount, const tagPortalVertex*, 12, 4,
                 portalVertices);
    KAMVIS_ARRAY("mesh vertices", h.meshVertexOffset, h.meshVertexCount, const CLVertex2*, 36, 4, meshVertices);
    KAMVIS_ARRAY("mesh indices", h.meshIndexOffset, h.meshIndexCount, const std::uint16_t*, 2, 2, meshIndices);
    KAMVIS_ARRAY("meshes", h.meshOffset, h.meshCount, const tagIGPMesh*, sizeof(tagIGPMesh), 4, meshes);
    KAMVIS_ARRAY("lightmap layers", h.layerOffset, h.layerCount, const tagIGPLightmapLayer*,
                 sizeof(tagIGPLightmapLayer), 4, layers);
    KAMVIS_ARRAY("lights", h.lightOffset, h.lightCount, const tagIGPLight*, sizeof(tagIGPLight), 4, lights);
    KAMVIS_ARRAY("shader names", h.shaderNameOffset, h.shaderCount, const std::uint32_t*, 4, 4, shaderNameOffsets);
#undef KAMVIS_ARRAY
    // The arrays at 104 and 112 are not read; only their place is kept.
    array104 = h.offset104 < length ? image + h.offset104 : nullptr;
    array112 = h.offset112 < length ? image + h.offset112 : nullptr;
    // An offset equal to the length is accepted and gives an empty block; CheckIndices then
    // refuses any name that points into it.
    if (h.stringOffset > length)
        return "the string block lies past the end of the file";
    strings = reinterpret_cast<const char*>(image) + h.stringOffset;
    // The block is taken to run to the end of the file. This length is the limit for the name
    // checks in CheckIndices.
    m_StringsLength = length - h.stringOffset;

    vertexCount = h.vertexCount;
    polygonCount = h.polygonCount;
    groupCount = h.groupCount;
    textureCount = h.textureCount;
    animationCount = h.animationCount;
    polygonListCount = h.polygonListCount;
    keyframeCount = h.keyframeCount;
    sectionCount = h.sectionCount;
    portalCount = h.portalCount;
    planeCount = h.planeCount;
    groupListCount = h.groupListCount;
    count108 = h.count108;
    count116 = h.count116;
    sectionListCount = h.sectionListCount;
    sectionPolygonListCount = h.sectionPolygonListCount;
    portalVertexCount = h.portalVertexCount;
    firstRootSection = h.firstRootSection;
    rootSectionCount = h.rootSectionCount;
    firstStaticGroup = h.firstStaticGroup;
    firstStaticPolygonListEntry = h.firstStaticPolygonListEntry;
    firstStaticVertex = h.firstStaticVertex;
    surfaceTextureCount = h.surfaceTextureCount;
    meshVertexCount = h.meshVertexCount;
    meshIndexCount = h.meshIndexCount;
    meshCount = h.meshCount;
    layerCount = h.layerCount;
    lightCount = h.lightCount;
    shaderNameCount = h.shaderCount;
    std::memcpy(boundsMin, h.boundsMin, sizeof boundsMin);
    std::memcpy(boundsMax, h.boundsMax, sizeof boundsMax);
    // These three tests must precede the subtractions below, which are unsigned and would turn a
    // start past the end into a huge count.
    if (firstStaticGroup > groupCount)
        return "the first static group lies past the groups";
    if (firstStaticPolygonListEntry > polygonListCount)
        return "the first static polygon entry lies past the polygon list";
    if (firstStaticVertex > vertexCount)
        return "the first static vertex lies past the vertices";
    // The static part of each array is its tail: with 10 groups and the first static one at 4,
    // groups 4 to 9 are static and the count is 6.
    staticGroupCount = groupCount - firstStaticGroup;
    staticPolygonListCount = polygonListCount - firstStaticPolygonListEntry;
    staticVertexCount = vertexCount - firstStaticVertex;

    // Records of older versions are widened into copies of the scene's own.
    if (v < 4 && polygonCount)
    {
        // The copies start zeroed, so whatever the full record has beyond the first 20 bytes reads
        // as zero for these files.
        m_WidenedPolygons.assign(polygonCount, tagIGPPolygon{});
        for (std::uint32_t i = 0; i < polygonCount; ++i)
            std::memcpy(&m_WidenedPolygons[i], reinterpret_cast<const std::uint8_t*>(polygons) + i * 20, 20);
        polygons = m_WidenedPolygons.data();
    }
    if (v < 5 && animationCount)
    {
        // The old record lacks four bytes at offset 12. Its first 12 bytes are copied straight
        // across, the rest moves up by four, and the first vertex is then worked out from the
        // polygons.
        m_ConvertedAnimations.assign(animationCount, CAnimationInfo{});
        const auto* old = reinterpret_cast<const std::uint8_t*>(animations);
        for (std::uint32_t i = 0; i < animationCount; ++i)
        {
            auto* out = reinterpret_cast<std::uint8_t*>(&m_ConvertedAnimations[i]);
            const std::uint8_t* in = old + std::size_t(i) * IGP_ANIMATION_SIZE_V4;
            std::memcpy(out, in, 12);
            std::memcpy(out + 16, in + 12, IGP_ANIMATION_SIZE_V4 - 12);
            CAnimationInfo& a = m_ConvertedAnimations[i];
            // An animation without polygons keeps 0 here, which satisfies the later range check.
            a.firstVertex = 0;
            if (a.polygonCount)
            {
                // CheckIndices has not run yet, so both steps of the lookup are tested here; the
                // list entry must be known to exist before it is read.
                if (a.firstListEntry >= polygonListCount || polygonList[a.firstListEntry] >= polygonCount)
                    return "an animation names a polygon that does not exist";
                // The first listed polygon supplies the value. CheckIndices later insists that no
                // other polygon of the animation begins before it.
                a.firstVertex = polygons[polygonList[a.firstListEntry]].firstVertex;
            }
        }
        animations = m_ConvertedAnimations.data();
    }
    // Runs last because it reads polygons and animations in their full layout, which older files
    // have only after the conversions above.
    return CheckIndices();
}

// Returns the first fault found, or an empty text. Order matters: polygonList is checked as a
// whole before the static and animation loops use its entries to index polygons.
std::string CIndoorScene::CheckIndices() const
{
    // The sum is formed in 64 bits; in 32 bits, first 0xFFFFFFFF with count 2 would wrap to 1 and
    // pass.
    auto range = [](std::uint64_t first, std::uint64_t count, std::uint64_t size) { return first + count <= size; };
    // A name must begin inside the block and also find its terminating zero there, since String
    // hands it out as a plain C string.
    auto name = [this](std::uint32_t offset)
    { return offset < m_StringsLength && std::memchr(strings + offset, 0, m_StringsLength - offset) != nullptr; };
    auto list = [](const std::uint32_t* entries, std::uint32_t count, std::uint32_t limit)
    {
        for (std::uint32_t i = 0; i < count; ++i)
            if (entries[i] >= limit)
                return false;
        return true;
    };
    // Mesh i belongs to polygon i, so a level has either no meshes or at least one for each
    // polygon.
    if (meshCount && meshCount < polygonCount)
        return "there are fewer meshes than polygons";
    for (std::uint32_t i = 0; i < polygonCount; ++i)
    {
        const tagIGPPolygon& p = polygons[i];
        if (!range(p.firstVertex, p.vertexCount, vertexCount))
            return "a polygon's vertices lie past the vertex array";
        // A negative texture index means no texture, while 0 is an ordinary index. For the
        // lightmap below, 0 also passes unchecked.
        if (p.texture >= 0 && std::uint32_t(p.texture) >= textureCount)
            return "a polygon names a texture that does not exist";
        if (p.lightmap > 0 && std::uint32_t(p.lightmap) >= textureCount)
            return "a polygon names a lightmap that does not exist";
        // The values -1 to -3 select the first three built-in passes and the rest index the shader
        // names. Before version 8 the field is not used to choose a pass.
        if (m_uiVersion >= 8 && (p.shader < -3 || (p.shader >= 0 && std::uint32_t(p.shader) >= shaderNameCount)))
            return "a polygon names a shader that does not exist";
        if (p.layerCount && !range(p.firstLayer, p.layerCount, layerCount))
            return "a polygon's lightmap layers lie past the layer array";
        if (i < meshCount)
        {
            // Meshes are triangle lists, so the index count must divide by three. The indices
            // count from the mesh's own first vertex and are therefore compared with its vertex
            // count, not with that of the whole array.
            const tagIGPMesh& m = meshes[i];
            if (!range(m.firstMeshVertex, m.meshVertexCount, meshVertexCount) ||
                !range(m.firstIndex, m.indexCount, meshIndexCount) || m.indexCount % 3)
                return "a polygon's mesh lies past the mesh arrays";
            for (std::uint32_t k = 0; k < m.indexCount; ++k)
                if (meshIndices[m.firstIndex + k] >= m.meshVertexCount)
                    return "a mesh index names a vertex outside its mesh";
        }
    }
    for (std::uint32_t i = 0; i < layerCount; ++i)
        if (layers[i].lightmap > 0 && std::uint32_t(layers[i].lightmap) >= textureCount)
            return "a lightmap layer names a texture that does not exist";
    if (!list(polygonList, polygonListCount, polygonCount))
        return "the polygon list names a polygon that does not exist";
    // Static vertices begin at firstStaticVertex, so a polygon on the static part of the list must
    // not start before it.
    for (std::uint32_t i = firstStaticPolygonListEntry; i < polygonListCount; ++i)
        if (polygons[polygonList[i]].firstVertex < firstStaticVertex)
            return "a static polygon uses animated vertices";
    if (!list(groupList, groupListCount, groupCount))
        return "the group list names a group that does not exist";
    if (!list(sectionList, sectionListCount, sectionCount))
        return "the section list names a section that does not exist";
    if (!list(sectionPolygonList, sectionPolygonListCount, polygonCount))
        return "a section names a polygon that does not exist";
    // Root sections are a run of entries in the section list, not of the sections themselves,
    // hence the limit.
    if (!range(firstRootSection, rootSectionCount, sectionListCount))
        return "the root sections lie past the section list";
    for (std::uint32_t i = 0; i < groupCount; ++i)
        if (!range(groups[i].firstListEntry, groups[i].polygonCount, polygonListCount))
            return "a group's polygons lie past the polygon list";
    for (std::uint32_t i = 0; i < sectionCount; ++i)
    {
        // A section owns one run in each of five arrays. Groups, children and polygons go through
        // index lists that were checked above; portals and planes are addressed directly.
        const tagIGPSection& s = sections[i];
        if (!range(s.firstGroupEntry, s.groupCount, groupListCount) ||
            !range(s.firstChild, s.childCount, sectionListCount) || !range(s.firstPortal, s.portalCount, portalCount) ||
            !range(s.firstPlane, s.planeCount, planeCount) ||
            !range(s.firstPolygonEntry, s.polygonCount, sectionPolygonListCount))
            return "a section's lists lie past their arrays";
        // With a name length of 0 the offset is ignored and may hold anything.
        if (s.nameLength > 0 && !name(s.nameOffset))
            return "a section's name lies outside the string block";
    }
    for (std::uint32_t i = 0; i < portalCount; ++i)
    {
        // A destination of -1 passes as a portal that leads to no section; code that follows
        // portals has to test for it before indexing sections.
        const tagIGPPortal& p = portals[i];
        if (p.section >= sectionCount || p.destination < -1 ||
            (p.destination >= 0 && std::uint32_t(p.destination) >= sectionCount))
            return "a portal names a section that does not exist";
        if (!range(p.firstVertex, p.vertexCount, portalVertexCount))
            return "a portal's vertices lie past the portal vertex array";
        // The path tables and the visibility trace take a portal's plane from its first three
        // points.
        if (p.vertexCount < 3)
            return "a portal has fewer than three points";
        // Here too -1 stands for none.
        if (p.animation < -1 || (p.animation >= 0 && std::uint32_t(p.animation) >= animationCount))
            return "a portal names an animation that does not exist";
        if (p.nameLength > 0 && !name(p.nameOffset))
            return "a portal's name lies outside the string block";
    }
    for (std::uint32_t i = 0; i < animationCount; ++i)
    {
        const CAnimationInfo& a = animations[i];
        if (!range(a.firstListEntry, a.polygonCount, polygonListCount) ||
            !range(a.firstKeyframe, a.keyframeCount, keyframeCount) || a.firstVertex > vertexCount)
            return "an animation's records lie past their arrays";
        // Keeps polygon.firstVertex - animation.firstVertex from going negative, so vertices can
        // be addressed relative to the animation's start.
        for (std::uint32_t k = 0; k < a.polygonCount; ++k)
            if (polygons[polygonList[a.firstListEntry + k]].firstVertex < a.firstVertex)
                return "an animated polygon lies before its animation's vertices";
        if (!name(a.nameOffset))
            return "an animation's name lies outside the string block";
    }
    for (std::uint32_t i = 0; i < textureCount; ++i)
    {
        // Version 8 records carry two names, the texture's and the material's, and both must be
        // sound; older files have just the one offset.
        if (textureRecords ? !name(textureRecords[i].nameOffset) || !name(textureRecords[i].materialNameOffset)
                           : !name(textureNameOffsets[i]))
            return "a texture's name lies outside the string block";
    }
    for (std::uint32_t i = 0; i < shaderNameCount; ++i)
        if (!name(shaderNameOffsets[i]))
            return "a shader's name lies outside the string block";
    return {};
}

// Returns true with the level fully set up. Failures inside the try block end in a throw, are
// reported, and leave through the Destroy call at the bottom, so no half-loaded state remains.
bool CIndoorScene::Create(const char* name)
{
    // A null name returns before anything is touched, so a level already loaded stays loaded.
    if (!name)
        return false;
    try
    {
        // Loading over an existing level first drops the old one; if the new file then fails, the
        // scene is empty.
        if (header)
            Destroy();
        IAktenhof* files = g_pRTS->GetFileManager();
        if (!files)
        {
            // The message goes out before the throw, because the handler for LoadFailure prints
            // nothing.
            RtsMessage(2, "CIndoorScene::Create()", "FileManager not avaiable");
            throw LoadFailure{};
        }
        fileManager = files;
        files->Open(name, 0, 0, &file);
        if (!file)
        {
            RtsMessage(2, "CIndoorScene::Create()", "File '%s' not found", name);
            throw LoadFailure{};
        }
        const char* block = nullptr;
        if (file->GetBaseMemPointer(&block) != 0 || !block)
        {
            RtsMessage(2, "CIndoorScene::Create()", "Can't open file '%s':\nIs the compoundfile correct?", name);
            throw LoadFailure{};
        }
        // The length bounds every read of the image, so it is asked for in every mode.
        DWORD length = 0;
        if (file->GetLength(&length) != 0)
        {
            RtsMessage(2, "CIndoorScene::Create()", "Can't open file '%s':\nIs the compoundfile correct?", name);
            throw LoadFailure{};
        }
        image = reinterpret_cast<const std::uint8_t*>(block);
        DWORD flags = 0;
        g_pRTS->GetFlags(&flags);
        // The file's place in a packed compound file need not suit the arrays' alignment: an
        // image that does not start on an 8-byte boundary is read from an aligned copy.
        if ((flags & 1) || reinterpret_cast<std::uintptr_t>(image) % 8 != 0)
        {
            // The copy has to be made before the file is closed, since image still points at the
            // file's memory. Setting file to null keeps Destroy from closing it a second time.
            m_PrivateImage.assign(image, image + length);
            image = m_PrivateImage.data();
            file->Close();
            file = nullptr;
        }
        // The Part's message says that the file is refused; what is wrong with it is a note.
        auto refuse = [&](const std::string& why)
        {
            // This function ends in a throw, so the code after a call to it runs only when the
            // test before it has passed.
            RtsMessage(2, "CIndoorScene::Create", "No valid levelfile (%s). Probably not exported.", name);
            if (!why.empty())
                RtsMessage(0, "CIndoorScene::Create", "Level file '%s': %s.", name, why.c_str());
            throw LoadFailure{};
        };
        std::uint32_t word[2] = {0, 0};
        if (length < 8)
            refuse("the file is shorter than its header");
        // Eight bytes are enough for the magic and the version, which must be known before the
        // real header size can be chosen.
        std::memcpy(word, image, 8);
        if (word[0] != IGP_MAGIC)
            refuse({});
        if (word[1] < IGP_OLDEST_VERSION)
        {
            RtsMessage(2, "CIndoorScene::Create",
                       "IGP-version too old (current %d, file %d). Try to export the level again.", IGP_VERSION,
                       word[1]);
            throw LoadFailure{};
        }
        // Any version other than the current one is worth a warning, but not a refusal: an older
        // file is converted and a newer one is read by the current rules.
        if (word[1] != IGP_VERSION)
            RtsMessage(1, "CIndoorScene::Create", "IGP-version %d from file '%s' is not the latest version %d.",
                       word[1], name, IGP_VERSION);
        m_uiVersion = word[1] > IGP_VERSION ? IGP_VERSION : word[1];
        // The header ends where the version's last field ends; what it lacks reads as zero.
        const std::size_t headerSize = m_uiVersion >= 8 ? 240 : m_uiVersion >= 6 ? 232 : m_uiVersion >= 4 ? 200 : 192;
        if (length < headerSize)
            refuse("the file is shorter than its header");
        // Clearing first and then copying headerSize bytes gives missing fields their zero: a
        // version 5 file fills 200 bytes and the rest stays 0.
        m_Header = tagIGPHeader{};
        std::memcpy(&m_Header, image, headerSize);
        // Lights count from version 7 on. For older files the fields are cleared whatever the
        // header bytes held.
        if (m_uiVersion < 7)
            m_Header.lightOffset = m_Header.lightCount = 0;
        // From here on IsLoaded answers true, although the checks are still to come; a refusal
        // takes it back through Destroy.
        header = &m_Header;
        if (std::string why = Resolve(length); !why.empty())
            refuse(why);

        // Backslashes are looked for first, then slashes: "levels\hall\hall.igp" gives
        // "levels\hall\". A bare file name gives an empty folder, so texture names are then used
        // as they stand.
        const std::string path = name;
        const std::size_t cut =
            path.find_last_of('\\') != std::string::npos ? path.find_last_of('\\') : path.find_last_of('/');
        folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);

        // Must follow Resolve, because the tables are built from sections and portals whose
        // indices have to be checked first.
        BuildPortalPaths();

        if (m_uiVersion >= 8)
            SetupShaders();
        else
            SetupShadersFromTextures();
        return true;
    }
    catch (const LoadFailure&)
    {
    }
    catch (const std::exception& e)
    {
        // Other standard exceptions, such as running out of memory while copying, are treated as a
        // failed load too.
        RtsMessage(0, "CIndoorScene::Create", "Level file '%s': %s.", name, e.what());
    }
    Destroy();
    return false;
}

void CIndoorScene::Destroy()
{
    // Goes before the image is given up: the texture entries' names point into its string block.
    ClearShaders();
    ClearPortalPaths();
    m_WidenedPolygons.clear();
    m_ConvertedAnimations.clear();
    if (file)
        file->Close();
    file = nullptr;
    fileManager = nullptr;
    // The clear alone would keep the capacity, and this copy is as large as the whole level file;
    // the next call returns the memory.
    m_PrivateImage.clear();
    m_PrivateImage.shrink_to_fit();
    m_AlignedCopies.clear();
    std::string keptFolder = std::move(folder);
    // Every pointer and count back to zero; the folder stays as it was.
    header = nullptr;
    image = nullptr;
    vertices = meshVertices = nullptr;
    polygons = nullptr;
    textureRecords = nullptr;
    groups = nullptr;
    animations = nullptr;
    keyframes = nullptr;
    polygonList = groupList = sectionList = sectionPolygonList = textureNameOffsets = shaderNameOffsets = nullptr;
    strings = nullptr;
    sections = nullptr;
    portals = nullptr;
    planes = nullptr;
    portalVertices = nullptr;
    array112 = array104 = nullptr;
    meshIndices = nullptr;
    meshes = nullptr;
    layers = nullptr;
    lights = nullptr;
    textureCount = vertexCount = polygonCount = groupCount = polygonListCount = animationCount = keyframeCount =
        sectionCount = portalCount = planeCount = portalVertexCount = groupListCount = count116 = count108 =
            sectionListCount = sectionPolygonListCount = 0;
    rootSectionCount = firstRootSection = staticGroupCount = firstStaticGroup = 0;
    staticPolygonListCount = firstStaticPolygonListEntry = staticVertexCount = firstStaticVertex = 0;
    surfaceTextureCount = meshVertexCount = meshIndexCount = meshCount = layerCount = lightCount = 0;
    shaderNameCount = 0;
    std::memset(boundsMin, 0, sizeof boundsMin);
    std::memset(boundsMax, 0, sizeof boundsMax);
    m_StringsLength = 0;
    m_uiVersion = 0;
    m_Header = tagIGPHeader{};
    folder = std::move(keptFolder);
}

// ---- shaders, textures, polygon states -------------------------------------------------------

namespace
{
// The positions are fixed and used as plain numbers elsewhere: 0 default, 1 alphablend, 2
// alphamask, 3 dynlightmap. A level's own passes begin at 4, so inserting or reordering here would
// shift the polygons' pass numbers.
void AddBuiltInPasses(CIndoorScene* scene)
{
    scene->shaders.clear();
    scene->shaders.push_back(std::make_unique<CShader>("default", scene));
    auto blend = std::make_unique<CShader>("alphablend", scene);
    blend->SetBlendMode(5);
    scene->shaders.push_back(std::move(blend));
    auto mask = std::make_unique<CShader>("alphamask", scene);
    mask->SetAlphaTestMode(3);
    scene->shaders.push_back(std::move(mask));
    scene->shaders.push_back(std::make_unique<CDynamicLightmapShader>("dynlightmap", scene));
}
} // namespace

// Both set-up methods call this last, because it needs the finished passes and each polygon's pass
// number to tell which polygons are transparent.
void CIndoorScene::AppendTransparentAndLights()
{
    transparentPolygons.clear();
    for (std::uint32_t i = 0; i < polygonCount; ++i)
    {
        const std::uint32_t shader = polygonStates[i].shader;
        if (shader >= shaders.size() || !shaders[shader]->IsTransparent())
            continue;
        const tagIGPPolygon& p = polygons[i];
        // The centroid is the mean of the corners: a square at (0,0,0), (2,0,0), (2,2,0), (0,2,0)
        // sums to (4,4,0) and gives (1,1,0). The entries stay in polygon order; nothing is sorted
        // here.
        tagTransparentPolygon t{i, {0, 0, 0}, shader};
        for (std::uint32_t k = 0; k < p.vertexCount; ++k)
        {
            const CLVertex2& v = vertices[p.firstVertex + k];
            t.centroid[0] += v.x;
            t.centroid[1] += v.y;
            t.centroid[2] += v.z;
        }
        // A polygon without vertices keeps its centroid at the origin instead of being divided by
        // zero.
        if (p.vertexCount)
            for (float& c : t.centroid)
                c /= float(p.vertexCount);
        transparentPolygons.push_back(t);
    }
    lightColors.assign(lightCount, 0);
    for (std::uint32_t i = 0; i < lightCount; ++i)
    {
        // Out-of-range channels are clamped rather than spilled into their neighbours; a channel
        // that is no number at all counts as dark.
        auto channel = [](float c) { return std::uint32_t((!(c > 0) ? 0.0f : c > 1 ? 1.0f : c) * 255.0f); };
        // Packed as 0xAARRGGBB with full alpha. Fractions are cut off: red 1, green 0.5, blue 0
        // give 255, 127 and 0, so 0xFFFF7F00.
        lightColors[i] =
            0xFF000000u | channel(lights[i].red) << 16 | channel(lights[i].green) << 8 | channel(lights[i].blue);
    }
}

// The version 8 route: passes come from the shader name table and texture settings from the
// records. It relies on textureRecords being set, which Resolve does from version 8 on if there
// are textures.
void CIndoorScene::SetupShaders()
{
    AddBuiltInPasses(this);
    // One pass is added for each name, repeated names included, because polygons address them by
    // position in the table.
    for (std::uint32_t i = 0; i < shaderNameCount; ++i)
    {
        const char* name = String(shaderNameOffsets[i]);
        auto pass = std::make_unique<CTexAnimShader>(name, this);
        // The first "__" in the name decides: "glass__t" blends, while "a__b__t" does not, since
        // its first mark is followed by b.
        if (const char* mark = std::strstr(name, "__"); mark && (mark[2] == 't' || mark[2] == 'T'))
            pass->SetBlendMode(5);
        shaders.push_back(std::move(pass));
    }
    textures.assign(textureCount, CTextureInfoExt{});
    for (std::uint32_t i = 0; i < textureCount; ++i)
    {
        const tagIGPTexture& r = textureRecords[i];
        CTextureInfoExt& t = textures[i];
        // Not a copy: the pointer leads into the level's string block and is valid until Destroy.
        t.name = String(r.nameOffset);
        t.alpha = r.alpha != 0;
        t.oneBitAlpha = r.oneBitAlpha != 0;
        // The first surfaceTextureCount textures get mipmaps; those after them do not.
        t.mipmaps = i < surfaceTextureCount;
        t.filter = r.filter != 0;
        t.clampU = r.clampU != 0;
        t.clampV = r.clampV != 0;
        t.material = -1;
    }
    polygonStates.assign(polygonCount, tagPolygonState{});
    for (std::uint32_t i = 0; i < polygonCount; ++i)
    {
        const tagIGPPolygon& p = polygons[i];
        // Lightmap layers win over the shader field and lead to pass 3. Otherwise shader 2 becomes
        // 2 + 4 = 6, and -1, -2 and -3 become 0, 1 and 2. CheckIndices has limited the field, so
        // the result is an existing pass.
        polygonStates[i].shader = p.layerCount    ? 3u
                                  : p.shader >= 0 ? std::uint32_t(p.shader) + 4
                                                  : std::uint32_t(-p.shader - 1);
    }
    AppendTransparentAndLights();
}

// Splits a name into flags and a pass name. "wall__uf(glow).tga" gives pass "glow", clamped u, no
// filtering and alpha. Flags the name does not mention keep the value that info came with, apart
// from alpha, which is set each time.
void CIndoorScene::ParseTextureName(const char* name, CTextureInfoExt& info, std::string& shaderName)
{
    std::string filePart = name;
    shaderName.clear();
    if (const std::size_t open = filePart.rfind('('); open != std::string::npos)
    {
        // In the example this first holds "glow).tga" and is then cut at the last closing bracket.
        // Without a closing bracket the whole remainder is the pass name.
        shaderName = filePart.substr(open + 1);
        if (const std::size_t close = shaderName.rfind(')'); close != std::string::npos)
            shaderName.resize(close);
        filePart.resize(open);
    }
    // Tests the full name, because filePart has lost its extension when there was a bracket.
    info.alpha = EndsWithTga(name);
    // Scanning starts after the first "__" and runs to the end of filePart. Letters are
    // case-sensitive, may come in any order, and others are skipped.
    if (const std::size_t mark = filePart.find("__"); mark != std::string::npos)
        for (std::size_t i = mark + 2; i < filePart.size(); ++i)
            switch (filePart[i])
            {
            case 'u':
                info.clampU = true;
                break;
            case 'v':
                info.clampV = true;
                break;
            case 'm':
                info.mipmaps = false;
                break;
            case 'f':
                info.filter = false;
                break;
            case 'k':
                info.oneBitAlpha = true;
                break;
            default:
                break;
            }
}

// The route for files before version 8, where a texture's name carries its settings and its pass,
// and a polygon takes the pass of its texture.
void CIndoorScene::SetupShadersFromTextures()
{
    AddBuiltInPasses(this);
    textures.assign(textureCount, CTextureInfoExt{});
    for (std::uint32_t i = 0; i < textureCount; ++i)
    {
        CTextureInfoExt& t = textures[i];
        t.name = String(textureNameOffsets[i]);
        // Names past the surface textures are not parsed: they keep pass 0 and the default flags,
        // without mipmaps.
        if (i >= surfaceTextureCount)
        {
            t.mipmaps = false;
            continue;
        }
        std::string shaderName;
        ParseTextureName(t.name, t, shaderName);
        if (shaderName.empty())
            t.shader = 0;
        else if (shaderName == "alphablend")
            t.shader = 1;
        else if (shaderName == "alphamask")
            t.shader = 2;
        else
        {
            // The search covers the built-in passes as well, so textures naming the same pass
            // share one object, and a name such as "dynlightmap" finds pass 3.
            std::uint32_t found = 0;
            while (found < shaders.size() && shaderName != shaders[found]->GetName())
                ++found;
            // When the search fails, found equals the old size, which is exactly the index the new
            // pass receives.
            if (found == shaders.size())
                shaders.push_back(std::make_unique<CTexAnimShader>(shaderName.c_str(), this));
            t.shader = found;
        }
    }
    polygonStates.assign(polygonCount, tagPolygonState{});
    for (std::uint32_t i = 0; i < polygonCount; ++i)
    {
        const tagIGPPolygon& p = polygons[i];
        // Layers count from version 7 on. Below that, or without layers, the texture decides, and
        // an untextured polygon gets the default pass.
        if (p.layerCount == 0 || m_uiVersion < 7)
            polygonStates[i].shader = p.texture >= 0 ? textures[p.texture].shader : 0;
        else
            polygonStates[i].shader = 3;
    }
    AppendTransparentAndLights();
}

void CIndoorScene::ClearShaders()
{
    transparentPolygons.clear();
    lightColors.clear();
    polygonStates.clear();
    shaders.clear();
    // Closes files that were opened by PrepareTexture but not yet used up by a load. The device
    // handles are not touched.
    for (CTextureInfoExt& t : textures)
        if (t.file)
            t.file->Close();
    textures.clear();
}

// Opens the texture's file ahead of time so that a later CreateTexture finds it in info.file. A
// second call for the same texture does nothing while the file is open.
void CIndoorScene::PrepareTexture(std::uint32_t index, std::int32_t priority)
{
    if (index >= textures.size() || !textures[index].name || !fileManager || textures[index].file)
        return;
    fileManager->Open((folder + textures[index].name).c_str(), priority, 0, &textures[index].file);
}

void CIndoorScene::CloseTextureFile(std::uint32_t index)
{
    if (index < textures.size() && textures[index].file)
    {
        // Undoes PrepareTexture for a texture that did not consume its file. The null pointer lets
        // it be prepared again and keeps ClearShaders from closing the file twice.
        textures[index].file->Close();
        textures[index].file = nullptr;
    }
}

bool CIndoorScene::LoadTexture(std::uint32_t index)
{
    if (index >= textures.size() || !textures[index].name)
        return false;
    return CreateTexture((folder + textures[index].name).c_str(), textures[index]);
}

// Tries two sources in turn: a texture the device can supply for the path alone, then the file's
// contents. Returns true with info.handle set; a failure closes the file, including one opened by
// PrepareTexture.
bool CIndoorScene::CreateTexture(const char* path, CTextureInfoExt& info)
{
    auto fail = [&info]
    {
        if (info.file)
            info.file->Close();
        info.file = nullptr;
        return false;
    };
    if (!RE)
        return fail();
    const CREImage empty{};
    const CREPixelFormat hint6(6);
    // Passes an empty image, so an answer other than -1 means the device had something for this
    // path and no file is read. A file that was prepared stays open on this route until
    // CloseTextureFile or ClearShaders.
    const int live = RE->CreateTexture(path, empty, false, &hint6);
    if (live != -1)
        info.handle = live;
    else
    {
        if (!fileManager)
            return fail();
        // A file already opened by PrepareTexture is used as it is; otherwise it is opened now.
        if (!info.file)
            fileManager->Open(path, 0, 0, &info.file);
        if (!info.file)
        {
            RtsMessage(1, "CIndoorScene::CreateTexture()", "Texture '%s' not found", path);
            return fail();
        }
        const char* block = nullptr;
        if (info.file->GetBaseMemPointer(&block) != 0 || !block)
        {
            RtsMessage(1, "CIndoorScene::CreateTexture()", "Can't read texture '%s'", path);
            return fail();
        }
        // The decoder is given the file's length, so that a damaged texture file is refused
        // rather than read past its end.
        DWORD length = 0;
        if (info.file->GetLength(&length) != 0)
        {
            RtsMessage(1, "CIndoorScene::CreateTexture()", "Can't read texture '%s'", path);
            return fail();
        }
        // One-bit alpha matters only together with alpha: the hint is 10 with both, 8 with alpha
        // alone and 6 without alpha.
        const CREPixelFormat hint(info.alpha ? (info.oneBitAlpha ? 10 : 8) : 6);
        info.handle = pw::LoadTextureFromMemory(RE, path, block, length, info.mipmaps, &hint);
        if (info.handle == -1)
        {
            RtsMessage(1, "CIndoorScene::CreateTexture()", "Can't create texture '%s'", path);
            // A second message gives the likely reason. It inspects block, so it has to come
            // before fail closes the file.
            RtsMessage(1, "CIndoorScene::CreateTexture()", "Texture '%s': %s.", path,
                       TextureFault(path, block, length).c_str());
            return fail();
        }
        // The file may be closed only now, because the decoder read from its memory.
        info.file->Close();
        info.file = nullptr;
    }
    // Filter and wrap are set for both sources, so a texture the device supplied also follows this
    // level's settings.
    RE->SetTextureFilter(info.handle, info.filter ? 1 : 0);
    RE->SetTextureWrap(info.handle, info.clampU, info.clampV);
    return true;
}

void CIndoorScene::ReleaseTexture(std::uint32_t index)
{
    if (index < textures.size())
        ReleaseTextureInfo(textures[index]);
}

void CIndoorScene::ReleaseTextureInfo(CTextureInfoExt& info)
{
    // A handle of -1 means that no texture was created, and the device itself may be absent; in
    // both cases there is nothing to give back.
    if (RE && info.handle != -1)
        RE->ReleaseTexture(info.handle);
}
