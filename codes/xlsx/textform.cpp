#include "xlsx/textform.h"
