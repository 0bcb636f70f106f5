// SPDX-License-Identifier: Apache-2.0
#include "softtoken/model/tree.h"

#include <string>

#include "softtoken/store/statement.h"
#include "token/records.h"
