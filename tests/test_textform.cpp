#include <gtest/gtest.h>
#include "xlsx/textform.h"
