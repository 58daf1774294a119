// Scripts that together use every rule of the grammar that other rules refer to, with the
// listings the compiler writes for them. Node classes not yet built list as plain nodes, whose
// children are spliced into the node above.
#pragma once

#include <string>
#include <vector>

struct CorpusScript
{
    const char* source;
    // One entry per line; each leading '>' stands for one TAB.
    std::vector<const char*> listing;
};

inline std::string Listing(const std::vector<const char*>& lines)
{
    std::string text;
    for (const char* line : lines)
    {
        while (*line == '>')
        {
            text += '\t';
            ++line;
        }
        text += line;
        text += '\n';
    }
    return text;
}

inline const std::vector<CorpusScript>& Corpus()
{
    static const std::vector<CorpusScript> s_corpus = {
        // Statements, delimiters, blocks, comments; right-nested operators.
        {"x = 1 + 2 + 3\r\n"
         "declare int n,m[2]\n"
         "if n=0 then begin\n"
         "rem count: n+=1\n"
         "n = f(1,\"a\")\n"
         "end else return -2.5\n"
         "while b do break",
         {"Node", ">NodeTerminal \"=\"", ">NodeTerminal \"x\"", ">NodeTerminal \"+\"", ">NodeConst: ",
          ">>NodeConstInt", ">>>NodeTerminal \"1\"", ">NodeTerminal \"+\"", ">NodeConst: ", ">>NodeConstInt",
          ">>>NodeTerminal \"2\"", ">NodeConst: ", ">>NodeConstInt", ">>>NodeTerminal \"3\"",
          ">NodeTerminal \"int\"", ">NodeTerminal \"n\"", ">NodeTerminal \"m\"", ">NodeConstInt",
          ">>NodeTerminal \"2\"", ">NodeTerminal \"=\"", ">NodeTerminal \"n\"", ">NodeConst: ", ">>NodeConstInt",
          ">>>NodeTerminal \"0\"", ">NodeTerminal \"+=\"", ">NodeTerminal \"n\"", ">NodeConst: ",
          ">>NodeConstInt", ">>>NodeTerminal \"1\"", ">NodeTerminal \"=\"", ">NodeTerminal \"n\"",
          ">NodeTerminal \"f\"", ">NodeConst: ", ">>NodeConstInt", ">>>NodeTerminal \"1\"", ">NodeConst: ",
          ">>NodeConstString", ">>>NodeTerminal \"a\"", ">NodeConst: ", ">>NodeConstFloat",
          ">>>NodeTerminal \"-\"", ">>>NodeTerminal \"2\"", ">>>NodeTerminal \".\"", ">>>NodeTerminal \"5\"",
          ">NodeTerminal \"b\""}},
        // Functions, object access, interface calls, use.
        {"function bool g(int a,Vector v[3]) begin\n"
         "return {\"o\"}.Pos[1].x\n"
         "end\n"
         "use {\"o\"} g\n"
         "h = {\"p\",ISCO_X}->k() : k = false",
         {"Node", ">NodeTerminal \"bool\"", ">NodeTerminal \"g\"", ">NodeTerminal \"int\"", ">NodeTerminal \"a\"",
          ">NodeTerminal \"Vector\"", ">NodeTerminal \"v\"", ">NodeConstInt", ">>NodeTerminal \"3\"",
          ">NodeConst: ", ">>NodeConstString", ">>>NodeTerminal \"o\"", ">NodeTerminal \"Pos\"", ">NodeConst: ",
          ">>NodeConstInt", ">>>NodeTerminal \"1\"", ">NodeTerminal \"x\"", ">NodeConst: ", ">>NodeConstString",
          ">>>NodeTerminal \"o\"", ">NodeTerminal \"g\"", ">NodeTerminal \"=\"", ">NodeTerminal \"h\"",
          ">NodeConst: ", ">>NodeConstString", ">>>NodeTerminal \"p\"", ">NodeTerminal \"ISCO_X\"",
          ">NodeTerminal \"k\"", ">NodeTerminal \"=\"", ">NodeTerminal \"k\"", ">NodeConst: ", ">>NodeConstBool",
          ">>>NodeTerminal \"false\""}},
        // Parentheses, left operand from a bracket, every operator word, empty string, signs.
        {"y = (a+b)*(c)-d/e%f : t = a>=b or c<>d and e<=f\n"
         "u = g==h : i-=j : i*=2 : i/=+3 : p = q<r : p = q>r : s = \"\"",
         {"Node", ">NodeTerminal \"=\"", ">NodeTerminal \"y\"", ">NodeTerminal \"*\"", ">NodeTerminal \"+\"",
          ">NodeTerminal \"a\"", ">NodeTerminal \"b\"", ">NodeTerminal \"-\"", ">NodeTerminal \"c\"",
          ">NodeTerminal \"/\"", ">NodeTerminal \"d\"", ">NodeTerminal \"%\"", ">NodeTerminal \"e\"",
          ">NodeTerminal \"f\"", ">NodeTerminal \"=\"", ">NodeTerminal \"t\"", ">NodeTerminal \">=\"",
          ">NodeTerminal \"a\"", ">NodeTerminal \"or\"", ">NodeTerminal \"b\"", ">NodeTerminal \"<>\"",
          ">NodeTerminal \"c\"", ">NodeTerminal \"and\"", ">NodeTerminal \"d\"", ">NodeTerminal \"<=\"",
          ">NodeTerminal \"e\"", ">NodeTerminal \"f\"", ">NodeTerminal \"=\"", ">NodeTerminal \"u\"",
          ">NodeTerminal \"==\"", ">NodeTerminal \"g\"", ">NodeTerminal \"h\"", ">NodeTerminal \"-=\"",
          ">NodeTerminal \"i\"", ">NodeTerminal \"j\"", ">NodeTerminal \"*=\"", ">NodeTerminal \"i\"",
          ">NodeConst: ", ">>NodeConstInt", ">>>NodeTerminal \"2\"", ">NodeTerminal \"/=\"", ">NodeTerminal \"i\"",
          ">NodeConst: ", ">>NodeConstInt", ">>>NodeTerminal \"+\"", ">>>NodeTerminal \"3\"", ">NodeTerminal \"=\"",
          ">NodeTerminal \"p\"", ">NodeTerminal \"<\"", ">NodeTerminal \"q\"", ">NodeTerminal \"r\"",
          ">NodeTerminal \"=\"", ">NodeTerminal \"p\"", ">NodeTerminal \">\"", ">NodeTerminal \"q\"",
          ">NodeTerminal \"r\"", ">NodeTerminal \"=\"", ">NodeTerminal \"s\"", ">NodeConst: ",
          ">>NodeConstString"}},
        // Variables: indexed, members, empty index, object access indexed; a call without
        // arguments; an empty block and an if without else; a float without sign.
        {"if\tk[] then begin end\n"
         "w = {\"o\"}.a[2].m[].n[1] : v = a.b : z = h() : f = 0.25\n"
         "if a then\r\nbegin\nx\n:y\nend",
         {"Node", ">NodeTerminal \"k\"", ">NodeTerminal \"=\"", ">NodeTerminal \"w\"", ">NodeConst: ",
          ">>NodeConstString", ">>>NodeTerminal \"o\"", ">NodeTerminal \"a\"", ">NodeConst: ", ">>NodeConstInt",
          ">>>NodeTerminal \"2\"", ">NodeTerminal \"m\"", ">NodeTerminal \"n\"", ">NodeConst: ", ">>NodeConstInt", ">>>NodeTerminal \"1\"",
          ">NodeTerminal \"=\"", ">NodeTerminal \"v\"", ">NodeTerminal \"a\"", ">NodeTerminal \"b\"",
          ">NodeTerminal \"=\"", ">NodeTerminal \"z\"", ">NodeTerminal \"h\"", ">NodeTerminal \"=\"",
          ">NodeTerminal \"f\"", ">NodeConst: ", ">>NodeConstFloat", ">>>NodeTerminal \"0\"",
          ">>>NodeTerminal \".\"", ">>>NodeTerminal \"25\"", ">NodeTerminal \"a\"", ">NodeTerminal \"x\"",
          ">NodeTerminal \"y\""}},
        // One statement alone: the second "Program" alternative.
        {"break", {"Node"}},
    };
    return s_corpus;
}
