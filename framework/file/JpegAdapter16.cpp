// The JPEG adapter over the 16-bit build of libjpeg.
#define LUMORA_JPEG_BITS 16
#include "file/JpegAdapterImpl.h"
