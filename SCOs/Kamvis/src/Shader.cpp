/*
 * Draws lists of indoor-scene polygons through the render device RE, combining base textures with
 * lightmaps. The plain and animated passes use two texture stages at once where the device and
 * settings allow it, and otherwise draw the geometry again for each texture. The dynamic lightmap
 * pass draws each polygon's lightmap, light layers and base texture in turn. Redraws use a
 * less-or-equal depth test, because they land on the depth the first draw wrote. The animated and
 * dynamic passes build vertices in shared static buffers, so each fill has to be drawn before the
 * next one.
 */
#include "Shader.h"

#include "IndoorScene.h"

#include <Pixelwerk.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// These values go straight to RE, so they have to keep the numbering its interface expects.
constexpr std::uint32_t TriangleList = 2, PolygonFan = 6;
constexpr std::uint32_t OpOff = 0, OpSelect = 2, OpModulate = 3;
constexpr std::uint32_t Less = 1, LessEqual = 3;

// Shared by every pass: drawing allocates nothing once the buffers have grown.
CLVertex2 s_PassBuffer[CTexAnimShader::PassBufferSize];
// File-level state, like s_PassBuffer, so two threads must not render at the same time. It never
// shrinks, so entries beyond the current polygon's vertex count are left over from earlier ones;
// draw with the count, not with size().
std::vector<CLVertex> s_LayerBuffer;

// Both outputs are written for every mode. Modes 0, 1 and those without a case share the default
// pair 1 and 0.
void BlendFactors(std::uint32_t mode, std::uint32_t* src, std::uint32_t* dst)
{
    switch (mode)
    {
    case 2:
        *src = 8, *dst = 0;
        break;
    case 3:
        *src = 8, *dst = 2;
        break;
    case 4:
        *src = 1, *dst = 1;
        break;
    case 5:
        *src = 4, *dst = 5;
        break;
    default:
        *src = 1, *dst = 0;
        break;
    }
}
} // namespace

CShader::CShader(const char* n, CIndoorScene* s) : scene(s)
{
    // A null name becomes an empty one, and a long name is cut to 255 characters plus the
    // terminator.
    std::snprintf(name, sizeof name, "%s", n ? n : "");
}

void CShader::SetBlendMode(std::uint32_t mode)
{
    // Only 0 and 1 turn blending off. A mode without a case in BlendFactors, such as 9, turns it
    // on with the default factors 1 and 0.
    blend = mode != 0 && mode != 1;
    BlendFactors(mode, &srcBlend, &dstBlend);
}

void CShader::SetAlphaTestMode(std::uint32_t mode)
{
    // A nonzero mode outside 1 to 4 enables the test but keeps the reference and function of the
    // previous call, initially 0 and 7.
    alphaTest = mode != 0;
    switch (mode)
    {
    case 1:
        alphaRef = 0, alphaFunc = 4;
        break;
    case 2:
        alphaRef = 128, alphaFunc = 1;
        break;
    case 3:
        alphaRef = 127, alphaFunc = 4;
        break;
    case 4:
        alphaRef = 255, alphaFunc = 1;
        break;
    default:
        break;
    }
}

// The polygon index is not checked here, so callers run Skipped first. The sign test comes before
// the unsigned cast because a negative index means no texture.
int CShader::BaseHandle(std::uint32_t polygon) const
{
    const std::int32_t t = scene->polygons[polygon].texture;
    return t >= 0 && std::uint32_t(t) < scene->textures.size() ? scene->textures[t].handle : -1;
}

int CShader::LightmapHandle(std::uint32_t polygon) const
{
    const std::int32_t t = scene->polygons[polygon].lightmap;
    // Unlike a base texture, lightmap index 0 counts as none: a polygon with index 0 in both
    // fields gets the handle of textures[0] as its base and -1 here.
    return t > 0 && std::uint32_t(t) < scene->textures.size() ? scene->textures[t].handle : -1;
}

