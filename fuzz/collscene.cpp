// The collision system reads the input as a scene stream against the caller's vertex and triangle
// arrays, which are made here as large as the stream's header says (as a level's arrays are the
// ones it wrote the stream for), and then answers a sphere, an edge and a moving sphere.
#include "SceneArrays.h"

#include <CollSys.h>

#include <cstdint>
#include <cstring>

using namespace CollSys;

namespace
{
class Receiver : public IOnCollision
{
public:
    int calls = 0;
    void OnCollision(CCollObjCollDesc*) override { ++calls; }
};

std::int32_t Int(const std::uint8_t* data, std::size_t at)
{
    std::int32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 24)
        return 0;
    fuzz::SceneArrays arrays;
    if (!arrays.Make(Int(data, 0), Int(data, 4), Int(data, 8), Int(data, 12)))
        return 0;
    CCollScn* scene =
        CollScnReadFromMemory(data, 0, arrays.Vertices(), 0, 0, arrays.Triangles(), 0, 0, 0, 0, nullptr, 0, size);
    if (!scene)
        return 0;
    Receiver receiver;
    CSphere3d sphere{{3, 3, 0}, 2.5f, 6.25f};
    CollScnProcessIntersectionsWithSphere(scene, &sphere, -1, &receiver, true);
    CVertex3d a{0, 0, 5}, b{6, 6, -5};
    CollScnProcessIntersectionsWithEdge(scene, &a, &b, -1, &receiver, true);
    CSphere3d start{{-1, -1, 1}, 0.5f, 0.25f}, end{{8, 8, 0}, 0.5f, 0.25f};
    CollScnProcessIntersectionsWithMovingSphere(scene, &start, &end, 0.25f, 0.01f, -1, &receiver, true);
    DeleteCollScn(scene);
    return 0;
}
