// Test ground of the indoor animations: the indoor level's test runtime with the real animation
// classes, objects made the way the runtime makes them (AfterLoad once created), activation that
// reaches the objects, the frame-delta value, and a level of animated pieces with keyframes whose
// poses can be worked out by hand.
#pragma once

#include "KamvisTestSupport.h"
#include "SCOIGfxCtrlAnim.h"
#include "SCOIGfxPlayAnim.h"

#include <ISystemValue.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class FrameValue : public ISystemValue
{
public:
    DWORD value = 100;
    CGUID* GetGUID(CGUID* out) override
    {
        *out = CGUID(GUID_FrameDeltaValue);
        return out;
    }
    void* SetSize(DWORD) override { return &value; }
    DWORD GetSize() override { return sizeof value; }
    void SetData(const void* source) override
    {
        if (source)
            std::memcpy(&value, source, sizeof value);
    }
    void GetData(void* target) override
    {
        if (target)
            std::memcpy(target, &value, sizeof value);
    }
    void* GetDataPtr() override { return &value; }
    int Serialize(IClassStorage*) override { return 1; }
};

class AnimRts : public IndoorRts
{
public:
    FrameValue frame;
    // "activate <target>" and "deactivate <target>" in call order, by object name.
    std::vector<std::string> log;

    AnimRts()
    {
        classes["SCOIGfxPlayAnim"] = []
        { return new SCOIGfxPlayAnim(CGUID::Create(), CGUID(CLSID_SCOIGfxPlayAnim), nullptr); };
        classes["SCOIGfxCtrlAnim"] = []
        { return new SCOIGfxCtrlAnim(CGUID::Create(), CGUID(CLSID_SCOIGfxCtrlAnim), nullptr); };
    }

    Handle* CreateObject(Handle* out, const char* className, const char* name, Handle parent) override
    {
        const bool existed = byName.count(name) != 0;
        IndoorRts::CreateObject(out, className, name, parent);
        if (!existed && !out->IsNull())
            byName[name]->AfterLoad();
        return out;
    }
    RtsObject* Object(const Handle& h)
    {
        const char* name = GetName(h);
        const auto it = name ? byName.find(name) : byName.end();
        return it == byName.end() ? nullptr : it->second;
    }
    std::string NameOf(const Handle& h)
    {
        const char* name = GetName(h);
        return name ? name : "?";
    }
    void Activate(Handle activator, Handle target, bool call, bool) override
    {
        log.push_back("activate " + NameOf(target));
        SetActive(target, true);
        if (RtsObject* o = Object(target); o && call)
            o->Activate(activator, time);
    }
    void Deactivate(Handle deactivator, Handle target, bool call) override
    {
        log.push_back("deactivate " + NameOf(target));
        SetActive(target, false);
        if (RtsObject* o = Object(target); o && call)
            o->Deactivate(deactivator, time);
    }
    // How often the feedback heard of a change of the object's attribute.
    int Changed(const std::string& object, const std::string& attribute) const
    {
        int n = 0;
        for (const auto& c : feedback.changes)
            n += c.object == object && c.attribute == attribute;
        return n;
    }
    ISystemValue* FindSystemValue(const GUID& g) override
    {
        return CGUID(g) == CGUID(GUID_FrameDeltaValue) ? &frame : nullptr;
    }
};

// One quad of an animated piece or of the static floor.
inline void AddQuad(igp::Level& l, std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c,
                    std::array<float, 3> d)
{
    igp::Polygon p;
    p.firstVertex = std::uint32_t(l.vertices.size());
    p.vertexCount = 4;
    p.texture = 0;
    for (const auto& v : {a, b, c, d})
        l.vertices.push_back(igp::Vertex{v[0], v[1], v[2], 0xFFFFFFFFu, 0, 0, 0, 0, 0});
    l.polygonList.push_back(std::uint32_t(l.polygons.size()));
    l.polygons.push_back(p);
}

inline igp::Keyframe Key(std::array<float, 3> translation, float duration, bool ease = false, float angle = 0,
                         std::array<float, 3> position = {0, 0, 0})
{
    igp::Keyframe k;
    k.translation[0] = translation[0], k.translation[1] = translation[1], k.translation[2] = translation[2];
    k.duration = duration;
    k.ease = ease ? 1 : 0;
    k.angle = angle;
    k.pose[9] = position[0], k.pose[10] = position[1], k.pose[11] = position[2];
    return k;
}

enum AnimIndex : int
{
    Lift = 0,  // up 8 in 2 s, then a quarter turn about z in 1 s (eased at its end); pivot at (1, 2, 0)
    Wall = 1,  // a wall at y = 10 that moves 4 towards -y in 1 s
    Still = 2, // no keyframes; pivot at (0, 0, 3)
    Steps = 3, // three segments of 1 s along x; keyframes 1 and 2 eased
    Quick = 4, // segments of 1 s, 0 s and 1 s
    Zero = 5,  // two segments of no duration
    Tiny = 6,  // three segments of 1e-20 s
    Fine = 7,  // three segments of 1e-9 s
};

