#include "LowLevel/Core/Sphere.h"
