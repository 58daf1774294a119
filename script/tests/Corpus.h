// Scripts that together use every rule of the grammar that other rules refer to, with the
// listings the compiler writes for them, after the operators were ranked by priority.
#pragma once

#include <string>
#include <vector>

// Pairs a script with the tree expected for it, one node or label per line and one indent step per
// level of depth. A label such as "->Left:" stands at the same depth as the node it introduces, so
// a label does not add a level. Some parts leave no line when they are absent: an if without else
// has no "->Else:", and an empty string constant has no NodeTerminal below it. The table below
// fills the two fields by position, so their order matters.
struct CorpusScript
{
    // Neither field owns its text; the string literals used below live as long as the program. The
    // sources deliberately differ in how statements end, with CR LF, LF alone or ':', and none of
    // them has a line end after its last statement, so the end of the text has to close it too.
    const char* source;
    // One entry per line; each leading '>' stands for one TAB.
    std::vector<const char*> listing;
};

// Expands the short form of a listing into plain text. The entries themselves stay unchanged,
// because only the loop's own copy of each pointer moves, so the same listing can be expanded
// again. An empty vector gives an empty string. A null entry is not allowed, since each one is
// read at once.
inline std::string Listing(const std::vector<const char*>& lines)
{
    std::string text;
    for (const char* line : lines)
    {
        // Only the leading signs count. ">>>->Left:" becomes three TABs and "->Left:", because the
        // '-' ends the loop, and the quoted operator in "NodeOp2 '>='" is kept as it is. A line
        // whose own text began with '>' could not be written in this form.
        while (*line == '>')
        {
            text += '\t';
            ++line;
        }
        // What is left after the signs is copied exactly, including the trailing blank of
        // "NodeConst: ", which is part of the expected text.
        text += line;
        // The last line gets its LF as well: the listing for "break" becomes
        // "NodeProgram\n\tNodeStatement\n\t\tNodeBreak\n".
        text += '\n';
    }
    return text;
}

