#include "xlsx/formula.h"
