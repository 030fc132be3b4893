/*
 * Reuses the feather window and opens the help anchor its caller set.
 */
#include "ui/dialogs/NSSelectPixels.h"

#include "ui/common/HelpBook.h"

NSSelectPixels::NSSelectPixels() : NSFeather("NSSelectPixels", 1, 100, 1) {}

void NSSelectPixels::buttonHelp()
{
    HelpBook::Open(helpAnchor);
}
