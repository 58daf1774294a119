// The inventory is the item handler's; these functions only pass the scripts' calls on. The
// inventory is remembered by handle and its interface taken anew for every call, so a handler
// that was unloaded in between is simply loaded again.
#include "RezitaItems.h"

#include "RezitaFrame.h"

#include <IRTS.h>
#include <ISCO_Inventory.h>
#include <ISCO_PhysicalObject.h>
#include <ISCO_Player.h>
#include <ISCO_RtsObject.h>
#include <SCOInterfacePtr.h>

#include <cstring>

namespace
{
// Kept for the life of the library; only a later accepted inventory replaces it.
Handle g_inventory;

const char* const NoInventory = "Inventory is not set. Call gIHCBSetInventory before you do any itemhandling.";

bool IsNull(const tagSCO& object)
{
    static const tagSCO null{};
    return std::memcmp(&object, &null, sizeof object) == 0;
}

rzInt Truth(bool value)
{
    return value ? 1 : 0;
}

// What became of one inventory call. A missing inventory is told apart from a refusal because
// only the former ends the functions that make several calls.
enum class Outcome
{
    NoInventory,
    Refused,
    Done,
};

// The one road to the inventory: a missing one is reported under the operation's own name.
template <class F> Outcome WithInventory(const char* source, F operation)
{
    CSCOInterfacePtr<ISCO_Inventory> inventory{g_inventory};
    if (!inventory)
    {
        if (IRTS* rts = RezitaRuntime())
            rts->Message(2, source, "%s", NoInventory);
        return Outcome::NoInventory;
    }
    return operation(inventory.Get()) ? Outcome::Done : Outcome::Refused;
}

Outcome Put(const tagSCO& item)
{
    return WithInventory("gIHPutItemIntoInventory", [&](ISCO_Inventory* i) { return i->PutItemIntoInventory(item); });
}

Outcome Remove(const tagSCO& item)
{
    return WithInventory("gIHRemoveItemFromInventory",
                         [&](ISCO_Inventory* i) { return i->RemoveItemFromInventory(item); });
}

Outcome ChangeSelected(const tagSCO& item)
{
    return WithInventory("gIHChangeSelectedItem", [&](ISCO_Inventory* i) { return i->ChangeSelectedItem(item); });
}

rzInt Answer(Outcome outcome)
{
    return Truth(outcome == Outcome::Done);
}

void Throw(const tagSCO& item, const tagSCO& target, float strength)
{
    if (IsNull(item) || IsNull(target) || !(strength > 0))
        return;
    CSCOInterfacePtr<ISCO_PhysicalObject> physics{Handle(item)};
    CSCOInterfacePtr<ISCO_RtsObject> thrown{Handle(item)};
    CSCOInterfacePtr<ISCO_RtsObject> aim{Handle(target)};
    if (!physics || !thrown || !aim)
        return;
    float mass = physics->GetCollisionMass();
    if (!(mass > 0))
        mass = 1;
    const float speed = strength / mass;
    // The velocity written is a usable throw even when the target is out of reach.
    _Point3<float> velocity;
    physics->GetFlyVelocityFromEndPosition(thrown->GetPos()->m_Translation, aim->GetPos()->m_Translation, speed,
                                           &velocity);
    physics->SetVelocity(velocity);

    const Handle level = aim->GetLevel();
    thrown->SetLevel(level);
    const Handle itemHandle = thrown->GetHandle();
    if (itemHandle.MoveTo(level))
        if (IRTS* rts = RezitaRuntime())
            rts->Activate(itemHandle, itemHandle, true, true);
}

bool ThrowOut(const tagSCO& item, const tagSCO& player, float strength)
{
    CSCOInterfacePtr<ISCO_RtsObject> thrown{Handle(item)};
    CSCOInterfacePtr<ISCO_RtsObject> thrower{Handle(player)};
    ISCO_Player* playing = nullptr;
    void* part = nullptr;
    if (thrower && thrower->QueryInterface(ID_ISCO_Player, &part))
        playing = static_cast<ISCO_Player*>(part);
    // Given back on every way out.
    struct PlayerRef
    {
        ISCO_Player* p;
        ~PlayerRef()
        {
            if (p)
                p->ReleaseInterface();
        }
    } held{playing};

    IRTS* rts = RezitaRuntime();
    if (!thrown)
    {
        if (rts)
            rts->Message(2, "gIHThrowItem", "No item SCO: '%s'", GetObjectName(Handle(item)));
        return false;
    }
    if (!playing)
    {
        if (rts)
            rts->Message(2, "gIHThrowItem", "No player SCO: '%s'", GetObjectName(Handle(player)));
        return false;
    }
    if (Remove(item) != Outcome::Done)
        return false;
    thrown->SetLevel(thrower->GetLevel());
    playing->ThrowItem(thrown->GetHandle(), strength);
    return true;
}

bool Combine(const tagSCO& first, const tagSCO& second, const tagSCO& result)
{
    if (!IsNull(result))
    {
        const Outcome put = Put(result);
        if (put == Outcome::NoInventory)
            return false;
        if (put == Outcome::Done && ChangeSelected(result) == Outcome::NoInventory)
            return false;
    }
    if (!IsNull(first) && Remove(first) == Outcome::NoInventory)
        return false;
    if (!IsNull(second) && Remove(second) == Outcome::NoInventory)
        return false;
    return true;
}
} // namespace

