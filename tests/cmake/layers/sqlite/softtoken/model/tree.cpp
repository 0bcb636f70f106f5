#include <sqlite3.h>

#include "softtoken/store/statement.h"
