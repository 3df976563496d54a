#include "streams/resource_file.h"
