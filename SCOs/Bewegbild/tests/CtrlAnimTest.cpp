// The controlled animation in a loaded indoor level: binding to its record, keyframe positions
// turned into poses, the three poses of a frame, point velocities, the collision system's view
// of the moving piece (against the real collision system), its attributes and its stored record.
#include "BewegbildTestSupport.h"

#include "AnimPose.h"
#include "MemoryStorage.h"

#include <CollSys.h>

#include <gtest/gtest.h>

namespace
{
class CtrlAnimTest : public AnimLevelTest
{
};

TEST_F(CtrlAnimTest, TheLevelsAnimationsAreBoundToTheirRecords)
{
    ASSERT_TRUE(level->IsLevelInitialized()) << (rts.messages.empty() ? "" : rts.messages[0]);
    SCOIGfxCtrlAnim* lift = Ctrl("Lift");
    ASSERT_NE(lift, nullptr);
    EXPECT_TRUE(lift->IsBound());
    EXPECT_STREQ(lift->GetAnimationName(), "Lift");
    EXPECT_EQ(lift->GetNumKeyframes(), 2u);
    EXPECT_EQ(lift->GetAnimationIndexValue(), Lift);
    EXPECT_EQ(lift->GetLevel(), level->GetHandle()) << "the level was found up the parents";
    // The render part draws the record's polygon.
    EXPECT_EQ(lift->BoundScene(), &level->Scene());
    EXPECT_EQ(lift->AnimationIndex(), std::uint32_t(Lift));
    EXPECT_EQ(lift->Batches().size(), 1u);
    EXPECT_EQ(Ctrl("Still")->GetNumKeyframes(), 0u);
    // The player is bound too and remembered by its animation.
    const CAnimationInfo* record = nullptr;
    const CIndoorScene* scene = nullptr;
    lift->GetInternalPointers(Play("Lift")->GetHandle(), &record, &scene);
    EXPECT_EQ(record, &level->Scene().animations[Lift]);
    EXPECT_EQ(scene, &level->Scene());

    // An index outside the level's records unbinds with a message.
    lift->SetAnimationIndex(17);
    EXPECT_FALSE(lift->IsBound());
    EXPECT_EQ(lift->GetAnimationIndexValue(), -1);
    EXPECT_STREQ(lift->GetAnimationName(), "");
    EXPECT_EQ(lift->GetNumKeyframes(), 0u);
    EXPECT_TRUE(rts.Said("2 SCOIGfxCtrlAnim::SetAnimationIndex: Animation 'kelCtrlLift': invalid index 17."));
    lift->GetInternalPointers(Play("Lift")->GetHandle(), &record, &scene);
    EXPECT_EQ(record, nullptr);
    // Unbound, a position is only stored, whatever it is.
    lift->SetCurrentPosition(-3.5f);
    EXPECT_FLOAT_EQ(lift->GetCurrentPosition(), -3.5f);
    ExpectPoint(lift->GetNextUsedCoordsystem().m_Translation, -1, -2, 0, "unbound: the pose stays");
    lift->SetAnimationIndex(Lift);
    EXPECT_TRUE(lift->IsBound());

    // Going away, it gives back the level's own reference to it.
    SCOIGfxCtrlAnim* wall = Ctrl("Wall");
    ASSERT_NE(level->CtrlAnims()[Wall], nullptr);
    wall->OnBeforeDelete();
    EXPECT_EQ(level->CtrlAnims()[Wall], nullptr);
    EXPECT_FALSE(wall->IsBound());

    // An unloaded level's record is not read any more.
    level->UnloadLevelData();
    EXPECT_FALSE(lift->IsBound());
    EXPECT_EQ(lift->GetNumKeyframes(), 0u);
}

TEST_F(CtrlAnimTest, KeyframePositionsBecomePoses)
{
    // The lift's pivot stands at (1, 2, 0): every pose is the segment's pose followed by its
    // inverse. Segment 0 rises 8 in z, segment 1 turns a quarter about z at height 8.
    struct Case
    {
        const char* what;
        float position, used, angle;
        _Point3<float> translation;
    };
    const float quarter = float(M_PI / 2), eighth = float(M_PI / 4);
    const float r2 = std::sqrt(2.0f) / 2;
    const Case cases[] = {
        {"first keyframe", 0.0f, 0.0f, 0, {-1, -2, 0}},
        {"halfway up", 0.5f, 0.5f, 0, {-1, -2, 4}},
        {"second keyframe", 1.0f, 1.0f, 0, {-1, -2, 8}},
        {"halfway round", 1.5f, 1.5f, eighth, {-(r2 - 2 * r2), -(r2 + 2 * r2), 8}},
        {"last keyframe", 2.0f, 2.0f, quarter, {2, -1, 8}},
        {"past the end", 2.5f, 2.0f, quarter, {2, -1, 8}},
        {"before the start", -1.0f, 0.0f, 0, {-1, -2, 0}},
    };
    SCOIGfxCtrlAnim* lift = Ctrl("Lift");
    for (const Case& c : cases)
    {
        lift->SetCurrentPosition(c.position);
        EXPECT_FLOAT_EQ(lift->GetCurrentPosition(), c.used) << c.what;
        const _CCoordSystem<float>& pose = lift->GetNextUsedCoordsystem();
        ExpectTurn(pose, c.angle, c.what);
        ExpectPoint(pose.m_Translation, c.translation.x, c.translation.y, c.translation.z, c.what);
        // The object stands where its geometry is.
        EXPECT_EQ(lift->GetPos()->m_Translation, pose.m_Translation) << c.what;
    }
    // Without keyframes only position 0 exists: the built-in keyframe and the pivot's inverse.
    SCOIGfxCtrlAnim* still = Ctrl("Still");
    still->SetCurrentPosition(0.7f);
    EXPECT_FLOAT_EQ(still->GetCurrentPosition(), 0.0f);
    ExpectPoint(still->GetNextUsedCoordsystem().m_Translation, 0, 0, -3, "no keyframes");
    ExpectTurn(still->GetNextUsedCoordsystem(), 0, "no keyframes");
    // Every change is reported.
    EXPECT_GE(rts.Changed("kelCtrlLift", "CurrentPosition"), 7);
}

TEST_F(CtrlAnimTest, ClampedPositionsAreReportedOnlyInTheEditorWithObjectsStopped)
{
    SCOIGfxCtrlAnim* lift = Ctrl("Lift");
    struct Case
    {
        DWORD flags;
        float position;
        bool said;
    };
    for (const Case& c :
         {Case{1, 2.5f, true}, Case{1, -1.0f, true}, Case{1, 2.0f, false}, Case{3, 2.5f, false}, Case{0, 2.5f, false}})
    {
        rts.messages.clear();
        rts.SetFlags(c.flags);
        lift->SetCurrentPosition(c.position);
        EXPECT_EQ(rts.Said("1 SCOIGfxCtrlAnim::SetCurrentPosition: Animation 'kelCtrlLift': Invalid position"), c.said)
            << c.flags << " " << c.position;
    }
    rts.SetFlags(1);
    rts.messages.clear();
    lift->SetCurrentPosition(2.5f);
    EXPECT_TRUE(rts.Said("Invalid position 2.500000. Allowed is 0..2. Using position 2.000000."));
}

TEST_F(CtrlAnimTest, AFrameMovesFromTheLastUsedToTheNextUsedPose)
{
    SCOIGfxCtrlAnim* lift = Ctrl("Lift");
    lift->SetCurrentPosition(0.0f);
    lift->SetCurrentPosition(0.5f);
    ExpectPoint(lift->GetLastUsedCoordsystem().m_Translation, -1, -2, 0, "last used");
    ExpectPoint(lift->GetNextUsedCoordsystem().m_Translation, -1, -2, 4, "next used");
    ExpectPoint(lift->GetLastCollCoordsystem().m_Translation, -1, -2, 0, "a change starts the frame");
    // The collision system moves the last-collision pose along the frame's motion.
    lift->SetSaveTimeCode(0.25f);
    ExpectPoint(lift->GetLastCollCoordsystem().m_Translation, -1, -2, 1, "quarter");
    lift->SetSaveTimeCode(1.0f);
    ExpectPoint(lift->GetLastCollCoordsystem().m_Translation, -1, -2, 4, "end");

    // A turning frame: the rotation is shared out along with the translation.
    lift->SetCurrentPosition(1.0f);
    lift->SetCurrentPosition(2.0f);
    lift->SetSaveTimeCode(0.5f);
    const _CCoordSystem<float>& half = lift->GetLastCollCoordsystem();
    ExpectTurn(half, float(M_PI / 4), "half a turn's frame");
    // Halfway between (-1, -2, 8) and (2, -1, 8): the origin moves on a straight line.
    ExpectPoint(half.m_Translation, 0.5f, -1.5f, 8, "half a turn's frame");

    // The same position twice: no movement within the frame.
    lift->SetCurrentPosition(2.0f);
    EXPECT_EQ(lift->GetLastUsedCoordsystem().m_Translation, lift->GetNextUsedCoordsystem().m_Translation);
    for (float t : {0.0f, 0.3f, 1.0f})
    {
        lift->SetSaveTimeCode(t);
        ExpectPoint(lift->GetLastCollCoordsystem().m_Translation, 2, -1, 8, "standing");
    }
}

TEST_F(CtrlAnimTest, PointVelocityOfATranslatingAndARotatingPiece)
{
    SCOIGfxCtrlAnim* lift = Ctrl("Lift");
    struct Case
    {
        const char* what;
        DWORD frame;
        float from, to;
        _Point3<float> point, linear, angular;
    };
    // 0 -> 0.5 rises 4 units; 1.0 -> 1.1 turns 0.1 of a quarter (0.15708 rad) about the pivot.
    const float turn = float(M_PI / 2) * 0.1f;
    const Case cases[] = {
        {"rising, 1 ms", 1, 0.0f, 0.5f, {5, 5, 5}, {0, 0, 125}, {0, 0, 0}},
        {"rising, 100 ms", 100, 0.0f, 0.5f, {0, 0, 0}, {0, 0, 1.25f}, {0, 0, 0}},
        {"turning, at the pivot", 100, 1.0f, 1.1f, {1, 2, 0}, {0, 0, 0}, {0, 0, -turn / 0.1f}},
        {"turning, 1 from the pivot",
         100,
         1.0f,
         1.1f,
         {2, 2, 0},
         {(std::cos(turn) - 1) / 3.2f, std::sin(turn) / 3.2f, 0},
         {0, 0, -turn / 0.1f}},
        {"standing", 100, 1.5f, 1.5f, {2, 2, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        rts.frame.value = c.frame;
        lift->SetCurrentPosition(c.from);
        lift->SetCurrentPosition(c.from);
        if (c.to != c.from)
            lift->SetCurrentPosition(c.to);
        _Point3<float> linear{9, 9, 9}, angular{9, 9, 9};
        lift->GetVelocity(c.point, &linear, &angular);
        ExpectPoint(linear, c.linear.x, c.linear.y, c.linear.z, c.what, 1e-3f);
        ExpectPoint(angular, c.angular.x, c.angular.y, c.angular.z, c.what, 1e-3f);
    }
}

TEST_F(CtrlAnimTest, SpheresAndSceneSpace)
{
    // Unbound: a sphere of one metre at the origin.
    SCOIGfxCtrlAnim loose(CGUID::Create(), CGUID(CLSID_SCOIGfxCtrlAnim), nullptr);
    CollSys::CSphere3d s{};
    loose.GetStartSphere(&s, nullptr);
    EXPECT_FLOAT_EQ(s.radius, 32.0f);
    EXPECT_FLOAT_EQ(s.radiusSq, 1024.0f);
    EXPECT_FLOAT_EQ(s.centre.x, 0.0f);

    // The wall's box (-2, 10, 0)..(2, 10, 4): centre (0, 10, 2), radius half the diagonal.
    SCOIGfxCtrlAnim* wall = Ctrl("Wall");
    wall->SetCurrentPosition(0.0f);
    wall->SetCurrentPosition(0.0f);
    wall->SetCurrentPosition(0.5f);
    wall->SetSaveTimeCode(0.5f);
    wall->GetStartSphere(&s, nullptr);
    EXPECT_NEAR(s.centre.y, 9.0f, 1e-5f) << "the last-collision pose";
    EXPECT_NEAR(s.radius, std::sqrt(8.0f), 1e-5f);
    EXPECT_NEAR(s.radiusSq, 8.0f, 1e-4f);
    wall->GetEndSphere(&s, nullptr);
    EXPECT_NEAR(s.centre.y, 8.0f, 1e-5f) << "the next-used pose";
    EXPECT_NEAR(s.centre.z, 2.0f, 1e-5f);

    // World to scene space by the inverse of the last-used pose (the wall stood at 0).
    wall->SetCurrentPosition(0.5f); // last used: y - 2
    CollSys::CSphere3d world{{1, 5, 2}, 3, 9};
    wall->TransformWorldSpaceSphereToScnSpace(&world);
    EXPECT_NEAR(world.centre.y, 7.0f, 1e-5f);
    EXPECT_FLOAT_EQ(world.radius, 3.0f);
    CollSys::CVertex3d a{0, 0, 0}, b{0, 1, 0};
    wall->TransformWorldSpaceEdgeToScnSpace(&a, &b);
    EXPECT_NEAR(a.y, 2.0f, 1e-5f);
    EXPECT_NEAR(b.y, 3.0f, 1e-5f);
    CollSys::CVertex3d one{0, 0, 0};
    wall->TransformWorldSpaceEdgeToScnSpace(&one, &one);
    EXPECT_NEAR(one.y, 2.0f, 1e-5f) << "one point passed twice is mapped once";
}

// A sphere standing still in the world, with the spheres the physical objects would give: its
// world sphere in the level's scene, the sphere mapped by the piece's poses in a moving scene.
class StandingSphere : public CollSys::IQueryCollObj
{
public:
    SCOIGfxCtrlAnim* piece = nullptr;
    CollSys::CCollObj* obj = nullptr;
    CollSys::CSphere3d world{};
    std::vector<float> hits;
    std::vector<float> pieceAtHit; // the piece's last-collision y at each hit

    CollSys::CSphere3d In(CollSys::CCollScn* scene, const _CCoordSystem<float>& pose) const
    {
        if (!scene || !scene->GetQueryScn())
            return world;
        const _Point3<float> c = pose.InverseTransform({world.centre.x, world.centre.y, world.centre.z});
        return {{c.x, c.y, c.z}, world.radius, world.radiusSq};
    }
    void GetStartSphere(CollSys::CSphere3d* out, CollSys::CCollScn* s) const override
    {
        *out = In(s, piece->GetLastCollCoordsystem());
    }
    void GetEndSphere(CollSys::CSphere3d* out, CollSys::CCollScn* s) const override
    {
        *out = In(s, piece->GetNextUsedCoordsystem());
    }
    void SetSaveTimeCode(float) override {}
    void OnCollision(CollSys::CCollObjCollDesc* d) override
    {
        hits.push_back(d->time);
        pieceAtHit.push_back(piece->GetLastCollCoordsystem().m_Translation.y);
        d->scenes.ForEach(
            [&](CollSys::CCollScnDesc* sd)
            {
                sd->sections.ForEach(
                    [&](CollSys::CCollSectionDesc* sec)
                    {
                        sec->triangles.ForEach([&](CollSys::CCollTriangleDesc* t)
                                               { CollObjDisableTriangle(obj, sd->scene, t->triangle, 1); });
                        sec->edges.ForEach([&](CollSys::CCollEdgeDesc* e)
                                           { CollObjDisableEdge(obj, sd->scene, e->edge, 2); });
                        sec->vertices.ForEach([&](CollSys::CCollVertexDesc* v)
                                              { CollObjDisableVertex(obj, sd->scene, v->vertex, 3); });
                    });
            });
    }
    void ReenabledCollObjPending(CollSys::CCollObj*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledTrianglePending(CollSys::CTriangle*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledEdgePending(CollSys::CEdge*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledVertexPending(CollSys::CVertex3d*, CollSys::CCollScn*, std::uintptr_t) override {}
};

TEST_F(CtrlAnimTest, AMovingPieceHitsAStandingSphereAtTheWorkedOutTime)
{
    SCOIGfxCtrlAnim* wall = Ctrl("Wall");
    ASSERT_NE(level->AnimBrushes()[Wall], nullptr);
    wall->SetCurrentPosition(0.0f);
    wall->SetCurrentPosition(0.0f);
    // A sphere of radius 0.5 at y = 8 in front of the wall at y = 10, which comes 4 towards it in
    // this frame: the gap of 1.5 closes at 1.5 / 4 = 0.375 of the frame.
    StandingSphere sphere;
    sphere.piece = wall;
    sphere.world = {{0, 8, 2}, 0.5f, 0.25f};
    sphere.obj = NewCollObj(&sphere, 0.01f, 0.1f, 0.32f, 2, -1);
    ASSERT_NE(sphere.obj, nullptr);
    ASSERT_GE(CollScnAddObj(level->GetCollScn(), sphere.obj, &sphere.world), 0);

    wall->SetCurrentPosition(1.0f);
    CollObjIndicatePendingMovement(sphere.obj);
    level->Run(0);
    CollSysProcessCollisions(rts.coll);
    ASSERT_FALSE(sphere.hits.empty());
    EXPECT_NEAR(sphere.hits.front(), 0.375f, 0.01f);
    EXPECT_NEAR(sphere.pieceAtHit.front(), -4.0f * sphere.hits.front(), 1e-4f)
        << "the piece was moved to the contact time first";
    ExpectPoint(wall->GetLastCollCoordsystem().m_Translation, 0, -4, 0, "the frame ends at its end");

    // A frame in which the piece stands still reports nothing.
    sphere.hits.clear();
    wall->SetCurrentPosition(1.0f);
    sphere.world.centre.y = 5.0f;
    CollObjIndicatePendingMovement(sphere.obj);
    level->Run(0);
    CollSysProcessCollisions(rts.coll);
    EXPECT_TRUE(sphere.hits.empty());
    DeleteCollObj(sphere.obj);
}

TEST_F(CtrlAnimTest, QueuedObjectsAreServedWhenTheLevelIsReady)
{
    SCOIGfxCtrlAnim fresh(CGUID::Create(), CGUID(CLSID_SCOIGfxCtrlAnim), nullptr);
    rts.Add(&fresh, "kelCtrlFresh", Play("Lift")->GetHandle());
    SCOIGfxPlayAnim waiting(CGUID::Create(), CGUID(CLSID_SCOIGfxPlayAnim), nullptr);
    rts.Add(&waiting, "kelPlayWaiting");
    // Before its AfterLoad the object only keeps what it is given.
    fresh.SetAnimationIndex(Steps);
    EXPECT_FALSE(fresh.IsBound());
    fresh.QueueForAfterLoad(waiting.GetHandle());
    EXPECT_EQ(fresh.QueuedCount(), 1u);
    // Something without an after-load part is refused.
    Child plain;
    rts.Add(&plain, "plain");
    fresh.QueueForAfterLoad(plain.GetHandle());
    EXPECT_TRUE(
        rts.Said("2 SCOIGfxCtrlAnim::QueueForAfterLoad: Level 'kelCtrlFresh': No DoAfterLoad-Interface is zero."));
    EXPECT_EQ(fresh.QueuedCount(), 1u);

    // AfterLoad queues it with its level, which is loaded: it binds at once and serves its queue.
    fresh.SetPos(_CCoordSystem<float>(_CMatrix3<float>(), {3, 4, 5}));
    fresh.AfterLoad();
    EXPECT_TRUE(fresh.IsBound());
    EXPECT_EQ(fresh.QueuedCount(), 0u);
    ExpectPoint(fresh.GetNextUsedCoordsystem().m_Translation, 3, 4, 5, "poses start at the loaded position");
    ExpectPoint(fresh.GetLastUsedCoordsystem().m_Translation, 3, 4, 5, "no movement in the first frame");
    ExpectPoint(fresh.GetLastCollCoordsystem().m_Translation, 3, 4, 5, "no movement in the first frame");
    // After AfterLoad a queued object is served at once.
    fresh.QueueForAfterLoad(waiting.GetHandle());
    EXPECT_EQ(fresh.QueuedCount(), 0u);
    // UpdatePosition without a remembered player does nothing.
    fresh.UpdatePosition();
    fresh.OnBeforeDelete();
    rts.Remove(fresh.GetHandle());
    rts.Remove(waiting.GetHandle());
    rts.Remove(plain.GetHandle());
}

TEST_F(CtrlAnimTest, AttributesAndTheirAccessors)
{
    SCOIGfxCtrlAnim* lift = Ctrl("Lift");
    Attribute row{};
    char className[64] = {};
    ASSERT_TRUE(lift->GetAttributeInfo(0, &row, className, false));
    EXPECT_STREQ(className, "SCOIGfxCtrlAnim");
    EXPECT_STREQ(row.name, "CurrentPosition");
    EXPECT_EQ(row.type, DT_FLOAT);
    EXPECT_TRUE(row.flag1 && row.copy && row.convert);
    ASSERT_TRUE(lift->GetAttributeInfo(1, &row, nullptr, false));
    EXPECT_STREQ(row.name, "AnimationIndex");
    EXPECT_EQ(row.type, DT_INT);
    EXPECT_FALSE(row.flag1 || row.copy);
    EXPECT_TRUE(row.convert);
    EXPECT_FALSE(lift->GetAttributeInfo(2, &row, nullptr, false));
    Attribute base{};
    EXPECT_EQ(lift->GetAttributeInfo(2, &row, nullptr, true),
              SCOIGfxRenderAnim::ClassAttributes(lift, 0, &base, nullptr, true));
    EXPECT_STREQ(row.name, base.name);

    float position = 1.5f;
    ASSERT_TRUE(lift->GetAttributeInfo(0, &row, nullptr, false));
    EXPECT_TRUE(row.set(lift, &position));
    float read = 0;
    EXPECT_TRUE(row.get(lift, &read));
    EXPECT_FLOAT_EQ(read, 1.5f);
    ExpectTurn(lift->GetNextUsedCoordsystem(), float(M_PI / 4), "set through the attribute");
    int index = Wall;
    ASSERT_TRUE(lift->GetAttributeInfo(1, &row, nullptr, false));
    EXPECT_TRUE(row.set(lift, &index));
    EXPECT_STREQ(lift->GetAnimationName(), "Wall");
    struct Null
    {
        DWORD row;
        bool set;
        const char* source;
    };
    for (const Null& n :
         {Null{0, false, "SCOIGfxCtrlAnim::GetCurrentPosition"}, Null{0, true, "SCOIGfxCtrlAnim::SetCurrentPosition"},
          Null{1, false, "SCOIGfxCtrlAnim::GetAnimationIndex"}, Null{1, true, "SCOIGfxCtrlAnim::SetAnimationIndex"}})
    {
        rts.messages.clear();
        ASSERT_TRUE(lift->GetAttributeInfo(n.row, &row, nullptr, false));
        EXPECT_FALSE((n.set ? row.set : row.get)(lift, nullptr)) << n.source;
        EXPECT_TRUE(rts.Said(std::string("2 ") + n.source + ": Invalid pointer.")) << n.source;
    }

    // Interfaces: 38, 51 and 57 of its own, the drawing parts of its base.
    void* part = nullptr;
    for (DWORD id : {ID_ISCO_SZDrawSelf, ID_ISCO_IGfxCtrlAnim, ID_ISCO_DoAfterLoad, ID_ISCO_DrawSelf3D,
                     ID_ISCO_BoundingBox, ID_ISCO_PrecacheData, ID_ISCO_PrepareFiles})
    {
        EXPECT_TRUE(lift->QueryInterface(id, nullptr)) << id;
        ASSERT_TRUE(lift->QueryInterface(id, &part)) << id;
        EXPECT_NE(part, nullptr);
        lift->ReleaseInterface();
    }
    EXPECT_FALSE(lift->QueryInterface(ID_ISCO_IGfxPlayAnim, nullptr));
}

TEST_F(CtrlAnimTest, StoredRecordRoundTripsAndDamageIsRefused)
{
    SCOIGfxCtrlAnim* lift = Ctrl("Lift");
    lift->SetCurrentPosition(1.25f);
    MemoryStorage out;
    out.Open("", 0);
    ASSERT_EQ(lift->Serialize(&out), 1);
    const std::vector<BYTE>& bytes = out.Bytes();
    ASSERT_GE(bytes.size(), 16u);
    auto word = [&bytes](std::size_t at)
    {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(word(0), 1u) << "version";
    float position = 0;
    std::memcpy(&position, bytes.data() + 4, 4);
    EXPECT_FLOAT_EQ(position, 1.25f);
    EXPECT_EQ(word(8), std::uint32_t(Lift));
    EXPECT_EQ(word(12), 1u) << "the render animation's version starts its part";

    // Read back into a fresh object: the values only, nothing bound, then written again the same.
    SCOIGfxCtrlAnim copy(CGUID::Create(), CGUID(CLSID_SCOIGfxCtrlAnim), nullptr);
    rts.Add(&copy, "kelCtrlCopy");
    MemoryStorage in(bytes);
    ASSERT_EQ(copy.Serialize(&in), 1);
    EXPECT_FLOAT_EQ(copy.GetCurrentPosition(), 1.25f);
    EXPECT_EQ(copy.GetAnimationIndexValue(), Lift);
    EXPECT_FALSE(copy.IsBound());
    MemoryStorage again;
    again.Open("", 0);
    ASSERT_EQ(copy.Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), bytes);

    struct Damage
    {
        const char* what;
        std::vector<BYTE> bytes;
        const char* source;
    };
    std::vector<BYTE> newer = bytes, older = bytes, base = bytes;
    newer[0] = 2;
    older[0] = 0;
    base[12] = 3;
    const Damage damages[] = {
        {"a later version", newer, "0 SCOIGfxCtrlAnim::Serialize"},
        {"an earlier version", older, "0 SCOIGfxCtrlAnim::Serialize"},
        {"cut in its own part", std::vector<BYTE>(bytes.begin(), bytes.begin() + 6), "0 SCOIGfxCtrlAnim::Serialize"},
        {"a damaged base part", base, "0 SCOIGfxRenderAnim::Serialize"},
        {"cut in the base part", std::vector<BYTE>(bytes.begin(), bytes.begin() + 20),
         "0 SCOIGfxRenderAnim::Serialize"},
    };
    for (const Damage& d : damages)
    {
        rts.messages.clear();
        MemoryStorage damaged(d.bytes);
        EXPECT_EQ(copy.Serialize(&damaged), 0) << d.what;
        EXPECT_TRUE(rts.Said(d.source)) << d.what;
        EXPECT_FLOAT_EQ(copy.GetCurrentPosition(), 1.25f) << d.what << ": nothing is taken from it";
    }
    rts.Remove(copy.GetHandle());
}

TEST_F(CtrlAnimTest, Factory)
{
    SCOIGfxCtrlAnimFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "SCOIGfxCtrlAnim");
    EXPECT_TRUE(CGUID(factory.GetClassGUID()) == CGUID(CLSID_SCOIGfxCtrlAnim));
    EXPECT_EQ(factory.GetClassGUID().Data1, 0xA6AEFE82u);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_EQ(factory.GetSCOGroup(0), nullptr);
    std::unique_ptr<RtsObject> made(factory.New(CGUID::Create(), CGUID(CLSID_SCOIGfxCtrlAnim), nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->QueryInterface(ID_ISCO_IGfxCtrlAnim, nullptr));
    EXPECT_EQ(made->GetRunPriority(), RUNPRIORITY_DEFAULT);
    MemoryStorage out;
    out.Open("", 0);
    EXPECT_EQ(factory.Serialize(&out), 1);
    EXPECT_EQ(out.Bytes(), (std::vector<BYTE>{1, 0, 0, 0}));
    // The frame time comes from the runtime's frame-delta value.
    EXPECT_EQ(SCOIGfxCtrlAnim::m_pdwFrameTime, &rts.frame.value);
}
} // namespace
