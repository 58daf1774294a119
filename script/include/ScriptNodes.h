// The executable node classes, installed in the node factory before anything is parsed or read.
#pragma once

#include "CNodeFunctions.h"
#include "CNodeOp2.h"
#include "CNodeSCO.h"
#include "CNodeStatements.h"
#include "CNodeVariables.h"

// Idempotent; every compiler calls it when it is made.
void RegisterScriptNodes();
