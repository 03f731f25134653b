#include "spooler.h"
