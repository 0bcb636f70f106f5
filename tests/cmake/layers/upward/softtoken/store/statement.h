// SPDX-License-Identifier: Apache-2.0
#include <sqlite3.h>

#include "softtoken/model/tree.h"
#include "softtoken/store/store.h"
