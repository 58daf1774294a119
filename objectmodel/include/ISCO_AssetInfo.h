// ISCO_AssetInfo (interface id 64): reports the asset files an object uses, one callback each.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "tagASSETINFO.h"

using AssetInfoCallback = void (*)(const tagASSETINFO& asset);

class ISCO_AssetInfo : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_AssetInfo;

    virtual bool GetAssetInfo(AssetInfoCallback callback) = 0;

protected:
    ~ISCO_AssetInfo() = default;
};
