/*
 * Turns a contact report into plain values that tests can compare, and drives the recording
 * owner's reaction to it. Flatten walks scenes, sections and elements into Contact copies.
 * OnCollision logs the hit, stores those copies, then optionally disables what was touched, runs
 * the test's hook and stops the mover, in that order.
 */
#include "Fixtures.h"

#include <cstdio>

namespace CollTest
{

// Gives one Contact per scene, with the elements of its sections merged in visiting order.
std::vector<Contact> Flatten(const CCollObjCollDesc* d)
{
    std::vector<Contact> out;
    d->scenes.ForEach(
        [&](CCollScnDesc* sd)
        {
            Contact c{sd->time, sd->scene, {}, {}, {}, {}};
            CCollScn* s = sd->scene;
            sd->sections.ForEach(
                [&](CCollSectionDesc* sec)
                {
                    sec->triangles.ForEach(
                        [&](CCollTriangleDesc* t)
                        {
                            // The byte distance from the array base, divided by the stride, gives
                            // the index: 24 bytes at stride 12 is triangle 2.
                            c.triangles.push_back(static_cast<int>(
                                (reinterpret_cast<char*>(t->triangle) - reinterpret_cast<char*>(s->m_triangleBase)) /
                                s->m_triangleStride));
                        });
                    sec->edges.ForEach([&](CCollEdgeDesc* e) { c.edges.push_back(e->edge->edgeIndex); });
                    sec->vertices.ForEach([&](CCollVertexDesc* v) { c.vertices.push_back(v->vertexIndex); });
                });
            sd->partners.ForEach([&](CCollPartnerDesc* p) { c.partners.push_back(p->object); });
            out.push_back(c);
        });
    return out;
}

std::string FakeOwner::Num(float t)
{
    char buf[32];
    // %g drops trailing zeros, so 1.0f logs as "1" and 0.5625f as "0.5625".
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(t));
    return buf;
}

void FakeOwner::OnCollision(CCollObjCollDesc* d)
{
    log.push_back("hit " + Num(d->time));
    if (shared)
        shared->push_back(name + " " + Num(d->time));
    for (const Contact& c : Flatten(d))
        contacts.push_back(c);
    // User words 1 to 4 mark the element kind and reappear in the log on release, as in "partner
    // back 4".
    if (disableOnContact)
    {
        d->scenes.ForEach(
            [&](CCollScnDesc* sd)
            {
                sd->sections.ForEach(
                    [&](CCollSectionDesc* sec)
                    {
                        sec->triangles.ForEach([&](CCollTriangleDesc* t)
                                               { CollObjDisableTriangle(obj, sd->scene, t->triangle, 1); });
                        sec->edges.ForEach([&](CCollEdgeDesc* e) { CollObjDisableEdge(obj, sd->scene, e->edge, 2); });
                        sec->vertices.ForEach([&](CCollVertexDesc* v)
                                              { CollObjDisableVertex(obj, sd->scene, v->vertex, 3); });
                    });
                sd->partners.ForEach([&](CCollPartnerDesc* p) { CollObjDisableCollObj(obj, sd->scene, p->object, 4); });
            });
    }
    if (onHit)
        onHit();
    // Comes last because Stop collapses the path to the sphere at the saved time; onHit still sees
    // the full path.
    if (stopOnContact)
        Stop();
}

} // namespace CollTest
