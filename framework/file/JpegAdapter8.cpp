// The JPEG adapter over the 8-bit build of libjpeg.
#define LUMORA_JPEG_BITS 8
#include "file/JpegAdapterImpl.h"
