#pragma once

// One presentation context of an association: its odd ID, the abstract syntax and the
// transfer syntaxes (proposed in order of preference, or the one accepted).

#include "core/CStringA.h"

#include <vector>

struct MCPresentationContext
{
    unsigned char nID = 0;
    CStringA strAbstractSyntax;
    std::vector<CStringA> vTransferSyntaxes;
};
