// State shared by the host's source files.
#pragma once
#include "common/servicehost/servicehost.h"

namespace host {
// The program the host runs; set by ServiceProgramMain.
const ServiceProgram& Program();
}
