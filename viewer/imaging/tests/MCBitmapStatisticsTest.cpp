#include "viewer/imaging/MCBitmap.h"