// Gives access to the one shared table. The listings fix how operators group. Those of equal rank
// nest to the right, so 1 + 2 + 3 is listed as 1 + (2 + 3), and the last operand, 3, sits under
// two NodeExp lines where 1 and 2 have one. Between ranks, a>=b or c<>d and e<=f has '<>' at the
// top, with (a>=b) or c on its left and d and (e<=f) on its right. In the same way u = g==h has
// '==' at the top, over u = g, and d/e%f is listed as d/(e%f).
inline const std::vector<CorpusScript>& Corpus()
{
    // A listing is written by hand and has to follow each change of its source. Some forms are
    // easy to miss. A sign and the parts of a float are separate terminals, so -2.5 gives "-",
    // "2", "." and "5". The ':' in "rem count: n+=1" ends the comment, which leaves a statement
    // with a bare Node, and n+=1 is the next statement. Object access is listed as a variable with
    // an empty name. The empty index of k[] leaves no line, nor does the index of the member n[1].
    // A variable declared without a size has ArraySize 1.
    static const std::vector<CorpusScript> s_corpus = {
        // Statements, delimiters, blocks, comments; right-nested operators.
        {"x = 1 + 2 + 3\r\n"
         "declare int n,m[2]\n"
         "if n=0 then begin\n"
         "rem count: n+=1\n"
         "n = f(1,\"a\")\n"
         "end else return -2.5\n"
         "while b do break",
         {"NodeProgram", ">NodeStatement", ">>NodeOp2 '='", ">>>->Left:", ">>>NodeExp", ">>>>NodeVar \"x\"",
          ">>>->Right:", ">>>NodeOp2 '+'", ">>>>->Left:", ">>>>NodeExp", ">>>>>NodeConst: ", ">>>>>>NodeConstInt",
          ">>>>>>>NodeTerminal \"1\"", ">>>>->Right:", ">>>>NodeOp2 '+'", ">>>>>->Left:", ">>>>>NodeExp",
          ">>>>>>NodeConst: ", ">>>>>>>NodeConstInt", ">>>>>>>>NodeTerminal \"2\"", ">>>>>->Right:", ">>>>>NodeExp",
          ">>>>>>NodeExp", ">>>>>>>NodeConst: ", ">>>>>>>>NodeConstInt", ">>>>>>>>>NodeTerminal \"3\"",
          ">NodeStatement", ">>NodeVarDecl: TypeName:int", ">>>NodeVarInst: VarInstName:n  ArraySize: 1",
          ">>>NodeVarInst: VarInstName:m  ArraySize: 2", ">NodeStatement", ">>NodeIf", ">>>->Condition:",
          ">>>NodeOp2 '='", ">>>>->Left:", ">>>>NodeExp", ">>>>>NodeVar \"n\"", ">>>>->Right:", ">>>>NodeExp",
          ">>>>>NodeExp", ">>>>>>NodeConst: ", ">>>>>>>NodeConstInt", ">>>>>>>>NodeTerminal \"0\"", ">>>->Then:",
          ">>>Node", ">>>>NodeStatement", ">>>>>Node", ">>>>NodeStatement", ">>>>>NodeOp2 '+='", ">>>>>>->Left:",
          ">>>>>>NodeExp", ">>>>>>>NodeVar \"n\"", ">>>>>>->Right:", ">>>>>>NodeExp", ">>>>>>>NodeExp",
          ">>>>>>>>NodeConst: ", ">>>>>>>>>NodeConstInt", ">>>>>>>>>>NodeTerminal \"1\"", ">>>>NodeStatement",
          ">>>>>NodeOp2 '='", ">>>>>>->Left:", ">>>>>>NodeExp", ">>>>>>>NodeVar \"n\"", ">>>>>>->Right:",
          ">>>>>>NodeExp", ">>>>>>>NodeExp", ">>>>>>>>NodeFuncCall: FuncName:f", ">>>>>>>>>NodeExp",
          ">>>>>>>>>>NodeExp", ">>>>>>>>>>>NodeConst: ", ">>>>>>>>>>>>NodeConstInt",
          ">>>>>>>>>>>>>NodeTerminal \"1\"", ">>>>>>>>>NodeExp", ">>>>>>>>>>NodeExp", ">>>>>>>>>>>NodeConst: ",
          ">>>>>>>>>>>>NodeConstString", ">>>>>>>>>>>>>NodeTerminal \"a\"", ">>>->Else:", ">>>Node",
          ">>>>NodeStatement", ">>>>>NodeReturn", ">>>>>>NodeExp", ">>>>>>>NodeExp", ">>>>>>>>NodeConst: ",
          ">>>>>>>>>NodeConstFloat", ">>>>>>>>>>NodeTerminal \"-\"", ">>>>>>>>>>NodeTerminal \"2\"",
          ">>>>>>>>>>NodeTerminal \".\"", ">>>>>>>>>>NodeTerminal \"5\"", ">NodeStatement", ">>NodeWhile",
          ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeVar \"b\"", ">>>Node", ">>>>NodeStatement", ">>>>>NodeBreak"}},
        // Functions, object access, interface calls, use.
        {"function bool g(int a,Vector v[3]) begin\n"
         "return {\"o\"}.Pos[1].x\n"
         "end\n"
         "use {\"o\"} g\n"
         "h = {\"p\",ISCO_X}->k() : k = false",
         {"NodeProgram", ">NodeStatement", ">>FuncDecl: 'g'", ">>>->RetType:", ">>>NodeTerminal \"bool\"",
          ">>>->Parameter:", ">>>Node", ">>>>NodeVarDecl: TypeName:int",
          ">>>>>NodeVarInst: VarInstName:a  ArraySize: 1", ">>>>NodeVarDecl: TypeName:Vector",
          ">>>>>NodeVarInst: VarInstName:v  ArraySize: 3", ">>>->Statements:", ">>>Node", ">>>>NodeStatement",
          ">>>>>NodeReturn", ">>>>>>NodeExp", ">>>>>>>NodeExp", ">>>>>>>>NodeVar \"\"", ">>>>>>>>>SCONode:",
          ">>>>>>>>>NodeSCO", ">>>>>>>>>>SCONameExp", ">>>>>>>>>>NodeExp", ">>>>>>>>>>>NodeConst: ",
          ">>>>>>>>>>>>NodeConstString", ">>>>>>>>>>>>>NodeTerminal \"o\"", ">>>>>>>>>>AttributNameExp",
          ">>>>>>>>>>NodeTerminal \"Pos\"", ">>>>>>>>>ArrayIndex:", ">>>>>>>>>NodeExp", ">>>>>>>>>>NodeExp",
          ">>>>>>>>>>>NodeConst: ", ">>>>>>>>>>>>NodeConstInt", ">>>>>>>>>>>>>NodeTerminal \"1\"", ">>>>>>>>>Node",
          ">>>>>>>>>>NodeVarMember: 'x'", ">>>->More:", ">NodeStatement", ">>NodeUse", ">>>SCOExp",
          ">>>NodeSCO", ">>>>SCONameExp",
          ">>>>NodeExp", ">>>>>NodeConst: ", ">>>>>>NodeConstString", ">>>>>>>NodeTerminal \"o\"",
          ">>>Functions", ">>>NodeFuncName \"g\"", ">NodeStatement", ">>NodeOp2 '='", ">>>->Left:",
          ">>>NodeExp", ">>>>NodeVar \"h\"",
          ">>>->Right:", ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeFuncCall: FuncName:k", ">>>>>>InterfacePtrNode:",
          ">>>>>>NodeVar \"\"", ">>>>>>>SCONode:", ">>>>>>>NodeSCO", ">>>>>>>>SCONameExp", ">>>>>>>>NodeExp",
          ">>>>>>>>>NodeConst: ", ">>>>>>>>>>NodeConstString", ">>>>>>>>>>>NodeTerminal \"p\"",
          ">>>>>>>>InterfaceIDExp", ">>>>>>>>NodeTerminal \"ISCO_X\"", ">NodeStatement", ">>NodeOp2 '='",
          ">>>->Left:", ">>>NodeExp", ">>>>NodeVar \"k\"", ">>>->Right:", ">>>NodeExp", ">>>>NodeExp",
          ">>>>>NodeConst: ", ">>>>>>NodeConstBool", ">>>>>>>NodeTerminal \"false\""}},
        // Parentheses, left operand from a bracket, every operator word, empty string, signs.
        {"y = (a+b)*(c)-d/e%f : t = a>=b or c<>d and e<=f\n"
         "u = g==h : i-=j : i*=2 : i/=+3 : p = q<r : p = q>r : s = \"\"",
         {"NodeProgram", ">NodeStatement", ">>NodeOp2 '='", ">>>->Left:", ">>>NodeExp", ">>>>NodeVar \"y\"",
          ">>>->Right:", ">>>NodeOp2 '-'", ">>>>->Left:", ">>>>NodeOp2 '*'", ">>>>>->Left:", ">>>>>NodeExp",
          ">>>>>>NodeOp2 '+'", ">>>>>>>->Left:", ">>>>>>>NodeExp", ">>>>>>>>NodeVar \"a\"", ">>>>>>>->Right:",
          ">>>>>>>NodeExp", ">>>>>>>>NodeExp", ">>>>>>>>>NodeVar \"b\"", ">>>>>->Right:", ">>>>>NodeExp",
          ">>>>>>NodeExp", ">>>>>>>NodeVar \"c\"", ">>>>->Right:", ">>>>NodeOp2 '/'", ">>>>>->Left:", ">>>>>NodeExp",
          ">>>>>>NodeVar \"d\"", ">>>>>->Right:", ">>>>>NodeOp2 '%'", ">>>>>>->Left:", ">>>>>>NodeExp",
          ">>>>>>>NodeVar \"e\"", ">>>>>>->Right:", ">>>>>>NodeExp", ">>>>>>>NodeExp", ">>>>>>>>NodeVar \"f\"",
          ">NodeStatement", ">>NodeOp2 '='", ">>>->Left:", ">>>NodeExp", ">>>>NodeVar \"t\"", ">>>->Right:",
          ">>>NodeOp2 '<>'", ">>>>->Left:", ">>>>NodeOp2 'or'", ">>>>>->Left:", ">>>>>NodeOp2 '>='", ">>>>>>->Left:",
          ">>>>>>NodeExp", ">>>>>>>NodeVar \"a\"", ">>>>>>->Right:", ">>>>>>NodeExp", ">>>>>>>NodeVar \"b\"",
          ">>>>>->Right:", ">>>>>NodeExp", ">>>>>>NodeVar \"c\"", ">>>>->Right:", ">>>>NodeOp2 'and'", ">>>>>->Left:",
          ">>>>>NodeExp", ">>>>>>NodeVar \"d\"", ">>>>>->Right:", ">>>>>NodeOp2 '<='", ">>>>>>->Left:",
          ">>>>>>NodeExp", ">>>>>>>NodeVar \"e\"", ">>>>>>->Right:", ">>>>>>NodeExp", ">>>>>>>NodeExp",
          ">>>>>>>>NodeVar \"f\"", ">NodeStatement", ">>NodeOp2 '=='", ">>>->Left:", ">>>NodeOp2 '='", ">>>>->Left:",
          ">>>>NodeExp", ">>>>>NodeVar \"u\"", ">>>>->Right:", ">>>>NodeExp", ">>>>>NodeVar \"g\"", ">>>->Right:",
          ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeVar \"h\"", ">NodeStatement", ">>NodeOp2 '-='", ">>>->Left:",
          ">>>NodeExp", ">>>>NodeVar \"i\"", ">>>->Right:", ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeVar \"j\"",
          ">NodeStatement", ">>NodeOp2 '*='", ">>>->Left:", ">>>NodeExp", ">>>>NodeVar \"i\"", ">>>->Right:",
          ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeConst: ", ">>>>>>NodeConstInt", ">>>>>>>NodeTerminal \"2\"",
          ">NodeStatement", ">>NodeOp2 '/='", ">>>->Left:", ">>>NodeExp", ">>>>NodeVar \"i\"", ">>>->Right:",
          ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeConst: ", ">>>>>>NodeConstInt", ">>>>>>>NodeTerminal \"+\"",
          ">>>>>>>NodeTerminal \"3\"", ">NodeStatement", ">>NodeOp2 '='", ">>>->Left:", ">>>NodeExp",
          ">>>>NodeVar \"p\"", ">>>->Right:", ">>>NodeOp2 '<'", ">>>>->Left:", ">>>>NodeExp", ">>>>>NodeVar \"q\"",
          ">>>>->Right:", ">>>>NodeExp", ">>>>>NodeExp", ">>>>>>NodeVar \"r\"", ">NodeStatement", ">>NodeOp2 '='",
          ">>>->Left:", ">>>NodeExp", ">>>>NodeVar \"p\"", ">>>->Right:", ">>>NodeOp2 '>'", ">>>>->Left:",
          ">>>>NodeExp", ">>>>>NodeVar \"q\"", ">>>>->Right:", ">>>>NodeExp", ">>>>>NodeExp", ">>>>>>NodeVar \"r\"",
          ">NodeStatement", ">>NodeOp2 '='", ">>>->Left:", ">>>NodeExp", ">>>>NodeVar \"s\"", ">>>->Right:",
          ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeConst: ", ">>>>>>NodeConstString"}},
        // Variables: indexed, members, empty index, object access indexed; a call without
        // arguments; an empty block and an if without else; a float without sign.
        {"if\tk[] then begin end\n"
         "w = {\"o\"}.a[2].m[].n[1] : v = a.b : z = h() : f = 0.25\n"
         "if a then\r\nbegin\nx\n:y\nend",
         {"NodeProgram", ">NodeStatement", ">>NodeIf", ">>>->Condition:", ">>>NodeExp", ">>>>NodeExp",
          ">>>>>NodeVar \"k\"", ">>>->Then:", ">>>Node", ">NodeStatement", ">>NodeOp2 '='", ">>>->Left:",
          ">>>NodeExp",
          ">>>>NodeVar \"w\"", ">>>->Right:", ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeVar \"\"", ">>>>>>SCONode:",
          ">>>>>>NodeSCO", ">>>>>>>SCONameExp", ">>>>>>>NodeExp", ">>>>>>>>NodeConst: ", ">>>>>>>>>NodeConstString",
          ">>>>>>>>>>NodeTerminal \"o\"", ">>>>>>>AttributNameExp", ">>>>>>>NodeTerminal \"a\"", ">>>>>>ArrayIndex:",
          ">>>>>>NodeExp", ">>>>>>>NodeExp", ">>>>>>>>NodeConst: ", ">>>>>>>>>NodeConstInt",
          ">>>>>>>>>>NodeTerminal \"2\"", ">>>>>>Node", ">>>>>>>NodeVarMember: 'm'", ">>>>>>>NodeVarMember: 'n'",
          ">NodeStatement", ">>NodeOp2 '='", ">>>->Left:", ">>>NodeExp", ">>>>NodeVar \"v\"", ">>>->Right:",
          ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeVar \"a\"", ">>>>>>NodeVarMember: 'b'", ">NodeStatement",
          ">>NodeOp2 '='", ">>>->Left:", ">>>NodeExp", ">>>>NodeVar \"z\"", ">>>->Right:", ">>>NodeExp",
          ">>>>NodeExp",
          ">>>>>NodeFuncCall: FuncName:h", ">NodeStatement", ">>NodeOp2 '='", ">>>->Left:", ">>>NodeExp",
          ">>>>NodeVar \"f\"", ">>>->Right:", ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeConst: ", ">>>>>>NodeConstFloat",
          ">>>>>>>NodeTerminal \"0\"", ">>>>>>>NodeTerminal \".\"", ">>>>>>>NodeTerminal \"25\"", ">NodeStatement",
          ">>NodeIf", ">>>->Condition:", ">>>NodeExp", ">>>>NodeExp", ">>>>>NodeVar \"a\"", ">>>->Then:", ">>>Node",
          ">>>>NodeStatement", ">>>>>NodeExp", ">>>>>>NodeExp", ">>>>>>>NodeVar \"x\"", ">>>>NodeStatement",
          ">>>>>NodeExp", ">>>>>>NodeExp", ">>>>>>>NodeVar \"y\""}},
        // One statement alone: the second "Program" alternative.
        {"break", {"NodeProgram", ">NodeStatement", ">>NodeBreak"}},
    };
    // The table is built on the first call and lasts until the program ends, so callers may keep
    // references to its entries. Being const, it cannot be altered by one user for the next.
    return s_corpus;
}