// The animated pieces above, then a static floor at z = -1.
inline igp::Level AnimLevel()
{
    igp::Level l;
    l.textures.push_back({"t.bmp", 1, 0, 0, 0, 0, ""});
    l.surfaceTextureCount = 1;
    struct Piece
    {
        const char* name;
        std::array<std::array<float, 3>, 4> quad;
        std::vector<igp::Keyframe> keys;
        std::array<float, 3> pivot;
        float synchronised;
    };
    const float quarter = float(M_PI / 2);
    const std::vector<Piece> pieces = {
        {"Lift",
         {{{0, 1, 0}, {2, 1, 0}, {2, 3, 0}, {0, 3, 0}}},
         {Key({0, 0, 8}, 2), Key({0, 0, 0}, 1, true, quarter, {0, 0, 8})},
         {1, 2, 0},
         1},
        {"Wall", {{{-2, 10, 0}, {2, 10, 0}, {2, 10, 4}, {-2, 10, 4}}}, {Key({0, -4, 0}, 1)}, {0, 0, 0}, 0},
        {"Still", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, {}, {0, 0, 3}, 0},
        {"Steps",
         {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
         {Key({1, 0, 0}, 1), Key({1, 0, 0}, 1, true, 0, {1, 0, 0}), Key({1, 0, 0}, 1, true, 0, {2, 0, 0})},
         {0, 0, 0},
         1},
        {"Quick",
         {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
         {Key({1, 0, 0}, 1), Key({0, 0, 0}, 0, false, 0, {1, 0, 0}), Key({1, 0, 0}, 1, false, 0, {1, 0, 0})},
         {0, 0, 0},
         0},
        {"Zero", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, {Key({0, 0, 0}, 0), Key({0, 0, 0}, 0)}, {0, 0, 0}, 0},
        {"Tiny",
         {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
         {Key({0, 0, 0}, 1e-20f), Key({0, 0, 0}, 1e-20f), Key({0, 0, 0}, 1e-20f)},
         {0, 0, 0},
         0},
        {"Fine",
         {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
         {Key({0, 0, 0}, 1e-9f), Key({0, 0, 0}, 1e-9f), Key({0, 0, 0}, 1e-9f)},
         {0, 0, 0},
         0},
    };
    for (const Piece& p : pieces)
    {
        igp::Animation a;
        a.name = p.name;
        a.firstListEntry = std::uint32_t(l.polygonList.size());
        a.polygonCount = 1;
        a.firstVertex = std::uint32_t(l.vertices.size());
        AddQuad(l, p.quad[0], p.quad[1], p.quad[2], p.quad[3]);
        for (int i = 0; i < 3; ++i)
        {
            a.boundsMin[i] = std::min({p.quad[0][i], p.quad[1][i], p.quad[2][i], p.quad[3][i]});
            a.boundsMax[i] = std::max({p.quad[0][i], p.quad[1][i], p.quad[2][i], p.quad[3][i]});
        }
        a.firstKeyframe = std::uint32_t(l.keyframes.size());
        a.keyframeCount = std::uint32_t(p.keys.size());
        a.baseFrame[9] = p.pivot[0], a.baseFrame[10] = p.pivot[1], a.baseFrame[11] = p.pivot[2];
        a.synchronised = p.synchronised;
        l.keyframes.insert(l.keyframes.end(), p.keys.begin(), p.keys.end());
        l.animations.push_back(a);
    }
    l.firstStaticPolygonListEntry = std::uint32_t(l.polygonList.size());
    l.firstStaticVertex = std::uint32_t(l.vertices.size());
    AddQuad(l, {-20, -20, -1}, {20, -20, -1}, {20, 20, -1}, {-20, 20, -1});
    l.boundsMin[0] = -20, l.boundsMin[1] = -20, l.boundsMin[2] = -1;
    l.boundsMax[0] = 20, l.boundsMax[1] = 20, l.boundsMax[2] = 10;
    return l;
}

// A level of those pieces, loaded as the runtime would: the level makes its players and
// controlled animations, which bind once the level's data is ready.
class AnimLevelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Stratovis::ResetClassState();
        rts.SetAsRuntime();
        SCOIGfxCtrlAnimFactory().OnAfterInit();
        SCOIGfxPlayAnimFactory().OnAfterInit();
        rts.files.Add("maps\\Keller.igp", igp::Write(AnimLevel()));
        level = std::make_unique<Kamvis>(CGUID::Create(), CLSID_Kamvis, &descriptor);
        rts.Add(level.get(), "Keller");
        char name[] = "maps\\Keller.igp";
        level->SetFileName(name);
        level->AfterLoad();
    }
    void TearDown() override
    {
        if (level)
            level->OnBeforeDelete();
        level.reset();
        SCOIGfxCtrlAnim::m_pdwFrameTime = nullptr;
        SCOIGfxPlayAnim::m_pdwFrameTime = nullptr;
        Stratovis::ResetClassState();
    }
    SCOIGfxCtrlAnim* Ctrl(const char* name) { return rts.Find<SCOIGfxCtrlAnim>(std::string("kelCtrl") + name); }
    SCOIGfxPlayAnim* Play(const char* name) { return rts.Find<SCOIGfxPlayAnim>(std::string("kelPlay") + name); }

    AnimRts rts;
    FakeDescriptor descriptor;
    std::unique_ptr<Kamvis> level;
};

inline void ExpectPoint(const _Point3<float>& p, float x, float y, float z, const std::string& what, float tol = 1e-4f)
{
    EXPECT_NEAR(p.x, x, tol) << what;
    EXPECT_NEAR(p.y, y, tol) << what;
    EXPECT_NEAR(p.z, z, tol) << what;
}

// A rotation about z by angle, row 0 (c, -s, 0), row 1 (s, c, 0).
inline void ExpectTurn(const _CCoordSystem<float>& pose, float angle, const std::string& what)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const auto& m = pose.m_Rotation.m;
    EXPECT_NEAR(m[0][0], c, 1e-5f) << what;
    EXPECT_NEAR(m[0][1], -s, 1e-5f) << what;
    EXPECT_NEAR(m[1][0], s, 1e-5f) << what;
    EXPECT_NEAR(m[1][1], c, 1e-5f) << what;
    EXPECT_NEAR(m[2][2], 1.0f, 1e-5f) << what;
}
