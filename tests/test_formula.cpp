#include <gtest/gtest.h>
#include "xlsx/formula.h"
