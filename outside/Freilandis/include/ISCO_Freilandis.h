// ISCO_Freilandis (interface id 37): the outdoor level's mesh store. An object hands it a polygon
// once, as one mesh with its transform, render states and textures, and afterwards asks it to
// draw that mesh; per frame only the mesh's texture coordinates are rewritten in place.
#pragma once

#include "CoordSystem.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

#include <RECamera.h>
#include <REVertex.h>

#include <cstdint>

class ISCO_Freilandis : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Freilandis;

    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    // The new mesh's id; 0 when it could not be made.
    virtual DWORD CreateMesh(const char* objectName, DWORD flags, DWORD reserved) = 0;
    // A primitive of the type (1 triangle fan) over the vertices, drawn through the indices.
    virtual bool AddMeshGeometry(DWORD mesh, DWORD primitiveType, const CLVertex2* vertices, DWORD vertexCount,
                                 const std::uint16_t* indices, DWORD indexCount, DWORD streams) = 0;
    virtual bool SetMeshTransform(DWORD mesh, const _CCoordSystem<float>& placement) = 0;
    virtual bool FinalizeMesh(DWORD mesh) = 0;
    virtual bool DestroyMesh(DWORD mesh) = 0;
    virtual void RenderMesh(CRECamera camera, DWORD mesh) = 0;
    virtual void Reserved11() = 0;
    virtual void Reserved12() = 0;
    // The device states of the mesh, in the order the render device takes them: cull, fill and
    // shade mode, depth test, write and compare, blending and its factors, alpha test, diffuse
    // colour, specular colour, specular power and a reserved value.
    virtual void SetMeshMaterial(DWORD mesh, DWORD cullMode, DWORD fillMode, DWORD shadeMode, bool zTest, bool zWrite,
                                 DWORD zCompare, bool blend, DWORD sourceFactor, DWORD destFactor, bool alphaTest,
                                 DWORD colour, DWORD specular, float power, DWORD reserved) = 0;
    // Texture of one stage; stage 2 with no name ends the list.
    virtual void SetMeshTexture(DWORD mesh, DWORD stage, const char* textureName, DWORD stageOperation,
                                DWORD coordSet) = 0;
    // The mesh's own vertices, writable until the mesh changes.
    virtual bool GetMeshVertices(DWORD mesh, CLVertex2** vertices, DWORD* count) = 0;

protected:
    ~ISCO_Freilandis() = default;
};
