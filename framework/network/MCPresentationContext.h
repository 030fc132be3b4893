#pragma once

// One presentation context of an association: its odd ID, the abstract syntax and the
// transfer syntaxes (proposed in order of preference, or the one accepted) and, on the
// provider side once answered, the result sent for it (0 accepted; 2 refused without reason,
// 3 abstract syntax or 4 transfer syntaxes not supported).

#include "core/CStringA.h"

#include <vector>

struct MCPresentationContext
{
    unsigned char nID = 0;
    CStringA strAbstractSyntax;
    std::vector<CStringA> vTransferSyntaxes;
    unsigned char nResult = 0;
};