extern "C"
{
    void rz_ThrowItem(tagSCO item, tagSCO target, float strength)
    {
        GuardedCall(0,
                    [&]
                    {
                        Throw(item, target, strength);
                        return 0;
                    });
    }

    // An object that is no inventory leaves the earlier one in place.
    rzInt rz_SetInventory(tagSCO inventory)
    {
        const Handle candidate(inventory);
        return GuardedCall(0,
                           [&]
                           {
                               if (!candidate.QueryInterface(ID_ISCO_Inventory, nullptr))
                                   return 0;
                               g_inventory = candidate;
                               return 1;
                           });
    }

    rzInt rz_SetSelectedItem(tagSCO item)
    {
        return GuardedCall(0,
                           [&] {
                               return Answer(WithInventory("gIHSetSelectedItem", [&](ISCO_Inventory* i)
                                                           { return i->SetSelectedItem(item); }));
                           });
    }

    rzInt rz_SetPreparedItem(tagSCO item)
    {
        return GuardedCall(0,
                           [&] {
                               return Answer(WithInventory("gIHSetPreparedItem", [&](ISCO_Inventory* i)
                                                           { return i->SetPreparedItem(item); }));
                           });
    }

    rzInt rz_IsItemInInventory(tagSCO item)
    {
        return GuardedCall(0,
                           [&]
                           {
                               return Answer(WithInventory("gIHIsItemInInventory", [&](ISCO_Inventory* i)
                                                           { return i->IsItemInInventory(item); }));
                           });
    }

    rzInt rz_ChangeSelectedItem(tagSCO item)
    {
        return GuardedCall(0, [&] { return Answer(ChangeSelected(item)); });
    }

    rzInt rz_ChangePreparedItem(tagSCO item)
    {
        return GuardedCall(0,
                           [&]
                           {
                               return Answer(WithInventory("gIHChangePreparedItem", [&](ISCO_Inventory* i)
                                                           { return i->ChangePreparedItem(item); }));
                           });
    }

    // Selected whatever the put answered: the item may be held already.
    rzInt rz_TakeItem(tagSCO item)
    {
        return GuardedCall(0,
                           [&]
                           {
                               if (Put(item) == Outcome::NoInventory)
                                   return 0;
                               return Answer(ChangeSelected(item));
                           });
    }

    rzInt rz_ThrowItemOut(tagSCO item, tagSCO player, float strength)
    {
        return GuardedCall(0, [&] { return Truth(ThrowOut(item, player, strength)); });
    }

    rzInt rz_DropItem(tagSCO item, tagSCO player)
    {
        return rz_ThrowItemOut(item, player, 0.0f);
    }

    // Only a missing inventory gives false; refusals of the single steps are the handler's business.
    rzInt rz_CombineItems(tagSCO first, tagSCO second, tagSCO result)
    {
        return GuardedCall(0, [&] { return Truth(Combine(first, second, result)); });
    }
}

#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "ItemExports.def"
