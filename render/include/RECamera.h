// The render camera: viewport and screen mapping, model-view and projection transforms, and the
// six frustum planes in camera space and in the space of what is drawn.
//
// Camera space is right-handed: x to the right, y forward (depth), z up. Clip space has
// 0 <= z <= w, -w <= x <= w, -w <= y <= w.
#pragma once

#include "REPlane.h"
#include "RERect.h"
#include "RETransform.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

enum eREFRUSTUMPLANE : int
{
    REPLANE_NEAR = 0,
    REPLANE_FAR = 1,
    REPLANE_LEFT = 2,
    REPLANE_RIGHT = 3,
    REPLANE_TOP = 4,
    REPLANE_BOTTOM = 5,
};

struct CRECamera
{
    std::uint32_t uiX = 0, uiY = 0;
    std::uint32_t uiWidth = 1, uiHeight = 1;
    // Screen x = ndc x * fScaleX + fOffsetX; set by SetViewport only.
    // Zero until SetViewport sets them, so that copies of a fresh camera are deterministic.
    float fScaleX = 0, fOffsetX = 0, fScaleY = 0, fOffsetY = 0;
    CRETransform modelView;
    CRETransform projection;
    CRETransform combined; // projection x modelView
    float fNear = 0.1f, fFar = 10.0f;
    float fLeft = 1.0f, fRight = 1.0f, fBottom = 1.0f, fTop = 1.0f;
    CREPlane aCameraPlanes[6];
    CREPlane aWorldPlanes[6];
    bool bCullClockwise = true;

    CRECamera() = default;

    void SetViewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
    {
        uiX = x;
        uiY = y;
        uiWidth = width;
        uiHeight = height;
        fScaleX = float(width) / 2;
        fOffsetX = float(x) + float(width) / 2;
        fScaleY = -float(height) / 2;
        fOffsetY = float(y) + float(height) / 2;
    }

    // A window at distance n of the eye, depth range n..f. Refused (nothing changes) unless the
    // volume is non-empty.
    void SetFrustum(float l, float r, float b, float t, float n, float f)
    {
        if (!(n >= FLT_EPSILON && f > n && r - l > 0 && t - b > 0))
            return;
        projection.matrix.Set(2 * n / (r - l), -(l + r) / (r - l), 0, 0, //
                              0, -(b + t) / (t - b), 2 * n / (t - b), 0, //
                              0, f / (f - n), 0, -f * n / (f - n),       //
                              0, 1, 0, 0);
        projection.inverse.Set((r - l) / (2 * n), 0, 0, (l + r) / (2 * n), //
                               0, 0, 0, 1,                                 //
                               0, (t - b) / (2 * n), 0, (b + t) / (2 * n), //
                               0, 0, -((f - n) / f) / n, 1 / n);
        fNear = n;
        fFar = f;
        fLeft = l;
        fRight = r;
        fBottom = b;
        fTop = t;
        using P = _Point3<float>;
        aCameraPlanes[REPLANE_NEAR] = CREPlane(P(0, n, 0), P(0, 1, 0));
        aCameraPlanes[REPLANE_FAR] = CREPlane(P(0, f, 0), P(0, -1, 0));
        aCameraPlanes[REPLANE_LEFT] = CREPlane(P(0, 0, 0), P(n, -l, 0));
        aCameraPlanes[REPLANE_RIGHT] = CREPlane(P(0, 0, 0), P(-n, r, 0));
        aCameraPlanes[REPLANE_TOP] = CREPlane(P(0, 0, 0), P(0, t, -n));
        aCameraPlanes[REPLANE_BOTTOM] = CREPlane(P(0, 0, 0), P(0, -b, n));
        Update();
    }

    // aspect = viewport height / viewport width; fov is the full vertical angle in radians.
    void SetPerspective(float aspect, float fov, float n, float f)
    {
        const float half = fov * 0.5f;
        if (std::fabs(std::cos(half)) < 1.1920928955078125e-7f)
            return;
        const float h = 2 * n * (std::sin(half) / std::cos(half));
        const float w = h / aspect;
        SetFrustum(-w / 2, w / 2, -h / 2, h / 2, n, f);
    }

    // A parallel view of the given width, its height following the viewport's aspect, depth 0..far.
    // The projection maps the window onto -w..w of clip space, so that what it shows is exactly
    // what the planes bound.
    void SetParallel(float width, float farPlane)
    {
        if (!(width > 0 && farPlane > 0))
            return;
        const float h = width * float(uiHeight) / float(uiWidth);
        projection.matrix.Set(2 / width, 0, 0, 0, 0, 0, 2 / h, 0, 0, 1 / farPlane, 0, 0, 0, 0, 0, 1);
        projection.inverse.Set(width / 2, 0, 0, 0, 0, 0, farPlane, 0, 0, h / 2, 0, 0, 0, 0, 0, 1);
        fNear = 0;
        fFar = farPlane;
        fLeft = -width / 2;
        fRight = width / 2;
        fBottom = -h / 2;
        fTop = h / 2;
        using P = _Point3<float>;
        aCameraPlanes[REPLANE_NEAR] = CREPlane(P(0, 0, 0), P(0, 1, 0));
        aCameraPlanes[REPLANE_FAR] = CREPlane(P(0, farPlane, 0), P(0, -1, 0));
        aCameraPlanes[REPLANE_LEFT] = CREPlane(P(-width / 2, 0, 0), P(1, 0, 0));
        aCameraPlanes[REPLANE_RIGHT] = CREPlane(P(width / 2, 0, 0), P(-1, 0, 0));
        aCameraPlanes[REPLANE_TOP] = CREPlane(P(0, 0, h / 2), P(0, 0, -1));
        aCameraPlanes[REPLANE_BOTTOM] = CREPlane(P(0, 0, -h / 2), P(0, 0, 1));
        Update();
    }

    void SetTransform(const CRETransform& t)
    {
        modelView = t;
        Update();
    }

    // Appends an object's transform: what is drawn next is given in the object's space.
    void ApplyTransform(const CRETransform& t)
    {
        modelView *= t;
        Update();
    }

    void Update()
    {
        for (int i = 0; i < 6; ++i)
        {
            aWorldPlanes[i].point = modelView.inverse.TransformPoint(aCameraPlanes[i].point);
            aWorldPlanes[i].normal = modelView.matrix.TransformByTranspose(aCameraPlanes[i].normal);
        }
        combined.matrix = projection.matrix * modelView.matrix;
        combined.inverse = modelView.inverse * projection.inverse;
    }

    // 2 when the sphere lies wholly behind one of the world-space planes, else 1.
    int TestSphere(const _Point3<float>& centre, float radius) const
    {
        for (const CREPlane& p : aWorldPlanes)
            if (p.ClassifySphere(centre, radius) == RESIDE_BEHIND)
                return RESIDE_BEHIND;
        return RESIDE_FRONT;
    }

    // The clip-space point (scaled by 1 / w) under a screen point; screen y grows downward.
    void ScreenToClip(const tagREPoint& p, float z, float w, float out[4]) const
    {
        const float k = 1.0f / w;
        out[0] = (2 * (p.x - float(uiX)) / float(uiWidth) - 1) * k;
        out[1] = (2 * (float(uiHeight) - (p.y - float(uiY))) / float(uiHeight) - 1) * k;
        out[2] = z * k;
        out[3] = k;
    }
};
