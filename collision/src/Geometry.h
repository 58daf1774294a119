// The geometric primitives of the collision system. All arithmetic is in 32-bit floats;
// squared distances are compared wherever possible.
#pragma once

#include "CBinVolumeNode.h"
#include "CollTypes.h"

namespace CollSys
{

inline CVertex3d operator+(const CVertex3d& a, const CVertex3d& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline CVertex3d operator-(const CVertex3d& a, const CVertex3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline CVertex3d operator*(const CVertex3d& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(const CVertex3d& a, const CVertex3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline CVertex3d Cross(const CVertex3d& a, const CVertex3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSq(const CVertex3d& a)
{
    return Dot(a, a);
}
inline float DistanceSq(const CVertex3d& a, const CVertex3d& b)
{
    return LengthSq(b - a);
}

inline CSphere3d MakeSphere(const CVertex3d& c, float r)
{
    return {c, r, r * r};
}

// Touching counts as overlap.
inline bool SpheresOverlap(const CSphere3d& a, const CSphere3d& b)
{
    const float r = a.radius + b.radius;
    return DistanceSq(a.centre, b.centre) <= r * r;
}

inline bool SphereContains(const CSphere3d& a, const CSphere3d& b)
{
    const float dr = a.radius - b.radius;
    return dr >= 0 && dr * dr >= DistanceSq(a.centre, b.centre);
}

CSphere3d MergeSpheres(const CSphere3d& a, const CSphere3d& b);

void ComputeSphere(CSphere3d* out, IVertex3dIterator* it, CVertex3d* base, int a, int b);
void ComputeBox(CBox* box, IVertex3dIterator* it, CVertex3d* base, int a, int b);

float SegmentPointDistanceSq(const CVertex3d& p, const CVertex3d& a, const CVertex3d& b, float* s = nullptr);
float TrianglePointDistanceSq(const CVertex3d& p, const CVertex3d& a, const CVertex3d& b, const CVertex3d& c);

// Flags: edges A-B, B-C, C-A and vertices A, B, C; a face contact sets none.
bool IntersectSphereTriangle(const CSphere3d& s, const CVertex3d& a, const CVertex3d& b, const CVertex3d& c,
                             bool edgeFlags[3], bool vertexFlags[3]);
bool IntersectSegmentTriangle(const CVertex3d& p, const CVertex3d& q, const CVertex3d& a, const CVertex3d& b,
                              const CVertex3d& c, float* s);

// The time of first contact of a sphere moving from s0 to s1 with a resting sphere; -1 for none.
float SweepSphereSphere(const CSphere3d& resting, const CSphere3d& s0, const CSphere3d& s1);

// Samples a sphere moving from a start sphere to an end sphere.
class CSweepStepper
{
public:
    void Start(const CSphere3d& s0, const CSphere3d& s1, float stepLength);
    // The next sample; false when the samples are used up.
    bool Next();
    void Back() { Move(-1.0f); }
    void Advance() { Move(1.0f); }
    void Halve();
    void SetCount(int k);
    const CSphere3d& Current() const { return m_current; }
    float T() const { return m_t; }
    float Dt() const { return m_dt; }
    int Count() const { return m_n; }

private:
    void Move(float sign);

    CVertex3d m_step;
    CVertex3d m_centre;
    CVertex3d m_displacement;
    float m_t;
    float m_dt;
    float m_distance;
    float m_maxStep;
    int m_remaining;
    int m_n;
    float m_radius;
    float m_radiusChange;
    float m_radiusStep;
    CSphere3d m_current;
};

// A sampled sweep against one triangle with step halving; gives the local time tl in [0, 1].
bool SweepSphereTriangle(const CSphere3d& s0, const CSphere3d& s1, const CSphere3d& bound, const CVertex3d& a,
                         const CVertex3d& b, const CVertex3d& c, float stepLength, float minStep, float* tl,
                         bool edgeFlags[3], bool vertexFlags[3]);

} // namespace CollSys
