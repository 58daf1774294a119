Program>CNodeProgram=0:*StatementWithDelimiter 0:Statement
Program>CNodeProgram=0:Statement

StatementWithDelimiter=1:Statement ExpDelimiter

Statement>CNodeStatement=1:Commend
Statement>CNodeStatement=1:CondIf
Statement>CNodeStatement=1:Return
Statement>CNodeStatement=1:While
Statement>CNodeStatement=1:Use
Statement>CNodeStatement=1:VarDecl
Statement>CNodeStatement=1:FuncDecl
Statement>CNodeStatement=1:Break
Statement>CNodeStatement=1:ExpComplex

StatementList=0:*StatementWithDelimiter 0:Statement
StatementList=0:*StatementWithDelimiter
StatementList=1:Statement

Block="begin" § "end"
Block="begin" § 0:StatementList § "end"
Block=1:Statement

Use>CNodeUse="use" § 1:SCO § 0:#FuncName

FuncDecl>CNodeFuncDecl="function" § 1:Ident § 2:FuncName § "(" § 3:ParaList § ")" § 4:Block
FuncDecl>CNodeFuncDecl="function" § 1:Ident § 2:FuncName § "(" § ")" § 4:Block

ParaList>CNode=1:#Para

Para>CNodeVarDecl=1:Ident § 0:VarInst

ExpComplex>CNodeOp2=2:ExpSimple § 1:Op2 § 3:ExpComplex
ExpComplex>CNodeOp2=2:ExpSimple § 1:Op2 § 3:ExpComplex
ExpComplex>CNodeOp2=2:ExpComplex § 1:Op2 § 3:ExpSimple
ExpComplex>CNodeOp2=2:ExpSimple § 1:Op2 § 3:ExpSimple
ExpComplex>CNodeExp=1:ExpSimple

ExpSimple>CNodeExp=1:FuncCall
ExpSimple>CNodeExp=1:Const
ExpSimple>CNodeExp=1:Var
ExpSimple>CNodeExp="(" § 1:ExpSimple § ")"
ExpSimple>CNodeExp="(" § 1:ExpComplex § ")"

CondIf>CNodeIf="if" Delimiter § 1:ExpComplex Delimiter § "then" DelimiterWithBreakChar § 2:Block DelimiterWithBreakChar § "else" DelimiterWithBreakChar § 3:Block
CondIf>CNodeIf="if" Delimiter § 1:ExpComplex Delimiter § "then" DelimiterWithBreakChar § 2:Block

Return>CNodeReturn="return" § 1:ExpComplex

While>CNodeWhile="while" Delimiter § 1:ExpComplex DelimiterWithBreakChar § "do" DelimiterWithBreakChar § 2:Block

Break>CNodeBreak="break"

FuncCall>CNodeFuncCall=2:FuncName § "(" § ")"
FuncCall>CNodeFuncCall=2:FuncName § "(" § 0:#ExpComplex § ")"
FuncCall>CNodeFuncCall=1:Var § "->" § 2:FuncCall

FuncName>CNodeFuncName=1:Ident

Commend="rem" Delimiter CommendChars

Op2>CNodeFuncName=1:"=="
Op2>CNodeFuncName=1:"<="
Op2>CNodeFuncName=1:">="
Op2>CNodeFuncName=1:"<>"
Op2>CNodeFuncName=1:"+="
Op2>CNodeFuncName=1:"-="
Op2>CNodeFuncName=1:"*="
Op2>CNodeFuncName=1:"/="
Op2>CNodeFuncName=1:"or"
Op2>CNodeFuncName=1:"and"
Op2>CNodeFuncName=1:"="
Op2>CNodeFuncName=1:"+"
Op2>CNodeFuncName=1:"-"
Op2>CNodeFuncName=1:"*"
Op2>CNodeFuncName=1:"/"
Op2>CNodeFuncName=1:"%"
Op2>CNodeFuncName=1:">"
Op2>CNodeFuncName=1:"<"

SCOInt>CNodeSCO="{" § 1:ExpSimple § "," § 2:Ident § "}"
Tessaror>CNodeSCO="{" § 1:ExpSimple § "}" § '.' § 3:Ident
SCO>CNodeSCO="{" § 1:ExpSimple § "}"

Var>CNodeVar=1:Tessaror § "[" § 2:ExpComplex § "]" § 0:*VarSel
Var>CNodeVar=1:Tessaror § "[" § 2:ExpComplex § "]"
Var>CNodeVar=1:Tessaror § 0:*VarSel
Var>CNodeVar=1:Tessaror
Var>CNodeVar=1:SCOInt
Var>CNodeVar=1:SCO
Var>CNodeVar=1:Var § 0:*VarSel
Var>CNodeVar=1:Ident § "[" § "]"
Var>CNodeVar=1:Ident § "[" § 2:ExpComplex § "]"
Var>CNodeVar=1:Ident

VarMember>CNodeVarMember=1:Ident § "[" § "]"
VarMember>CNodeVarMember=1:Ident § "[" § 2:ExpComplex § "]"
VarMember>CNodeVarMember=1:Ident

VarSel='.' § 1:VarMember 

VarInst>CNodeVarInst=1:Ident § "[" § 2:ConstInt § "]"
VarInst>CNodeVarInst=1:Ident

Const>CNodeConst=1:ConstFloat
Const>CNodeConst=1:ConstInt
Const>CNodeConst=1:ConstBool
Const>CNodeConst=1:ConstString

ConstFloat>CNodeConstFloat=0:'+-' 0:Integer 0:"." 0:Integer
ConstFloat>CNodeConstFloat=0:Integer 0:'.' 0:Integer
ConstInt>CNodeConstInt=0:'+-' 0:Integer
ConstInt>CNodeConstInt=0:Integer

ConstBool>CNodeConstBool=1:ConstBoolValue
ConstString>CNodeConstString='\22' '\22'
ConstString>CNodeConstString='\22' 0:String '\22'
ConstBoolValue>CNodeTerminal=1:"true"
ConstBoolValue>CNodeTerminal=1:"false"

VarDecl>CNodeVarDecl="declare" Delimiter § 1:Ident Delimiter § 0:#VarInst

!Ident="end"
!Ident="begin"

Ident>CNodeTerminal=0:[abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_°0123456789]
String>CNodeTerminal=0:[\20=\09'^()\5b\5d{}!$%&/\2c,.:;-+*#?<>´`~|äöüÄÖÜßabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_°]
Integer>CNodeTerminal=0:[0123456789°]
CommendChars=[\20=\09\22'^()\5b\5d{}!$%&/\2c,.;-+*#?<>´`~|äöüÄÖÜßabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_°]

Char>CNodeTerminal=0:'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_'
Alpha>CNodeTerminal=0:'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_'
Digit>CNodeTerminal=0:'0123456789'

ExpDelimiter>CNodeTerminal=0:*DelimiterChar 0:*ExpDelimiterChar §
ExpDelimiter>CNodeTerminal=0:*ExpDelimiterChar §

Delimiter>CNodeTerminal=1:DelimiterChar
DelimiterWithBreak>CNodeTerminal=1:DelimiterChar
DelimiterWithBreakChar>CNodeTerminal=0:' \09\0a\0d'
DelimiterChar>CNodeTerminal=0:' \09'
ExpDelimiterChar>CNodeTerminal=0:':\0a\0d'