bool CShader::Skipped(const std::uint32_t* polygons, const std::uint8_t* visible, std::uint32_t i) const
{
    // The visible flags follow the position in the list, not the polygon number: if polygons[2] is
    // 57, visible[2] decides. A null visible array shows everything, and the range check protects
    // later lookups in scene->polygons.
    return (visible && !visible[i]) || polygons[i] >= scene->polygonCount;
}

void CShader::DrawPolygon(std::uint32_t polygon, bool useMesh) const
{
    // A polygon without a mesh entry falls back to its fan even when meshes are requested. The
    // vertex pointer already starts at the mesh's first vertex, so the stored indices count from
    // there and not from the start of meshVertices.
    if (useMesh && polygon < scene->meshCount)
    {
        const tagIGPMesh& m = scene->meshes[polygon];
        RE->DrawIndexedPrimitive(TriangleList, CLVertex2::FVF, scene->meshVertices + m.firstMeshVertex,
                                 m.meshVertexCount, scene->meshIndices + m.firstIndex, m.indexCount);
        return;
    }
    const tagIGPPolygon& p = scene->polygons[polygon];
    RE->DrawPrimitive(PolygonFan, CLVertex2::FVF, scene->vertices + p.firstVertex, p.vertexCount);
}

void CShader::Render(const std::uint32_t* polygons, const std::uint8_t* visible, std::uint32_t count, bool useMesh)
{
    if (!RE || !scene)
        return;
    if (RE->HasMultiTexture())
    {
        RE->SetShadeMode(1);
        RE->SetZBufferState(true, true, Less);
        RE->SetAlphaBlend(blend, srcBlend, dstBlend);
        RE->SetAlphaTest(alphaTest, alphaRef, alphaFunc);
        RE->SetStageOperation(0, OpSelect);
        RE->SetStageTexCoordSet(0, 0);
        RE->SetStageTexCoordSet(1, 1);
        RE->SetStageOperation(2, OpOff);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (Skipped(polygons, visible, i))
                continue;
            const int base = BaseHandle(polygons[i]);
            if (base == -1)
                continue;
            const int lightmap = LightmapHandle(polygons[i]);
            // Set for each polygon because lightmaps are optional; with stage 1 off the base
            // texture shows unmodified.
            RE->SetStageOperation(1, lightmap != -1 ? OpModulate : OpOff);
            RE->SetTexture(0, base);
            RE->SetTexture(1, lightmap);
            DrawPolygon(polygons[i], useMesh);
        }
        return;
    }
    RE->SetShadeMode(1);
    RE->SetZBufferState(true, true, Less);
    RE->SetAlphaBlend(blend, srcBlend, dstBlend);
    RE->SetAlphaTest(alphaTest, alphaRef, alphaFunc);
    RE->SetStageOperation(0, OpSelect);
    RE->SetStageTexCoordSet(0, 0);
    RE->SetStageOperation(1, OpOff);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!Skipped(polygons, visible, i))
            if (const int base = BaseHandle(polygons[i]); base != -1)
            {
                RE->SetTexture(0, base);
                DrawPolygon(polygons[i], useMesh);
            }
    // The second draw has exactly the depths the first one wrote, so the strict Less test would
    // reject every pixel of it.
    RE->SetZBufferState(true, true, LessEqual);
    RE->SetAlphaBlend(true, 8, 0);
    RE->SetAlphaTest(false, 0, 7);
    RE->SetStageOperation(0, OpSelect);
    // The lightmap now sits on stage 0, which therefore has to read the second coordinate set.
    RE->SetStageTexCoordSet(0, 1);
    RE->SetStageOperation(1, OpOff);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!Skipped(polygons, visible, i))
            if (const int lightmap = LightmapHandle(polygons[i]); lightmap != -1)
            {
                RE->SetTexture(0, lightmap);
                DrawPolygon(polygons[i], useMesh);
            }
}

