#pragma once

#include "core/CStringA.h"

// Constant DICOM vocabulary: transfer syntaxes, names of standard UIDs, the VR codes and
// the storage SOP classes offered as presentation contexts.

// Transfer syntaxes: {UID, name}.
extern const char syntax[27][2][256];
// Names of standard UIDs: {UID, name}; a UID is named by its first row.
extern const char uidtags[140][2][256];
// The known two-letter VR codes.
extern const char vr[33][3];
// Storage SOP classes proposed and accepted by the network code; entry i has the
// presentation context ID 2 * i + 1.
extern CStringA g_vPresentationContexts[69];

int GetSyntaxTagsCount();
int GetUIDTagsCount();
int GetPresentationContextCount();

// Presentation context ID of an abstract syntax (exact comparison); 0 when it is not offered.
unsigned char GetContextID(CStringA abstractSyntax);
