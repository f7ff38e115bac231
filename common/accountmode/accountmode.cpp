#include "common/accountmode/accountmode.h"