// Device state is set again for every polygon, because each one goes through three different
// setups before the next begins. The blend and alpha test settings of the base class play no part
// in this drawing.
void CDynamicLightmapShader::Render(const std::uint32_t* polygons, const std::uint8_t* visible, std::uint32_t count,
                                    bool useMesh)
{
    if (!RE || !scene)
        return;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (Skipped(polygons, visible, i))
            continue;
        const std::uint32_t polygon = polygons[i];
        const int base = BaseHandle(polygon);
        if (base == -1)
            continue;
        RE->SetShadeMode(1);
        RE->SetZBufferState(true, true, Less);
        RE->SetAlphaBlend(false, 1, 1);
        RE->SetAlphaTest(false, 0, 7);
        RE->SetStageOperation(0, OpSelect);
        RE->SetStageTexCoordSet(0, 1);
        RE->SetStageOperation(1, OpOff);
        // A polygon without a lightmap passes -1 but is still drawn: this unblended draw replaces
        // what was in the frame and gives the later blends their starting point.
        RE->SetTexture(0, LightmapHandle(polygon));
        DrawPolygon(polygon, useMesh);

        const tagIGPPolygon& p = scene->polygons[polygon];
        // The same choice as in DrawPolygon, so the copied vertices match the geometry of the
        // first and last draws.
        const bool mesh = useMesh && polygon < scene->meshCount;
        const CLVertex2* source =
            mesh ? scene->meshVertices + scene->meshes[polygon].firstMeshVertex : scene->vertices + p.firstVertex;
        const std::uint32_t n = mesh ? scene->meshes[polygon].meshVertexCount : p.vertexCount;
        if (s_LayerBuffer.size() < n)
            s_LayerBuffer.resize(n);
        // Positions are the same for all layers and are copied once; only colour and coordinates
        // are rewritten for each layer.
        for (std::uint32_t k = 0; k < n; ++k)
        {
            s_LayerBuffer[k].x = source[k].x;
            s_LayerBuffer[k].y = source[k].y;
            s_LayerBuffer[k].z = source[k].z;
            s_LayerBuffer[k].specular = 0;
        }
        RE->SetZBufferState(true, true, LessEqual);
        RE->SetAlphaBlend(true, 1, 1);
        RE->SetAlphaTest(false, 0, 7);
        RE->SetStageOperation(0, OpModulate);
        // CLVertex has a single coordinate set, filled below from the lightmap coordinates, so the
        // stage reads set 0 here and not set 1.
        RE->SetStageTexCoordSet(0, 0);
        RE->SetStageOperation(1, OpOff);
        for (std::uint32_t l = 0; l < p.layerCount; ++l)
        {
            const tagIGPLightmapLayer& layer = scene->layers[p.firstLayer + l];
            // A light index out of range falls back to the first light: with 4 lights, a layer
            // naming light 6 takes the colour of light 0.
            const std::size_t lights = scene->lightColors.size();
            // A level without lights has no colour to give; its layers add nothing.
            const std::uint32_t colour = lights == 0 ? 0u : scene->lightColors[layer.light < lights ? layer.light : 0];
            for (std::uint32_t k = 0; k < n; ++k)
            {
                s_LayerBuffer[k].diffuse = colour;
                // Places the polygon inside the layer's own texture: with u1 = 0.5, uScale = 0.25
                // and uOffset = 0.5 the result is 0.625.
                s_LayerBuffer[k].u = source[k].u1 * layer.uScale + layer.uOffset;
                s_LayerBuffer[k].v = source[k].v1 * layer.vScale + layer.vOffset;
            }
            // Index 0 means no lightmap, as in LightmapHandle, and the sign is tested before the
            // unsigned cast.
            if (layer.lightmap <= 0 || std::uint32_t(layer.lightmap) >= scene->textures.size() ||
                scene->textures[layer.lightmap].handle == -1)
                continue;
            RE->SetTexture(0, scene->textures[layer.lightmap].handle);
            if (mesh)
            {
                const tagIGPMesh& m = scene->meshes[polygon];
                RE->DrawIndexedPrimitive(TriangleList, CLVertex::FVF, s_LayerBuffer.data(), n,
                                         scene->meshIndices + m.firstIndex, m.indexCount);
            }
            else
                RE->DrawPrimitive(PolygonFan, CLVertex::FVF, s_LayerBuffer.data(), n);
        }
        // The base texture goes on last, over the finished sum of lighting, with the blend factors
        // that CShader::Render uses for its lightmap draw.
        RE->SetZBufferState(true, true, LessEqual);
        RE->SetAlphaBlend(true, 8, 0);
        RE->SetAlphaTest(false, 0, 7);
        RE->SetStageOperation(0, OpSelect);
        RE->SetStageTexCoordSet(0, 0);
        RE->SetStageOperation(1, OpOff);
        RE->SetTexture(0, base);
        DrawPolygon(polygon, useMesh);
    }
}

