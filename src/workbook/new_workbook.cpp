#include "workbook/new_workbook.h"
