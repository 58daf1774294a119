// The two node factories. Each class id has one class name; a class whose node code is not in
// the tree yet is listed without a maker, so that the parser falls back to a plain list node
// for it and every grammar rule still parses and dumps.
#pragma once

class CNode;

using NodeMaker = CNode* (*)(CNode* parent);

// The node of that class name ("CNode" gives a plain list node); NULL for any other name.
CNode* CreateNodeByName(const char* className, CNode* parent);
// The node of that class id; NULL for 5, for ids outside 0 to 28 and for classes without maker.
CNode* CreateNodeById(int classId, CNode* parent);
// The class id of a class name, or -1; with CreateNodeById the same as CreateNodeByName.
int NodeClassIdOfName(const char* className);
// Installs the maker of a class id (the node classes built elsewhere in the script system).
void RegisterNodeMaker(int classId, NodeMaker maker);
