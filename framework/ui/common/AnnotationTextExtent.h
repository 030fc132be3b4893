#pragma once

// The size an annotation's text takes in the annotation font at the size the option store
// picks for the annotation's image width.

#include "core/CStringA.h"
#include "core/Geometry.h"

class CAnnotation;

// charset names the Specific Character Set the annotation's text bytes are held in. Lines are
// measured one by one: the width of the widest, the height of all of them.
CSize GetTextExtent(CAnnotation& annotation, CStringA charset);