CTexAnimShader::CTexAnimShader(const char* n, CIndoorScene* s) : CShader(n, s)
{
    // The flags are letters anywhere after the first double underscore, in either case, so
    // "floor__stone" sets both transparent and flagN. IsTransparent reports this flag, so changing
    // the blend mode does not affect it.
    if (const char* mark = std::strstr(name, "__"))
    {
        transparent = std::strpbrk(mark + 2, "tT") != nullptr;
        flagN = std::strpbrk(mark + 2, "nN") != nullptr;
    }
}

void CTexAnimShader::SetSecondaryBlendMode(std::uint32_t mode)
{
    // Mode 1 enables the secondary layer with factors 1 and 0, whereas SetBlendMode treats 1 as
    // off.
    secondaryEnabled = mode != 0;
    BlendFactors(mode, &secondarySrcBlend, &secondaryDstBlend);
}

// Copies the polygon's vertices into s_PassBuffer and overwrites the previous contents, so
// DrawBuffer has to follow before the next call. The count is written only on success.
bool CTexAnimShader::Fill(std::uint32_t polygon, bool useMesh, bool secondary, bool lightmapOnly,
                          std::uint32_t* count) const
{
    const tagIGPPolygon& p = scene->polygons[polygon];
    const bool mesh = useMesh && polygon < scene->meshCount;
    const CLVertex2* source =
        mesh ? scene->meshVertices + scene->meshes[polygon].firstMeshVertex : scene->vertices + p.firstVertex;
    const std::uint32_t n = mesh ? scene->meshes[polygon].meshVertexCount : p.vertexCount;
    // Polygons larger than the pass buffer are not drawn by this pass.
    if (n > PassBufferSize)
        return false;
    const float* m = secondary ? secondaryTexMatrix : texMatrix;
    for (std::uint32_t k = 0; k < n; ++k)
    {
        CLVertex2& out = s_PassBuffer[k];
        out = source[k];
        out.specular = 0;
        // The lightmap draw needs the source coordinates as they are, so colour and matrix are
        // left out.
        if (lightmapOnly)
            continue;
        out.diffuse = secondary ? secondaryColor : color;
        // Applies the first two rows of the matrix; the third is not read. With m[0] = 2, m[1] = 0
        // and m[2] = 0.5, a u0 of 0.25 becomes 1.0. The second coordinate set stays as copied, so
        // the lightmap keeps still while the texture moves.
        out.u0 = m[0] * source[k].u0 + m[1] * source[k].v0 + m[2];
        out.v0 = m[3] * source[k].u0 + m[4] * source[k].v0 + m[5];
    }
    *count = n;
    return true;
}

// Needs the same useMesh value as the Fill before it, since mesh indices only fit mesh vertices.
void CTexAnimShader::DrawBuffer(std::uint32_t polygon, bool useMesh, std::uint32_t count) const
{
    if (useMesh && polygon < scene->meshCount)
    {
        const tagIGPMesh& m = scene->meshes[polygon];
        RE->DrawIndexedPrimitive(TriangleList, CLVertex2::FVF, s_PassBuffer, count, scene->meshIndices + m.firstIndex,
                                 m.indexCount);
    }
    else
        RE->DrawPrimitive(PolygonFan, CLVertex2::FVF, s_PassBuffer, count);
}

