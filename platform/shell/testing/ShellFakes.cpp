#include "ShellFakes.h"