void CTexAnimShader::Render(const std::uint32_t* polygons, const std::uint8_t* visible, std::uint32_t count,
                            bool useMesh)
{
    if (!RE || !scene)
        return;
    if (!culling)
        RE->SetCullMode(0);
    // A texture set on the pass replaces the base texture of all its polygons; -1 leaves each
    // polygon its own.
    auto base = [this](std::uint32_t polygon) { return texture != -1 ? texture : BaseHandle(polygon); };
    std::uint32_t n = 0;
    // A secondary layer has to go between base and lightmap, so enabling it forces separate draws
    // even on a multitexture device.
    if (RE->HasMultiTexture() && !secondaryEnabled)
    {
        RE->SetShadeMode(1);
        RE->SetZBufferState(true, true, Less);
        RE->SetAlphaBlend(blend, srcBlend, dstBlend);
        RE->SetAlphaTest(alphaTest, alphaRef, alphaFunc);
        // Modulate, where CShader uses select, so that the colour Fill put into the vertices tints
        // the texture.
        RE->SetStageOperation(0, OpModulate);
        RE->SetStageTexCoordSet(0, 0);
        RE->SetStageTexCoordSet(1, 1);
        RE->SetStageOperation(2, OpOff);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // Fill comes last in the condition, so vertices are only built for polygons that will
            // be drawn.
            if (Skipped(polygons, visible, i) || base(polygons[i]) == -1 ||
                !Fill(polygons[i], useMesh, false, false, &n))
                continue;
            const int lightmap = LightmapHandle(polygons[i]);
            RE->SetStageOperation(1, lightmap != -1 ? OpModulate : OpOff);
            RE->SetTexture(0, base(polygons[i]));
            RE->SetTexture(1, lightmap);
            DrawBuffer(polygons[i], useMesh, n);
        }
        return;
    }
    RE->SetShadeMode(1);
    RE->SetZBufferState(true, true, Less);
    RE->SetAlphaBlend(blend, srcBlend, dstBlend);
    RE->SetAlphaTest(alphaTest, alphaRef, alphaFunc);
    RE->SetStageOperation(0, OpModulate);
    RE->SetStageTexCoordSet(0, 0);
    RE->SetStageOperation(1, OpOff);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!Skipped(polygons, visible, i) && base(polygons[i]) != -1 && Fill(polygons[i], useMesh, false, false, &n))
        {
            RE->SetTexture(0, base(polygons[i]));
            DrawBuffer(polygons[i], useMesh, n);
        }
    // The layer can be enabled without having a texture; then this draw is left out and the
    // lightmap follows the base directly.
    if (secondaryEnabled && secondaryTexture != -1)
    {
        RE->SetZBufferState(true, true, LessEqual);
        RE->SetAlphaBlend(true, secondarySrcBlend, secondaryDstBlend);
        RE->SetAlphaTest(false, 0, 7);
        RE->SetStageOperation(0, OpModulate);
        RE->SetStageTexCoordSet(0, 0);
        RE->SetStageOperation(1, OpOff);
        for (std::uint32_t i = 0; i < count; ++i)
            if (!Skipped(polygons, visible, i) && Fill(polygons[i], useMesh, true, false, &n))
            {
                RE->SetTexture(0, secondaryTexture);
                DrawBuffer(polygons[i], useMesh, n);
            }
    }
    // Drawn last so that the lightmap covers the base and the secondary layer alike.
    RE->SetZBufferState(true, true, LessEqual);
    RE->SetAlphaBlend(true, 8, 0);
    RE->SetAlphaTest(false, 0, 7);
    RE->SetStageOperation(0, OpSelect);
    RE->SetStageTexCoordSet(0, 1);
    RE->SetStageOperation(1, OpOff);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (Skipped(polygons, visible, i))
            continue;
        const int lightmap = LightmapHandle(polygons[i]);
        if (lightmap == -1)
            continue;
        const std::uint32_t polygon = polygons[i];
        // Large meshes are drawn as the polygon of their own vertices.
        const bool mesh = useMesh && polygon < scene->meshCount && scene->meshes[polygon].indexCount < 100;
        // Fill and DrawBuffer both take the narrowed mesh flag and not useMesh. A mesh of 99
        // indices is drawn as a mesh, one of 100 as a fan, and mixing the two flags would apply
        // mesh indices to fan vertices.
        if (!Fill(polygon, mesh, false, true, &n))
            continue;
        RE->SetTexture(0, lightmap);
        DrawBuffer(polygon, mesh, n);
    }
}
